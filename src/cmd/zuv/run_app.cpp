#include <memory>

#include "app/commands/binder.h"
#include "app/commands/style_pickers.h"
#include "app/commands/update_dialog.h"
#include "app/exec/driver.h"
#include "app/exec/forward.h"
#include "app/exec/listen.h"
#include "app/lspfeatures/features.h"
#include "app/plugins/bridge.h"
#include "app/plugins/pack_updates.h"
#include "app/shell/app.h"
#include "app/shell/build.h"
#include "app/shell/images.h"
#include "app/shell/loop.h"
#include "app/sourcecontrol/pr_review.h"
#include "app/sourcecontrol/source_control.h"
#include "app/theme/theme_styles.h"
#include "app/wiring/menus.h"
#include "app/wiring/registration.h"
#include "app/wiring/texts.h"
#include "base/log.h"
#include "cmd/zuv/constants.h"
#include "cmd/zuv/startup.h"
#include "command/command.h"
#include "github/github.h"
#include "image/layer.h"
#include "lsp/manager.h"
#include "render/renderer.h"
#include "ui/workbench/root.h"
#include "view/status.h"

namespace zuv::cmd::zuv {

// Everything the window is made of, kept until the process ends: the shutdown steps
// and late callbacks may still reach it after the loop returned.
struct RunningApp {
  std::shared_ptr<lsp::Manager> lsp;
  std::shared_ptr<app::LanguageFeatures> language;
  render::Renderer renderer;
  command::Registry reg;
  std::unique_ptr<app::App> app;
  // Pictures drawn into the frame; written only when the screen has a terminal device.
  image::Layer images;
  std::unique_ptr<app::ExecRunner> runner;
  // The update dialog's share, read for the restart request after the loop.
  std::shared_ptr<app::UpdateFields> updates;
  // Replaced by the forwarding server's once the loop has started it.
  std::function<void()> forwardStop = [] {};
};

void Startup::runApplication() {
  auto parts = std::make_shared<RunningApp>();
  running_ = parts;
  const config::Settings& s = cfg.Settings;

  // Language servers, the renderer, the registry, the frame characters.
  parts->lsp = std::make_shared<lsp::Manager>(std::make_shared<const config::LSPSettings>(s.LSP));
  shutdown.Register("language servers", [parts] { parts->lsp->Shutdown(); });
  // Registered later so it runs first: no worker is left talking to a stopped server.
  shutdown.Register("language features", [parts] {
    if (parts->language) parts->language->Shutdown();
  });
  term::BorderSet borders = app::BuildBorderSet(cfg.Theme.Borders);

  // The application from the settings and the command-line targets.
  // The explorer lists its folders once the loop can take the pages.
  auto built = app::BuildResolvedApp(cfg, borders, std::move(resolved), app::BuildOptions{.listFoldersLater = true});
  parts->app = std::move(built.app);
  app::App& a = *parts->app;
  app::AttachSourceControl(a);
  term::TcellScreen& screen = *scr.screen;
  a.applyBorderStyle(borders);
  app::installImageHooks(a);
  a.Init(&screen, &parts->renderer, parts->lsp.get(), &parts->images);
  app::listExplorerInBackground(a);
  shutdown.Register("images", [parts] { app::CloseImageLayer(*parts->app); });
  shutdown.Register("forwarding", [parts] { parts->forwardStop(); });
  parts->language = app::ConnectLanguageServices(a, parts->lsp, app::LanguageFeatures::Options{});

  // What the commands and key bindings need before they are registered.
  a.Version = version;
  if (scr.palette) a.TerminalPalette = scr.palette;
  a.Keybindings = cfg.Keybindings;
  a.Reg = &parts->reg;
  a.Running->store(true);
  app::initText(a);
  app::InstallPluginBridge(a);
  app::RegisterCommands(a);
  parts->updates = app::installUpdateHooks(a);
  a.RebindKeys();

  // The plugin manager always exists; plugins load unless the settings turn them off.
  app::NewAppPluginManager(a);
  shutdown.Register("plugins", [parts] { app::ShutdownPlugins(*parts->app); });
  app::StartPlugins(a);

  // Pull-request addresses on the command line are fetched like the dialog's.
  if (!built.PRURLs.empty()) {
    if (!github::IsGHInstalled())
      a.StatusError(app::ghRequiredMessage());
    else
      for (const auto& url : built.PRURLs) app::FetchAndOpenPR(a, url);
  }

  // The window size, the targets to open, the welcome page when there is nothing.
  if (flags.sizeW > 0 && flags.sizeH > 0) {
    a.Root->SetSize(flags.sizeW, flags.sizeH);
  } else {
    auto [w, h] = screen.Size();
    a.Root->SetSize(w, h);
  }
  a.PendingFileTargets = built.FileTargets;
  a.RememberRecentFolders();
  if (a.Workspace.Folders.empty() && built.FileTargets.empty() && built.PRURLs.empty() && !stdinText)
    a.ShowEmptyState();
  if (stdinText) a.NewFileFromText(*stdinText);
  if (!flags.pluginFile.empty()) app::LoadPluginFromFile(a, flags.pluginFile);

  if (s.DebugMode) a.LogOutput("info", "zuv", "Debug mode enabled");

  // The script runner ends the loop when the script failed or asked to quit.
  if (!flags.exec.empty()) {
    app::RegisterExecPayloads(a);
    auto ui = std::make_shared<app::AppExecUI>(a);
    auto running = a.Running;
    parts->runner = std::make_unique<app::ExecRunner>(
        app::ExecLoop{screen.SharedEvents(), a.eventLoopDoneSignal()}, ui, [running] { running->store(false); },
        flags.exec, flags.execSplitOn);
  }

  // The command server answers only once the window is up.
  if (flags.listen) {
    app::RegisterExecPayloads(a);
    shutdown.Register("command server", app::StartListenServer(a));
  }

  // Translations made for an older release are looked for once the window is up.
  app::CheckLanguagePackUpdates(a);

  // Other invocations reach this window once it is up; never a scripted run.
  const bool forward = flags.exec.empty();
  app::RunEventLoop(screen, parts->renderer, a, *a.Running, [parts, forward] {
    if (forward && parts->app->Settings.ReuseWindow) parts->forwardStop = app::StartForward(*parts->app);
  });
  parts->forwardStop();
  // Restarting after an update: the restart step runs the program again.
  if (parts->updates->RestartRequested) {
    restartRequested = true;
    restartMethod = static_cast<InstallKind>(parts->updates->RestartMethod);
  }

  if (parts->runner) {
    // Taken before the shutdown steps cancel a script still running: that one leaves
    // no outcome, so a quit in the middle of a script exits 0.
    std::string failure = app::ExecFailureText(parts->runner->TakeOutcome());
    parts->runner->Shutdown();
    if (!failure.empty()) {
      finalNotice += failure;
      exitCode = 1;
    }
  }
}

}  // namespace zuv::cmd::zuv
