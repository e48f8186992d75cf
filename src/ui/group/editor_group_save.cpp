// Saving the active document in place or under a new path.
#include <algorithm>

#include <fmt/format.h>

#include "base/file.h"
#include "base/filepath.h"
#include "core/undo/commands.h"
#include "i18n/i18n.h"
#include "ui/group/editor_group.h"

namespace zuv::ui {

// Brings the text into the form its save rules ask for, as one undoable command. The command runs
// through the pane, so t has to be the active tab, as it is in both callers. When no line would
// change it returns early, and saving a clean document adds no undo step.
void EditorGroupWidget::applySaveCleanups(editorTab& t) {
  if (!t.Buf || !Editor) return;
  const buffer::LineList cleaned = t.Buf->CleanedLines();
  const auto& current = t.Buf->Lines();
  bool same = cleaned.size() == current.size();
  for (size_t i = 0; same && i < cleaned.size(); i++) same = cleaned[i].view() == current[i].view();
  if (same) return;
  // Both versions are copied out before the command runs: current refers to the buffer's own
  // lines, which the command replaces, and undo needs the old ones.
  std::vector<buffer::Line> oldLines(current.begin(), current.end());
  std::vector<buffer::Line> newLines(cleaned.begin(), cleaned.end());
  Editor->ExecCommand(std::make_unique<undo::ReplaceLinesCommand>(0, std::move(oldLines), std::move(newLines)));
  // Lines may have become shorter, which can leave the cursor past the end of its line.
  Editor->clampCursor();
  Editor->clampCol();
}

// The two callers' messages name their path argument differently, hence pathField. A target that
// is not a regular file gets its own message whatever the key.
std::string saveFailedMessage(const char* key, const char* pathField, const std::string& path,
                              const base::Error& err) {
  if (base::IsNotRegularFile(err)) return i18n::Format("files.cannotSaveSpecialFile", {{"path", path}});
  return i18n::Format(key, {{pathField, path}, {"error", err}});
}

// Virtual and read-only tabs return false without an error message. The guard is asked before the
// cleanup, so a refused save leaves the text as it was.
bool EditorGroupWidget::Save() {
  auto* t = activeTab();
  if (!t || t->Content || !t->Buf) return false;
  if (t->Virtual || t->ReadOnly) return false;
  if (auto err = SaveGuard ? SaveGuard(*t->Buf, t->FilePath) : base::Error{}) {
    reportError(i18n::Format("editorGroup.failedToSave", {{"filePath", t->FilePath}, {"error", err}}));
    return false;
  }
  applySaveCleanups(*t);
  if (auto err = t->Buf->SaveFile(t->FilePath)) {
    reportError(saveFailedMessage("editorGroup.failedToSave", "filePath", t->FilePath, err));
    return false;
  }
  // Comes after the cleanup command, so the saved point in the history is the text that was
  // written.
  if (t->Undo) t->Undo->MarkSaved();
  syncTabs();
  return true;
}

// Lists the other tabs that show the destination, by ascending index, which SaveAs relies on when
// it closes them. One such tab with unsaved changes fails the whole call, as closing it would lose
// them.
base::Result<std::vector<int>> EditorGroupWidget::SaveAsTargets(const std::string& path) {
  std::vector<int> out;
  for (int i = 0; i < TabCount(); i++) {
    const auto& t = tabs[static_cast<size_t>(i)];
    if (i == active || t.Virtual || !t.Buf) continue;
    auto [same, err] = sameSaveTarget(*FS, t.FilePath, path);
    // Being unable to compare counts as an error, not as different, since otherwise two tabs could
    // end up on one file.
    if (err) return base::Error::Wrap(fmt::format("Cannot determine save destination {}", base::Base(path)), err);
    if (!same) continue;
    if (t.Buf->Dirty) {
      return base::Error::New(fmt::format(
          "Cannot save as {}: already open with unsaved changes; save or close that tab first", base::Base(path)));
    }
    out.push_back(i);
  }
  return out;
}

bool EditorGroupWidget::SaveAs(const std::string& path) {
  auto* t = activeTab();
  if (!t || t->Content || !t->Buf) return false;
  auto targets = SaveAsTargets(path);
  if (!targets) {
    reportError(targets.error().message());
    return false;
  }
  if (auto err = SaveGuard ? SaveGuard(*t->Buf, path) : base::Error{}) {
    reportError(i18n::Format("editorGroup.savePathFailed", {{"path", path}, {"error", err}}));
    return false;
  }
  // A failed write must not leave the new path's rules behind.
  const bool finalNewline = t->Buf->InsertFinalNewline;
  const bool trim = t->Buf->TrimTrailingWhitespace;
  (void)applySaveSettings(*t->Buf, path);
  // Runs once the destination's settings are in the buffer, so the text is cleaned by the rules of
  // the new path.
  applySaveCleanups(*t);
  if (auto err = t->Buf->SaveFile(path)) {
    t->Buf->InsertFinalNewline = finalNewline;
    t->Buf->TrimTrailingWhitespace = trim;
    reportError(saveFailedMessage("editorGroup.savePathFailed", "path", path, err));
    return false;
  }
  if (t->Undo) t->Undo->MarkSaved();
  // Copied because erasing tabs shifts the list, after which t may point to another tab or past
  // the end.
  const std::string id = t->ID;
  auto& list = *targets;
  // Goes from the highest index down so the remaining indexes stay right. With targets 0 and 2,
  // active 3 and one pinned tab: erasing 2 makes active 2, then erasing 0 makes active 1 and
  // leaves no pinned tab.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    const int i = *it;
    notifyContentTabClose(tabs[static_cast<size_t>(i)]);
    tabs.erase(tabs.begin() + i);
    if (i < pinnedCount) pinnedCount--;
    if (i < active) active--;
  }
  auto* now = activeTab();
  if (!now || now->ID != id) return false;
  // Needs the old path, so it has to run before FilePath is overwritten.
  movePathState(now->FilePath, path);
  now->FilePath = path;
  now->IconPath = path;
  now->Virtual = false;
  now->Placeholder = false;
  rebuildHighlighter(*now);
  recomputeDiagnostics(path);
  syncTabs();
  return true;
}

