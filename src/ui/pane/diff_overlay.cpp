/*
 * Works out what a diff overlay shows: which buffer lines stay visible, how wide the number gutter
 * is, how many phantom rows stand above a line, and which side's highlighter colours a text. The
 * visible list and the largest number are cached in the overlay and rebuilt when a count changes,
 * while phantoms are summed afresh on each call. Syntax requests pick the old or new side and end
 * in diffSideSyntax::spans, which makes that side's highlighter on first use.
 */
#include "ui/pane/diff_overlay.h"

#include <algorithm>
#include <atomic>

namespace zuv::ui {
namespace {

uint64_t nextId() {
  static std::atomic<uint64_t> counter{0};
  return ++counter;
}

int64_t digits(int64_t v) {
  int64_t d = 1;
  while (v >= 10) {
    v /= 10;
    ++d;
  }
  return d;
}

}  // namespace

DiffOverlay::DiffOverlay() : id_(nextId()) {}

std::shared_ptr<const std::vector<int>> DiffOverlay::visibleLines(int64_t n) {
  if (visible_ && visN_ == n) return visible_;
  auto out = std::make_shared<std::vector<int>>();
  int64_t next = 0;
  for (const auto& r : Hidden) {
    for (int64_t l = next; l < std::min(r.start, n); ++l) out->push_back(static_cast<int>(l));
    // End is inclusive, so {2, 4} resumes at 5. A range past the document, such as {3, 100} with n
    // = 5, sets next to 101 and the tail loop adds nothing.
    next = std::max(next, r.end + 1);
  }
  for (int64_t l = next; l < n; ++l) out->push_back(static_cast<int>(l));
  visible_ = std::move(out);
  visN_ = n;
  // Drawn from the same counter as overlay ids, so lists of two different overlays never share a
  // generation.
  visGen_ = nextId();
  return visible_;
}

bool DiffOverlay::hidden(int64_t line) const {
  auto it = std::lower_bound(Hidden.begin(), Hidden.end(), line,
                             [](const diffHiddenRange& r, int64_t l) { return r.end < l; });
  return it != Hidden.end() && it->start <= line;
}

int64_t DiffOverlay::gutterWidth() {
  if (numsN_ != static_cast<int64_t>(Nums.size()) || numsN_ == 0) {
    maxNum_ = Nums.empty() ? 0 : *std::max_element(Nums.begin(), Nums.end());
    numsN_ = static_cast<int64_t>(Nums.size());
  }
  return std::max(digits(std::max<int64_t>(maxNum_, 0)) + 3, MinGutter);
}

PhantomMap DiffOverlay::phantoms() const {
  PhantomMap out;
  for (const auto& [l, v] : Deleted) out[l] += static_cast<int64_t>(v.size());
  for (const auto& [l, v] : Fillers) out[l] += v;
  for (const auto& [l, v] : Notes) out[l] += static_cast<int64_t>(v.size());
  // A filler count of 0 or an empty list leaves a zero entry; dropping it lets empty() mean no
  // phantom rows.
  std::erase_if(out, [](const auto& kv) { return kv.second == 0; });
  return out;
}

int64_t diffGutterDigits(const DiffOverlay* o) {
  if (o == nullptr) return 0;
  int64_t best = 0;
  for (const auto& [l, v] : o->Deleted)
    for (const auto& s : v) best = std::max<int64_t>(best, s.Num);
  return best > 0 ? digits(best) : 0;
}

std::pair<std::vector<SyntaxSpan>, bool> diffSideSyntax::spans(int64_t number, std::string_view text) {
  if (path.empty() || number <= 0 || number > int64_t(lines.size()) || lines[size_t(number - 1)].view() != text)
    return {{}, false};
  if (!hl) {
    // Waiting leaves path and hl untouched, so a later draw asks again, unlike a missing grammar.
    if (owner_ && owner_->Waits && owner_->Waits(path)) return {{}, false};
    auto anchored = anchor.lock();
    if (owner_ && owner_->New) hl = owner_->New(path, peer_ ? peer_->hl.get() : nullptr, anchored.get());
    if (!hl) {
      path.clear();  // no grammar: stop trying for good
      return {{}, false};
    }
  }
  return {hl->HighlightLineAt(lines, number - 1), true};
}

std::pair<std::vector<SyntaxSpan>, bool> DiffOverlay::syntaxAt(int64_t line, std::string_view text) {
  if (!Syntax || line < 0 || line >= int64_t(Nums.size())) return {{}, false};
  const bool fromNew = line < int64_t(NewSide.size()) && NewSide[size_t(line)];
  return (fromNew ? Syntax->newSide : Syntax->oldSide).spans(Nums[size_t(line)], text);
}

std::pair<std::vector<SyntaxSpan>, bool> DiffOverlay::deletedSyntax(int64_t number, std::string_view text) {
  if (!Syntax) return {{}, false};
  return Syntax->oldSide.spans(number, text);
}

}  // namespace zuv::ui
