// Keys, the wheel and the pointer: scrolling, clicks on the collapse-all label, the
// headings, the sticky heading and collapsed gaps, presses and drags forwarded to a
// file's embedded diff (which may take the capture), and the view's own selection over
// message rows, headings and notes (drag, double click for a word) with copying.
#include <algorithm>
#include <chrono>

#include "markdown/markdown.h"
#include "ui/commitview/commit_detail.h"
#include "ui/surface/fileicon.h"

namespace zuv::ui {
namespace {

// The limit is exclusive: with a first press at 1000 ms, a second at 1499 ms can count as a double
// click, one at 1500 ms starts a new selection.
constexpr int64_t kDoubleClickMillis = 500;

// The right and bottom edges are excluded, so adjacent areas never both match, and a rectangle of
// zero width or height contains no point.
bool inside(const widgets::Rect& r, int64_t x, int64_t y) {
  return x >= r.X && x < r.X + r.W && y >= r.Y && y < r.Y + r.H;
}

// Fallback clock for handlePointer when NowMillis is unset. It is monotonic, so a change of the
// system time can't distort the gap between two clicks.
int64_t steadyMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Offers the event to the vertical bar, then to the horizontal ones, before anything else, so a
// bar drag is not also read as a press on the content. Wheel events scroll here, other mouse
// events go to handlePointer, and keys come last.
widgets::EventResult CommitDetailWidget::HandleEvent(const tui::Event& ev) {
  if (const auto [top, took] = scrollbar.HandleEvent(ev); took) {
    TopLine = top;
    navValid = false;
    return scrollbar.IsDragging() ? widgets::EventCapture : widgets::EventHandled;
  }
  // With no sideways overflow the horizontal bars are skipped, so they can't take events or move
  // LeftCol.
  if (maxLeftCol > 0) {
    for (HScrollbar* bar : {&hscrollbar, &rhscroll}) {
      if (const auto [col, took] = bar->HandleEvent(ev); took) {
        LeftCol = col;
        return bar->IsDragging() ? widgets::EventCapture : widgets::EventHandled;
      }
    }
  }
  if (const auto* m = std::get_if<tui::MouseEvent>(&ev)) {
    // Shift or Alt turns the vertical wheel into sideways scrolling, four columns a notch instead
    // of three lines.
    const bool sideways = (m->mod & (tui::ModShift | tui::ModAlt)) != 0;
    const uint16_t b = m->buttons;
    if ((b & (tui::WheelUp | tui::WheelDown | tui::WheelLeft | tui::WheelRight)) == 0) return handlePointer(*m);
    if ((b & tui::WheelUp) != 0) {
      if (sideways) {
        LeftCol -= 4;
      } else {
        TopLine -= 3;
      }
    } else if ((b & tui::WheelDown) != 0) {
      if (sideways) {
        LeftCol += 4;
      } else {
        TopLine += 3;
      }
    } else if ((b & tui::WheelLeft) != 0) {
      LeftCol -= 4;
    } else {
      LeftCol += 4;
    }
    navValid = false;
    clampScroll();
    return widgets::EventHandled;
  }
  const auto* k = std::get_if<tui::KeyEvent>(&ev);
  if (!k) return widgets::EventNotHandled;
  // Disclosure keys get the first chance; a key falls through to the scrolling below only when
  // handleDisclosureKey declines it.
  if (handleDisclosureKey(*k)) return widgets::EventHandled;
  switch (k->key) {
    case tui::KeyUp:
      --TopLine;
      break;
    case tui::KeyDown:
      ++TopLine;
      break;
    case tui::KeyLeft:
      --LeftCol;
      break;
    case tui::KeyRight:
      ++LeftCol;
      break;
    case tui::KeyPgUp:
      TopLine -= viewH;
      break;
    case tui::KeyPgDn:
      TopLine += viewH;
      break;
    case tui::KeyHome:
      TopLine = LeftCol = 0;
      break;
    case tui::KeyEnd:
      // With 100 visual rows and a height of 40 this gives 60, putting the last row at the bottom.
      // Shorter content gives a negative value, as stepping up from the top does; clampScroll runs
      // after the switch for these cases.
      TopLine = totalVisualRows - viewH;
      break;
    default:
      return widgets::EventNotHandled;
  }
  navValid = false;
  clampScroll();
  return widgets::EventHandled;
}

// True during any drag started here: the view's own selection, a drag held by a file's diff, or
// one on any of the three bars.
bool CommitDetailWidget::OwnsPointerCapture() {
  return selecting || capturedFile >= 0 || scrollbar.IsDragging() || hscrollbar.IsDragging() ||
         rhscroll.IsDragging();
}

// Handles every mouse event that is neither a wheel turn nor taken by a bar. A captured diff comes
// first, then controls, then a press on a diff, then the view's own selection, and last plain
// hover.
widgets::EventResult CommitDetailWidget::handlePointer(const tui::MouseEvent& m) {
  const tui::Event ev{m};
  const int64_t x = m.x, y = m.y;
  const bool released = m.buttons == tui::ButtonNone;
  const bool primary = (m.buttons & tui::ButtonPrimary) != 0;
  // The file list may have shrunk during a drag. The stale index is dropped before it is used to
  // index Files, and the press is forgotten with it.
  if (capturedFile >= static_cast<int64_t>(Files.size())) {
    capturedFile = -1;
    primaryPressed = false;
  }
  if (capturedFile >= 0) {
    // A drag the file's diff took stays there until release, wherever the pointer goes.
    auto view = Files[static_cast<size_t>(capturedFile)].view;
    const widgets::EventResult res = view ? view->HandleEvent(ev) : widgets::EventHandled;
    if (released) {
      capturedFile = -1;
      primaryPressed = false;
      return widgets::EventHandled;
    }
    return res;
  }
  // Must come before fileAt, which reports a diff only for a file that already has a view;
  // otherwise the first press on such a file would miss its diff.
  ensureViewAt(x, y);
  const auto [file, onDiff] = fileAt(x, y);
  const bool gapChanged = updateHoveredGap(file, onDiff, x, y);
  const bool newPress = primary && !primaryPressed;
  if (released) {
    primaryPressed = false;
    if (disclosurePressed) {
      disclosurePressed = false;
      return widgets::EventHandled;
    }
  }
  if (primary) {
    keyboardDisclosure = false;
    primaryPressed = true;
    // While the button stays down after hitting a control, further events are swallowed, so
    // dragging neither toggles it again nor starts a selection. The release resets the flag.
    if (disclosurePressed) return widgets::EventHandled;
    if (newPress && !selecting) {
      const commitDetailHit hit = controlAt(x, y);
      if (hit.kind != commitDetailHitKind::None) {
        disclosurePressed = true;
        if (hit.kind == commitDetailHitKind::Header) {
          activateDisclosure({"", -1});
        } else {
          // A heading and its sticky copy both carry gap -1, so they address the whole file in the
          // same way; a gap hit carries its own index.
          activateDisclosure({commitDetailFileKey(Files[static_cast<size_t>(hit.fileIndex)]), hit.gap});
        }
        return widgets::EventHandled;
      }
      if (onDiff) {
        // Only one selection should remain: the view's own and those of the other files are
        // cleared, while the pressed file's diff deals with its own when it gets the event.
        hasSelection = false;
        for (size_t i = 0; i < Files.size(); ++i)
          if (static_cast<int64_t>(i) != file && Files[i].view) Files[i].view->ClearSelection();
        auto view = Files[static_cast<size_t>(file)].view;
        const widgets::EventResult res = view->HandleEvent(ev);
        // Takes over the diff's own idea of the press. If it holds none, the next event with the
        // button down counts as a new press.
        primaryPressed = view->pressed;
        if (res == widgets::EventCapture) {
          capturedFile = file;
          return widgets::EventCapture;
        }
        return widgets::EventHandled;
      }
    }
    // Outside selectable text there is no position, so a running drag keeps its last end point and
    // continues once the pointer is back over text.
    if (const std::optional<diffSelPos> pos = screenToSelection(x, y)) {
      if (selecting) {
        selection.Current = *pos;
        return widgets::EventCapture;
      }
      if (newPress) {
        const int64_t now = NowMillis ? NowMillis() : steadyMillis();
        // Both presses must land on the same text position, not just close in time. The first
        // comparison rejects a clock that ran backwards.
        const bool twice = now >= lastClickTime && now - lastClickTime < kDoubleClickMillis && *pos == lastClickPos;
        lastClickTime = now;
        lastClickPos = *pos;
        for (CommitDetailFile& f : Files)
          if (f.view) f.view->ClearSelection();
        if (!twice) {
          selecting = hasSelection = true;
          selection.Anchor = selection.Current = *pos;
          return widgets::EventCapture;
        }
        // A word selection doesn't set selecting, so moving on with the button held leaves the
        // word as it is, and the release doesn't clear it.
        hasSelection = selectWordAt(pos->Line, pos->Col);
        return widgets::EventHandled;
      }
    }
  }
  if (selecting) {
    if (released) {
      selecting = false;
      if (selection.Anchor == selection.Current) hasSelection = false;  // a click without a drag
      return widgets::EventHandled;
    }
    return gapChanged ? widgets::EventHandled : widgets::EventNotHandled;
  }
  if (released && onDiff) {
    // Hover and pointer feedback inside the diff.
    const widgets::EventResult res = Files[static_cast<size_t>(file)].view->HandleEvent(ev);
    return res != widgets::EventNotHandled || gapChanged ? widgets::EventHandled : widgets::EventNotHandled;
  }
  return gapChanged ? widgets::EventHandled : widgets::EventNotHandled;
}

// Maps a screen cell to a visual row and from there to its logical row. With rect.Y 2 and TopLine
// 10, y 5 is visual row 13. When the flag is false the index means nothing; when true, that file's
// view is non-null.
std::pair<int64_t, bool> CommitDetailWidget::fileAt(int64_t x, int64_t y) const {
  const int64_t cx = x - rect.X, cy = y - rect.Y;
  if (cx < 0 || cx >= layoutViewW || cy < 0 || cy >= viewH || inside(stickyRect, x, y)) return {0, false};
  const int64_t sr = TopLine + cy;
  if (sr < 0 || sr >= static_cast<int64_t>(visualRows.size())) return {0, false};
  const commitDetailRow& r = rows[static_cast<size_t>(visualRows[static_cast<size_t>(sr)].row)];
  if (r.kind != commitDetailRowDiff || r.fileIndex < 0 || r.fileIndex >= static_cast<int64_t>(Files.size()))
    return {0, false};
  if (!Files[static_cast<size_t>(r.fileIndex)].view) return {0, false};
  return {r.fileIndex, true};
}

void CommitDetailWidget::ensureViewAt(int64_t x, int64_t y) {
  const int64_t cx = x - rect.X, cy = y - rect.Y;
  if (cx < 0 || cx >= layoutViewW || cy < 0 || cy >= viewH) return;
  const int64_t sr = TopLine + cy;
  if (sr < 0 || sr >= static_cast<int64_t>(visualRows.size())) return;
  const commitDetailRow& r = rows[static_cast<size_t>(visualRows[static_cast<size_t>(sr)].row)];
  if (r.kind == commitDetailRowDiff) ensureFileView(r.fileIndex);
}

// The sticky heading is tested before the ordinary ones, so it wins where their areas overlap.
// Gaps come last because finding one needs the diff under the pointer.
commitDetailHit CommitDetailWidget::controlAt(int64_t x, int64_t y) const {
  // The areas are the last frame's; the file list may have shrunk since.
  auto known = [&](int64_t i) { return i >= 0 && i < static_cast<int64_t>(Files.size()); };
  if (inside(topControl.rect, x, y)) return {commitDetailHitKind::Header, -1, -1};
  if (inside(stickyControl.rect, x, y))
    return known(stickyControl.fileIndex) ? commitDetailHit{commitDetailHitKind::Sticky, stickyControl.fileIndex, -1}
                                          : commitDetailHit{};
  for (const commitDetailControl& c : fileControls)
    if (inside(c.rect, x, y)) return known(c.fileIndex) ? commitDetailHit{commitDetailHitKind::Heading, c.fileIndex, -1}
                                                        : commitDetailHit{};
  if (const auto [file, onDiff] = fileAt(x, y); onDiff) {
    if (const auto [gap, found] = gapAtPoint(*Files[static_cast<size_t>(file)].view, x, y); found)
      return {commitDetailHitKind::Gap, file, gap};
  }
  return {};
}

// Every other file's view is given -1, so moving from one diff straight to another clears the old
// highlight in the same event.
bool CommitDetailWidget::updateHoveredGap(int64_t file, bool onDiff, int64_t x, int64_t y) {
  bool changed = false;
  for (size_t i = 0; i < Files.size(); ++i) {
    auto& v = Files[i].view;
    if (!v) continue;
    int64_t want = -1;
    if (onDiff && static_cast<int64_t>(i) == file) {
      if (const auto [gap, found] = gapAtPoint(*v, x, y); found) want = gap;
    }
    if (v->setHoveredGap(want)) changed = true;
  }
  return changed;
}

// The resulting Line is an index into rows, not a visual row, so all wrapped pieces of one row
// share it and differ only in Col.
std::optional<diffSelPos> CommitDetailWidget::screenToSelection(int64_t x, int64_t y) const {
  if (inside(stickyRect, x, y)) return std::nullopt;
  const int64_t cx = x - rect.X, cy = y - rect.Y;
  if (cx < 0 || cx >= layoutViewW || cy < 0 || cy >= viewH) return std::nullopt;
  const int64_t sr = TopLine + cy;
  if (sr < 0 || sr >= static_cast<int64_t>(visualRows.size())) return std::nullopt;
  const commitDetailVisualRow& vr = visualRows[static_cast<size_t>(sr)];
  const commitDetailRow& r = rows[static_cast<size_t>(vr.row)];
  int64_t start = 0, width = 0;
  switch (r.kind) {
    case commitDetailRowMarkdown:
      if (r.markdown.Kind == markdown::LineRule) return std::nullopt;
      start = 1;
      // One column stays free on each side: at a layout width of 80, columns 1 to 78 accept a
      // click.
      width = layoutViewW - 2;
      break;
    case commitDetailRowFileHeading:
      start = 3;
      // The text starts after the file icon; without this a click with icons on would
      // select characters left of the one under the pointer.
      if (r.fileIndex >= 0 && r.fileIndex < static_cast<int64_t>(Files.size()))
        start += fileIconPrefixWidth(Icons, Files[static_cast<size_t>(r.fileIndex)].Path);
      width = layoutViewW - start;
      break;
    case commitDetailRowNote:
      width = layoutViewW;
      break;
    default:
      return std::nullopt;
  }
  if (width <= 0 || cx < start || cx >= start + width) return std::nullopt;
  int64_t col = cx - start;
  diffSelPos pos;
  pos.Line = vr.row;
  if (r.kind == commitDetailRowMarkdown) {
    if (!markdown::Wrappable(r.markdown.Kind)) col += LeftCol;
    std::string_view hang = vr.messageText;
    size_t bytes = 0;
    // Turns vr.prefix from a count of code points into bytes by skipping UTF-8 continuation bytes.
    // For a prefix of 2, a bullet "•" and a space give 4 bytes.
    for (int64_t i = 0; i < vr.prefix && bytes < hang.size(); ++i) {
      ++bytes;
      while (bytes < hang.size() && (static_cast<unsigned char>(hang[bytes]) & 0xC0) == 0x80) ++bytes;
    }
    // Column 5 behind a prefix two columns wide becomes 3; a click on the prefix itself becomes 0,
    // the start of the piece's text.
    col = std::max<int64_t>(col - diffLineVisualWidth(hang.substr(0, bytes)), 0);
    // Capped at the end of this piece, so a click to the right of a wrapped line's text doesn't
    // reach into the next piece.
    pos.Col = std::min(diffSegmentVisualColToRune(r.text, vr.leftStart, col), vr.messageEnd);
    return pos;
  }
  if (wrapMode != DiffWrapMode::On) col += LeftCol;
  pos.Col = diffSegmentVisualColToRune(r.text, vr.leftStart, col);
  return pos;
}

// The flag says whether a row can be selected. It must accept the same rows as screenToSelection;
// rules, diff rows and indices out of range give false.
std::pair<std::string_view, bool> CommitDetailWidget::rowText(int64_t i) const {
  if (i < 0 || i >= static_cast<int64_t>(rows.size())) return {{}, false};
  const commitDetailRow& r = rows[static_cast<size_t>(i)];
  switch (r.kind) {
    case commitDetailRowMarkdown:
      if (r.markdown.Kind == markdown::LineRule) return {{}, false};
      return {r.text, true};
    case commitDetailRowFileHeading:
    case commitDetailRowNote:
      return {r.text, true};
    default:
      return {{}, false};
  }
}

bool CommitDetailWidget::selectWordAt(int64_t line, int64_t col) {
  const auto [text, ok] = rowText(line);
  return ok && selection.SelectWord(line, col, text);
}

// The view's own selection wins; if it yields no text, the first file whose diff has a selection
// answers.
std::string CommitDetailWidget::SelectedText() {
  if (hasSelection) {
    std::string t = selection.Text(static_cast<int64_t>(rows.size()), [this](int64_t i) { return rowText(i); });
    if (!t.empty()) return t;
  }
  for (CommitDetailFile& f : Files)
    if (f.view && f.view->selectionPane()) return f.view->SelectedText();
  return {};
}

std::string CommitDetailWidget::CopySelection() {
  if (hasSelection) {
    std::string t = selection.Text(static_cast<int64_t>(rows.size()), [this](int64_t i) { return rowText(i); });
    if (!t.empty()) {
      // The text is already held in t, so clearing can't lose it. An empty result skips this and
      // leaves the selections alone.
      clearAllSelections();
      return t;
    }
  }
  for (CommitDetailFile& f : Files)
    if (f.view && f.view->selectionPane()) return f.view->CopySelection();
  return {};
}

}  // namespace zuv::ui
