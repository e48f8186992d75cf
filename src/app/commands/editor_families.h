// The families of the editor command table this file set registers, each called by
// registerEditorCommands at its place in the table.
#pragma once

namespace zuv::app {

class App;

// editor.autocomplete … editor.formatExternal (14 commands).
void registerLanguageCommands(App& app);
// fold.toggle … fold.expandAll (5).
void registerFoldCommands(App& app);
// editor.moveLineUp … editor.toggleComment (8).
void registerLineCommands(App& app);
// File and line edges, word moves (12).
void registerCursorCommands(App& app);
// multicursor.selectNext … editor.splitSelectionToLines (6).
void registerMultiCursorCommands(App& app);
// editor.sortLinesAsc … editor.trimTrailingWhitespace (5).
void registerLineBlockCommands(App& app);
void registerMatchingBracketCommand(App& app);

void AddCursorAbove(App& app);
void AddCursorBelow(App& app);

}  // namespace zuv::app
