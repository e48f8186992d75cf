// The summary line, each file's added and removed counts at the end of its heading, and
// the status badges and decoration styles of changed files.
#include "git/repository.h"
#include "i18n/i18n.h"
#include "textwidth/textwidth.h"
#include "ui/commitview/commit_detail.h"
#include "ui/commitview/decoration.h"

namespace zuv::ui {
namespace {

// Counts added and removed lines and draws them, both in the summary row and at the right end of a
// file heading. It also turns a status code into a badge and a style; both go through the same
// scm::Change, so they judge a file by the same kind. The style numbers serve the drawing and the
// decorations alike, and GitDecorationRank puts the base styles and their alternates in one order.
constexpr term::Style kSidebarSelected = 5;
constexpr term::Style kMuted = 58;
constexpr term::Style kSuccess = 60;
constexpr term::Style kDanger = 61;
constexpr term::Style kWarning = 62;
constexpr term::Style kConflict = 63;

std::pair<int64_t, int64_t> totals(const std::vector<CommitDetailFile>& files) {
  int64_t a = 0, r = 0;
  for (const CommitDetailFile& f : files) {
    const auto [fa, fr] = f.Diff.Stats();
    a += fa;
    r += fr;
  }
  return {a, r};
}

}  // namespace

std::string fileCountLabel(int64_t n) {
  return i18n::Format(n == 1 ? "changes.fileCount" : "changes.filesCount", {{"count", n}});
}

// The minus is U+2212, which takes several bytes but one column, so callers must place it by text
// width and not by size().
std::pair<std::string, std::string> statsLabels(int64_t added, int64_t removed) {
  return {"+" + std::to_string(added), "\u2212" + std::to_string(removed)};
}

// An empty result makes buildRows leave out the summary row together with its blank.
std::string CommitDetailWidget::summaryText() const {
  if (CurrentChanges || Files.empty()) return "";
  const auto [a, r] = totals(Files);
  const auto [plus, minus] = statsLabels(a, r);
  return fileCountLabel(static_cast<int64_t>(Files.size())) + " \u00b7 " + plus + " " + minus;
}

void CommitDetailWidget::renderSummary(widgets::Surface& s, int64_t y, int64_t width) const {
  const auto [a, r] = totals(Files);
  const auto [plus, minus] = statsLabels(a, r);
  // Joined, the segments must read the same as summaryText, since that is the text buildRows
  // measured.
  const std::pair<std::string, term::Style> segs[] = {
      {fileCountLabel(static_cast<int64_t>(Files.size())) + " \u00b7 ", kMuted},
      {plus, kSuccess},
      {" ", kMuted},
      {minus, kDanger},
  };
  int64_t x = 1;
  for (const auto& [text, style] : segs) {
    // One column stays free at either edge, so a narrow surface drops the later segments.
    if (x >= width - 1) break;
    drawStaticText(s, x, y, width - x - 1, text, style, 0, false);
    x += textwidth::String(text);
  }
}

void CommitDetailWidget::renderFileStats(widgets::Surface& s, const CommitDetailFile& f, int64_t start, int64_t y,
                                         int64_t right, const std::string& heading, term::Style background) const {
  const auto [a, r] = f.Diff.Stats();
  if (a == 0 && r == 0) return;
  const auto [plus, minus] = statsLabels(a, r);
  const int64_t p = textwidth::String(plus), m = textwidth::String(minus);
  // Placed from the right edge: with right = 40, "+2" and "−1", this is 40 - 2 - 2 - 2 = 34. The
  // gap falls at 36, the minus at 37, and column 39 stays free.
  const int64_t plusX = right - p - m - 2;
  int64_t end = start + textwidth::String(heading);
  // Without soft wrap the heading scrolls sideways, so its end moves left and may make room again.
  if (wrapMode != DiffWrapMode::On) end -= LeftCol;
  // The heading keeps its room: counts that would touch it are left out.
  if (!(end + 1 < plusX && start <= plusX)) return;
  const bool selected = background == kSidebarSelected;
  drawStaticText(s, plusX, y, p, plus, selected ? background : kSuccess, background, false);
  drawStaticText(s, right - m - 2, y, 1, " ", background, background, false);
  drawStaticText(s, right - m - 1, y, m, minus, selected ? background : kDanger, background, false);
}

std::string ChangeBadge(const scm::Change& c) {
  if (c.Kind == scm::kAdded) return "A";
  if (c.Kind == scm::kCopied) return "C";
  if (c.Kind == scm::kDeleted) return "D";
  if (c.Kind == scm::kRenamed) return "R";
  if (c.Kind == scm::kModified) return "M";
  if (c.Kind == scm::kUntracked) return "U";
  if (c.Kind == scm::kTypeChanged) return "T";
  // A conflict shows its own code, such as "AA", and "U" when it has none.
  if (c.Kind == scm::kConflicted) return c.Detail.empty() ? "U" : c.Detail;
  return c.Detail;
}

// Rank 0 means the style is no decoration. A base style ranks just above its alternate: kDanger
// gives 4 and 65 gives 3, with kConflict highest at 8.
int GitDecorationRank(term::Style style) {
  static constexpr term::Style kRows[][2] = {{kSuccess, 64}, {kDanger, 65}, {kWarning, 66}, {kConflict, 67}};
  for (int row = 0; row < 4; ++row) {
    if (style == kRows[row][0]) return 2 * row + 2;
    if (style == kRows[row][1]) return 2 * row + 1;
  }
  return 0;
}

term::Style ChangeStyle(const scm::Change& c, bool alternate) {
  const std::string& k = c.Kind;
  if (k == scm::kAdded || k == scm::kUntracked || k == scm::kRenamed || k == scm::kCopied)
    return alternate ? 64 : kSuccess;
  if (k == scm::kDeleted) return alternate ? 65 : kDanger;
  if (k == scm::kModified) return alternate ? 66 : kWarning;
  if (k == scm::kConflicted) return alternate ? 67 : kConflict;
  // Type changes and unknown kinds end here: they may have a badge but get no style.
  return 0;
}

namespace {
scm::Change changeOf(const std::string& status) {
  git::FileStatus fs;
  fs.Status = status;
  return git::ToChange(fs);
}
}  // namespace

std::string StatusBadge(const std::string& status) { return ChangeBadge(changeOf(status)); }

term::Style GitDecorationStyle(const std::string& status, bool alternate) {
  return ChangeStyle(changeOf(status), alternate);
}

}  // namespace zuv::ui
