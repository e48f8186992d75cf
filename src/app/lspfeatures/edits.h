// Server edits made into undoable edits of the open documents. One document's edits go
// from its end towards its start as one undo step; a workspace edit goes file by file
// through the editor tabs, never behind the editor's back.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "core/cursor/cursor.h"
#include "lsp/protocol.h"

namespace zuv::ui {
class EditorPaneWidget;
}

namespace zuv::app {

class App;

// Later starts first (line, then column); equal starts keep their order.
void sortTextEdits(std::vector<lsp::TextEdit>& edits);
// Joins every run of neighbouring edits with equal starts into one edit whose text is
// theirs in the order given, over the range of the run's replacement (if any): an
// insertion listed before a replacement at its start lands before the new text, one
// listed after it lands after, as the protocol orders them.
void joinSamePositionTextEdits(std::vector<lsp::TextEdit>& edits);

// Edits in rune columns applied to the pane's document as one undo step; with `cursor`
// the pane's cursor is set to it afterwards. The change notice is flushed once.
void applyRuneTextEdits(ui::EditorPaneWidget& pane, std::vector<lsp::TextEdit> edits,
                        const std::optional<cursor::Cursor>& cursor = std::nullopt);
// The same on the active tab's pane, scrolled to the cursor when one is given; nothing
// unless the active tab is a text tab.
void applyRuneTextEdits(App& app, std::vector<lsp::TextEdit> edits,
                        const std::optional<cursor::Cursor>& cursor = std::nullopt);
// Server edits (UTF-16 columns) applied to the active text tab.
void ApplyTextEdits(App& app, const std::vector<lsp::TextEdit>& edits);

// The workspace edit per file; a file operation warns and gives nothing and false.
std::pair<std::vector<lsp::FileEdits>, bool> workspaceTextEdits(App& app, const lsp::WorkspaceEdit& edit);
// Applies the files' edits through their tabs and makes the tab active before active
// again. Answers the number of distinct files edited and whether every file could be.
std::pair<int, bool> applyWorkspaceEditBatches(App& app, const std::vector<lsp::FileEdits>& files, bool saveAfter);
// A rename's edit: applied with saving allowed, then the number of files announced.
void ApplyWorkspaceEdit(App& app, const lsp::WorkspaceEdit& edit);
// A server's own request, on the UI loop: applied without saving, and the answer.
lsp::ApplyWorkspaceEditResult applyServerWorkspaceEdit(App& app, const lsp::WorkspaceEdit& edit);

}  // namespace zuv::app
