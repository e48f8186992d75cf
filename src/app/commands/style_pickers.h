// The settings that take one value of a short fixed list (gutter, border and selection
// styles, wrap break, diff layout and context): their choices with translated labels
// and the pickers that store a choice, then save and apply the settings.
#pragma once

#include <vector>

#include "widgets/select.h"

namespace zuv::app {

class App;

// The labels of the twelve style names, replacing the table held in app.styleText.
void initStyleText(App& app);

// New lists each call, labels as they stand now. The style lists read app.styleText; a
// name without a label there gets an empty one. Borders leave out "theme".
std::vector<widgets::SelectItem> gutterStyleItems(const App& app);
std::vector<widgets::SelectItem> borderStyleItems(const App& app);
std::vector<widgets::SelectItem> selectionStyleItems(const App& app);
std::vector<widgets::SelectItem> wordWrapBreakItems();
std::vector<widgets::SelectItem> diffModeItems();
std::vector<widgets::SelectItem> diffContextItems();

// Modal pickers without preview or preselection. A choice is stored even when it is
// the value already set; Escape changes nothing.
void ShowGutterStylePicker(App& app);
void ShowBorderStylePicker(App& app);
void ShowEditorSelectionStylePicker(App& app);
void ShowTerminalSelectionStylePicker(App& app);
void ShowDiffViewModePicker(App& app);
void ShowDiffContextPicker(App& app);

}  // namespace zuv::app
