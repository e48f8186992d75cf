// Groups with tabs made from small in-memory documents for the group tests.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/group/editor_group.h"

namespace zuv::ui::testing {

inline std::shared_ptr<EditorGroupWidget> NewGroup() {
  return NewEditorGroupWidget(term::SingleBorderSet, 4, false, "");
}

// Fills a tab record from a document and appends it (after replacing an untouched
// placeholder), making it active.
inline editorTab& AddTab(EditorGroupWidget& g, const std::string& path, std::string_view text = "x") {
  auto buf = std::make_shared<buffer::Buffer>();
  buf->SetText(text);
  editorTab t = g.newTextTab(path, buf);
  g.saveMultiState();  // as opening does before it changes the active tab
  if (g.tabs.size() == 1 && g.isUntouchedPlaceholder(g.tabs[0])) {
    g.tabs[0] = std::move(t);
    g.active = 0;
  } else {
    g.tabs.push_back(std::move(t));
    g.active = g.TabCount() - 1;
  }
  g.syncTabs();
  return g.tabs[static_cast<size_t>(g.active)];
}

// Paths of the tabs in strip order.
inline std::vector<std::string> Paths(const EditorGroupWidget& g) {
  std::vector<std::string> out;
  for (const auto& t : g.tabs) out.push_back(t.FilePath);
  return out;
}

// A highlighter double that counts its Close calls.
class CountingHighlighter : public PaneHighlighter {
 public:
  explicit CountingHighlighter(std::string id) : id_(std::move(id)) {}
  void SyncBuffer(const buffer::Buffer&) override {}
  std::string LanguageID() const override { return id_; }
  void Close() override { closed++; }
  int closed = 0;

 private:
  std::string id_;
};

}  // namespace zuv::ui::testing
