/*
 * Shows a terminal session and turns keys, mouse actions and pastes into either local actions or
 * bytes for the program. Each draw takes a snapshot of the terminal and stores the cursor, scroll
 * position and link spans that later pointer handling reads. The scroll offset counts lines up
 * from the live bottom, so 0 means following the output. Events pass the local uses first
 * (scrollbar, scrolling, copy, paste, links), and what is left is encoded and written to the
 * session. Selecting, a reported mouse button and a scrollbar drag each hold the pointer capture
 * until they end.
 */
#include "ui/termview/terminal_widget.h"

#include <algorithm>

#include "base/log.h"
#include "core/clipboard/clipboard.h"
#include "terminal/terminal.h"
#include "ui/termview/keys.h"

namespace zuv::ui {

using widgets::EventResult;

namespace {

// Shift is left out on purpose of the comparison in superOnly: Meta+Shift still counts as Meta
// alone, while Ctrl+Meta does not.
constexpr uint16_t kShortcutMods = tui::ModCtrl | tui::ModAlt | tui::ModMeta | tui::ModHyper;
constexpr uint16_t kWheels = tui::WheelUp | tui::WheelDown | tui::WheelLeft | tui::WheelRight;
constexpr int64_t kWheelLines = 3;

// Shift 4, Alt 8, Ctrl 16; Meta and Hyper are not reported.
int mouseModifierBits(uint16_t mod) {
  return ((mod & tui::ModShift) ? 4 : 0) + ((mod & tui::ModAlt) ? 8 : 0) + ((mod & tui::ModCtrl) ? 16 : 0);
}

// Reports are written in SGR form only, so a program that asks for another encoding gets none and
// the mouse keeps selecting and scrolling locally.
bool wantsMouseReports(const xterm::DecPrivateModes& m) {
  return !m.MouseTrackingMode.empty() && m.MouseTrackingMode != "NONE" && m.MouseEncoding == "SGR";
}

}  // namespace

// ---- Drawing ----

void TerminalWidget::Render(widgets::Surface& s) {
  // The cached spans belong to frames drawn with the link modifier held and are dropped as soon as
  // it is released, even when there is no session to draw.
  if (!linkModifierHeld) linkCache.reset();
  if (!Term) return;
  const widgets::Point o = s.Origin();
  const widgets::Extent size = s.Size();
  Shown = {o.X, o.Y, size.W, size.H};
  termFrameInput in;
  in.ScrollOffset = scrollOffset;
  in.Palette = Palette.get();
  in.SelectionStyle = SelectionStyle;
  in.Selection = &selection;
  if (linkModifierHeld) {
    // Set only while the modifier is held, so ordinary frames don't pay for finding links and
    // resolving file paths.
    in.LinksForLine = [this](const std::string& text) -> const std::vector<linkSpan>& { return linksForLine(text); };
  }
  termFrameOutput out;
  Term->Snapshot([&](xterm::Terminal& t) { out = drawTerminalFrame(t, s, in); });
  // Taken back from the frame, so that hit tests and the next scroll step start from the offset
  // the drawing reports.
  scrollOffset = out.ScrollOffset;
  curX = out.CurX;
  curY = out.CurY;
  curVisible = out.CurVisible;
  scrollbar.TotalItems = out.TotalItems;
  scrollbar.TopItem = out.TopItem;
  if (linkModifierHeld) {
    linkCache = std::move(out.LinkCache);
  } else {
    linkCache.reset();
  }
}

void TerminalWidget::renderScrollbar(widgets::Surface& s) {
  const widgets::Point o = s.Origin();
  // Mouse events carry screen coordinates, so the bar's place is stored from the surface's origin,
  // although it is drawn at 0, 0 of that surface.
  scrollbar.X = o.X;
  scrollbar.Y = o.Y;
  scrollbar.Height = std::max<int64_t>(s.Size().H, 0);
  scrollbar.Render(s, 0, 0);
}

widgets::CursorPos TerminalWidget::CursorPosition() {
  // The cursor belongs to the live screen and is not shown while older lines or a selection are in
  // view. Otherwise its Show value follows the focus.
  if (!Term || scrollOffset > 0 || selection.Active || !curVisible) return {};
  return {rect.X + curX, rect.Y + curY, focused};
}

void TerminalWidget::SetFocused(bool on) {
  focused = on;
  if (!on) sendNextKey = false;
}

bool TerminalWidget::TerminalRunning() { return Term && !Term->Exited(); }

std::string TerminalWidget::PointerShapeAt(int64_t x, int64_t y) {
  if (scrollbar.IsDragging()) return "default";
  // Tested before the view's rectangle because the bar's column lies outside it.
  if (scrollbar.Visible() && x == scrollbar.X && y >= scrollbar.Y && y < scrollbar.Y + scrollbar.Height)
    return "default";
  if (!rect.Contains(x, y)) return "";
  if (linkModifierHeld) {
    const termSelPos p = screenToLine(x, y);
    if (linkAt(p.Line, p.Col)) return "pointer";
  }
  return "default";
}

// Button codes start at 0 for the left button, so -1 is what marks that none is held.
bool TerminalWidget::OwnsPointerCapture() { return selecting || mouseButtonHeld >= 0 || scrollbar.IsDragging(); }

bool TerminalWidget::CancelPointerCapture() {
  const bool had = OwnsPointerCapture();
  if (selecting) {
    selecting = false;
    const auto [s, e] = selection.Ordered();
    // Equal ends mean a click without movement, which must not remain as an active, empty
    // selection.
    if (s == e) selection.Active = false;
  }
  scrollbar.dragging = false;
  mouseButtonHeld = -1;
  return had;
}

// ---- Events ----

bool TerminalWidget::superOnly(uint16_t mod) const {
  return SuperShortcuts && (mod & kShortcutMods) == tui::ModMeta;
}

void TerminalWidget::noteLinkModifier(uint16_t mod) {
  linkModifierHeld = (mod & tui::ModCtrl) != 0 || superOnly(mod);
}

EventResult TerminalWidget::HandleEvent(const tui::Event& ev) {
  // While refused() holds, keys and mouse events are swallowed before they can scroll, select or
  // reach the session.
  if ((widgets::AsKey(ev) || widgets::AsMouse(ev)) && refused()) return widgets::EventHandled;
  if (const auto* k = widgets::AsKey(ev)) {
    noteLinkModifier(k->mod);
    return Term ? handleKey(*k) : widgets::EventNotHandled;
  }
  if (const auto* m = widgets::AsMouse(ev)) {
    noteLinkModifier(m->mod);
    if (!Term) return widgets::EventNotHandled;
    // The scrollbar first: it sets the offset directly.
    if (auto [top, handled] = scrollbar.HandleEvent(ev); handled) {
      // The bar counts from the oldest line, the offset from the bottom. With 100 lines of
      // scrollback, 124 items and a height of 24, a top of 70 gives offset 30, and a top of 100 or
      // more gives 0.
      if (top >= scrollbar.TotalItems - scrollbar.Height) {
        scrollOffset = 0;
      } else {
        scrollOffset = std::max<int64_t>(0, Term->ScrollbackLen() - top);
      }
      return scrollbar.IsDragging() ? widgets::EventCapture : widgets::EventHandled;
    }
    return handleMouse(*m);
  }
  return widgets::EventNotHandled;
}

EventResult TerminalWidget::handleKey(const tui::KeyEvent& ev) {
  const uint16_t mod = ev.mod;
  if ((ev.key == tui::KeyPgUp || ev.key == tui::KeyPgDn) && (mod & tui::ModShift)) {
    // Half the terminal's rows, so 24 rows scroll by 12 and keep some lines in view for
    // orientation.
    const int64_t half = Term->Size().second / 2;
    if (ev.key == tui::KeyPgUp) {
      scrollUp(half);
    } else {
      scrollDown(half);
    }
    return widgets::EventHandled;
  }
  const bool super = superOnly(mod);
  const char32_t r = ev.key == tui::KeyRune ? ev.Rune() : 0;
  const bool modified = (mod & tui::ModCtrl) || super;
  if (ev.key == 'C' || ((r == U'c' || r == U'C') && modified)) {
    // Ctrl+C copies only when there is a selection; otherwise it falls through and reaches the
    // program as byte 0x03. With Meta as the shortcut key it is consumed either way.
    if (selection.Active || super) {
      CopySelection();
      return widgets::EventHandled;
    }
  } else if (ev.key == 'V' || ((r == U'v' || r == U'V') && modified)) {
    // Plain Ctrl+V pastes only if CtrlVPastes is set. Otherwise it goes on to the program as its
    // control byte, and adding Shift still pastes.
    if (super || CtrlVPastes || (mod & tui::ModShift)) {
      pasteFromClipboard();
      return widgets::EventHandled;
    }
  }
  ClearSelection();
  scrollOffset = 0;
  // The mode is read for each key, since the program may switch it at any time.
  const std::string bytes = keyToVT(ev, Term->DecPrivateModes().ApplicationCursorKeys);
  if (bytes.empty()) return widgets::EventNotHandled;
  Term->WriteString(bytes);
  return widgets::EventHandled;
}

// Goes past the copy, paste and scroll shortcuts of handleKey, so a key such as Ctrl+V can be sent
// to the program itself.
void TerminalWidget::SendKey(const tui::KeyEvent& ev) {
  if (!Term || refused()) return;
  ClearSelection();
  scrollOffset = 0;
  const std::string bytes = keyToVT(ev, Term->DecPrivateModes().ApplicationCursorKeys);
  if (!bytes.empty()) Term->WriteString(bytes);
}

EventResult TerminalWidget::handleMouse(const tui::MouseEvent& m) {
  const xterm::DecPrivateModes modes = Term->DecPrivateModes();
  const bool reports = wantsMouseReports(modes);
  const int bits = mouseModifierBits(m.mod);

  if (m.buttons & kWheels) {
    if (reports) {
      // Modifier bits are added to the wheel code: wheel up with Ctrl is 64 + 16 = 80. The wheel
      // has no release, so mouseButtonHeld is left alone.
      const int code = (m.buttons & tui::WheelUp)     ? 64
                       : (m.buttons & tui::WheelDown) ? 65
                       : (m.buttons & tui::WheelLeft) ? 66
                                                      : 67;
      const auto [cx, cy] = mousePTYCoords(m.x, m.y);
      Term->WriteString(encodeSGRMouse(code + bits, cx, cy, false));
    } else if (m.buttons & tui::WheelUp) {
      scrollUp(kWheelLines);
    } else if (m.buttons & tui::WheelDown) {
      scrollDown(kWheelLines);
    }
    return widgets::EventHandled;
  }

  const bool left = (m.buttons & tui::ButtonPrimary) != 0;
  // Comes before reporting, so a click on a link opens it even when the program tracks the mouse.
  // With no link under the pointer the event goes on below.
  if (left && linkModifierHeld) {
    const termSelPos p = screenToLine(m.x, m.y);
    if (auto link = linkAt(p.Line, p.Col)) {
      if (link->IsFile) {
        if (auto open = OnOpenFile) open(link->FilePath, link->Line, link->Col);
      } else if (auto open = OnOpenURL) {
        open(link->URL);
      }
      return widgets::EventHandled;
    }
  }

  // A gesture ends the way it began: a local drag is not reported halfway, and a
  // reported button is released even if the modifier or the program's mode changed
  // meanwhile, so the view never keeps the pointer capture for good.
  const bool reported = mouseButtonHeld >= 0;
  const int code = left                                     ? 0
                   : (m.buttons & tui::ButtonMiddle)        ? 1
                   : (m.buttons & tui::ButtonSecondary)     ? 2
                                                            : -1;
  if (reports && ((!linkModifierHeld && !selecting) || reported)) {
    const auto [cx, cy] = mousePTYCoords(m.x, m.y);
    if (code >= 0) {
      // A button that is already held means movement, sent only in the modes that ask for it and
      // with 32 added: a left drag with Shift is 0 + 32 + 4 = 36.
      if (code != mouseButtonHeld) {
        Term->WriteString(encodeSGRMouse(code + bits, cx, cy, false));
      } else if (modes.MouseTrackingMode == "DRAG" || modes.MouseTrackingMode == "ANY") {
        Term->WriteString(encodeSGRMouse(code + 32 + bits, cx, cy, false));
      }
      mouseButtonHeld = code;
      return widgets::EventCapture;
    }
    if (m.buttons == tui::ButtonNone) {
      if (reported) {
        // The release event names no button, so the code comes from the one remembered at the
        // press.
        Term->WriteString(encodeSGRMouse(mouseButtonHeld + bits, cx, cy, true));
        mouseButtonHeld = -1;
        return widgets::EventHandled;
      }
      if (modes.MouseTrackingMode == "ANY") {
        // 35 is 32 for movement plus 3 for no button.
        Term->WriteString(encodeSGRMouse(35 + bits, cx, cy, false));
        return widgets::EventHandled;
      }
      return widgets::EventNotHandled;
    }
  } else if (reported && code < 0) {
    // The program stopped asking for reports while the button was down, so the gesture ends
    // without sending bytes.
    mouseButtonHeld = -1;
    return widgets::EventHandled;
  }
  return selectWithMouse(m);
}

EventResult TerminalWidget::selectWithMouse(const tui::MouseEvent& m) {
  if (m.buttons & tui::ButtonPrimary) {
    const termSelPos p = screenToLine(m.x, m.y);
    if (selecting) {
      selection.Current = p;
    } else {
      selecting = true;
      // Both ends start at the pressed cell; later events with the button down move only Current.
      selection = {true, p, p};
    }
    return widgets::EventCapture;
  }
  if (selecting) {
    selecting = false;
    const auto [s, e] = selection.Ordered();
    if (s == e) selection.Active = false;
  }
  return widgets::EventNotHandled;
}

// ---- Positions and scrolling ----

termSelPos TerminalWidget::screenToLine(int64_t x, int64_t y) {
  // Not limited to the view, so a drag beyond the left edge gives a negative column. Rows are
  // turned into buffer lines, which lets a selection stay on its text while the view scrolls.
  const int64_t col = x - rect.X, row = y - rect.Y;
  if (!Term) return {row, col};
  int64_t first = 0;
  Term->Snapshot([&](xterm::Terminal& t) { first = firstShownLine(*t.Buffer(), scrollOffset, rect.H); });
  return {first + row, col};
}

std::pair<int64_t, int64_t> TerminalWidget::mousePTYCoords(int64_t x, int64_t y) {
  // Program coordinates start at 1 and are held within the screen: with the view at column 7, a
  // pointer at column 3 or 7 reports 1.
  int64_t cx = std::max<int64_t>(x - rect.X + 1, 1), cy = std::max<int64_t>(y - rect.Y + 1, 1);
  if (Term) {
    const auto [cols, rows] = Term->Size();
    // A size of 0 would push the coordinates below 1, so the upper limit is skipped then.
    if (cols > 0 && rows > 0) {
      cx = std::min<int64_t>(cx, cols);
      cy = std::min<int64_t>(cy, rows);
    }
  }
  return {cx, cy};
}

void TerminalWidget::scrollUp(int64_t n) {
  const int64_t maxOffset = Term ? Term->ScrollbackLen() : 0;
  // Stops at the oldest line: offset 3 plus 12 with 10 lines of scrollback gives 10.
  scrollOffset = std::min(scrollOffset + n, maxOffset);
  base::LogDebug("terminal scroll up", {{"scrollOffset", scrollOffset}, {"maxOffset", maxOffset}});
}

void TerminalWidget::scrollDown(int64_t n) {
  scrollOffset = std::max<int64_t>(scrollOffset - n, 0);
  base::LogDebug("terminal scroll down", {{"scrollOffset", scrollOffset}});
}

// ---- Selection, copy and paste ----

void TerminalWidget::ClearSelection() {
  selecting = false;
  selection.Active = false;
}

std::string TerminalWidget::selectedText() {
  if (!selection.Active || !Term) return "";
  std::string text;
  Term->Snapshot([&](xterm::Terminal& t) { text = selectedTerminalText(t, selection); });
  return text;
}

bool TerminalWidget::CopySelection() {
  if (!selection.Active) return false;
  // An empty text leaves the clipboard as it was. The return value tells whether a selection was
  // active, not whether anything was copied.
  if (std::string text = selectedText(); !text.empty()) clipboard::Set(text);
  ClearSelection();
  return true;
}

void TerminalWidget::pasteFromClipboard() {
  std::string text = clipboard::Get();
  if (text.empty()) {
    ClearSelection();
  } else {
    PasteText(text);
  }
}

void TerminalWidget::PasteText(std::string_view text) {
  if (!Term || text.empty() || refused()) return;
  if (Term->DecPrivateModes().BracketedPasteMode) {
    // A marker inside the text would end the bracket early and run the rest as typed.
    Term->WriteString("\x1b[200~");
    Term->WriteString(stripPasteMarkers(text));
    Term->WriteString("\x1b[201~");
  } else {
    // Without bracketed paste mode the text is sent unchanged, and its line ends reach the program
    // as if typed.
    Term->WriteString(text);
  }
  ClearSelection();
  scrollOffset = 0;
}

std::string stripPasteMarkers(std::string_view text) {
  static constexpr std::string_view kStart = "\x1b[200~", kEnd = "\x1b[201~";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out.push_back(c);
    // Looks at the end of the output and not of the input, because removing one marker can join
    // its neighbours into another. For ESC [20, a whole end marker, then 1~, the inner marker goes
    // first, and the outer pieces then match and go too. Both markers are 6 bytes long, so one
    // length serves for both.
    if (c == '~' && out.size() >= kEnd.size()) {
      std::string_view tail = std::string_view(out).substr(out.size() - kEnd.size());
      if (tail == kStart || tail == kEnd) out.resize(out.size() - kEnd.size());
    }
  }
  return out;
}

