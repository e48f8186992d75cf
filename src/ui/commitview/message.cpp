// The commit message as rendered Markdown: rows cached per message text, wrapped into
// screen rows at the message width, drawn with per-character styles and the view's
// selection; and how far the whole view may scroll sideways.
#include <algorithm>

#include "core/buffer/utf8.h"
#include "i18n/i18n.h"
#include "ui/commitview/commit_detail.h"

namespace zuv::ui {
namespace {

constexpr term::Style kCommitHeader = 2;
constexpr term::Style kBorder = 11;
constexpr term::Style kSelection = term::StyleSelection;

// Removes any mix of trailing \n and \r, so "\n\r\n\n" ends up empty and lets the caller fall
// through to its placeholder texts. Newlines inside the text stay.
std::string trimLineEnds(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

}  // namespace

// Shows the trimmed Message, then EmptyMessage, then a translated placeholder that depends on
// CurrentChanges. The returned reference points into the cache, so a later call with a different
// text replaces the rows behind it.
const std::vector<commitDetailRow>& CommitDetailWidget::buildMessageRows() {
  std::string text = trimLineEnds(Message);
  if (text.empty()) text = EmptyMessage;
  if (text.empty())
    text = std::string(i18n::Text(CurrentChanges ? "changes.workingTreeClean" : "changes.noCommitMessage"));
  // The key is the text after trimming and fallback, so a Message that differs only in its
  // trailing newlines reuses the rows.
  if (messageRows && messageSource == text) return *messageRows;

  messageSource = text;
  messageMaxLineW = 0;
  ++messageRenders;
  std::vector<commitDetailRow> out;
  for (markdown::Line& line : markdown::Render(text)) {
    commitDetailRow r;
    r.kind = commitDetailRowMarkdown;
    r.text = line.Text();
    r.styles = markdown::FlattenStyles(line.Spans);
    // Lines that wrap never reach past the view, and rules are drawn to fit it, so neither may
    // widen messageMaxLineW, which horizontalLimit reads.
    if (!markdown::Wrappable(line.Kind) && line.Kind != markdown::LineRule)
      messageMaxLineW = std::max(messageMaxLineW, diffLineVisualWidth(r.text));
    // Moved last, because the text and styles above are still read from the line.
    r.markdown = std::move(line);
    out.push_back(std::move(r));
  }
  messageRows = std::move(out);
  return *messageRows;
}

// Leaves one blank column on each side and applies the maximum only when it is positive: width 200
// gives 80 with a maximum of 80, and 198 with 0. The floor of 1 gives WrapLine at least one
// column.
int64_t CommitDetailWidget::messageWidth(int64_t width) const {
  int64_t w = std::max<int64_t>(width - 2, 1);
  if (markdownMaxWidth > 0) w = std::min(w, markdownMaxWidth);
  return w;
}

std::vector<commitDetailVisualRow> CommitDetailWidget::messageVisualRows(int64_t rowIndex, int64_t width,
                                                                         const markdown::Line& line) const {
  std::vector<markdown::Line> segs;
  if (markdown::Wrappable(line.Kind)) {
    segs = markdown::WrapLine(line, messageWidth(width));
  } else {
    segs.push_back(line);
  }
  std::vector<commitDetailVisualRow> out;
  out.reserve(segs.size());
  int64_t offset = 0;
  for (const markdown::Line& seg : segs) {
    commitDetailVisualRow vr;
    vr.messageText = seg.Text();
    const int64_t n = buffer::RuneCount(vr.messageText);
    vr.row = rowIndex;
    vr.leftStart = offset;
    vr.prefix = seg.PrefixRunes;
    // Offsets count runes of the unwrapped line, so the hanging prefix is taken off: a segment of
    // 30 runes with prefix 2 that starts at 38 ends at 66, where the next one starts.
    vr.messageEnd = offset + n - vr.prefix;
    vr.continuation = offset > 0;
    offset = vr.messageEnd;
    out.push_back(std::move(vr));
  }
  return out;
}

void CommitDetailWidget::renderMarkdownRow(widgets::Surface& s, int64_t rowIndex, int64_t y, int64_t width,
                                           const commitDetailRow& row, const commitDetailVisualRow& vr) const {
  int64_t usable = std::max<int64_t>(width - 2, 0);
  if (row.markdown.Kind == markdown::LineRule) {
    term::Cell c;
    c.Ch = U'\u2500';
    c.Style = kBorder;
    for (int64_t x = 1; x <= usable; ++x) s.SetCell(x, y, c);
    return;
  }
  int64_t scroll = LeftCol;
  if (markdown::Wrappable(row.markdown.Kind)) {
    usable = std::min(usable, messageWidth(width));
    // Wrapped text already fits, so LeftCol moves only the lines that keep a single row.
    scroll = 0;
  }
  const std::vector<term::Style> hang = markdown::FlattenStyles(row.markdown.Hang);
  term::Cell fill = term::BlankCell();
  fill.Style = kCommitHeader;
  drawTextSegment(s, 1, y, usable, vr.messageText, 0, scroll, fill, [&](int64_t i, char32_t ch) {
    term::Cell c;
    c.Ch = ch;
    c.BgStyle = kCommitHeader;
    // Prefix runes exist only on screen. They return before the selection test, so the indent is
    // never highlighted.
    if (i < vr.prefix) {
      if (i < static_cast<int64_t>(hang.size())) c.Style = hang[static_cast<size_t>(i)];
      return c;
    }
    // Turns a screen rune into its place in the unwrapped line: with leftStart 38 and prefix 2,
    // rune 2 is 38. Styles and selection both use that count.
    const int64_t at = i + vr.leftStart - vr.prefix;
    if (at >= 0 && at < static_cast<int64_t>(row.styles.size())) c.Style = row.styles[static_cast<size_t>(at)];
    if (hasSelection && selection.Contains(rowIndex, at)) c.BgStyle = kSelection;
    return c;
  });
}

int64_t CommitDetailWidget::horizontalLimit(int64_t viewW) const {
  // The 2 is the message's margins: a line of 150 in a view of 100 may scroll 52 columns.
  const int64_t overflow = viewW > 2 ? std::max<int64_t>(messageMaxLineW - viewW + 2, 0) : 0;
  if (wrapMode == DiffWrapMode::On) return overflow;
  int64_t textW = viewW - gutterW;
  if (mode == DiffMode::Split) {
    const int64_t half = (viewW - 1) / 2;
    // The narrower side decides: a view of 101 with gutter 4 has half 50, leaving 46 columns on
    // either side.
    textW = std::min(half - gutterW, viewW - half - gutterW - 1);
  }
  if (textW <= 0) return overflow;
  return std::max(overflow, maxLineW - textW);
}

}  // namespace zuv::ui
