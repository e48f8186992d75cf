// The host editor object plugins reach through zuv.editor: the active document of the
// editor group, edited through the pane's undo commands.
#pragma once

#include <functional>
#include <memory>

#include "plugin/host.h"

namespace zuv::buffer {
class Buffer;
}
namespace zuv::ui {
class EditorGroupWidget;
}

namespace zuv::app {

class App;

// Sets the editor context menu's plugin entries: every enabled plugin's, in order.
void installEditorHooks(App& a);

// onEdit is told of each document a plugin's edit changed.
std::shared_ptr<plugin::EditorAPI> NewPluginEditorAPI(std::weak_ptr<ui::EditorGroupWidget> group,
                                                      std::function<void(const buffer::Buffer&)> onEdit = nullptr);

}  // namespace zuv::app
