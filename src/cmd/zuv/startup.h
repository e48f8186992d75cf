// The program from start to exit: the start-up order, the UI loop, the shutdown steps.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/open_targets.h"
#include "base/error.h"
#include "base/log.h"
#include "cmd/zuv/flags.h"
#include "cmd/zuv/restart.h"
#include "cmd/zuv/screens.h"
#include "cmd/zuv/shutdown.h"
#include "config/load.h"

namespace zuv::cmd::zuv {

struct RunningApp;

// The version linked into the program.
std::string linkedVersion();

// Opens "zuv.log" in the configuration folder with debug on (records go to standard
// error when it cannot be opened); with debug off nothing is created and records are
// dropped. Returns the open log file.
std::shared_ptr<base::FdLogSink> initLogger(bool debug);

class Startup {
 public:
  // argv[0] is the program.
  explicit Startup(std::vector<std::string> argv);
  Startup(const Startup&) = delete;
  Startup& operator=(const Startup&) = delete;

  // Runs the program; returns the exit status.
  int Run();

  // Seams for tests.
  std::function<base::Result<OpenedScreen>(bool listen)> openTerminal = initTerminalScreen;
  int stdinFd = 0;
  // Replaces everything after the screen settings (building the window, the loop).
  std::function<void(Startup&)> runApp;

  // Values held for the life of the process.
  std::vector<std::string> argv;
  std::string version;
  int exitCode = 0;
  bool restartRequested = false;
  InstallKind restartMethod = 0;
  base::Result<RestartTarget> restartTarget = base::Error::New("restart target not captured");
  CliFlags flags;
  config::AppConfig cfg;
  std::optional<std::string> stdinText;
  // The workspace and targets of the arguments, resolved once the settings are known.
  app::ResolvedArgs resolved;
  OpenedScreen scr;
  std::shared_ptr<base::FdLogSink> logFile;
  ShutdownSteps shutdown;
  // Printed to standard error after the shutdown steps.
  std::string finalNotice;

 private:
  // The steps up to the screen; nullopt to go on, else the exit status.
  std::optional<int> startUp();
  void openScreen();
  void applyScreenSettings();
  // Everything from building the application to the end of the UI loop.
  void runApplication();
  void registerCrashAndScreenSteps();

  // The failure in flight for the crash step: message and stack.
  std::optional<std::pair<std::string, std::string>> panic_;
  // The window and what it runs on; last, so it goes after the screen.
  std::shared_ptr<RunningApp> running_;
};

// main(): the whole program.
int Main(int argc, char** argv);

}  // namespace zuv::cmd::zuv
