// Plugins installed from hostile repositories through the commands' flows, against
// local bare repositories that git reaches through an https address.
#include <gtest/gtest.h>

#include <any>
#include <filesystem>
#include <mutex>

#include "app/commands/testing_commands_test.h"
#include "app/plugins/bridge.h"
#include "app/plugins/flows.h"
#include "base/testing/env.h"
#include "base/testing/testing.h"
#include "base/tempdir.h"
#include "base/timer.h"
#include "config/paths.h"
#include "plugin/manager.h"
#include "plugin/plugin.h"
#include "plugin/registry.h"
#include "plugin/testing_remotes_test.h"
#include "ui/panels/output_widget.h"
#include "widgets/containers.h"
#include "widgets/dialog.h"

namespace zuv::app {
namespace {

namespace fs = std::filesystem;

// Tests of the plugin install, update and uninstall flows, run end to end against real git. Each
// test builds a fresh HostileWindow, publishes a repository from the test data and starts a flow
// by the plugin's name. Worker results are queued in posted, and settle hands them to the app's
// handlers on the test's thread, so after an install or update the dialogs and the registry are
// looked at only once settle has run. The tests then press dialog buttons and compare the plugin
// folder, the manager and the registry.
constexpr const char* kHost = "https://example.invalid/";

using zuv::testing::RunProgram;
using zuv::testing::ScopedEnv;
using zuv::testing::WriteFile;

// Members are initialised in this order: tmp comes first because remotes and the environment
// values are built from its path.
struct HostileWindow : testing::EditorWindow {
  base::TempDir tmp{"zuv-hostile-repos"};
  std::string remotes = tmp.Join("remotes");
  ScopedEnv home{"HOME", tmp.Join("home").c_str()};
  ScopedEnv global{"GIT_CONFIG_GLOBAL", tmp.Join("gitconfig").c_str()};
  ScopedEnv nosystem{"GIT_CONFIG_NOSYSTEM", "1"};
  std::shared_ptr<plugin::Manager> m;
  std::mutex mu;
  std::vector<std::any> posted;

  HostileWindow() {
    fs::create_directories(tmp.Join("home"));
    fs::create_directories(remotes);
    WriteFile(tmp.Join("gitconfig"),
              "[user]\n\tname = T\n\temail = t@example.invalid\n"
              "[init]\n\tdefaultBranch = main\n"
              "[url \"file://" +
                  remotes + "/\"]\n\tinsteadOf = " + kHost + "\n");
    config::SetConfigDirOverride(tmp.Join("config"));
    fs::create_directories(tmp.Join("config"));
    app.Output = ui::NewOutputWidget();
    InstallPluginBridge(app);
    m = NewAppPluginManager(app);
    m->InstructionLimit = int64_t{1} << 22;
    StartPlugins(app);
    // Results are kept here until settle takes them; the lock is needed because workers may post
    // from their own threads.
    bridgeState(app).post = [this](std::any v) {
      std::lock_guard lock(mu);
      posted.push_back(std::move(v));
    };
  }
  // Plugins stop in the body, before the members are destroyed, so a late post still finds mu and
  // posted alive.
  ~HostileWindow() {
    ShutdownPlugins(app);
    config::SetConfigDirOverride("");
  }

