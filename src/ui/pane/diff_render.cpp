// What the cells of a diff overlay's rows hold: diff gutters with signs, gap labels,
// deleted lines, fillers and notes, and the text and background of diff lines.
#include "core/buffer/utf8.h"
#include "icons/icons.h"
#include "textwidth/textwidth.h"
#include "ui/pane/editor_pane.h"
#include "ui/surface/runs.h"

namespace zuv::ui {
namespace {

constexpr char32_t kMinusSign = U'\u2212';

// Looks up without inserting and returns a pointer into the map, so a missing key (null) stays
// distinct from a stored 0. The pointer holds until that entry is erased.
template <class M>
auto findIn(const M& m, int64_t key) -> const typename M::mapped_type* {
  auto it = m.find(key);
  return it == m.end() ? nullptr : &it->second;
}

char32_t gapChevron(const DiffOverlay* o) {
  if (o && o->GapChevron != 0) return o->GapChevron;
  return icons::Rune("chevron-right");
}

}  // namespace

diff::LineKind DiffOverlay::kind(int64_t line) const {
  if (line < 0 || line >= static_cast<int64_t>(Kinds.size())) return diff::LineKind::Context;
  return Kinds[static_cast<size_t>(line)];
}

bool DiffOverlay::gapFocused(int64_t line) const {
  // The value stored in Gaps for the line is compared, not the line itself, so focusedGap and
  // HoveredGap must hold such values.
  const int64_t* g = findIn(Gaps, line);
  return focusedGap && g && *g == *focusedGap;
}

bool DiffOverlay::gapHovered(int64_t line) const {
  const int64_t* g = findIn(Gaps, line);
  return g && *g == HoveredGap;
}

// The order of the tests is the priority: focus beats hover, and hover beats emphasis. Callers
// treat 0 as no style of its own and choose a fallback.
term::Style DiffOverlay::gapStyle(int64_t line) const {
  if (gapFocused(line)) return kStyleGapFocused;
  if (gapHovered(line)) return kStyleGapHover;
  if (EmphasizeGaps) return kStyleGapEmphasis;
  return 0;
}

// Each option switches one part. An added line with just ColorNumbers set gets a coloured number,
// no background and a '+' in the plain line number style.
diffGutterLook gutterLook(const DiffOverlay* o, diff::LineKind kind, term::Style ns, term::Style gs) {
  if (kind == diff::LineKind::Added || kind == diff::LineKind::Removed) {
    const bool added = kind == diff::LineKind::Added;
    const term::Style ks = added ? term::StyleGutterAdded : term::StyleGutterDeleted;
    const term::Style kb = added ? kStyleDiffAdded : kStyleDiffDeleted;
    return {(!o || o->ColorNumbers) ? ks : ns, (!o || o->GutterHighlight) ? kb : 0,
            (!o || o->SignsColor) ? ks : term::StyleLineNumber, added ? U'+' : kMinusSign};
  }
  if (kind == kKindGap) {
    // Number and chevron of a gap share one style: gs when the caller gives one, otherwise the
    // normal number style.
    const term::Style s = gs != 0 ? gs : ns;
    return {s, 0, s, gapChevron(o)};
  }
  return {ns, 0, 0, 0};
}

// Lays out padding, digits, one space and one sign column. With w = 6 and number 120 that is 1 + 3
// + 1 + 1 cells. A number of 0 or less leaves the digits out.
void renderDiffGutterWithSigns(widgets::Surface& s, int64_t x, int64_t y, int64_t w, int64_t number, bool showSign,
                               const diffGutterLook& look) {
  std::string digits = number > 0 ? std::to_string(number) : std::string();
  const auto n = static_cast<int64_t>(digits.size());
  int64_t col = 0;
  auto put = [&](char32_t ch, term::Style st) {
    // Cells past w are dropped, yet col still advances. With w = 4 and number 120 the digits and
    // the space fit and the sign is lost.
    if (col < w) s.SetCell(x + col, y, CellOf(ch, st, look.bg));
    ++col;
  };
  for (int64_t i = std::max<int64_t>(0, w - n - 2); i > 0; --i) put(U' ', look.numStyle);
  for (char d : digits) put(static_cast<char32_t>(d), look.numStyle);
  put(U' ', look.numStyle);
  if (showSign && look.sign != 0) {
    put(look.sign, look.signStyle);
  } else {
    put(U' ', look.numStyle);
  }
}

std::tuple<term::Style, bool, bool> EditorPaneWidget::diffLineFg(int64_t line) const {
  const ui::DiffOverlay* o = DiffOverlay.get();
  const diff::LineKind k = o ? o->kind(line) : diff::LineKind::Context;
  // The first flag is true whenever a style is returned; the second is true just for a gap that
  // has a style of its own rather than the muted fallback.
  if (k == kKindGap) {
    const term::Style s = o->gapStyle(line);
    return s != 0 ? std::tuple{s, true, true} : std::tuple{kStyleMuted, true, false};
  }
  if (o && o->HighContrast && k == diff::LineKind::Added) return {term::StyleGutterAdded, true, false};
  if (o && o->HighContrast && k == diff::LineKind::Removed) return {term::StyleGutterDeleted, true, false};
  return {0, false, false};
}

term::Style EditorPaneWidget::diffLineBg(int64_t line) const {
  const ui::DiffOverlay* o = DiffOverlay.get();
  if (!o) return 0;
  switch (o->kind(line)) {
    case diff::LineKind::Added:
      return kStyleDiffAdded;
    case diff::LineKind::Removed:
      return kStyleDiffDeleted;
    default:
      break;
  }
  // A gap returns its style even when that is 0, so LineBg never shows on a gap, nor on added or
  // removed lines.
  if (o->kind(line) == kKindGap) return o->gapStyle(line);
  const term::Style* bg = findIn(o->LineBg, line);
  return bg ? *bg : 0;
}

void EditorPaneWidget::renderDiffGutterRow(widgets::Surface& s, int64_t y, int64_t w, int64_t line,
                                           bool continuation) {
  const ui::DiffOverlay* o = DiffOverlay.get();
  // Continuation rows and lines outside the buffer keep Empty and number 0, which gives a blank
  // gutter without a sign.
  diff::LineKind kind = diff::LineKind::Empty;
  int64_t number = 0;
  const int64_t n = Buf ? Buf->LineCount() : 0;
  if (!continuation && line >= 0 && line < n) {
    kind = o ? o->kind(line) : diff::LineKind::Context;
    if (o && line < static_cast<int64_t>(o->Nums.size())) number = o->Nums[static_cast<size_t>(line)];
  }
  term::Style gs = 0;
  if (o && kind == kKindGap) {
    // Hover colours the gutter only while EmphasizeGaps is on. Focus does so regardless, and is
    // tested last so that it overrides both.
    if (o->EmphasizeGaps) gs = o->gapHovered(line) ? kStyleGapHover : kStyleGapEmphasis;
    if (o->gapFocused(line)) gs = kStyleGapFocused;
  }
  const diffGutterLook look = gutterLook(o, kind, term::StyleLineNumber, gs);
  // Gaps show their chevron even with Signs off. Below three columns there is no sign.
  const bool show = o && (o->Signs || kind == kKindGap) && GutterStyle != "minimal" && w >= 3;
  renderDiffGutterWithSigns(s, 0, y, w, number, show, look);
}

std::tuple<term::Style, term::Style, term::Style> EditorPaneWidget::renderEditorDiffGutter(
    widgets::Surface& s, int64_t y, int64_t w, int64_t number, diff::LineKind kind, term::Style ns) {
  const ui::DiffOverlay* o = DiffOverlay.get();
  const diffGutterLook look = gutterLook(o, kind, ns, 0);
  drawGutterNumber(s, y, w, number, CellOf(U' ', look.numStyle, look.bg));
  const bool sign = o && (o->Signs || kind == kKindGap) && GutterStyle != "minimal" && w >= 3;
  // Drawn after the number because it replaces a cell of the same row. With w = 6 the sign lands
  // in column 4 for "extended" and in column 5 otherwise.
  if (sign && look.sign != 0) s.SetCell(GutterStyle == "extended" ? w - 2 : w - 1, y, CellOf(look.sign, look.signStyle, look.bg));
  return {look.numStyle, look.bg, look.signStyle};
}

void EditorPaneWidget::renderGapRow(widgets::Surface& s, int64_t y, int64_t gw, int64_t w, int64_t line,
                                    std::string_view label) {
  const ui::DiffOverlay* o = DiffOverlay.get();
  const term::Style st = o ? o->gapStyle(line) : 0;
  if (gw > 0) {
    term::Style gs = 0;
    if (o && o->EmphasizeGaps) gs = o->gapHovered(line) ? kStyleGapHover : kStyleGapEmphasis;
    // gapStyle tests focus first, so st is the focused style here.
    if (o && o->gapFocused(line)) gs = st;
    if (gs == 0) gs = term::StyleLineNumber;
    for (int64_t x = 0; x < gw; ++x) s.SetCell(x, y, CellOf(U' ', gs));
    if (o && GutterStyle != "minimal" && gw >= 3) {
      if (const char32_t ch = gapChevron(o); ch != 0)
        s.SetCell(GutterStyle == "extended" ? gw - 2 : gw - 1, y, CellOf(ch, gs));
    }
  }
  const term::Cell fill = CellOf(U' ', st != 0 ? st : kStyleMuted, st);
  int64_t col = 0;
  for (size_t i = 0; i < label.size();) {
    int len = 1;
    char32_t r = buffer::DecodeAt(label, i, &len);
    i += static_cast<size_t>(len);
    // A byte that is not valid text is drawn as the replacement character.
    if (buffer::IsRawByte(r)) r = U'\uFFFD';
    // Zero-width characters still take one cell. A wide one that would cross the edge ends the
    // label: at col 4 of w = 5 it needs 6 columns, so the loop below fills that cell instead.
    const int64_t cw = textwidth::Rune(r) > 1 ? 2 : 1;
    if (col + cw > w) break;
    term::Cell c = fill;
    c.Ch = r;
    s.SetCell(gw + col, y, c);
    col += cw;
  }
  for (; col < w; ++col) s.SetCell(gw + col, y, fill);
}

void EditorPaneWidget::renderPhantomRow(widgets::Surface& s, int64_t y, int64_t gw, int64_t w, ui::rowLayout& layout,
                                        const editorRow& row) {
  (void)layout;
  const ui::DiffOverlay* o = DiffOverlay.get();
  const int64_t L = row.bufLine;
  const std::vector<diff::SideLine>* deleted = o ? findIn(o->Deleted, L) : nullptr;
  const int64_t d = deleted ? static_cast<int64_t>(deleted->size()) : 0;
  const int64_t* fillers = o ? findIn(o->Fillers, L) : nullptr;
  const int64_t f = fillers ? *fillers : 0;

  if (o && !o->Notes.empty()) {
    // Phantom rows of a line are numbered deleted lines first, then fillers, then notes. With 2
    // deleted lines and 1 filler, phantom 3 is note 0, while phantom 2 gives k = -1 and falls
    // through to the filler row.
    const int64_t k = row.phantom - d - f;
    const std::vector<NoteRow>* notes = findIn(o->Notes, L);
    if (notes && k >= 0 && k < static_cast<int64_t>(notes->size())) {
      renderNoteRow(s, y, gw, w, (*notes)[static_cast<size_t>(k)]);
      return;
    }
  }

  if (deleted && row.phantom >= 0 && row.phantom < d) {
    const diff::SideLine& side = (*deleted)[static_cast<size_t>(row.phantom)];
    if (gw > 0) {
      // The number and sign belong to the first wrapped piece; later pieces get a blank gutter in
      // the same removed-line look.
      if (row.startCol == 0) {
        renderEditorDiffGutter(s, y, gw, LineNumbers ? side.Num : 0, diff::LineKind::Removed, term::StyleLineNumber);
      } else {
        const diffGutterLook look = gutterLook(o, diff::LineKind::Removed, term::StyleLineNumber, 0);
        for (int64_t x = 0; x < gw; ++x) s.SetCell(x, y, CellOf(U' ', look.numStyle, look.bg));
      }
    }
    std::vector<SyntaxSpan> spans;
    bool ok = false;
    // Reaching this needs a non-null deleted, which in turn needs an overlay, so the dereference
    // holds.
    std::tie(spans, ok) = DiffOverlay->deletedSyntax(side.Num, side.Text);
    if (!ok) {
      spans.clear();
      // Without an answer from the old side, the pane's highlighter is asked about this one text
      // by itself.
      if (auto hl = Highlighter; hl && !side.Text.empty()) spans = hl->HighlightLine(side.Text);
    }
    std::string_view seg = side.Text;
    int64_t left = Viewport ? Viewport->LeftCol : 0;
    int64_t firstCol = 0;
    if (WordWrap) {
      const size_t from = buffer::ByteOffset(seg, row.startCol);
      // A nextCol of 0 marks the last piece, which runs to the end of the text.
      const size_t to = row.nextCol > 0 ? buffer::ByteOffset(seg, row.nextCol) : seg.size();
      seg = seg.substr(from, to - from);
      // Wrapped rows ignore the horizontal scroll, and firstCol tells the renderer where in the
      // line this piece starts.
      left = 0;
      firstCol = row.startCol;
    }
    const std::vector<FindMatch>* hits = findIn(o->DeletedMatches, L);
    std::vector<screenCell>& cells = renderLineSegmentToScreen(seg, spans, false, firstCol, tabSize(), left, w);
    bool skipNext = false;
    for (int64_t i = 0; i < w; ++i) {
      const screenCell& sc = cells[static_cast<size_t>(i)];
      if (skipNext) {  // the second half of a wide character
        skipNext = false;
        continue;
      }
      // A wide character is written once, and the cell after it is skipped so that its second half
      // is not overwritten.
      skipNext = sc.width == 2;
      term::Cell c = CellOf(sc.ch, sc.style, kStyleDiffDeleted);
      if (hits && sc.bufCol >= 0) {
        for (size_t h = 0; h < hits->size(); ++h) {
          const FindMatch& m = (*hits)[h];
          // m.Line is the index among the deleted lines above L, not a buffer line. The range
          // excludes its end: Col 3 with Len 2 covers columns 3 and 4.
          if (m.Line != row.phantom || sc.bufCol < m.Col || sc.bufCol >= m.Col + m.Len) continue;
          // DeletedActive pairs the buffer line with an index into that line's matches, so an
          // index of -1 marks no match as active.
          const bool active = o->DeletedActive[0] == L && o->DeletedActive[1] == static_cast<int64_t>(h);
          c.Style = active ? term::StyleSearchActive : term::StyleSearchMatch;
          // Clears the deleted background so that it does not stay under the search style. Where
          // matches overlap, the later one wins.
          c.BgStyle = 0;
        }
      }
      s.SetCell(gw + i, y, c);
    }
    return;
  }

  // Filler rows end up here, as does any index that fits no deleted line or note; gutter and text
  // area are blanked together.
  for (int64_t x = 0; x < gw + w; ++x) s.SetCell(x, y, CellOf(U' ', term::StyleLineNumber));
}

void EditorPaneWidget::renderNoteRow(widgets::Surface& s, int64_t y, int64_t gw, int64_t w, const NoteRow& note) {
  for (int64_t x = 0; x < gw; ++x) s.SetCell(x, y, CellOf(U' ', term::StyleLineNumber));
  // The inner max keeps the upper bound from going below 0, since std::clamp is undefined when its
  // bounds are reversed.
  const int64_t indent = std::clamp<int64_t>(note.Indent, 0, std::max<int64_t>(w, 0));
  for (int64_t x = 0; x < indent; ++x) s.SetCell(gw + x, y, term::BlankCell());
  int64_t end = s.DrawText(gw + indent, y, note.Text, gw + w, note.Style);
  // Continues from the column DrawText returned, so the note's style reaches the right edge of the
  // row.
  for (; end < gw + w; ++end) s.SetCell(end, y, CellOf(U' ', note.Style));
}

}  // namespace zuv::ui
