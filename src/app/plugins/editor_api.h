// The host editor object plugins reach through zuv.editor: the active document of the
// editor group, edited through the pane's undo commands.
#pragma once

#include <memory>

#include "plugin/host.h"

namespace zuv::ui {
class EditorGroupWidget;
}

namespace zuv::app {

class App;

// Sets the editor context menu's plugin entries: every enabled plugin's, in order.
void installEditorHooks(App& a);

std::shared_ptr<plugin::EditorAPI> NewPluginEditorAPI(std::weak_ptr<ui::EditorGroupWidget> group);

}  // namespace zuv::app
