// All the successive leftmost-first matches of a `zuv.regex` pattern (RE2's syntax and
// semantics) in one pass over the subject. Searching match by match is quadratic when
// each search reads far past the match it settles on (b(?:b*c)? over a run of b: every
// search reads to the end in case a c follows). Here one backward pass records, for
// every position, which consuming steps of the pattern's program can still reach a
// match from there; a forward walk then takes, at each fork, the first branch that can,
// which is the branch a backtracking search would settle on, and never explores one that
// cannot. Each position is passed a bounded number of times.
//
// Which characters an atom (a literal, a class, an escape, a dot) takes is asked of RE2
// itself, one character at a time, and remembered: the semantics of classes, case
// folding and UTF-8 stay RE2's. Patterns holding what this does not model (\C, deep
// nesting, huge programs, loops around what can match empty) get no finder, and
// subjects holding malformed multi-byte characters make it give up; the caller then
// searches match by match.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace zuv::plugin {

// Start and end of the whole match, then of each group; -1 for a group that did not
// take part.
using MatchPositions = std::vector<int64_t>;

// Nesting deeper than this, or programs larger than kMaxLinearInsts, get no finder.
inline constexpr int kMaxLinearDepth = 200;
inline constexpr size_t kMaxLinearInsts = 20000;

class LinearFinder {
 public:
  enum class Status { kOk, kGaveUp, kOutOfTime };

  // Null when the pattern (already accepted by RE2, with that many capturing groups)
  // holds what the finder does not model.
  static std::unique_ptr<LinearFinder> Build(std::string_view pattern, int groups);
  ~LinearFinder();
  LinearFinder(const LinearFinder&) = delete;
  LinearFinder& operator=(const LinearFinder&) = delete;

  // Prepares a search of subject, which must stay alive until End. inTime is asked now
  // and then; false ends the work with kOutOfTime. kGaveUp: the pattern makes too many
  // states over this subject, and the caller searches match by match instead.
  Status Begin(std::string_view subject, const std::function<bool()>& inTime);
  // The leftmost-first match at or after pos (the subject's text before pos counting as
  // context) into match, left empty when there is none. pos never goes back between
  // calls.
  Status Next(size_t pos, MatchPositions* match);
  // Frees what Begin built for the subject.
  void End();

  struct Impl;

 private:
  explicit LinearFinder(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Tests: records in blocks of that many positions (at least 4) whatever the subject's
// length; 0 goes back to the normal rule.
void SetLinearBlockForTesting(size_t positions);

}  // namespace zuv::plugin
