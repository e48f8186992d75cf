/*
 * Turns an emulator's buffer into drawn cells, and into plain text for copying. drawTerminalFrame
 * clamps the scroll offset, finds the first line through firstShownLine, then takes each cell
 * through terminalCell or blankCell, the selection or link look, and a width check before SetCell.
 * Selections, link lookups and drawing share one line numbering, so a termSelection means the same
 * to the frame and to selectedTerminalText. No state is kept here between calls.
 */
#include "ui/termview/frame.h"

#include <algorithm>

#include "textwidth/textwidth.h"
#include "xterm/terminal.h"

namespace zuv::ui {
namespace {

// Without a palette even a direct RGB colour comes back unset.
term::DirectColor resolveColor(uint32_t word, const TerminalColorPalette* pal, bool fg) {
  if (!pal) return {};
  switch (word & xterm::attr::CM_MASK) {
    case xterm::attr::CM_P16:
    case xterm::attr::CM_P256: {
      const uint32_t n = word & xterm::attr::PCOLOR_MASK;
      // The first 16 indexes take the theme's ANSI entries even when chosen through the 256-colour
      // form; index 196 reads Color256.
      return n < 16 ? pal->ANSI[n] : pal->Color256[n];
    }
    case xterm::attr::CM_RGB: {
      term::DirectColor c;
      c.R = static_cast<uint8_t>((word >> 16) & 0xFF);
      c.G = static_cast<uint8_t>((word >> 8) & 0xFF);
      c.B = static_cast<uint8_t>(word & 0xFF);
      c.Set = true;
      return c;
    }
    default:
      return fg ? pal->Fg : pal->Bg;
  }
}

// The foreground stays unset because a space shows none. Text must be cleared, as the caller
// reuses the cell.
void blankCell(term::Cell& c, const TerminalColorPalette* pal) {
  c.Ch = U' ';
  c.Text.clear();
  c.Direct = true;
  c.Fg = {};
  c.Bg = pal ? pal->Bg : term::DirectColor{};
  c.Attrs = 0;
}

// The first code point of UTF-8 text; a broken sequence reads as U+FFFD.
char32_t firstRune(std::string_view s) {
  // Needs non-empty text; terminalCell checks that first.
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return b0;
  // n is the number of bytes that must follow; a lone continuation byte gives -1.
  int n = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : -1;
  if (n < 0 || s.size() <= static_cast<size_t>(n)) return U'\uFFFD';
  // The shifted mask keeps the lead byte's payload bits. For E4 B8 AD, n is 2: 0x4, then 0x138,
  // then 0x4E2D.
  char32_t r = b0 & (0x3F >> n);
  for (int i = 1; i <= n; ++i) r = (r << 6) | (static_cast<unsigned char>(s[static_cast<size_t>(i)]) & 0x3F);
  return r;
}

// The drawn width of a cell's character or cluster.
int cellWidth(const term::Cell& c) {
  return c.Text.empty() ? textwidth::Rune(c.Ch) : textwidth::ClusterWidth(c.Text);
}

bool inLink(const std::vector<linkSpan>* spans, int64_t col) {
  if (!spans) return false;
  for (const linkSpan& sp : *spans) {
    if (sp.StartCol <= col && col < sp.EndCol) return true;
  }
  return false;
}

}  // namespace

// Positions compare by line first, then column: anchor {7,1} with current {5,4} gives {5,4} as the
// start.
std::pair<termSelPos, termSelPos> termSelection::Ordered() const {
  return Current < Anchor ? std::pair{Current, Anchor} : std::pair{Anchor, Current};
}

// Equal ends select nothing. On every line but the last, the selection runs on past the end of the
// text.
bool termSelection::Contains(int64_t line, int64_t col) const {
  if (!Active) return false;
  const auto [s, e] = Ordered();
  if (line < s.Line || line > e.Line) return false;
  if (s.Line == e.Line) return s.Col <= col && col < e.Col;
  if (line == s.Line) return col >= s.Col;
  if (line == e.Line) return col < e.Col;
  return true;
}

// Scrolled back, the window is measured up from the buffer's end: 124 lines, offset 5 and height
// 24 give 95. A view taller than what is left starts at 0.
int64_t firstShownLine(const xterm::Buffer& b, int64_t scrollOffset, int64_t height) {
  if (scrollOffset <= 0) return b.YBase;
  return std::max<int64_t>(0, b.Lines->Length() - scrollOffset - height);
}

// Each cell is three words: content, foreground, background. col must lie within the line.
void terminalCell(const xterm::BufferLine& line, int col, const TerminalColorPalette* pal, term::Cell& out) {
  const uint32_t* w = line.Data() + static_cast<size_t>(col) * 3;
  const uint32_t content = w[0], fg = w[1], bg = w[2];
  out.Text.clear();
  if (content & xterm::content::IS_COMBINED_MASK) {
    const auto& combined = line.Combined();
    auto it = combined.find(col);
    if (it == combined.end() || it->second.empty()) {
      out.Ch = U' ';
    } else {
      const std::string& text = it->second;
      out.Ch = firstRune(text);
      // The whole cluster only when the screen gives it the cells the emulator did, and
      // not when it ends in a joiner, which would join the next cell's character on
      // screen; otherwise its first character, so the columns never shift.
      const int cells = static_cast<int>(content >> xterm::content::WIDTH_SHIFT);
      if (textwidth::NextClusterEnd(text, 0) == text.size() && textwidth::ClusterWidth(text) == cells &&
          !text.ends_with("\u200D"))
        out.Text = text;
    }
  } else {
    const uint32_t cp = content & xterm::content::CODEPOINT_MASK;
    out.Ch = cp == 0 ? U' ' : static_cast<char32_t>(cp);
  }
  bool underline = (fg & xterm::fgflags::UNDERLINE) != 0;
  // Extended attributes sit in a side map keyed by column; every underline style there becomes the
  // one plain underline.
  if (bg & xterm::bgflags::HAS_EXTENDED) {
    const auto& ext = line.ExtendedAttrsMap();
    if (auto it = ext.find(col); it != ext.end() && it->second)
      underline = underline || it->second->UnderlineStyle() != xterm::UL_NONE;
  }
  // The emulator splits its flags between the foreground and background words, so each test must
  // read the right one.
  term::CellAttr attrs = 0;
  if (fg & xterm::fgflags::BOLD) attrs |= term::AttrBold;
  if (underline) attrs |= term::AttrUnderline;
  if (bg & xterm::bgflags::ITALIC) attrs |= term::AttrItalic;
  if (fg & xterm::fgflags::INVERSE) attrs |= term::AttrReverse;
  if (fg & xterm::fgflags::BLINK) attrs |= term::AttrBlink;
  out.Direct = true;
  out.Fg = resolveColor(fg, pal, true);
  out.Bg = resolveColor(bg, pal, false);
  out.Attrs = attrs;
}

// The view's style wins over the palette's, and "background" is the last resort. It still swaps
// colours if the palette has no selection background.
void highlightSelected(term::Cell& c, const TerminalColorPalette* pal, std::string_view viewStyle) {
  std::string_view style = viewStyle;
  if (style.empty() && pal) style = pal->SelectionStyle;
  if (style.empty()) style = "background";
  if (style != "invert" && pal && pal->SelectionBg.Set) {
    c.Bg = pal->SelectionBg;
    return;
  }
  std::swap(c.Fg, c.Bg);
  if (pal) {
    // After the swap an unset foreground was the default background, so it takes that palette
    // colour, and the reverse below.
    if (!c.Fg.Set) c.Fg = pal->Bg;
    if (!c.Bg.Set) c.Bg = pal->Fg;
  }
}

termFrameOutput drawTerminalFrame(xterm::Terminal& t, widgets::Surface& s, const termFrameInput& in) {
  termFrameOutput out;
  const xterm::Buffer& b = *t.Buffer();
  const widgets::Extent size = s.Size();
  const int64_t sw = std::max<int64_t>(size.W, 0), sh = std::max<int64_t>(size.H, 0);
  out.CurX = b.X;
  out.CurY = b.Y;
  out.CurVisible = !t.IsCursorHidden();
  out.ScrollOffset = std::clamp<int64_t>(in.ScrollOffset, 0, b.YBase);

  const int64_t total = b.Lines->Length();
  const bool live = out.ScrollOffset == 0;
  const int64_t first = firstShownLine(b, out.ScrollOffset, sh);
  // The live screen stops at the emulator's own size and leaves the surface beyond it untouched; a
  // scrolled view fills the whole surface.
  const int64_t rows = live ? std::min<int64_t>(sh, t.Rows()) : sh;
  const int64_t cols = live ? std::min<int64_t>(sw, t.Cols()) : sw;
  const TerminalColorPalette* pal = in.Palette;
  const termSelection* sel = in.Selection && in.Selection->Active ? in.Selection : nullptr;

  term::Cell cell;
  for (int64_t row = 0; row < rows; ++row) {
    const int64_t lineNo = first + row;
    // A row outside the buffer gets a null line, hence length 0 and blank cells.
    const xterm::BufferLine* line = lineNo >= 0 && lineNo < total ? b.Lines->Get(static_cast<int>(lineNo)) : nullptr;
    const std::vector<linkSpan>* links = nullptr;
    if (in.LinksForLine) {
      auto& slot = out.LinkCache[lineNo];
      // The spans are copied into the cache and read from there, so the callback may reuse its
      // vector for the next line.
      slot = in.LinksForLine(extractLineText(b, lineNo, sw));
      links = &slot;
    }
    const int len = line ? line->Len : 0;
    bool leftWide = false;
    for (int64_t col = 0; col < cols; ++col) {
      // The second half of a wide character holds no character: the screen draws the
      // character over it and never writes it.
      if (leftWide && col < len && line->GetWidth(static_cast<int>(col)) == 0) {
        leftWide = false;
        s.SetCell(col, row, term::Cell{});
        continue;
      }
      if (col < len) {
        terminalCell(*line, static_cast<int>(col), pal, cell);
      } else {
        blankCell(cell, pal);
      }
      if (sel && sel->Contains(lineNo, col)) {
        // Selection comes first: a selected link cell gets no link underline.
        highlightSelected(cell, pal, in.SelectionStyle);
      } else if (inLink(links, col)) {
        cell.Attrs |= term::AttrUnderline;
      }
      leftWide = cellWidth(cell) == 2;
      // A wide character has no room for its second half in the surface's last column, so a space
      // with the same colours replaces it.
      if (col == sw - 1 && leftWide) {
        cell.Ch = U' ';
        cell.Text.clear();
      }
      s.SetCell(col, row, cell);
    }
  }
  out.TotalItems = b.YBase > 0 ? total : 0;
  // With 100 scrollback lines and offset 5, the top item is 95.
  out.TopItem = std::max<int64_t>(0, b.YBase - out.ScrollOffset);
  return out;
}

std::string extractLineText(const xterm::Buffer& b, int64_t line, int64_t width) {
  // The range check comes before the narrowing to int.
  if (line < 0 || line >= b.Lines->Length()) return "";
  const xterm::BufferLine* l = b.Lines->Get(static_cast<int>(line));
  if (!l) return "";
  const int end = static_cast<int>(std::clamp<int64_t>(width, 0, l->Len));
  return l->TranslateToString(false, 0, end);
}

std::string selectedTerminalText(xterm::Terminal& t, const termSelection& sel) {
  if (!sel.Active) return "";
  const xterm::Buffer& b = *t.Buffer();
  const auto [s, e] = sel.Ordered();
  const int64_t total = b.Lines->Length();
  std::string out;
  bool firstPiece = true;
  const int64_t from = std::max<int64_t>(s.Line, 0), to = std::min<int64_t>(e.Line, total - 1);
  for (int64_t line = from; line <= to; ++line) {
    // A flag, not out.empty(), decides this, so a blank first line still gets its newline.
    if (!firstPiece) out += '\n';
    firstPiece = false;
    const xterm::BufferLine* l = b.Lines->Get(static_cast<int>(line));
    if (!l) continue;
    const int64_t a = std::clamp<int64_t>(line == s.Line ? s.Col : 0, 0, l->Len);
    // The lower bound a keeps the range from reversing: columns 4 to 99 on a 6-cell line become 4
    // to 6.
    const int64_t z = std::clamp<int64_t>(line == e.Line ? e.Col : t.Cols(), a, l->Len);
    std::string piece = l->TranslateToString(false, static_cast<int>(a), static_cast<int>(z));
    while (!piece.empty() && piece.back() == ' ') piece.pop_back();
    out += piece;
  }
  return out;
}

}  // namespace zuv::ui
