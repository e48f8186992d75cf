// Drawing the panes side by side or unified, routing keys and the pointer, gap clicks,
// the cursor and the selection.
#include <algorithm>

#include "core/buffer/utf8.h"
#include "i18n/i18n.h"
#include "ui/diffview/diff_editor.h"

namespace zuv::ui {
namespace {

constexpr char32_t kDivider = U'\u2502';
constexpr term::Style kStyleBorder = 11;
constexpr uint16_t kWheel = tui::WheelUp | tui::WheelDown | tui::WheelLeft | tui::WheelRight;

// x is relative to s, whereas the panes' rects are absolute; callers subtract the origin first.
void renderInto(widgets::Surface& s, EditorPaneWidget& p, int64_t x, int64_t w, int64_t h) {
  auto sub = s.Sub({x, 0, w, h});
  p.Render(*sub);
}

}  // namespace

void DiffEditorWidget::Render(widgets::Surface& s) {
  ensurePanes();
  const auto [W, H] = s.Size();
  const widgets::Point o = s.Origin();
  rect = {o.X, o.Y, W, H};
  if (Loading) {
    s.ClearRect(0, 0, W, H, 0);
    int64_t x = 0;
    const std::string_view text = i18n::Text("general.loadingDots");
    // i advances by the bytes of the decoded character and x by one cell, so a three-byte ellipsis
    // takes one column. Text beyond the width is cut.
    for (size_t i = 0; i < text.size() && x < W; ++x) {
      int len = 1;
      term::Cell c = term::BlankCell();
      c.Ch = buffer::DecodeAt(text, i, &len);
      i += static_cast<size_t>(len);
      s.SetCell(x, 0, c);
    }
    return;
  }
  for (EditorPaneWidget* p : viewPanes()) p->WordWrap = IsWrapped();
  if (editable) {
    // The diff has to match the document before anything is measured or drawn. With no pane bound
    // there is nothing to draw.
    syncLive();
    if (!bound()) return;
  }

  if (IsUnified()) {
    if (!editable) unified->Passive = !focused;
    ensureHighlighters({unified.get()});
    unified->SetRect({o.X, o.Y, W, H});
    unified->Render(s);
    return;
  }

  ensureHighlighters({left.get(), right.get()});
  // One column is kept for the divider: width 81 gives 40 + 1 + 40, and width 80 gives 39 + 1 +
  // 40, the spare column going right.
  const int64_t half = (W - 1) / 2;
  // Up to two columns there is no room for two panes, so the right one takes the full width and
  // the left gets a rect of width 0.
  if (half <= 0) {
    if (right != live) right->Passive = !focused;
    right->SetRect({o.X, o.Y, W, H});
    left->SetRect({o.X, o.Y, 0, H});
    right->Render(s);
    return;
  }
  left->SetRect({o.X, o.Y, half, H});
  right->SetRect({o.X + half + 1, o.Y, W - half - 1, H});
  EditorPaneWidget* ld = lead();
  EditorPaneWidget* fl = follower();
  // The document pane keeps its own flag.
  if (ld != live.get()) ld->Passive = !focused && !editable;
  if (fl != live.get()) fl->Passive = true;
  // The shared wrap width depends on pane and gutter widths. When one of the four changes, the old
  // limit is dropped so that the panes measure their text width afresh; otherwise a widened view
  // would keep wrapping at the narrow width.
  const std::array<int64_t, 4> wk{half, W - half - 1, left->GutterWidth(), right->GutterWidth()};
  if (wk != wrapKey) {
    wrapKey = wk;
    left->wrapCols = right->wrapCols = 0;
  }
  // A pane never drawn has no text width yet; aligning at width 1 would wrap every
  // character onto its own row for the first pass.
  for (EditorPaneWidget* p : {left.get(), right.get()})
    if (p->Viewport->Width <= 0) p->Viewport->Width = p->embeddedTextWidth(p->GetRect().W);
  // Alignment needs the text widths, but rendering can change them, so wrapped panes are drawn
  // again until the widths hold, three times at most. The leader is drawn before syncFollower, and
  // the follower after it, so that it takes over the leader's current position. Without wrapping
  // one pass is enough.
  for (int pass = 0; pass < 3; ++pass) {
    const int64_t lw0 = left->Viewport->Width, rw0 = right->Viewport->Width;
    alignSplit();
    const widgets::Rect lr = ld->GetRect(), fr = fl->GetRect();
    renderInto(s, *ld, lr.X - o.X, lr.W, H);
    syncFollower(*ld, *fl);
    renderInto(s, *fl, fr.X - o.X, fr.W, H);
    if (!IsWrapped()) break;
    const int64_t lw = left->Viewport->Width, rw = right->Viewport->Width;
    // Both sides must wrap at the same column for their rows to pair up. With text widths of 36
    // and 34, both are set to 34 and the next pass aligns and draws again.
    if (lw != rw) {
      const int64_t m = std::min(lw, rw);
      left->wrapCols = right->wrapCols = m;
      left->Viewport->Width = right->Viewport->Width = m;
      continue;
    }
    if (lw == lw0 && rw == rw0) break;
  }
  term::Cell div;
  div.Ch = kDivider;
  div.Style = kStyleBorder;
  for (int64_t y = 0; y < H; ++y) s.SetCell(half, y, div);
}

widgets::EventResult DiffEditorWidget::HandleEvent(const tui::Event& ev) {
  ensurePanes();
  if (extendedFetching || Loading) return widgets::EventNotHandled;
  if (editable) {
    if (!bound()) return widgets::EventNotHandled;
    syncLive();
    if (const auto* k = std::get_if<tui::KeyEvent>(&ev)) {
      // A navigation key or a primary press moves the user away from the hunk last jumped to, so
      // the remembered one is reset.
      if (isNavigationKey(*k)) liveHunk = {};
      return handleLiveKey(*k);
    }
    if (const auto* m = std::get_if<tui::MouseEvent>(&ev); m && (m->buttons & tui::ButtonPrimary) != 0) liveHunk = {};
  }
  if (const auto* m = std::get_if<tui::MouseEvent>(&ev)) return handleMouse(*m);
  if (const auto* k = std::get_if<tui::KeyEvent>(&ev)) {
    EditorPaneWidget* p = lead();
    if (!p) return widgets::EventNotHandled;
    // Plain Enter on a gap line opens the gap and never reaches the pane; with a modifier, or on
    // another line, the pane handles it.
    if (k->key == tui::KeyEnter && k->mod == tui::ModNone && p->DiffOverlay) {
      auto g = p->DiffOverlay->Gaps.find(p->Cursor->Line);
      if (g != p->DiffOverlay->Gaps.end()) {
        expandContextGap(g->second);
        return widgets::EventHandled;
      }
    }
    return p->HandleEvent(ev);
  }
  return widgets::EventNotHandled;
}

// y is a screen row and is made relative to the pane. Only the row is tested, not the column.
// Returns {-1, false} where there is no gap.
std::pair<int64_t, bool> DiffEditorWidget::gapAt(EditorPaneWidget* pane, int64_t y) {
  if (!pane || !pane->DiffOverlay) return {-1, false};
  const int64_t row = y - pane->GetRect().Y;
  if (row < 0 || row >= pane->GetRect().H) return {-1, false};
  const editorRow r = pane->rowAt(row);
  // Phantom rows are ruled out before the lookup, so one that shares its bufLine with a gap does
  // not count as the gap.
  if (r.phantom >= 0) return {-1, false};
  auto g = pane->DiffOverlay->Gaps.find(r.bufLine);
  if (g == pane->DiffOverlay->Gaps.end()) return {-1, false};
  return {g->second, true};
}

// Wheel events go to the lead pane wherever the pointer is. Others go to the pane that captured
// the pointer, even outside its rect, or else to the pane under it.
widgets::EventResult DiffEditorWidget::handleMouse(const tui::MouseEvent& ev) {
  const tui::Event e{ev};
  if ((ev.buttons & kWheel) != 0) {
    setHoveredGap(-1);
    EditorPaneWidget* p = lead();
    return p ? p->HandleEvent(e) : widgets::EventNotHandled;
  }
  std::shared_ptr<EditorPaneWidget> target = captured;
  if (!target) {
    EditorPaneWidget* at = paneAt(ev.x, ev.y);
    // paneAt gives a raw pointer; the owning one is looked up because captured may have to hold it
    // beyond this event.
    for (const auto& p : {unified, left, right})
      if (p && p.get() == at) target = p;
  }
  if (!target) return widgets::EventNotHandled;

  if (ev.buttons == tui::ButtonNone) {
    pressed = false;
    if (!captured) {
      const auto [gap, found] = gapAt(target.get(), ev.y);
      // Only a change of the hovered gap is reported as handled here; otherwise the pane's own
      // answer is returned below.
      if (setHoveredGap(found ? gap : -1)) {
        target->HandleEvent(e);
        return widgets::EventHandled;
      }
    }
  } else if ((ev.buttons & tui::ButtonPrimary) != 0 && !pressed) {
    // Set on the first event of a press and kept until the buttons are up, so a drag that crosses
    // a gap does not open it.
    pressed = true;
    if (!captured) {
      const auto [gap, found] = gapAt(target.get(), ev.y);
      if (found) {
        expandContextGap(gap);
        return widgets::EventHandled;
      }
      if (!IsUnified()) {
        // The pressed pane becomes the lead and the other pane loses its selection, so that
        // copying cannot pick up a stale one.
        focusLeft = target == left;
        for (EditorPaneWidget* p : viewPanes())
          if (p != target.get()) p->Selection->Clear();
      }
    }
  }
  const widgets::EventResult res = target->HandleEvent(e);
  // The capture ends only after the target has seen the release, so the pane can finish its drag.
  if (ev.buttons == tui::ButtonNone) {
    captured.reset();
  } else if (res == widgets::EventCapture) {
    captured = target;
  }
  return res;
}

std::string DiffEditorWidget::PointerShapeAt(int64_t x, int64_t y) {
  if (Loading || extendedFetching) return "";
  if (captured) return captured->PointerShapeAt(x, y);
  EditorPaneWidget* pane = paneAt(x, y);
  if (!pane) return "";
  const widgets::Rect r = pane->GetRect();
  // gapAt ignores the column, so x is checked here.
  if (x >= r.X && x < r.X + r.W && gapAt(pane, y).second) return "pointer";
  return pane->PointerShapeAt(x, y);
}

// Besides the capture taken in handleMouse, a pane's own press or scrollbar drag counts.
bool DiffEditorWidget::OwnsPointerCapture() {
  if (captured) return true;
  for (EditorPaneWidget* p : viewPanes())
    if (p->mouseDown || p->scrollbar.dragging || p->hscrollbar.dragging) return true;
  return false;
}

widgets::CursorPos DiffEditorWidget::CursorPosition() {
  if (Loading || !focused) return {0, 0, false};
  EditorPaneWidget* p = lead();
  if (!p) return {0, 0, false};
  return {p->CursorX, p->CursorY, true};
}

// The lead pane's selection wins; side by side, the other pane is tried next, so a selection is
// still found after the focus has moved.
EditorPaneWidget* DiffEditorWidget::selectionPane() {
  EditorPaneWidget* l = lead();
  if (l && l->Selection->Active) return l;
  if (IsUnified()) return nullptr;
  for (EditorPaneWidget* p : viewPanes())
    if (p->Selection->Active) return p;
  return nullptr;
}

std::string DiffEditorWidget::SelectedText() {
  EditorPaneWidget* p = selectionPane();
  if (!p) return {};
  diffTextSelection sel{{p->Selection->Anchor.Line, p->Selection->Anchor.Col}, {p->Cursor->Line, p->Cursor->Col}};
  const buffer::LineList& lines = p->Buf->Lines();
  const DiffOverlay* o = p->DiffOverlay.get();
  return sel.Text(static_cast<int64_t>(lines.size()), [&](int64_t l) -> std::pair<std::string_view, bool> {
    // A gap line stands for hidden rows and is not file text, so it is passed with false.
    const bool gap = o && o->kind(l) == kKindGap;
    return {lines[static_cast<size_t>(l)].view(), !gap};
  });
}

std::string DiffEditorWidget::CopySelection() {
  // The text is taken before the selection is cleared, and an empty result leaves the selection as
  // it was.
  std::string text = SelectedText();
  if (!text.empty())
    if (EditorPaneWidget* p = selectionPane()) p->Selection->Clear();
  return text;
}

void DiffEditorWidget::ClearSelection() {
  for (EditorPaneWidget* p : panes()) p->Selection->Clear();
}

}  // namespace zuv::ui
