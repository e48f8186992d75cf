// What plugins lay over documents: diagnostics and decorations under the plugin's
// source name, and the shared pane's bookmarks.
#pragma once

#include <memory>

namespace zuv::plugin {
class Plugin;
}

namespace zuv::app {

class App;

// Sets the plugin's diagnostics, decorations and bookmark callbacks.
void wirePluginAnnotations(App& a, const std::shared_ptr<plugin::Plugin>& p);
// "bookmark.change" carries the name of the bookmark's style.
void installAnnotationHooks(App& a);

}  // namespace zuv::app
