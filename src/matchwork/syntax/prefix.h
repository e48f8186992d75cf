// Leading literals of a pattern: the text every match begins with (exactly or ignoring
// ASCII case), a short list of texts one of which every match begins with, the
// program's literal prefix, and the anchor a pattern begins with.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "matchwork/syntax/firstchar.h"
#include "matchwork/syntax/node.h"

namespace zuv::matchwork::syntax {

// The UTF-8 text every match starts with, compared exactly; empty when none is known.
std::string findPrefix(const RegexNode* node);
// Appends what node contributes to the leading literal; false when what follows the
// node cannot extend it.
bool tryFindPrefix(const RegexNode* node, std::string& buf);
// Number of equal leading bytes.
std::size_t commonPrefixLen(std::string_view a, std::string_view b);
// The text every match starts with, ignoring ASCII case (lower-case letters); empty
// when none of 2 or more runes is known.
std::string findPrefixOrdinalCaseInsensitive(const RegexNode* node);
// Up to 16 texts of 2 or more bytes, one of which every match starts with.
std::optional<std::vector<std::string>> findPrefixes(const RegexNode* node);
bool findPrefixesCore(const RegexNode* node, std::vector<std::string>& entries);

// The program's literal prefix (up to 50 runes): null when the pattern does not begin
// with a literal rune.
std::unique_ptr<Prefix> getPrefix(const RegexNode* root);

// Anchor flags of a program.
using AnchorLoc = uint16_t;
namespace anchor {
inline constexpr AnchorLoc Beginning = 1;
inline constexpr AnchorLoc Bol = 2;
inline constexpr AnchorLoc Start = 4;
inline constexpr AnchorLoc Eol = 8;
inline constexpr AnchorLoc EndZ = 16;
inline constexpr AnchorLoc End = 32;
inline constexpr AnchorLoc Boundary = 64;
inline constexpr AnchorLoc ECMABoundary = 128;
}  // namespace anchor

// The flag of the anchor the pattern begins with (at most one), or 0.
AnchorLoc getAnchors(const RegexNode* root);
// "Beginning, Bol", or "None".
std::string AnchorLocString(AnchorLoc a);

// Longest literal prefix the writer keeps.
inline constexpr int kMaxPrefixRunes = 50;

}  // namespace zuv::matchwork::syntax
