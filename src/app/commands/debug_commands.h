// Commands that help develop and test the editor and its plugins: a synthetic click, a
// document run as a plugin, the screen and state dumps, the key tester.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/timer.h"
#include "tui/event.h"

namespace zuv::plugin {
struct PermissionSet;
}

namespace zuv::app {

class App;

// Posted to the UI loop to write a dump: Kind "screenshot" or "state".
struct DebugWriteRequest {
  std::string Kind;
  std::string Path;
  bool Terminals = true;  // a screenshot shows terminal views
};

// What the commands use off the UI loop. Unset fields fall back to the window's event
// queue and the process-wide timers.
struct DebugCommands {
  // Must be safe from any thread.
  std::function<void(tui::Event)> Post;
  std::function<void(std::chrono::nanoseconds, std::function<void()>)> After;
  // The click workers; joined when the commands go away.
  base::WorkerGroup workers;
};

void registerDebugCommands(App& app);
void registerDebugCommandsWith(App& app, std::shared_ptr<DebugCommands> dc);

// The two numbers of a click as typed: fewer than two fields give "Usage: x y", a
// field that is not a number "Invalid coordinates".
struct ClickParse {
  int x = 0, y = 0;
  std::string warning;  // empty: valid
};
ClickParse parseClickText(const std::string& text);

// What a document run as a plugin may do: everything but settings, the host palette
// and programs, without asking.
plugin::PermissionSet debugRunGrant();

void HandleDebugWriteRequest(App& app, const DebugWriteRequest& req);

}  // namespace zuv::app
