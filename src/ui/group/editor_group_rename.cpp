// Keeping tabs consistent when things change under them: files renamed on disk, a new
// set of grammars, word-wrap settings; and read-only tabs for plugins.
#include <algorithm>

#include "base/filepath.h"
#include "highlight/catalog.h"
#include "i18n/i18n.h"
#include "ui/group/editor_group.h"

namespace zuv::ui {
namespace {

void notifyClose(const EditorGroupWidget& g, const std::string& path, const std::string& language) {
  if (!g.OnFileClose || language.empty()) return;
  auto cb = g.OnFileClose;
  cb(path, language);
}

void notifyOpen(const EditorGroupWidget& g, const std::string& path, const editorTab& t) {
  if (!g.OnFileOpen || t.DetectedLanguage.empty() || !t.Buf) return;
  auto cb = g.OnFileOpen;
  cb(path, t.DetectedLanguage, t.Buf->Lines());
}

// A key such as "<icon path> (staged)" follows its file with the suffix kept.
std::optional<std::string> mapSuffixedKey(const std::string& key, const std::string& oldIcon,
                                          const std::string& newIcon) {
  if (oldIcon.empty() || !key.starts_with(oldIcon + " (")) return std::nullopt;
  return newIcon + key.substr(oldIcon.size());
}

// Indentation and folds of a document shown read-only.
void setUpReadOnly(const EditorGroupWidget& g, editorTab& t) {
  const buffer::Indent found = buffer::DetectIndent(t.Buf->Lines());
  t.TabSize = !found.UseTabs && found.Width > 0 ? found.Width : g.TabSize;
  t.UseTabs = found.UseTabs;
  t.Folds->SetRanges(fold::ComputeIndentRanges(t.Buf->Lines()));
  t.ReadOnly = true;
}

}  // namespace

bool EditorGroupWidget::RenamePath(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty() || from == to) return false;
  movePathState(from, to);
  bool changed = false;
  std::vector<std::string> renamed;
  for (auto& t : tabs) {
    if (t.Virtual) continue;
    if (t.Content) {
      auto* setter = dynamic_cast<FilePathSetter*>(t.Content.get());
      auto icon = mapPath(t.IconPath, from, to);
      if (!setter || !icon) continue;
      const std::string oldIcon = t.IconPath;
      setter->SetFilePath(*icon);
      t.IconPath = *icon;
      if (auto key = mapPath(t.FilePath, from, to)) t.FilePath = *key;
      else if (auto suffixed = mapSuffixedKey(t.FilePath, oldIcon, *icon)) t.FilePath = *suffixed;
      changed = true;
      continue;
    }
    if (!t.Buf) continue;
    auto moved = mapPath(t.FilePath, from, to);
    if (!moved) continue;
    notifyClose(*this, t.FilePath, t.DetectedLanguage);
    t.FilePath = *moved;
    if (auto* d = dynamic_cast<FilePathSetter*>(t.Diff.get())) d->SetFilePath(*moved);
    if (!t.IconPath.empty()) t.IconPath = *moved;
    rebuildHighlighter(t);
    notifyOpen(*this, t.FilePath, t);
    renamed.push_back(t.FilePath);
    changed = true;
  }
  // Diagnostics are kept by path: a renamed tab shows what was published for its new
  // path, not what it carried under the old one.
  for (const auto& p : renamed) recomputeDiagnostics(p);
  if (changed) syncTabs();
  return changed;
}

void EditorGroupWidget::RefreshHighlighters() {
  if (!SyntaxHighlight) return;
  for (auto& t : tabs) {
    if (!t.IsText() || (t.FilePath.empty() && t.LanguageSelection.empty())) continue;
    const std::string before = t.DetectedLanguage;
    rebuildHighlighter(t);
    if (t.DetectedLanguage == before || t.Virtual || t.FilePath.empty()) continue;
    notifyClose(*this, t.FilePath, before);
    notifyOpen(*this, t.FilePath, t);
  }
  syncTabs();
}

