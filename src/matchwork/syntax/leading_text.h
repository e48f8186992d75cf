// What every match of a (sub)pattern must begin with, read from the finished tree: a
// class holding the first rune, a literal (exact or ignoring ASCII case), or a short list
// of literals. Each walk follows first children and gives up at the first construct whose
// text it cannot predict; none changes the tree.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "matchwork/syntax/charset.h"
#include "matchwork/syntax/node.h"

namespace zuv::matchwork::syntax {

// Adds to cls (created on first need) the runes a match of node may start with.
// Returns 1 when the class is complete, -1 when node can match the empty text (the class
// so far is partial and what follows node must be read too), 0 when there is no usable
// class. Only 1 for a whole pattern means a class.
int tryFindFirstCharClass(const RegexNode* node, std::unique_ptr<CharSet>& cls);

// The UTF-8 literal every match starts with, compared exactly; empty when none.
std::string findPrefix(const RegexNode* node);
// Appends to buf; true when what follows node may extend the literal.
bool tryFindPrefix(const RegexNode* node, std::string& buf);
// Number of equal leading bytes.
std::size_t commonPrefixLen(std::string_view a, std::string_view b);

// The literal every match starts with when compared ignoring ASCII case, in lower case;
// empty when none.
std::string findPrefixOrdinalCaseInsensitive(const RegexNode* node);

// Up to 16 literals of at least 2 bytes, one of which every match starts with; none
// when the pattern does not give such a list.
std::optional<std::vector<std::string>> findPrefixes(const RegexNode* node);
// Extends entries by what node must match; true when what follows may extend them more.
bool findPrefixesCore(const RegexNode* node, std::vector<std::string>& entries);

}  // namespace zuv::matchwork::syntax
