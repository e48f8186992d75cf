/*
 * Answers requests for single lines from a window of consecutive lines, [base_, base_ + size()),
 * tokenized as if the text began at base_. Line serves a row from the window, extends the window
 * downwards or moves it to a new anchor, which provisionalAnchor picks by indentation. Edit has to
 * hear of each buffer change before the next Line call, because Line checks the bounds and not
 * whether the text still matches.
 */
#include "highlight/provisional.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

namespace zuv::highlight {
namespace {

constexpr int64_t kTabStop = 8;

// The indentation's width, or -1 for a line that can never be an anchor.
int64_t AnchorIndent(std::string_view text) {
  int64_t width = 0;
  for (char c : text) {
    if (c == ' ') {
      width++;
    } else if (c == '\t') {
      // A tab moves to the next multiple of 8: width 3 gives 3 + (8 - 3) = 8, and width 8 gives
      // 16.
      width += kTabStop - width % kTabStop;
    } else if (c == '\r' || c == '\n') {
      return -1;  // blank
    } else {
      return c == '}' || c == ')' || c == ']' ? -1 : width;
    }
  }
  return -1;
}

std::vector<buffer::Line> Handles(base::LinesRef lines, int64_t from, int64_t to) {
  std::vector<buffer::Line> out;
  out.reserve(size_t(to - from));
  for (int64_t k = from; k < to; ++k) out.emplace_back(lines[size_t(k)]);
  return out;
}

}  // namespace

int64_t provisionalAnchor(base::LinesRef lines, int64_t i, int64_t reach) {
  int64_t best = i, bestIndent = std::numeric_limits<int64_t>::max();
  const int64_t top = std::max<int64_t>(0, i - std::max<int64_t>(0, reach));
  for (int64_t k = i; k >= top; --k) {
    const int64_t indent = AnchorIndent(lines[size_t(k)]);
    // The scan runs upwards, so refusing equal indentation keeps the closest of several equally
    // indented lines.
    if (indent < 0 || indent >= bestIndent) continue;
    best = k;
    bestIndent = indent;
    if (indent == 0) break;  // nothing above can be closer and less indented
  }
  return best;
}

provisionalDoc::provisionalDoc(std::shared_ptr<textmate::Grammar> grammar, textmate::TokenizeOptions options)
    : grammar_(std::move(grammar)), options_(options) {}

int64_t provisionalDoc::size() { return doc_ && base_ >= 0 ? int64_t(doc_->Len()) : 0; }

int64_t provisionalDoc::tokenizations() { return doc_ ? doc_->tokenizationsForTesting() : 0; }

void provisionalDoc::Clear() {
  doc_.reset();
  base_ = -1;
}

void provisionalDoc::SetOptions(textmate::TokenizeOptions options) {
  options_ = std::move(options);
  Clear();
}

textmate::LineResultPtr provisionalDoc::Line(base::LinesRef lines, int64_t i) {
  const int64_t n = int64_t(lines.size());
  if (i < 0 || i >= n) return nullptr;
  int64_t len = size();
  if (base_ < 0 || i < base_ || i >= base_ + len + kProvisionalReach || base_ + len > n) {
    base_ = provisionalAnchor(lines, i);
    if (!doc_) doc_.emplace(grammar_, options_);
    // Setting the new window keeps the results cached for the old one.
    doc_->SetLines(Handles(lines, base_, i + 1));
    len = i + 1 - base_;
  } else if (i >= base_ + len) {
    (void)doc_->ReplaceLines(len, len, Handles(lines, base_ + len, i + 1));
  }
  auto [r, ok] = doc_->SharedLine(i - base_);
  return ok ? r : nullptr;
}

void provisionalDoc::Edit(int64_t start, int64_t removed, const std::vector<buffer::Line>& added) {
  if (base_ < 0) return;
  const int64_t end = start + removed, len = size(), delta = int64_t(added.size()) - removed;
  if (end <= base_) {
    // With base_ 100, replacing 2 lines at 50 by 5 gives 103; the document itself needs no change.
    base_ += delta;  // wholly above the window, an insertion at its top included
    return;
  }
  if (start >= base_ + len) return;  // wholly below
  if (start < base_ || end > base_ + len) {
    Clear();
    return;
  }
  // doc_ is engaged here: Line fills it whenever it sets base_, and Clear drops both.
  if (!doc_->ReplaceLines(start - base_, end - base_, added).ok()) Clear();
}

}  // namespace zuv::highlight
