// What the first rune of every match can be: the class the start-position decision
// asks for, and the program-level first-character class the writer stores.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "matchwork/syntax/charset.h"
#include "matchwork/syntax/node.h"

namespace zuv::matchwork::syntax {

// Walks the leading nodes, adding to cls (created on first need). Answers 1 when cls is
// complete (every match's first rune lies in it), -1 when the subtree can match the
// empty text (cls is only partial), 0 when no usable class exists.
int tryFindFirstCharClass(const RegexNode* node, std::optional<CharSet>& cls);

// A literal or a class every match starts with. The class uses PrefixSet and
// CaseInsensitive; the literal uses PrefixStr and CaseInsensitive.
struct Prefix {
  std::vector<int32_t> PrefixStr;
  CharSet PrefixSet;
  bool CaseInsensitive = false;
};

// The first-character class of a whole tree: null when a match may begin with any rune
// (or with none), when branches cannot be merged, or when the pattern can match empty.
std::unique_ptr<Prefix> getFirstCharsPrefix(const RegexNode* root);

}  // namespace zuv::matchwork::syntax
