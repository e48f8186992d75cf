// Simulated input from plugins: keys, text, clicks and drags handed to the UI loop as
// if typed, each batch carrying the plugin's guard so input from a reloaded, disabled
// or unloaded plugin is refused where the loop takes it.
#pragma once

#include <any>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/request_lifecycle.h"
#include "base/error.h"
#include "tui/event.h"

namespace zuv::plugin {
class Plugin;
}

namespace zuv::app {

class App;

// Text longer than this is refused by type.
inline constexpr size_t kMaxPluginTypeBytes = 65536;
// Clicks and drags of one plugin waiting for its gesture worker.
inline constexpr size_t kMaxPluginGestures = 256;
inline constexpr const char* kPluginInputUnavailable =
    "plugin input unavailable while permissions are pending or plugin is unloaded";

// One batch for the loop. Lifecycle is set when a worker waits for the outcome. Each
// event is applied as an act of From (acts.h): what it sets off is held to its grant.
struct pluginInput {
  std::vector<tui::Event> Events;
  std::shared_ptr<RequestLifecycle<base::Error>> Lifecycle;
  std::function<bool()> Allowed;
  std::weak_ptr<plugin::Plugin> From;
};

// True while p is enabled and still runs the very Lua state it had now; a reload
// makes a new state, so the old guard answers false.
std::function<bool()> pluginInputGuard(const std::shared_ptr<plugin::Plugin>& p);

// One key event per step of a key string; the key parser's error unchanged.
base::Result<std::vector<tui::Event>> pluginKeyEvents(std::string_view keys);
// One key event per character, "\r\n" as one Enter; the size error past the limit.
base::Result<std::vector<tui::Event>> pluginTextEvents(std::string_view text);

// Posts a record to the loop's queue from any thread; false once the loop is gone.
std::function<bool(std::any)> loopPoster(App& a);
// Posts one batch to the loop; false when the loop is gone. Never blocks.
bool postPluginInput(App& a, pluginInput in);
// Keys and text of p, refused at once when a terminal has the focus and p may not
// drive terminals (the loop refuses them there anyway).
base::Error simulatePluginKeys(App& a, const std::shared_ptr<plugin::Plugin>& p, std::function<bool()> guard,
                               std::string_view keys);
base::Error simulatePluginText(App& a, const std::shared_ptr<plugin::Plugin>& p, std::function<bool()> guard,
                               std::string_view text);

// Registers the loop's handling of pluginInput and the shell's pluginInputActive hook.
void installPluginInput(App& a);
// Sets the plugin's SimulateClick, SimulateDrag, SimulateKeys and SimulateText.
void wirePluginInput(App& a, const std::shared_ptr<plugin::Plugin>& p);

}  // namespace zuv::app
