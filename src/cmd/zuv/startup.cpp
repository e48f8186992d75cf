#include "cmd/zuv/startup.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/exec/forward.h"
#include "app/sourcecontrol/repository_state.h"
#include "app/theme/theme_styles.h"
#include "base/oserror.h"
#include "core/clipboard/clipboard.h"
#include "cmd/zuv/crash.h"
#include "cmd/zuv/usage.h"
#include "config/keys.h"
#include "config/paths.h"
#include "term/style.h"
#include "update/version.h"

namespace zuv::cmd::zuv {
namespace {

void printErr(const std::string& s) { std::fputs(s.c_str(), stderr); }

base::Result<std::string> readAll(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return out;
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::PathError("read", "/dev/stdin", errno);
    }
    out.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

std::string linkedVersion() { return ZUV_VERSION; }

std::shared_ptr<base::FdLogSink> initLogger(bool debug) {
  if (!debug) return base::InitLogger(false, "");
  auto path = config::ConfigFilePath("zuv.log");
  return base::InitLogger(true, path.ok() ? *path : std::string());
}

Startup::Startup(std::vector<std::string> args) : argv(std::move(args)) {}

std::optional<int> Startup::startUp() {
  // A file-size limit makes a write fail with EFBIG, which every writer reports and
  // survives, instead of ending the editor with its unsaved tabs.
  ::signal(SIGXFSZ, SIG_IGN);

  // Version, the exit-code step (last of all), the restart target and its step.
  version = update::ResolveVersion(linkedVersion());
  shutdown.Register("exit code", nullptr);
  restartTarget = captureRestartTarget(argv.empty() ? std::string() : argv[0]);
  shutdown.Register("restart", [this] {
    if (!restartRequested) return;
    base::Error err;
    if (!restartTarget.ok()) {
      err = restartTarget.error();
    } else {
      err = restartTarget->restart(restartMethod, argv).second;
    }
    printErr(err.message() + "\n");
    exitCode = 1;
  });

  // --help and --version win over everything, whichever comes first.
  std::vector<std::string> args(argv.begin() + (argv.empty() ? 0 : 1), argv.end());
  switch (scanHelpVersion(args)) {
    case EarlyExit::kHelp:
      std::fputs(usageText(version).c_str(), stdout);
      return 0;
    case EarlyExit::kVersion:
      std::fputs(versionLine(version).c_str(), stdout);
      return 0;
    case EarlyExit::kNone:
      break;
  }

  // The configuration folder, the flags, the settings; whether text is piped in.
  if (const char* dir = std::getenv("ZUV_CONFIG_DIR"); dir && *dir) config::SetConfigDirOverride(dir);
  flags = parseFlags(args);
  cfg = config::Load(flags.configFile);
  bool piped = stdinIsPiped(stdinFd);

  // Hand the targets to a running editor of this configuration folder when allowed.
  if (cfg.Settings.ReuseWindow && !flags.noForward && !piped) {
    app::ForwardSet targets = app::ForwardableTargets(args);
    if (!targets.empty()) {
      auto pid = app::ForwardTargets(targets);
      if (pid.ok()) {
        printErr(app::forwardedNotice(*pid, targets.LeftOut) + "\n");
        return 0;
      }
      if (!pid.error().Is(app::ErrNoRunningEditor())) {
        printErr("zuv: " + pid.error().message() + "\n");
        return 1;
      }
    }
  }

  // The first scan's git configuration is read beside the rest of the start, which
  // takes a few milliseconds of its own.
  resolved = app::resolveArgs(args, cfg.Settings.Welcome.ShowOnHome);
  app::prefetchScanConfig(resolved.Workspace.Paths());

  // Key bindings, debug mode and the log.
  (void)config::ParseKeyBindings(cfg.Keybindings);
  if (flags.debug) cfg.Settings.DebugMode = true;
  logFile = initLogger(cfg.Settings.DebugMode);
  if (logFile) {
    auto file = logFile;
    shutdown.Register("log file", [file] { file->Close(); });
  }
  base::LogInfo("starting", {{"debugMode", cfg.Settings.DebugMode}});

  // Piped text, read before the terminal is taken.
  if (flags.stdin || (flags.exec.empty() && piped)) {
    auto text = readAll(stdinFd);
    if (!text.ok()) {
      printErr("zuv: reading stdin: " + text.error().message() + "\n");
      return 1;
    }
    if (flags.stdin || !text->empty()) stdinText = std::move(*text);
  }

  // A simulated screen for scripted runs, else the terminal.
  if (!flags.exec.empty()) {
    clipboard::DisableSystem();
    scr = initSimulationScreen(flags.sizeW, flags.sizeH);
  } else {
    auto opened = openTerminal(flags.listen);
    if (!opened.ok()) {
      printErr(opened.error().message() + "\n");
      return 2;
    }
    scr = std::move(*opened);
  }
  // From here on a crash or an exit restores the screen.
  registerCrashAndScreenSteps();
  return std::nullopt;
}

void Startup::registerCrashAndScreenSteps() {
  auto crash_log = config::ConfigFilePath("crash.log");
  installCrashHandlers(version, crash_log.ok() ? *crash_log : std::string());
  shutdown.Register("crash handler", [this] {
    if (!panic_) return;
    exitCode = reportCrash(panic_->first, panic_->second);
    shutdown.Halt();
  });
  shutdown.Register("screen", [this] {
    if (scr.palette) scr.palette->Close();
    clipboard::SetOSCWriter(nullptr);
    if (scr.screen) scr.screen->Fini();
    if (scr.osc) scr.osc->Close();
  });
}

void Startup::applyScreenSettings() {
  const auto& s = cfg.Settings;
  term::TcellScreen& screen = *scr.screen;
  // Theme styles, cursor style and pointer shapes.
  app::ApplyThemeStyles(screen, cfg.Theme,
                        {app::WithTransparentBackground(s.Editor.TransparentBackground),
                         app::WithEditorSelectionStyle(s.Editor.SelectionStyle),
                         app::WithPluginSelectionStyle(s.Plugins.SelectionStyle)});
  screen.SetCursorStyle(term::ParseCursorStyle(s.Editor.CursorStyle));
  screen.SetPointerShapesEnabled(s.Appearance.PointerShapes.value_or(true));
  // Clipboard sequences go out through the screen's own output gate.
  if (tui::Tty* tty = screen.Tty()) {
    clipboard::SetOSCWriter([tty](std::string_view bytes) { (void)tty->Write(bytes); });
  }
}

int Startup::Run() {
  if (auto code = startUp()) {
    exitCode = *code;
    shutdown.Run();
    return exitCode;
  }
  try {
    applyScreenSettings();
    if (runApp) {
      runApp(*this);
    } else {
      runApplication();
    }
  } catch (const std::exception& e) {
    panic_.emplace(e.what(), currentStack());
  } catch (...) {
    panic_.emplace("unknown exception", currentStack());
  }
  shutdown.Run();
  if (!finalNotice.empty()) printErr(finalNotice);
  return exitCode;
}

int Main(int argc, char** argv) {
  Startup s(std::vector<std::string>(argv, argv + argc));
  return s.Run();
}

}  // namespace zuv::cmd::zuv
