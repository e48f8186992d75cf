// Untitled documents: "untitled", then "untitled-2", "untitled-3", …
#include <set>

#include "ui/group/editor_group.h"

namespace zuv::ui {

// Names untitled documents and opens them as virtual tabs, empty or filled with given text. The
// name is the lowest one free among the open virtual tabs: with "untitled" and "untitled-3" open
// it is "untitled-2". A tab for a file on disk does not take a name. Both ways of opening append
// the tab and switch to it, except that text may replace a lone untouched placeholder.
std::string EditorGroupWidget::nextUntitledName() const {
  std::set<std::string> taken;
  for (const auto& t : tabs) {
    if (t.Virtual) taken.insert(t.FilePath);
  }
  if (!taken.count("untitled")) return "untitled";
  for (int n = 2;; n++) {
    std::string name = "untitled-" + std::to_string(n);
    if (!taken.count(name)) return name;
  }
}

void EditorGroupWidget::NewFile() {
  editorTab t;
  t.FilePath = nextUntitledName();
  t.Virtual = true;
  t.Buf = std::make_shared<buffer::Buffer>();
  t.Cur = std::make_shared<cursor::Cursor>();
  t.Vp = std::make_shared<view::Viewport>();
  t.Undo = newUndoStack();
  t.Sel = std::make_shared<selection::Selection>();
  saveMultiState();
  tabs.push_back(std::move(t));
  SwitchTab(TabCount() - 1);
}

void EditorGroupWidget::NewFileFromText(std::string_view text) {
  editorTab t;
  t.Virtual = true;
  t.Buf = std::make_shared<buffer::Buffer>();
  t.Buf->ShowTrailingNewline = ShowTrailingNewline;
  t.Buf->SetText(text);
  t.Cur = std::make_shared<cursor::Cursor>();
  t.Vp = std::make_shared<view::Viewport>();
  t.Undo = newUndoStack();
  t.Sel = std::make_shared<selection::Selection>();
  if (tabs.size() == 1 && activeTab() && isUntouchedPlaceholder(*activeTab())) {
    // The name is taken over before the placeholder is overwritten. Asking nextUntitledName here
    // would still count the placeholder and give "untitled-2".
    t.FilePath = tabs[0].FilePath;
    tabs[0] = std::move(t);
    active = 0;
    syncTabs();
    return;
  }
  t.FilePath = nextUntitledName();
  saveMultiState();
  tabs.push_back(std::move(t));
  SwitchTab(TabCount() - 1);
}

}  // namespace zuv::ui