// ---- Links ----

std::vector<linkSpan> detectLinks(std::string_view text, const std::string& dir) {
  std::vector<linkSpan> out;
  for (linkSpan& sp : detectLinkCandidates(text)) {
    if (sp.IsFile) {
      std::string path = ResolveFilePath(sp.FilePath, dir);
      // A candidate that resolves to no path is not a link and is left out; URLs are kept without
      // a check.
      if (path.empty()) continue;
      sp.FilePath = std::move(path);
    }
    out.push_back(std::move(sp));
  }
  return out;
}

const std::vector<linkSpan>& TerminalWidget::linksForLine(const std::string& text) {
  if (linkMemo) {
    if (auto it = linkMemo->find(text); it != linkMemo->end()) return it->second;
  }
  // A full memo is dropped whole, which also ends the references handed out before. Callers
  // therefore use or copy a result before asking for another line.
  if (!linkMemo || linkMemo->size() >= kLinkMemoMax) linkMemo.emplace();
  return linkMemo->emplace(text, detectLinks(text, WorkDir)).first->second;
}

std::optional<linkSpan> TerminalWidget::linkAt(int64_t line, int64_t col) {
  auto find = [&](const std::vector<linkSpan>& spans) -> std::optional<linkSpan> {
    for (const linkSpan& sp : spans) {
      // EndCol is exclusive: a span from 4 to 7 covers columns 4, 5 and 6.
      if (sp.StartCol <= col && col < sp.EndCol) return sp;
    }
    return std::nullopt;
  };
  // The spans of the last frame are tried first. A miss there is not final, and the line's text is
  // then read again from the buffer.
  if (linkCache) {
    if (auto it = linkCache->find(line); it != linkCache->end()) {
      if (auto sp = find(it->second)) return sp;
    }
  }
  if (!Term) return std::nullopt;
  // Stays empty for a line outside the buffer, which is thus told apart from a line that is there
  // but blank.
  std::optional<std::string> text;
  Term->Snapshot([&](xterm::Terminal& t) {
    const xterm::Buffer& b = *t.Buffer();
    if (line < 0 || line >= b.Lines->Length()) return;
    text = extractLineText(b, line, rect.W > 0 ? rect.W : t.Cols());
  });
  if (!text) return std::nullopt;
  return find(linksForLine(*text));
}

}  // namespace zuv::ui