EditorGroupWidget::WrapChoice EditorGroupWidget::tabWordWrap(const editorTab* t) const {
  std::string language;
  // Every frame asks: the language is looked up only when some language has overrides.
  if (t && t->Buf && !LanguageOverrides.empty()) {
    // Only a "#!" first line matters beyond the path.
    std::vector<std::string> head;
    if (t->Buf->LineCount() > 0) head.push_back(t->Buf->Lines()[0].str());
    language = highlight::DetectLanguageID(t->FilePath, head);
  }
  WrapChoice c{WordWrap, WordWrapColumn, true};
  const std::string* mode = &WordWrapBreak;
  if (auto it = LanguageOverrides.find(language); !language.empty() && it != LanguageOverrides.end()) {
    if (it->second.WordWrap) c.Wrap = *it->second.WordWrap;
    if (it->second.WordWrapColumn) c.Column = *it->second.WordWrapColumn;
    if (!it->second.WordWrapBreak.empty()) mode = &it->second.WordWrapBreak;
  }
  c.Column = std::max<int64_t>(c.Column, 0);
  c.Words = *mode != "character";
  if (!c.Wrap) return c;
  // The size recorded at load or save decides; an unsaved document has none and wraps.
  if (WordWrapMaxBytes > 0 && t && t->Buf) c.Wrap = t->Buf->DiskSize() <= WordWrapMaxBytes;
  return c;
}

void EditorGroupWidget::ApplyFileWordWrap() {
  auto* t = activeTab();
  if (!Editor || !t || t->Content || t->Diff) return;
  const WrapChoice c = tabWordWrap(t);
  auto& p = *Editor;
  if (c.Wrap != p.WordWrap || c.Column != p.WordWrapColumn || c.Words != p.WrapWords) p.wrapGoal = {};
  p.WordWrap = c.Wrap;
  p.WordWrapColumn = c.Column;
  p.WrapWords = c.Words;
}

void EditorGroupWidget::OpenFileReadOnly(const std::string& path, const std::string& title) {
  for (size_t i = 0; i < tabs.size(); i++) {
    if (tabs[i].ReadOnly && tabs[i].FilePath == path) {
      SwitchTab(static_cast<int>(i));
      return;
    }
  }
  auto buf = std::make_shared<buffer::Buffer>();
  if (auto err = buf->LoadFile(path)) {
    reportError(i18n::Format("editorGroup.failedToOpen", {{"path", path}, {"error", err.message()}}));
    return;
  }
  editorTab t = newTextTab(path, buf);
  t.Title = title.empty() ? std::string(base::Base(path)) : title;
  setUpReadOnly(*this, t);
  rebuildHighlighter(t);
  tabs.push_back(std::move(t));
  SwitchTab(TabCount() - 1);
}

void EditorGroupWidget::OpenBufferReadOnly(const std::string& title, const std::string& path,
                                           const std::vector<std::string>& lines) {
  buffer::LineList list;
  list.reserve(std::max<size_t>(lines.size(), 1));
  for (const auto& l : lines) list.push_back(l);
  if (list.empty()) list.push_back(std::string_view());

  for (size_t i = 0; i < tabs.size(); i++) {
    auto& t = tabs[i];
    if (!t.ReadOnly || t.Title != title || !t.Buf) continue;
    t.Buf->SetLines(std::move(list));
    // The old positions and folds may lie past the new text.
    clampPositions(t);
    if (t.Folds) t.Folds->SetRanges(fold::ComputeIndentRanges(t.Buf->Lines()));
    SwitchTab(static_cast<int>(i));
    syncTabs();
    return;
  }
  auto buf = std::make_shared<buffer::Buffer>();
  buf->SetLines(std::move(list));
  editorTab t = newTextTab(path, buf);
  t.Title = title;
  setUpReadOnly(*this, t);
  rebuildHighlighter(t);
  tabs.push_back(std::move(t));
  SwitchTab(TabCount() - 1);
}

}  // namespace zuv::ui
