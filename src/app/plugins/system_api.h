// Running programs for plugins: the git argument guard, a run with both outputs
// drained until a second of silence after the program exits, and the environment.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "plugin/host.h"

namespace zuv::app {

class PluginSystemAPI : public plugin::SystemAPI {
 public:
  // Called after every run (the wiring marks repositories out of date).
  std::function<void()> onExec;
  // How long output is still read after the program exits; lowered in tests.
  std::chrono::milliseconds drainAfterExit{1000};

  std::string Env(const std::string& name) override;
  plugin::ExecOutcome Exec(const base::Context& ctx, const std::string& program, const std::vector<std::string>& args,
                           const plugin::ExecOptions& opts) override;
  base::Result<std::shared_ptr<plugin::SpawnedProcess>> Spawn(const std::string& program,
                                                              const std::vector<std::string>& args,
                                                              const plugin::SpawnOptions& opts) override;
};

// Refuses git arguments that make git run another program or read other configuration
// (git::CheckPluginArgs); other programs pass. A git run is also made safe on its way
// and kept inside the grants its options carry (git::PreparePluginRun).
base::Error validateArgs(const std::string& program, const std::vector<std::string>& args);

}  // namespace zuv::app
