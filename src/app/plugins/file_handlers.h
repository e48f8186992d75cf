// Editor tabs that show a plugin's view of a file: opened when the editor group finds a
// binary file a plugin handles, turned back into the binary card when that plugin goes.
#pragma once

#include <memory>
#include <string>

#include "widgets/widget.h"

namespace zuv::app {

class App;

// Sets the editor group's file-handler hooks and the shell's close and sync hooks.
void installFileHandlerHooks(App& a);
// The panel of the plugin that handles the file, or null (the binary card then shows).
widgets::WidgetPtr openWithFileHandler(App& a, const std::string& path, const std::string& head);
void closeFileHandlerTab(App& a, const std::string& path);
void SyncFileHandlerTabs(App& a);

}  // namespace zuv::app
