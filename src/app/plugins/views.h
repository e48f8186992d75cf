// What a plugin opens in the editor area and reads of the window: files, diffs and
// read-only texts, rendered Markdown, the screen and the interface state.
#pragma once

#include <memory>

namespace zuv::plugin {
class Plugin;
}

namespace zuv::app {

class App;

// Sets the plugin's RenderMarkdown, ScreenText, DebugState, OpenFile, OpenDiff and
// OpenReadOnly.
void wirePluginViews(App& a, const std::shared_ptr<plugin::Plugin>& p);

}  // namespace zuv::app
