// Copy, cut and paste for whatever holds the focus: a terminal, a text input in a
// dialog, panel or tab, or the editor group.
#include "core/clipboard/clipboard.h"
#include "app/shell/app.h"
#include "ui/group/editor_group.h"
#include "ui/panels/content.h"
#include "ui/panels/explorer_search.h"
#include "ui/workbench/capabilities.h"
#include "ui/workbench/root.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "widgets/input.h"

namespace zuv::app {

namespace {

// Accepts a null widget: casting an empty pointer gives an empty pointer, so callers may pass the
// current focus or top overlay unchecked.
std::shared_ptr<widgets::InputWidget> holderInput(const widgets::WidgetPtr& w) {
  if (auto h = std::dynamic_pointer_cast<ui::InputHolder>(w)) return h->FocusedInput();
  return nullptr;
}

}  // namespace

// A holder is asked for its active terminal first, then the focused widget is tried as a terminal
// itself. For a terminal tab the focus sits on the editor group, so the active content has to be
// examined. Once a holder is found its answer is final, even when it is null.
std::shared_ptr<ui::TerminalClipboardTarget> App::focusedTerminalWidget() {
  if (!Root) return nullptr;
  widgets::WidgetPtr f = Root->Focused;
  if (!f) return nullptr;
  if (auto h = std::dynamic_pointer_cast<ui::TerminalHolder>(f)) return h->ActiveTerminal();
  if (auto t = std::dynamic_pointer_cast<ui::TerminalClipboardTarget>(f)) return t;
  if (EditorGroup && f == EditorGroup) {
    if (auto h = std::dynamic_pointer_cast<ui::TerminalHolder>(EditorGroup->activeContent())) {
      return h->ActiveTerminal();
    }
  }
  return nullptr;
}

// Looks one level inside the focus: at the widget focused within a panel adapter, or at the
// group's active content. A focused widget that holds an input directly is not found here;
// focusHolderInput covers that, and the callers try it first.
std::shared_ptr<widgets::InputWidget> App::focusedWidgetInput() {
  if (!Root || !Root->Focused) return nullptr;
  widgets::WidgetPtr f = Root->Focused;
  widgets::WidgetPtr candidate;
  if (auto a = std::dynamic_pointer_cast<ui::WidgetAdapter>(f)) {
    candidate = a->FocusedWidget();
  } else if (EditorGroup && f == EditorGroup) {
    candidate = EditorGroup->activeContent();
  }
  if (!candidate) return nullptr;
  if (auto in = std::dynamic_pointer_cast<widgets::InputWidget>(candidate)) return in;
  if (auto filter = std::dynamic_pointer_cast<ui::ExplorerSearchWidget>(candidate)) return filter->FocusedInput();
  return holderInput(candidate);
}

namespace {

// The focused widget, or the one focused inside a focused panel adapter, when it keeps a
// text selection of its own (a plugin panel).
std::shared_ptr<ui::TextSelectionContent> focusedTextSelection(ui::Root* root) {
  if (!root || !root->Focused) return nullptr;
  if (auto sc = std::dynamic_pointer_cast<ui::TextSelectionContent>(root->Focused)) return sc;
  if (auto a = std::dynamic_pointer_cast<ui::WidgetAdapter>(root->Focused))
    return std::dynamic_pointer_cast<ui::TextSelectionContent>(a->FocusedWidget());
  return nullptr;
}

// Goes by the topmost overlay and ignores the focus, so a dialog's input is found even while the
// focus is elsewhere.
std::shared_ptr<widgets::InputWidget> overlayInput(ui::Root* root) {
  if (!root) return nullptr;
  return holderInput(root->TopOverlayWidget());
}

std::shared_ptr<widgets::InputWidget> focusHolderInput(ui::Root* root) {
  if (!root) return nullptr;
  return holderInput(root->Focused);
}

}  // namespace

// The first taker wins: terminal, text selection, input, editor group. A terminal ends the search
// whatever its CopySelection returns, whereas a text selection that reports false lets the search
// go on.
void App::Copy() {
  if (auto t = focusedTerminalWidget()) {
    t->CopySelection();
    return;
  }
  if (auto sc = focusedTextSelection(Root.get()); sc && sc->CopyTextSelection()) return;
  if (EditorGroup) {
    // The active content is asked whatever holds the focus, and before any input.
    if (auto sc = std::dynamic_pointer_cast<ui::TextSelectionContent>(EditorGroup->activeContent())) {
      if (sc->CopyTextSelection()) return;
    }
  }
  if (auto in = focusHolderInput(Root.get())) {
    in->CopySelection();
    return;
  }
  if (auto in = focusedWidgetInput()) {
    in->CopySelection();
    return;
  }
  if (EditorGroup) EditorGroup->Copy();
}

void App::Cut() {
  // A terminal's text cannot be cut, only copied.
  if (auto t = focusedTerminalWidget()) {
    t->CopySelection();
    return;
  }
  if (auto in = focusHolderInput(Root.get())) {
    in->CutSelection();
    return;
  }
  if (auto in = focusedWidgetInput()) {
    in->CutSelection();
    return;
  }
  if (EditorGroup) EditorGroup->Cut();
}

// Unlike Copy and Cut, this starts with the top overlay. After that the order is terminal, focused
// holder, input inside the focus, editor group.
void App::Paste() {
  if (auto in = overlayInput(Root.get())) {
    in->PasteClipboard();
    return;
  }
  if (auto t = focusedTerminalWidget()) {
    // The terminal is handed text, so the clipboard is read here. With an empty clipboard there is
    // nothing to send, and the terminal's selection is cleared instead.
    std::string text = clipboard::Get();
    if (text.empty()) {
      t->ClearSelection();
    } else {
      t->PasteText(text);
    }
    return;
  }
  if (auto in = focusHolderInput(Root.get())) {
    in->PasteClipboard();
    return;
  }
  if (auto in = focusedWidgetInput()) {
    in->PasteText(clipboard::Get());
    return;
  }
  if (EditorGroup) EditorGroup->Paste();
}

// Follows the order of Paste with the caller's text in place of the clipboard. A terminal must
// also report that it has the focus; if it does not, the text moves on to the later candidates.
void App::pasteText(const std::string& text) {
  if (auto in = overlayInput(Root.get())) {
    in->PasteText(text);
    return;
  }
  if (auto t = focusedTerminalWidget(); t && t->TerminalHasFocus()) {
    t->PasteText(text);
    return;
  }
  if (auto in = focusHolderInput(Root.get())) {
    in->PasteText(text);
    return;
  }
  if (auto in = focusedWidgetInput()) {
    in->PasteText(text);
    return;
  }
  if (EditorGroup) EditorGroup->PasteText(text);
}

}  // namespace zuv::app
