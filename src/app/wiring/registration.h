// The start-up registration sequence: every built-in command, then the Escape
// dismissers and the commands of configured applications.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zuv::app {

class App;

struct RegistrationStep {
  std::string Name;
  std::function<void(App&)> Run;  // empty while the family does not exist yet
};

// The seventeen steps, in the order they run.
const std::vector<RegistrationStep>& RegistrationSequence();

// Runs the sequence once, after Reg is set and before the keys are bound. Returns the
// names of the steps that had nothing to run.
std::vector<std::string> RegisterCommands(App& app);

// Replaces the root's Escape dismissers (completion, signature help, hover, extra
// cursors) and its fallback (focus the editor group).
void RegisterEscapeDismissers(App& app);

}  // namespace zuv::app
