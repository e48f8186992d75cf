// Panes over a small document for the pane tests.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/pane/editor_pane.h"

namespace zuv::ui::testing {

// A pane over text with a cursor at the start, a selection and the given view.
inline std::shared_ptr<EditorPaneWidget> NewTextPane(std::string_view text,
                                                     std::shared_ptr<view::Viewport> vp =
                                                         std::make_shared<view::Viewport>()) {
  auto buf = std::make_shared<buffer::Buffer>();
  buf->SetText(text);
  auto pane = NewEditorPaneWidget(buf, std::make_shared<cursor::Cursor>(), std::move(vp));
  // The constructor call takes no selection, so one is attached here; EditPane adds the undo stack
  // in the same way.
  pane->Selection = std::make_shared<selection::Selection>();
  return pane;
}

// An 80 by 24 pane with an undo stack, reached through * and -> like a plain pointer. The helpers
// write straight to the pane's cursor, selection and caret set, so a test states its starting
// point without going through key handling.
struct EditPane {
  explicit EditPane(std::string_view text) {
    auto vp = std::make_shared<view::Viewport>();
    vp->Width = 80;
    vp->Height = 24;
    pane = NewTextPane(text, vp);
    pane->Undo = std::make_shared<undo::UndoStack>();
  }
  EditorPaneWidget& operator*() { return *pane; }
  EditorPaneWidget* operator->() { return pane.get(); }
  std::vector<std::string> Lines() const { return pane->Buf->Lines().Strings(); }
  std::string Text() const {
    std::string out;
    const auto lines = Lines();
    // Newlines go between lines and not after the last, so {"a", "b"} gives "a\nb" and an empty
    // last line shows as a trailing newline.
    for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    return out;
  }
  void At(int line, int col) { *pane->Cursor = {line, col}; }
  std::pair<int, int> Caret() const { return {pane->Cursor->Line, pane->Cursor->Col}; }
  // Selects from the anchor to the caret.
  void Select(int al, int ac, int line, int col) {
    // Only the anchor is stored in the selection; the moving end is the cursor itself.
    pane->Selection->Start(al, ac);
    At(line, col);
  }
  // Carets without selections; the first is the primary one.
  void Carets(std::initializer_list<std::pair<int, int>> carets) {
    // The list needs at least one pair, since the first is read unchecked.
    auto it = carets.begin();
    At(it->first, it->second);
    pane->Selection->Clear();
    // Dropping the old set first keeps carets of an earlier call out of the new one.
    pane->Multi.reset();
    pane->ensureMulti();
    for (++it; it != carets.end(); ++it) pane->Multi->Add(it->first, it->second);
  }
  std::vector<std::pair<int, int>> AllCarets() const {
    std::vector<std::pair<int, int>> out;
    // With no caret set, the cursor is the one caret.
    if (!pane->Multi) return {{pane->Cursor->Line, pane->Cursor->Col}};
    for (const auto& c : pane->Multi->Cursors) out.emplace_back(c.Line, c.Col);
    return out;
  }
  void UndoOnce() {
    pane->collapseMulti();
    // When the stack gives back no position, the caret stays where it was.
    if (auto pos = pane->Undo->Undo(*pane->Buf)) At(static_cast<int>(pos->Line), static_cast<int>(pos->Col));
    pane->refreshFolds();
  }
  void RedoOnce() {
    if (auto pos = pane->Undo->Redo(*pane->Buf)) At(static_cast<int>(pos->Line), static_cast<int>(pos->Col));
    pane->refreshFolds();
  }
  std::shared_ptr<EditorPaneWidget> pane;
};

using Lines = std::vector<std::string>;
using Carets = std::vector<std::pair<int, int>>;

}  // namespace zuv::ui::testing
