// The runes that can be the first rune of any match, and the positions where a match
// that consumes nothing there can start (text start or end, the search start, after
// given runes), computed from the pattern tree. The scan loop steps over positions the
// filter does not allow.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "matchwork/syntax/charset.h"

namespace zuv::matchwork::syntax {

class RegexNode;
struct RegexTree;

struct LeadingFilter {
  std::array<uint64_t, 2> ascii{};  // bit n when rune n (0..127) may start a match
  std::vector<int32_t> runes;       // distinct runes of 128 and above
  std::vector<CharSet> sets;        // a rune of any of them may start a match
  // Positions allowed whatever rune stands there (anchors and look-behinds).
  bool atStart = false;        // index 0
  bool atEnd = false;          // the end of the text
  bool atSearchStart = false;  // the search's start index
  std::array<uint64_t, 2> prevAscii{};  // right after these runes (0..127)
  std::vector<int32_t> prevRunes;       // right after these runes (128 and above)
  std::vector<CharSet> prevSets;        // right after a rune of any of them
  bool hasPositions = false;            // any of the position fields is set
  // No rune starts a match: only the text's start and end, the search start and the
  // starts of lines can. A line holds few of them, so the scan tries only those instead
  // of every position a find mode would offer.
  bool anchorsOnly = false;

  bool Allows(int32_t ch) const;
  // With anchorsOnly: the first allowed position at or after p and at most end, or -1.
  int NextAnchor(std::span<const int32_t> text, int p, int end, int searchStart) const;
  // The first index in [p, end) where AllowsAt holds, or end (at most the text's length)
  // when none does. The scan loop's walk over a run of ruled-out runes: a call per rune
  // cost more than the test itself.
  int NextAllowed(std::span<const int32_t> text, int p, int end, int searchStart) const;
  // Whether a match may start at index p of text (p may be the text's length).
  bool AllowsAt(std::span<const int32_t> text, int p, int searchStart) const {
    const int n = static_cast<int>(text.size());
    if (p < n && Allows(text[p])) return true;
    return hasPositions && allowsPosition(text, p, n, searchStart);
  }

 private:
  bool allowsPosition(std::span<const int32_t> text, int p, int n, int searchStart) const;
};

// What one node says about the first rune of its matches.
struct LeadingSummary {
  bool unrestricted = false;  // any rune might start a match
  bool nullable = false;      // the node can match without consuming a rune, anywhere
  bool zeroWidth = false;     // the node never consumes a rune (its matches need the positions below)
  std::vector<int32_t> runes;
  std::vector<const CharSet*> sets;
  // Where a match that consumes nothing at its start may begin.
  bool atStart = false;
  bool atEnd = false;
  bool atSearchStart = false;
  std::vector<int32_t> prevRunes;
  std::vector<const CharSet*> prevSets;

  bool hasPositions() const {
    return atStart || atEnd || atSearchStart || !prevRunes.empty() || !prevSets.empty();
  }
};

LeadingSummary leading(const RegexNode* node);
// None for a right-to-left pattern and for one whose first rune is unrestricted or that
// can match the empty string.
std::unique_ptr<LeadingFilter> AnalyzeLeadingFilter(const RegexTree* tree);

}  // namespace zuv::matchwork::syntax
