// A window with language features over scripted servers, for this module's tests.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/lspfeatures/features.h"
#include "app/shell/testing_shell_test.h"
#include "asynctask/manual_clock_testing.h"
#include "core/buffer/buffer.h"
#include "lsp/fake_server_testing.h"
#include "lsp/manager.h"
#include "ui/group/editor_group.h"

namespace zuv::app::testing {

using namespace std::chrono_literals;
using lsp::testing::FakeServer;

inline bool received(const FakeServer& fake, const std::string& needle) {
  for (const auto& m : fake.Messages())
    if (m.find(needle) != std::string::npos) return true;
  return false;
}

// How many received messages hold needle.
inline int count(const FakeServer& fake, const std::string& needle) {
  int n = 0;
  for (const auto& m : fake.Messages()) n += m.find(needle) != std::string::npos;
  return n;
}

// A code action with an optional edit and, when named, a command.
inline lsp::CodeAction action(const std::string& title, std::optional<lsp::WorkspaceEdit> edit,
                              const std::string& command = "") {
  lsp::CodeAction a;
  a.Title = title;
  a.Edit = std::move(edit);
  if (!command.empty()) a.Command = lsp::Command{title, command, {}};
  return a;
}

// A window over the sandbox's files, with language features over the given servers.
struct LanguageWindow {
  testing::Sandbox sb;
  std::unique_ptr<testing::Window> w;
  std::shared_ptr<lsp::Manager> manager;
  std::shared_ptr<LanguageFeatures> features;

  void Start(const std::vector<std::string>& args, std::map<std::string, config::LSPServerConfig> servers,
             LanguageFeatures::Options opts = {}, const std::function<void(App&)>& beforeConnect = nullptr) {
    config::AppConfig cfg;
    cfg.Settings.LSP.Servers = std::move(servers);
    w = std::make_unique<testing::Window>(args, cfg, 100, 25);
    w->Init();
    if (beforeConnect) beforeConnect(*w->app);
    manager = std::make_shared<lsp::Manager>(std::make_shared<const config::LSPSettings>(cfg.Settings.LSP));
    manager->ShutdownWait = 1s;
    features = ConnectLanguageServices(*w->app, manager, std::move(opts));
  }
  ~LanguageWindow() {
    if (features) features->Shutdown();
    if (manager) manager->Shutdown();
  }
  const view::StatusSegment* segment(const std::string& id) { return w->app->Status.Segment(id); }
  std::string text() {
    auto* t = w->app->EditorGroup->activeTab();
    std::string out;
    for (size_t i = 0; i < t->Buf->Lines().size(); ++i) out += (i ? "\n" : "") + t->Buf->Lines()[i].str();
    return out;
  }
};

// A language window with one scripted server named "fake" beside any others; with a
// clock set before Serve, the window's tasks run on it.
struct ScriptedWindow {
  LanguageWindow lw;
  std::unique_ptr<FakeServer> fake;
  std::shared_ptr<asynctask::testing::ManualClock> clock;

  void Serve(const std::vector<std::string>& args, const std::string& script, config::StringTable languages,
             LanguageFeatures::Options opts = {}, std::function<void(App&)> beforeConnect = nullptr,
             std::map<std::string, config::LSPServerConfig> others = {}) {
    fake = std::make_unique<FakeServer>(script);
    others["fake"] = {fake->Command(), std::move(languages)};
    lw.Start(args, std::move(others), std::move(opts), [this, beforeConnect](App& app) {
      if (clock) app.tasks.clock = clock;
      if (beforeConnect) beforeConnect(app);
    });
  }
  App& app() { return *lw.w->app; }
  ui::EditorGroupWidget& group() { return *app().EditorGroup; }
  LanguageFeatures& f() { return *lw.features; }
  bool ready() { return lw.manager->ReadyClient("fake") != nullptr && received(*fake, "didOpen"); }
};

}  // namespace zuv::app::testing
