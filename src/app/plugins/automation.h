// Plugin automation: the host side of zuv.automation.run. One action runs on the run's
// worker; every step that touches the window is handed to the UI loop and awaited.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/shell/request_lifecycle.h"
#include "base/context.h"
#include "base/error.h"
#include "tui/event.h"

namespace zuv::plugin {
class Plugin;
}

namespace zuv::app {

class App;

inline constexpr const char* kAutomationUnavailable =
    "automation unavailable while permissions are pending or plugin is unloaded";

// How a run reaches the loop: one input event, or a function run there; each waits for
// the loop's answer. Tests and the fuzz target give fakes.
struct AutomationLoop {
  std::function<base::Error(const base::Context& ctx, tui::Event ev)> Input;
  std::function<base::Error(const base::Context& ctx, std::function<base::Error()> fn)> Main;
};

// Runs one action: its JSON result or its error. a and p are used only inside
// functions the loop runs.
base::Result<std::string> runAutomation(const base::Context& ctx, const AutomationLoop& loop, App* a,
                                        const std::shared_ptr<plugin::Plugin>& p, std::string_view action,
                                        std::string_view args);

// The waiting half of a hand-off: the loop's answer; or, once ctx ends or 5 s pass, the
// context's error when the request could still be given up. A taken request is awaited.
base::Error awaitPluginAction(const base::Context& ctx, const std::shared_ptr<RequestLifecycle<base::Error>>& lc);

// Registers the loop's handling of the function requests runs post.
void installPluginAutomation(App& a);
// Sets the plugin's RunAutomation.
void wirePluginAutomation(App& a, const std::shared_ptr<plugin::Plugin>& p);

}  // namespace zuv::app