  std::string work(const std::string& name) { return tmp.Join("work/" + name); }
  // Publishes testdata/hostile_repos/<name> as the bare repository remotes/<name>.git.
  void publish(const std::string& name) {
    std::string w = work(name);
    fs::create_directories(w);
    fs::copy(std::string(ZUV_TESTDATA_DIR) + "/hostile_repos/" + name, w, fs::copy_options::recursive);
    RunProgram("git", w, {"init", "-q"});
    RunProgram("git", w, {"add", "-A"});
    RunProgram("git", w, {"commit", "-q", "-m", "c"});
    RunProgram("git", tmp.path(), {"clone", "-q", "--bare", w, remotes + "/" + name + ".git"});
    // Lets a test commit in the work folder and push a newer version to the bare repository.
    RunProgram("git", w, {"remote", "add", "origin", remotes + "/" + name + ".git"});
  }
  // Runs the posted results on this thread, as the loop would.
  void settle() {
    // Without this wait a result still on its way would miss the batch below.
    if (auto& g = bridgeState(app).workers) g->Wait();
    std::vector<std::any> batch;
    {
      std::lock_guard lock(mu);
      // Swapped out so that handlers run without the lock: one that posts again does not deadlock,
      // and its result waits for the next settle.
      batch.swap(posted);
    }
    for (auto& v : batch) {
      const auto* h = app.Payloads.Find(v.type());
      ASSERT_TRUE(h);
      (*h)(v);
    }
  }
  void install(const std::string& name) {
    PluginInstallFromURL(app, kHost + name, "", name);
    settle();
  }
  std::string title() {
    auto d = dialog();
    return d ? d->Title : "<no dialog>";
  }
  std::string texts() {
    std::string out;
    auto d = dialog();
    if (!d) return out;
    // Content is either a single widget or a stack; only paragraphs directly in it are collected.
    std::vector<widgets::WidgetPtr> parts{d->Content};
    if (auto v = std::dynamic_pointer_cast<widgets::VStackWidget>(d->Content)) parts = v->Children;
    for (const auto& w : parts)
      if (auto p = std::dynamic_pointer_cast<widgets::ParagraphWidget>(w)) out += p->Text + "\n";
    return out;
  }
  std::string notices() {
    std::string out;
    for (const auto& l : app.Output->Lines)
      if (l.PluginName == "notice") out += l.Message + "\n";
    return out;
  }
  std::string pluginDir(const std::string& name) { return m->pluginsDir + "/" + name; }
};

TEST(HostileRepos, FailingInstallHooksAreShownAndRolledBack) {
  // shown is matched as a part of the notices, so looper pins only the hook's name and not the
  // reason.
  struct Case {
    const char* name;
    const char* title;
    const char* shown;
  } cases[] = {
      {"raiser", "Raiser requests", "on_install: cannot set up"},
      {"looper", "Looper requests", "on_install: "},
  };
  for (const auto& c : cases) {
    HostileWindow w;
    w.publish(c.name);
    w.install(c.name);
    ASSERT_EQ(w.title(), c.title);
    // The files are already on disk before approval, so their absence further down proves a
    // rollback.
    ASSERT_TRUE(fs::exists(w.pluginDir(c.name)));
    w.press("Allow");
    EXPECT_NE(w.notices().find(c.shown), std::string::npos) << c.name << ": " << w.notices();
    EXPECT_EQ(w.m->Registry().Find(c.name), nullptr) << c.name;
    EXPECT_EQ(w.m->FindPlugin(c.name), nullptr) << c.name;
    EXPECT_FALSE(fs::exists(w.pluginDir(c.name))) << c.name;
    EXPECT_EQ(w.dialogs(), 0u) << c.name;
  }
}

TEST(HostileRepos, FailingUninstallHookAsksBeforeRemoving) {
  HostileWindow w;
  w.publish("unraiser");
  w.install("unraiser");
  w.press("Allow");
  ASSERT_TRUE(w.m->FindPlugin("unraiser"));

  // No settle follows: the confirmation is open as soon as the call returns.
  PluginUninstallByName(w.app, "unraiser");
  w.press("Uninstall");
  EXPECT_EQ(w.title(), "Uninstall Failed");
  EXPECT_EQ(w.buttons(), (std::vector<std::string>{"&Cancel", "&Remove Anyway"}));
  w.press("Cancel");
  auto kept = w.m->FindPlugin("unraiser");
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->Loaded());

  // The cancelled attempt must leave the plugin able to be uninstalled again, this time past the
  // failing hook.
  PluginUninstallByName(w.app, "unraiser");
  w.press("Uninstall");
  w.press("Remove Anyway");
  EXPECT_EQ(w.m->FindPlugin("unraiser"), nullptr);
  EXPECT_EQ(w.m->Registry().Find("unraiser"), nullptr);
  EXPECT_FALSE(fs::exists(w.pluginDir("unraiser")));
}

TEST(HostileRepos, ProgramRunnersAreNamedAndEscapeDenies) {
  HostileWindow w;
  w.publish("runner");
  w.install("runner");
  EXPECT_EQ(w.title(), "Runner requests");
  EXPECT_NE(w.texts().find("Can run programs through: terminal.control, input"), std::string::npos)
      << w.texts();
  w.key(tui::KeyEvent{tui::KeyEsc, "", 0});
  EXPECT_EQ(w.dialogs(), 0u);
  EXPECT_FALSE(fs::exists(w.pluginDir("runner"))) << "a denied install is deleted";
  EXPECT_EQ(w.m->Registry().Find("runner"), nullptr);
}

TEST(HostileRepos, UpdateAskingForMoreWaitsForApproval) {
  HostileWindow w;
  w.publish("grower");
  w.install("grower");
  w.press("Allow");
  ASSERT_TRUE(w.m->FindPlugin("grower") && w.m->FindPlugin("grower")->Loaded());

  // Version 2 adds fs.write for every path, which the installed grant lacks.
  WriteFile(w.work("grower") + "/plugin.zuv.json",
            R"({"name": "grower", "displayName": "Grower", "version": "2", "entry": "main.lua",
                "permissions": {"commands": true, "fs.write": ["*"]}})");
  RunProgram("git", w.work("grower"), {"commit", "-q", "-am", "more"});
  RunProgram("git", w.work("grower"), {"push", "-q", "origin", "HEAD:main"});
  // A plugin folder's pull runs without the local transport.
  plugin::testing::HTTPRemotes http(w.remotes);
  // This is the file GIT_CONFIG_GLOBAL names, so the update's git reads what is set here.
  http.Redirect(w.tmp.Join("gitconfig"));
  PluginUpdateByName(w.app, "grower");
  w.settle();

  EXPECT_EQ(w.title(), "Grower requests");
  auto waiting = w.m->FindPlugin("grower");
  // Either no plugin or an unloaded one will do; the new code must not be running yet.
  EXPECT_FALSE(waiting && waiting->Loaded());
  const auto* e = w.m->Registry().Find("grower");
  ASSERT_TRUE(e);
  EXPECT_FALSE(e->Permissions.FsWrite.Paths) << "the registry keeps the old grant until allowed";
  w.press("Allow");
  // Looked up again, since approval changes the registry and the earlier pointer may no longer
  // hold.
  e = w.m->Registry().Find("grower");
  ASSERT_TRUE(e && e->Permissions.FsWrite.Paths);
  EXPECT_EQ(e->Version, "2");
}

}  // namespace
}  // namespace zuv::app