// Maps a path that is from itself or lies below it. With "/w/src" to "/w/lib", "/w/src/a.txt"
// becomes "/w/lib/a.txt", while "/w/src2/b.txt" gives nothing because no slash follows the match.
std::optional<std::string> mapPath(const std::string& p, const std::string& from, const std::string& to) {
  if (p == from) return to;
  if (!from.empty() && p.size() > from.size() && p.compare(0, from.size(), from) == 0 && p[from.size()] == '/') {
    return base::Join(to, std::string_view(p).substr(from.size() + 1));
  }
  return std::nullopt;
}

void EditorGroupWidget::movePathState(const std::string& from, const std::string& to) {
  openBatch_.indexed = SIZE_MAX;  // tab paths move with it
  for (auto& [_, byPath] : decoSources) {
    // Moved entries are collected first and inserted after the loop. Inserted at once, a key moved
    // from "/w" to "/w/x" could be met again and moved twice.
    std::vector<std::pair<std::string, decoSource>> movedDecos;
    for (auto it = byPath.begin(); it != byPath.end();) {
      if (auto m = mapPath(it->first, from, to)) {
        movedDecos.emplace_back(*m, std::move(it->second));
        it = byPath.erase(it);
      } else {
        ++it;
      }
    }
    for (auto& [p, d] : movedDecos) byPath[p] = std::move(d);
  }
  if (auto m = mapPath(bookmarkSyncPath, from, to)) bookmarkSyncPath = *m;
  std::vector<std::pair<std::string, std::shared_ptr<BookmarkMap>>> moved;
  for (auto it = bookmarksByPath.begin(); it != bookmarksByPath.end();) {
    if (auto m = mapPath(it->first, from, to)) {
      moved.emplace_back(*m, std::move(it->second));
      it = bookmarksByPath.erase(it);
    } else {
      ++it;
    }
  }
  // An entry already stored under the new path is replaced.
  for (auto& [p, b] : moved) bookmarksByPath[p] = std::move(b);
}

}  // namespace zuv::ui
