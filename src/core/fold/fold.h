// Indentation folding: ranges computed from indentation alone, and per document the
// fold state (ranges, which are collapsed, an optional deferred provider of ranges and
// cached maps between document lines and visible rows). Used on the UI loop only.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/lineviews.h"

namespace zuv::fold {

// A foldable block: the header line stays visible, the lines after it up to EndLine
// (inclusive) hide when collapsed. 0-based, EndLine > StartLine.
struct Range {
  int StartLine = 0;
  int EndLine = 0;

  friend bool operator==(const Range&, const Range&) = default;
};

// Ranges from indentation (a space counts 1, a tab 4), sorted by start line, nested
// ones included. Blank lines inside a block belong to it, blank lines after it do not.
std::vector<Range> ComputeIndentRanges(std::span<const std::string_view> lines);
// Any other list is read in place: a document of millions of lines gets no list of
// views besides.
std::vector<Range> computeIndentRangesOf(base::LinesRef lines);
template <base::OtherLineRange L>
std::vector<Range> ComputeIndentRanges(const L& lines) {
  return computeIndentRangesOf(base::LinesRef(lines));
}

class State {
 public:
  using Provider = std::function<std::vector<Range>()>;

  // Installs ranges (sorted here); a collapsed line that still starts a range stays
  // collapsed. Drops a pending provider.
  void SetRanges(std::vector<Range> ranges);
  // Empties the ranges and defers them to the provider; raises the generation.
  void SetPending(Provider provider);
  // Defers new ranges to the provider but keeps the current ones until then; raises
  // the generation.
  void MarkStale(Provider provider);
  bool Pending() const { return static_cast<bool>(pending_); }
  bool Stale() const { return stale_; }
  // A background computation installs its result only while the generation it read at
  // its start is unchanged and a provider is still pending.
  long long Generation() const { return gen_; }
  // Runs a pending provider and installs its ranges.
  void Resolve();

  const std::vector<Range>& Ranges() const { return ranges_; }
  // The range starting at the line.
  std::optional<Range> FoldAt(int line) const;
  // The innermost collapsed range hiding the line (start < line <= end).
  std::optional<Range> ContainingFold(int line) const;
  bool IsCollapsed(int line) const { return collapsed_.count(line) > 0; }
  bool HasCollapsedFolds() const { return !collapsed_.empty(); }

  // On a range's header flips it; inside collapsed ranges expands the outermost.
  void Toggle(int line);
  // Collapses the innermost range around the line (nothing when it already is).
  void Collapse(int line);
  // Expands the innermost collapsed range around the line.
  void Expand(int line);
  void CollapseAll();
  void ExpandAll();
  // Moves every collapsed header through `remap` (after lines moved).
  void RemapCollapsed(const std::function<int(int)>& remap);

  // Rebuilds the visible-line caches for `line_count` lines. Only operations above mark
  // the caches stale: a change of line count alone does not.
  void Rebuild(int line_count);
  // The document lines left visible, in order (visible row → line).
  const std::vector<int>& VisibleLines(int line_count);
  // The visible row of a line, -1 when hidden or outside the cached lines; valid after
  // VisibleLines or Rebuild.
  int VisibleRow(int line) const;

 private:
  std::vector<Range> ranges_;
  std::set<int> collapsed_;
  Provider pending_;
  bool stale_ = false;
  long long gen_ = 0;
  bool dirty_ = true;
  bool cached_ = false;
  std::vector<int> cachedVisible_;
  std::vector<int> cachedBufToVis_;
};

inline State NewState() { return State(); }

}  // namespace zuv::fold
