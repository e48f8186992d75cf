#include "app/lspfeatures/edits.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "app/lspsync/language_services.h"
#include "app/shell/app.h"
#include "core/buffer/buffer.h"
#include "core/undo/commands.h"
#include "core/undo/transaction.h"
#include "i18n/i18n.h"
#include "lsp/uri.h"
#include "ui/group/editor_group.h"
#include "ui/pane/editor_pane.h"

namespace zuv::app {

namespace {

bool sameStart(const lsp::TextEdit& a, const lsp::TextEdit& b) { return a.Range.Start == b.Range.Start; }

ui::editorTab* activeTextTab(App& app) {
  if (!app.EditorGroup || !app.EditorGroup->Editor) return nullptr;
  ui::editorTab* t = app.EditorGroup->activeTab();
  if (!t || !t->IsText() || t->Buf != app.EditorGroup->Editor->Buf) return nullptr;
  return t;
}

// A tab a workspace edit may change: an ordinary, writable text tab of that file.
bool editableFileTab(const ui::editorTab* t, const std::string& path) {
  return t && t->FilePath == path && t->PluginKey.empty() && !t->Content && t->Buf && !t->Virtual &&
         !t->Placeholder && !t->Diff && !t->ReadOnly;
}

}  // namespace

void sortTextEdits(std::vector<lsp::TextEdit>& edits) {
  std::stable_sort(edits.begin(), edits.end(), [](const lsp::TextEdit& a, const lsp::TextEdit& b) {
    const auto& x = a.Range.Start;
    const auto& y = b.Range.Start;
    return x.Line != y.Line ? x.Line > y.Line : x.Character > y.Character;
  });
}

void joinSamePositionTextEdits(std::vector<lsp::TextEdit>& edits) {
  std::vector<lsp::TextEdit> out;
  out.reserve(edits.size());
  for (auto& e : edits) {
    if (out.empty() || !sameStart(out.back(), e)) {
      out.push_back(std::move(e));
      continue;
    }
    lsp::TextEdit& run = out.back();
    run.NewText += e.NewText;
    // Ranges sharing a start overlap unless all but one are empty; the joined edit
    // removes the longest so that malformed input still deletes what it names once.
    const auto& a = run.Range.End;
    const auto& b = e.Range.End;
    if (b.Line > a.Line || (b.Line == a.Line && b.Character > a.Character)) run.Range.End = b;
  }
  edits = std::move(out);
}

void applyRuneTextEdits(ui::EditorPaneWidget& pane, std::vector<lsp::TextEdit> edits,
                        const std::optional<cursor::Cursor>& cur) {
  if (!pane.Buf) return;
  sortTextEdits(edits);
  joinSamePositionTextEdits(edits);
  std::vector<undo::ColumnEdit> ranges;
  ranges.reserve(edits.size());
  for (lsp::TextEdit& e : edits) {
    const lsp::Range& r = e.Range;
    ranges.push_back({r.Start.Line, r.Start.Character, r.End.Line, r.End.Character, std::move(e.NewText)});
  }
  // Every range names bytes of the text the server saw, so all are resolved before the
  // first edit changes it.
  undo::Transaction tx(pane.Undo);
  for (auto& cmd : undo::ResolveBackToFront(*pane.Buf, ranges)) pane.ExecCommand(std::move(cmd));
  if (cur && pane.Cursor) *pane.Cursor = *cur;
  // A document that shrank under it must not leave the cursor outside.
  if (pane.Cursor) {
    pane.clampCursor();
    pane.clampCol();
  }
  pane.FlushOnChange();
}

void applyRuneTextEdits(App& app, std::vector<lsp::TextEdit> edits, const std::optional<cursor::Cursor>& cur) {
  if (!activeTextTab(app)) return;
  applyRuneTextEdits(*app.EditorGroup->Editor, std::move(edits), cur);
  if (cur) app.EditorGroup->ScrollToCursor();
}

void ApplyTextEdits(App& app, const std::vector<lsp::TextEdit>& edits) {
  if (!activeTextTab(app)) return;
  applyRuneTextEdits(app, runeTextEdits(app.EditorGroup->Editor->Buf->Lines().Strings(), edits));
}

std::pair<std::vector<lsp::FileEdits>, bool> workspaceTextEdits(App& app, const lsp::WorkspaceEdit& edit) {
  auto files = edit.TextEdits();
  if (files.ok()) return {std::move(*files), true};
  if (files.error().Is(lsp::ErrFileOperations())) {
    app.statusMessage(std::string(i18n::Text("status.unsupportedWorkspaceEdit")), view::NotifyWarning);
    return {{}, false};
  }
  return {{}, true};
}

std::pair<int, bool> applyWorkspaceEditBatches(App& app, const std::vector<lsp::FileEdits>& files, bool saveAfter) {
  if (!app.EditorGroup) return {0, files.empty()};
  ui::EditorGroupWidget& g = *app.EditorGroup;
  // The tab itself, not its path: an untitled tab's name is no file to open. The
  // references held here keep the identities from being reused meanwhile.
  const ui::editorTab* active = g.activeTab();
  const std::shared_ptr<buffer::Buffer> beforeBuf = active ? active->Buf : nullptr;
  const std::shared_ptr<widgets::Widget> beforeContent = active ? active->Content : nullptr;
  // A preview tab that a later file took the place of is opened again by its path.
  const std::string beforeFile = active && !active->Virtual && !active->Placeholder ? active->FilePath : std::string();
  std::set<std::string> changed;
  bool ok = true;
  for (const lsp::FileEdits& f : files) {
    const std::string path = lsp::uriToPath(f.URI);
    if (base::Error err = g.OpenFile(path)) {
      app.statusMessage(err.message(), view::NotifyWarning);
      ok = false;
      continue;
    }
    if (!editableFileTab(g.activeTab(), path) || !activeTextTab(app)) {
      app.statusMessage(std::string(i18n::Text("status.workspaceEditNotApplied")), view::NotifyWarning);
      ok = false;
      continue;
    }
    changed.insert(path);
    ApplyTextEdits(app, f.Edits);
    // An edited tab is kept: the next file opened must not take a preview tab's place.
    g.CommitActiveTab();
    const ui::editorTab* t = g.activeTab();
    if (saveAfter && app.Settings.LSP.SaveOnRename && t && t->IsText() && !t->Buf->ReadOnlyOnDisk && g.Save() &&
        app.saveHooks.AfterSave)
      app.saveHooks.AfterSave(path, g.ActiveLanguage());
  }
  bool restored = false;
  for (size_t i = 0; (beforeBuf || beforeContent) && i < g.tabs.size() && !restored; ++i) {
    if (beforeContent ? g.tabs[i].Content == beforeContent : g.tabs[i].Buf == beforeBuf) {
      if (g.activeTab() != &g.tabs[i]) g.SwitchTab(static_cast<int>(i));
      restored = true;
    }
  }
  if (!restored && !beforeFile.empty()) (void)g.OpenFile(beforeFile);
  return {static_cast<int>(changed.size()), ok};
}

void ApplyWorkspaceEdit(App& app, const lsp::WorkspaceEdit& edit) {
  auto [files, ok] = workspaceTextEdits(app, edit);
  if (!ok || files.empty()) return;
  const int n = applyWorkspaceEditBatches(app, files, true).first;
  app.statusMessage(i18n::Format("status.renamedAcrossFileS", {{"filesCount", std::to_string(n)}}), view::NotifyInfo);
}

lsp::ApplyWorkspaceEditResult applyServerWorkspaceEdit(App& app, const lsp::WorkspaceEdit& edit) {
  auto [files, ok] = workspaceTextEdits(app, edit);
  bool applied = ok && !files.empty() && applyWorkspaceEditBatches(app, files, false).second;
  if (applied) return {true, ""};
  return {false, std::string(i18n::Text("status.workspaceEditNotApplied"))};
}

}  // namespace zuv::app
