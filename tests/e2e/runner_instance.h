// Instance mode: zuv in a real terminal (a private tmux server) driven by steps.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "runner_checks.h"
#include "runner_proc.h"

namespace e2e {

struct Instance {
  fs::path Zuv, Tmp, Work;
  std::vector<std::string> Args;   // of the instance, one a line of "instance"
  std::vector<std::string> Steps;  // the lines of "script"
  std::vector<std::string> Expect;  // the case's checks: the screen ones are waited for
  const Env* Environment = nullptr;
  int ListenPort = 0;  // with --listen
  std::string TmuxConf;  // appended to the private server's configuration
  std::string Terminal;  // the fake terminal's mode; empty: none
};

// Starts the instance, runs the steps, quits it with Ctrl+Q and stops the tmux server
// whatever happened.
Outcome RunInstance(const Instance& in);

}  // namespace e2e
