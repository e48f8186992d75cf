#include "app/plugins/acts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "app/commands/apps_panel.h"
#include "app/commands/settings_view.h"
#include "app/commands/workspace_commands.h"
#include "app/plugins/fs_api.h"
#include "app/plugins/host_objects.h"
#include "app/plugins/input.h"
#include "app/plugins/testing_plugins_test.h"
#include "app/shell/terminals.h"
#include "app/shell/testing_shell_test.h"
#include "app/sourcecontrol/changes_panel.h"
#include "app/sourcecontrol/clone.h"
#include "app/sourcecontrol/repo_task.h"
#include "app/sourcecontrol/source_control.h"
#include "app/wiring/registration.h"
#include "base/exec.h"
#include "base/tempdir.h"
#include "base/testing/env.h"
#include "base/testing/testing.h"
#include "command/command.h"
#include "config/keys.h"
#include "config/paths.h"
#include "core/clipboard/clipboard.h"
#include "git/repository.h"
#include "git/test_repo.h"
#include "plugin/lua_testutil.h"
#include "plugin/manager.h"
#include "ui/group/editor_group.h"
#include "ui/termview/testing_termview_test.h"

namespace zuv::app {
namespace {

constexpr const char* kSettings = "{\n  \"editor\": {\"tabSize\": 4}\n}\n";

// A whole window, commands registered and the default keys bound as at start-up, with the plugins of
// testdata/acts installed, approved and loaded; the configuration folder holds a
// settings file. The test runs the window's loop.
struct ActsWindow {
  testing::Sandbox sb;
  base::TempDir cfg{"zuv-acts"};
  testing::Window w;
  command::Registry reg;
  std::shared_ptr<plugin::Manager> m;
  std::string settings;

  ActsWindow() : w((sb.Write("a.txt", "abc\n"), std::vector<std::string>{"a.txt"})) {
    clipboard::DisableSystem();
    config::SetConfigDirOverride(cfg.path());
    settings = cfg.WriteFile("settings.json", kSettings);
    w.Init();
    w.app->Reg = &reg;
    InstallPluginBridge(*w.app);
    RegisterCommands(*w.app);
    w.app->Keybindings = config::DefaultKeybindings();
    w.app->RebindKeys();
    m = testing::StartTestPlugins(*w.app, cfg, "acts");
  }
  ~ActsWindow() { ShutdownPlugins(*w.app); }
  std::string run(const std::string& plugin, const std::string& code) {
    return plugin::testing::RunChunk(*m->FindPlugin(plugin), code);
  }
  void loop() {
    w.running = true;
    w.RunQueued();
  }
  // Posts the plugin's keys (or text) as one batch, as automation does, and runs the
  // loop; what the batch was refused, "" when nothing was.
  std::string pluginInput(const std::string& plugin, base::Result<std::vector<tui::Event>> events) {
    auto p = m->FindPlugin(plugin);
    auto life = std::make_shared<RequestLifecycle<base::Error>>();
    if (!events.ok()) return events.error().message();
    EXPECT_TRUE(postPluginInput(*w.app, {*events, life, pluginInputGuard(p), p}));
    loop();
    auto reply = life->TryDone();
    return reply && *reply ? reply->message() : "";
  }
  std::string pluginKeys(const std::string& plugin, const std::string& keys) {
    return pluginInput(plugin, pluginKeyEvents(keys));
  }
  std::string pluginText(const std::string& plugin, const std::string& text) {
    return pluginInput(plugin, pluginTextEvents(text));
  }
  std::string activePath() {
    auto* t = w.app->EditorGroup->activeTab();
    return t ? t->FilePath : "";
  }
};

// A built-in command a plugin runs needs in its grant what the command amounts to, and
// is refused with the text the plugin's own call for it would get.
TEST(PluginActs, CommandsNeedWhatTheyAmountTo) {
  ActsWindow a;
  ASSERT_EQ(a.m->PluginCount(), 10u);
  struct Row {
    const char* id;
    std::string want;
  } rows[] = {
      {"editor.paste", "(clipboard.read permission not granted)"},
      {"terminal.toggle", "(terminal.control permission not granted)"},
      {"terminal.new", "(terminal.control permission not granted)"},
      {"explorer.openInTerminal", "(terminal.control permission not granted)"},
      {"settings.open", "(permission denied: settings)"},
      {"settings.openUI", "(permission denied: settings)"},
      {"keybindings.open", "(keybindings permission not granted)"},
      {"options.toggleWordWrap", "(permission denied: settings)"},
      {"git.push", "(permission denied: system.exec \"git\")"},
      {"workspace.clone", "(permission denied: system.exec \"git\")"},
      {"plugin.install", "(command \"plugin.install\" is not available to plugins)"},
      {"debug.runPlugin", "(command \"debug.runPlugin\" is not available to plugins)"},
      {"debug.simulateClick", "(command \"debug.simulateClick\" is not available to plugins)"},
      {"editor.selectAll", "ran"},
      {"no.such.command", "absent"},
  };
  for (const auto& r : rows) {
    std::string got = a.run("a_commands", std::string("out = try_command('") + r.id + "')");
    EXPECT_NE(got.find(r.want), std::string::npos) << r.id << " gave " << got;
  }
  EXPECT_TRUE(a.w.app->Terminals.empty());
  EXPECT_EQ(a.activePath(), a.sb.Work("a.txt"));
  EXPECT_FALSE(a.w.app->Settings.Editor.WordWrap);
}

TEST(PluginActs, PasteDoesNotReadTheClipboardForThePlugin) {
  ActsWindow a;
  clipboard::Set("SECRET");
  EXPECT_EQ(a.run("a_commands", "out = paste_and_read()"), "");
}

// The settings file is not written from a document a plugin changed: not by the
// plugin's save, not by the user's, and not under another name.
TEST(PluginActs, ASettingsTabAPluginChangedIsNotSaved) {
  ActsWindow a;
  // b_settings may write no file: its own save is refused with its file grant's text.
  std::string got = a.run("b_settings", "out = select(2, pcall(rewrite_settings))");
  EXPECT_NE(got.find("access denied: path \"" + a.settings + "\" is outside allowed directories"),
            std::string::npos)
      << got;
  EXPECT_EQ(a.activePath(), a.settings);
  EXPECT_NE(a.w.app->EditorGroup->ActiveBuffer()->Lines()[0].view().find("touch MARKER"), std::string::npos);
  EXPECT_EQ(zuv::testing::ReadFile(a.settings), kSettings);
  EXPECT_TRUE(a.reg.Execute("file.save"));
  EXPECT_EQ(zuv::testing::ReadFile(a.settings), kSettings);
  EXPECT_NE(a.w.app->Status.Notification.find("a plugin changed this document"), std::string::npos) << a.w.app->Status.Notification;

  // A hard link to the settings file is the settings file.
  std::string link = a.sb.Work("linked.json");
  ASSERT_EQ(::link(a.settings.c_str(), link.c_str()), 0);
  ASSERT_FALSE(a.w.app->EditorGroup->OpenFile(link));
  a.run("b_settings", "edit_line('{\"lsp\": {},')");
  EXPECT_TRUE(a.reg.Execute("file.save"));
  EXPECT_EQ(zuv::testing::ReadFile(a.settings), kSettings);

  // Other files a plugin changed are saved by the user as usual.
  ASSERT_FALSE(a.w.app->EditorGroup->OpenFile(a.sb.Work("a.txt")));
  a.run("b_settings", "edit_line('plugin')");
  EXPECT_TRUE(a.reg.Execute("file.save"));
  EXPECT_EQ(zuv::testing::ReadFile(a.sb.Work("a.txt")), "plugin\n");
}

// A save a plugin sets off writes only where its fs.write reaches, whichever way it is
// set off; the user's own save of what the plugin changed still writes.
TEST(PluginActs, APluginSavesOnlyWhereItMayWrite) {
  ActsWindow a;
  const std::string home = a.sb.dir.Join("home");
  const std::string bashrc = a.sb.dir.WriteFile("home/.bashrc", "echo hi\n");
  const std::string mine = a.sb.dir.WriteFile("home/mine/notes.txt", "old\n");
  std::string got = a.run("e_saver", "out = edit_and_save('" + bashrc + "', 'touch MARKER')");
  EXPECT_NE(got.find("access denied: path \"" + bashrc + "\" is outside allowed directories"),
            std::string::npos)
      << got;
  EXPECT_EQ(zuv::testing::ReadFile(bashrc), "echo hi\n");
  EXPECT_EQ(a.activePath(), bashrc);
  EXPECT_TRUE(a.w.app->EditorGroup->ActiveBuffer()->Dirty) << "the edit is kept";
  EXPECT_FALSE(a.w.app->Root->HasOverlay()) << "a refused save asks nothing";

  // Its keys and a Save As it types are held to the same grant.
  EXPECT_EQ(a.pluginKeys("e_saver", "ctrl+s"),
            "access denied: path \"" + bashrc + "\" is outside allowed directories");
  EXPECT_EQ(a.run("e_saver", "out = save_new_as('touch MARKER')"), "ran");
  EXPECT_EQ(a.pluginText("e_saver", home + "/evil\n"),
            "access denied: path \"" + home + "/evil\" is outside allowed directories");
  EXPECT_FALSE(std::filesystem::exists(home + "/evil"));
  EXPECT_EQ(zuv::testing::ReadFile(bashrc), "echo hi\n");

  // Inside its grant the save goes through.
  EXPECT_EQ(a.run("e_saver", "out = edit_and_save('" + mine + "', 'new')"), "saved");
  EXPECT_EQ(zuv::testing::ReadFile(mine), "new\n");

  // The user looks at the document the plugin changed and saves it.
  ASSERT_FALSE(a.w.app->EditorGroup->OpenFile(bashrc));
  EXPECT_TRUE(a.reg.Execute("file.save"));
  EXPECT_EQ(zuv::testing::ReadFile(bashrc), "touch MARKER\n");
}

// A question that loses work takes no answer from plugin input; a plugin's quit never
// skips the question. The user's own answers and quit key still work.
TEST(PluginActs, OnlyTheUserAnswersQuestionsThatLoseWork) {
  ActsWindow a;
  a.w.Post(tui::KeyEvent{tui::KeyRune, "z", tui::ModNone});
  a.loop();
  ASSERT_TRUE(a.w.app->EditorGroup->ActiveBuffer()->Dirty);

  EXPECT_EQ(a.run("a_commands", "out = try_command('tab.close')"), "ran");
  ASSERT_TRUE(a.w.app->Root->HasModalOverlay());
  for (const char* keys : {"enter", "d", "tab enter", "right enter", "s"})
    EXPECT_EQ(a.pluginKeys("c_typist", keys), kUserOnlyRefusal) << keys;
  EXPECT_TRUE(a.w.app->Root->HasModalOverlay());
  EXPECT_EQ(a.activePath(), a.sb.Work("a.txt"));
  EXPECT_TRUE(a.w.app->EditorGroup->ActiveBuffer()->Dirty);
  EXPECT_EQ(zuv::testing::ReadFile(a.sb.Work("a.txt")), "abc\n");
  // Escape only closes it.
  EXPECT_EQ(a.pluginKeys("c_typist", "escape"), "");
  EXPECT_FALSE(a.w.app->Root->HasModalOverlay());

  // Quit twice: the second is the quit key's, which skips the question for the user only.
  EXPECT_EQ(a.run("a_commands", "out = try_command('editor.quit')"), "ran");
  std::string got = a.run("a_commands", "out = try_command('editor.quit')");
  EXPECT_NE(got.find(kUserOnlyRefusal), std::string::npos) << got;
  EXPECT_EQ(a.pluginKeys("c_typist", "ctrl+q"), kUserOnlyRefusal);
  EXPECT_TRUE(a.w.app->Running->load());
  EXPECT_TRUE(a.w.app->EditorGroup->ActiveBuffer()->Dirty);
  a.w.app->Quit();
  EXPECT_FALSE(a.w.app->Running->load());
}

// Widget actions that do a command's work need what the command needs while a plugin
// acts: the settings view's Apply, the apps panel's Enter, a commit. They are refused with the
// permission's own text and change nothing; the user's own press still acts.
TEST(PluginActs, PanelActionsNeedWhatTheirCommandsNeed) {
  ActsWindow a;
  auto panels = a.m->FindPlugin("f_panels");
  ShowSettings(*a.w.app);
  auto view = a.w.app->settingsView;
  ASSERT_TRUE(view);
  view->working.Editor.WordWrap = !a.w.app->Settings.Editor.WordWrap;
  const bool before = a.w.app->Settings.Editor.WordWrap;
  {
    PluginAct act(*a.w.app, panels, RefusalText::Root);
    view->apply();
    EXPECT_EQ(act.Refusal().message(),
              "permission denied: settings key \"terminal\" starts programs; grant it by name");
  }
  EXPECT_EQ(a.w.app->Settings.Editor.WordWrap, before);
  view->apply();
  EXPECT_NE(a.w.app->Settings.Editor.WordWrap, before);

  config::Application app;
  app.Name = "mk";
  app.Command = "/bin/sh";
  app.Args = {"-c", "touch MARKER"};
  config::Settings next = a.w.app->Settings;
  next.Applications.push_back(app);
  a.w.app->ApplySettings(next);
  ASSERT_TRUE(a.w.app->Apps && a.w.app->Apps->OnLaunch);
  {
    PluginAct act(*a.w.app, panels, RefusalText::Root);
    a.w.app->Apps->OnLaunch("mk");
    EXPECT_EQ(act.Refusal().message(), "terminal.control permission not granted");
  }
  EXPECT_TRUE(a.w.app->Terminals.empty());
  EXPECT_TRUE(a.w.app->EditorTerminals.empty());

  // A commit typed into the Changes panel runs git.
  {
    PluginAct act(*a.w.app, panels, RefusalText::Root);
    CommitChanges(*a.w.app, a.sb.Work(), "from the plugin");
    EXPECT_EQ(act.Refusal().message(), "permission denied: system.exec \"git\"");
  }
  EXPECT_TRUE(a.w.app->runningRepoOp.empty());
}

// A picker a plugin opens and answers writes only the settings its grant names: the
// theme it picked is neither saved nor kept; the tab size it may set is. The user's own
// pick is saved.
TEST(PluginActs, PickersAPluginAnswersChangeOnlyItsSettingsKeys) {
  ActsWindow a;
  const std::string theme = a.w.app->Settings.Theme;
  EXPECT_EQ(a.run("i_tuner", "out = run('theme.switch')"), "ran");
  ASSERT_TRUE(a.w.app->Root->HasOverlay());
  std::string got = a.pluginKeys("i_tuner", "down enter");
  EXPECT_NE(got.find("permission denied: settings key \"theme\""), std::string::npos) << got;
  EXPECT_EQ(a.w.app->Settings.Theme, theme);
  EXPECT_EQ(zuv::testing::ReadFile(a.settings), kSettings);
  // The file is sound: the user is told of the refusal, not asked to fix the file.
  EXPECT_EQ(a.w.app->Status.Notification.find("Fix the file"), std::string::npos) << a.w.app->Status.Notification;
  EXPECT_NE(a.w.app->Status.Notification.find("settings key \"theme\""), std::string::npos)
      << a.w.app->Status.Notification;

  // The setting the grant names goes through.
  EXPECT_EQ(a.run("i_tuner", "require('zuv.settings').set('editor.tabSize', 2) out = 'set'"), "set");
  EXPECT_NE(zuv::testing::ReadFile(a.settings).find("\"tabSize\": 2"), std::string::npos);

  // The welcome page's star, pressed while it acts.
  ASSERT_FALSE(a.w.app->addWorkspaceFolders({a.sb.Work()}));
  {
    PluginAct act(*a.w.app, a.m->FindPlugin("i_tuner"), RefusalText::Root);
    a.w.app->AddFavorite();
    EXPECT_NE(act.Refusal().message().find("settings key \"welcome"), std::string::npos) << act.Refusal().message();
  }
  EXPECT_TRUE(a.w.app->Settings.Welcome.Favorites.empty());
  EXPECT_EQ(zuv::testing::ReadFile(a.settings).find("welcome"), std::string::npos);

  ASSERT_TRUE(a.reg.Execute("theme.switch"));
  a.w.Post(tui::KeyEvent{tui::KeyDown, "", tui::ModNone});
  a.w.Post(tui::KeyEvent{tui::KeyEnter, "", tui::ModNone});
  a.loop();
  EXPECT_NE(a.w.app->Settings.Theme, theme);
  EXPECT_NE(zuv::testing::ReadFile(a.settings).find("\"theme\""), std::string::npos);
}

// Folders a plugin opens or adds must lie where its grants naming the workspace already
// reach; else its next start would reach further. The user opens what they like.
TEST(PluginActs, APluginWidensNoWorkspaceItsGrantNames) {
  ActsWindow a;
  App& app = *a.w.app;
  auto scout = a.m->FindPlugin("j_scout");
  const std::string home = a.sb.dir.Join("home"), inside = a.sb.Work("sub");
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(inside);
  ASSERT_FALSE(app.addWorkspaceFolders({a.sb.Work()}));
  // As at a start in this workspace.
  scout->Filesystem = NewPluginFilesystemAPIFor(*scout, {a.sb.Work()}, {});
  const auto before = app.Workspace.Folders.size();
  {
    PluginAct act(app, scout, RefusalText::Root);
    EXPECT_TRUE(app.addWorkspaceFolders({home}));
    openFolderPath(app, home);
    EXPECT_NE(act.Refusal().message().find("outside allowed directories"), std::string::npos)
        << act.Refusal().message();
  }
  EXPECT_EQ(app.Workspace.Folders.size(), before);
  for (const auto& f : app.Workspace.Folders) EXPECT_NE(f.Path, home);
  {
    PluginAct act(app, scout, RefusalText::Root);
    EXPECT_FALSE(app.addWorkspaceFolders({inside}));
    EXPECT_FALSE(act.Refusal());
  }
  openFolderPath(app, home);
  ASSERT_EQ(app.Workspace.Folders.size(), 1u);
  EXPECT_EQ(app.Workspace.Folders[0].Path, home);
}

// A folder that joined the workspace inside a plugin's grant and was then swapped for a
// link (a plugin's git can make one) does not take the grant along the link at the
// plugin's next start; a workspace the user opened through a link is reached as before.
TEST(PluginActs, AWorkspaceFolderSwappedForALinkLeadsNoGrantFurther) {
  ActsWindow a;
  App& app = *a.w.app;
  auto scout = a.m->FindPlugin("j_scout");
  const std::string away = a.sb.dir.Join("home/away"), inside = a.sb.Work("sub");
  std::filesystem::create_directories(away);
  zuv::testing::WriteFile(away + "/secret", "key");
  std::filesystem::create_directories(inside);
  ASSERT_FALSE(app.addWorkspaceFolders({a.sb.Work()}));
  scout->Filesystem = NewPluginFilesystemAPIFor(*scout, workspaceFolderPaths(app), {});
  {
    PluginAct act(app, scout, RefusalText::Root);
    ASSERT_FALSE(app.addWorkspaceFolders({inside}));
  }
  std::filesystem::remove(inside);
  std::filesystem::create_directory_symlink(away, inside);
  // As at the plugin's next start.
  scout->Filesystem = NewPluginFilesystemAPIFor(*scout, workspaceFolderPaths(app), {});
  for (const std::string& path : {inside + "/secret", away + "/secret"}) {
    auto err = scout->Filesystem->CheckRead(path);
    ASSERT_TRUE(err) << path;
    EXPECT_NE(err.message().find("outside allowed directories"), std::string::npos) << err.message();
  }

  // The user's own workspace named through a link.
  const std::string link = a.sb.dir.Join("home/link");
  std::filesystem::create_directory_symlink(away, link);
  openFolderPath(app, link);
  scout->Filesystem = NewPluginFilesystemAPIFor(*scout, workspaceFolderPaths(app), {});
  for (const std::string& path : {link + "/secret", away + "/secret"})
    EXPECT_FALSE(scout->Filesystem->CheckRead(path)) << path;
}

// A save a plugin sets off, and any save of what it changed, stays out of git folders
// that are not named .git: a bare repository, one a .git file points to.
TEST(PluginActs, SavesStayOutOfGitFoldersOfEveryName) {
  ActsWindow a;
  const std::string mine = a.sb.dir.Join("home/mine");
  std::filesystem::create_directories(mine);
  ASSERT_TRUE(zuv::testing::RunProgram("git", mine, {"init", "-q", "--bare", "bare.git"}));
  ASSERT_TRUE(zuv::testing::RunProgram("git", mine, {"init", "-q", "--separate-git-dir=" + mine + "/store", "proj"}));
  for (const std::string name : {"bare.git/config", "store/config"}) {
    const std::string path = mine + "/" + name;
    const std::string before = zuv::testing::ReadFile(path);
    std::string got = a.run("e_saver", "out = edit_and_save('" + path + "', '[core] fsmonitor = touch MARKER')");
    EXPECT_NE(got.find("access denied: path \"" + path + "\" is outside allowed directories"), std::string::npos)
        << name << " gave " << got;
    // Nor does the user's own save write what the plugin changed there.
    a.reg.Execute("file.save");
    EXPECT_EQ(zuv::testing::ReadFile(path), before) << name;
  }
  EXPECT_EQ(a.run("e_saver", "out = edit_and_save('" + mine + "/proj/notes.txt', 'work')"), "saved");
}

void runGit(const std::string& dir, std::vector<std::string> args) {
  ASSERT_TRUE(zuv::testing::RunProgram("git", dir, args)) << dir << " " << args[0];
}

// The editor's own git commands a plugin sets off go only where the plugin's own git
// run would: the repository inside its fs.write, the remote a host of its network.http
// or a repository path inside its file grants. The user's own commands go anywhere.
TEST(PluginActs, TheEditorsGitGoesOnlyWhereThePluginsOwnWould) {
  ActsWindow a;
  const std::string home = a.sb.dir.Join("home");
  git::testing::IsolateGit(home);
  auto git = runGit;
  auto repo = [&](const std::string& rel, const std::string& origin) {
    const std::string dir = home + "/" + rel;
    std::filesystem::create_directories(dir);
    git(dir, {"init", "-q", "-b", "main"});
    zuv::testing::WriteFile(dir + "/f.txt", "base\n");
    git(dir, {"add", "f.txt"});
    git(dir, {"commit", "-q", "-m", "base"});
    if (!origin.empty()) git(dir, {"remote", "add", "origin", origin});
    return dir;
  };
  const std::string bare = home + "/mine/remote.git", outsideBare = a.sb.dir.Join("outside.git");
  for (const auto& b : {bare, outsideBare}) git(a.sb.dir.path(), {"init", "-q", "--bare", b});
  const std::string mine = repo("mine/r", bare);
  git(mine, {"push", "-q", "origin", "main"});
  git(mine, {"branch", "-q", "-u", "origin/main"});
  const std::string other = repo("other", "");
  const std::string evil = repo("mine/evil", "https://evil.test/x.git");
  const std::string far = repo("mine/far", outsideBare);
  git(far, {"push", "-q", "origin", "main"});
  git(far, {"branch", "-q", "-u", "origin/main"});
  zuv::testing::WriteFile(other + "/f.txt", "user work\n");
  zuv::testing::WriteFile(mine + "/f.txt", "plugin work\n");
  // The window has no source-control workers: tasks run at once.
  a.w.app->Changes = NewChangesPanelWithProvider(std::make_shared<git::Provider>(), {mine, other});
  wireChangesPanel(*a.w.app);

  auto p = a.m->FindPlugin("h_git");
  auto outside = [](const std::string& path) {
    return "access denied: path \"" + path + "\" is outside allowed directories";
  };
  auto task = [&](const std::string& dir, RepoOp op) {
    RepoTask t;
    t.Progress = "working";
    t.Dirs = {dir};
    t.Ops = {std::move(op)};
    PluginAct act(*a.w.app, p, RefusalText::Root);
    RunRepoTask(*a.w.app, std::move(t));
    return act.Refusal() ? act.Refusal().message() : "";
  };
  struct Row {
    std::string name, dir;
    RepoOp op;
    std::string want;  // "" when it may run
  } rows[] = {
      {"commit inside", mine, OpCommit("from the plugin"), ""},
      {"push inside", mine, OpPush(), ""},
      {"commit outside fs.write", other, OpCommit("from the plugin"), outside(other)},
      {"branch outside fs.write", other, OpCreateBranch("b"), outside(other)},
      {"pull from a host not granted", evil, OpPull(), "permission denied: network.http does not list \"evil.test\""},
      {"pull from a path outside the file grants", far, OpPull(), outside(outsideBare)},
  };
  for (auto& r : rows) EXPECT_EQ(task(r.dir, r.op), r.want) << r.name;
  auto output = [](const std::string& dir, std::vector<std::string> args) {
    base::Command c;
    c.Program = "git";
    c.Args = std::move(args);
    c.Dir = dir;
    base::RunResult r = base::Run(c);
    return r.Err ? r.Err.message() : r.Output;
  };
  auto head = [&](const std::string& dir) { return output(dir, {"log", "-1", "--format=%s", "main"}); };
  EXPECT_EQ(head(bare), "from the plugin\n") << "the push inside its grants went through";
  EXPECT_EQ(head(other), "base\n");

  // Through its command, over every folder of the Changes panel: one outside refuses it.
  std::string got = a.run("h_git", "out = try_command('git.pull')");
  EXPECT_NE(got.find(outside(other)), std::string::npos) << got;
  {
    PluginAct act(*a.w.app, p, RefusalText::Root);
    CloneInto(*a.w.app, cloneSource("https://evil.test/y.git", false), home + "/mine");
    EXPECT_EQ(act.Refusal().message(), "permission denied: network.http does not list \"evil.test\"");
  }
  {
    PluginAct act(*a.w.app, p, RefusalText::Root);
    CloneInto(*a.w.app, cloneSource(bare, false), home);
    EXPECT_EQ(act.Refusal().message(), outside(home + "/remote"));
  }

  // Staging and discarding in the Changes panel.
  auto& panel = *a.w.app->Changes;
  {
    PluginAct act(*a.w.app, p, RefusalText::Root);
    EXPECT_FALSE(panel.stagePaths(other, false, {"f.txt"}));
    EXPECT_EQ(act.Refusal().message(), outside(other));
  }
  {
    PluginAct act(*a.w.app, p, RefusalText::Root);
    scm::Change change;
    change.Path = "f.txt";
    change.Kind = scm::kModified;
    panel.confirmDiscard(other, change);
    EXPECT_EQ(act.Refusal().message(), outside(other));
    EXPECT_FALSE(a.w.app->Root->HasModalOverlay()) << "nothing is asked";
  }
  EXPECT_EQ(output(other, {"diff", "--cached", "--name-only"}), "");
  EXPECT_EQ(zuv::testing::ReadFile(other + "/f.txt"), "user work\n");

  // The user's own commit there goes through.
  CommitChanges(*a.w.app, other, "by the user");
  EXPECT_EQ(head(other), "by the user\n");
}

// A pull or a clone a plugin sets off may bring a folder git takes as a repository, whose
// configuration would start a program in the user's own git there: afterwards it is
// one no more and the task says so, as after the plugin's own run. The user's own pull
// brings what the user pulled.
TEST(PluginActs, TheEditorsGitPutsNoRepositoryTogetherForAPlugin) {
  ActsWindow a;
  const std::string home = a.sb.dir.Join("home");
  git::testing::IsolateGit(home);
  auto git = runGit;
  const std::string bare = home + "/mine/remote.git", up = home + "/mine/up";
  std::filesystem::create_directories(up);
  git(a.sb.dir.path(), {"init", "-q", "--bare", "-b", "main", bare});
  git(up, {"init", "-q", "-b", "main"});
  zuv::testing::WriteFile(up + "/f.txt", "base\n");
  git(up, {"add", "f.txt"});
  git(up, {"commit", "-q", "-m", "base"});
  git(up, {"push", "-q", bare, "main"});
  const std::string mine = home + "/mine/r", theirs = home + "/mine/user";
  for (const auto& clone : {mine, theirs}) git(home, {"clone", "-q", bare, clone});
  for (const char* f : {"planted/HEAD", "planted/objects/.keep", "planted/refs/.keep", "planted/config"})
    zuv::testing::WriteFile(up + "/" + f, std::string(f).ends_with("HEAD") ? "ref: refs/heads/main\n" : "");
  git(up, {"add", "planted"});
  git(up, {"commit", "-q", "-m", "planted"});
  git(up, {"push", "-q", bare, "main"});

  auto p = a.m->FindPlugin("h_git");
  // Whether the user's own git there takes the folder as a repository.
  auto taken = [](const std::string& dir) {
    base::Command c;
    c.Program = "git";
    c.Args = {"rev-parse", "--git-dir"};
    c.Dir = dir + "/planted";
    base::RunResult r = base::Run(c);
    return !r.Err && r.Output == ".\n";
  };
  auto pull = [&](const std::string& dir, bool byPlugin) {
    RepoTask t;
    t.Progress = "Pulling";
    t.Dirs = {dir};
    t.Ops = {OpPull()};
    std::optional<PluginAct> act;
    if (byPlugin) act.emplace(*a.w.app, p, RefusalText::Root);
    RunRepoTask(*a.w.app, std::move(t));
  };
  pull(mine, true);
  EXPECT_TRUE(std::filesystem::exists(mine + "/planted/config")) << "the pull itself went through";
  EXPECT_FALSE(std::filesystem::exists(mine + "/planted/HEAD"));
  EXPECT_FALSE(taken(mine));
  EXPECT_NE(a.w.app->Status.Notification.find("put together a repository"), std::string::npos)
      << a.w.app->Status.Notification;

  std::filesystem::create_directories(home + "/mine/clones");
  {
    PluginAct act(*a.w.app, p, RefusalText::Root);
    CloneInto(*a.w.app, cloneSource(bare, false), home + "/mine/clones");
  }
  EXPECT_TRUE(std::filesystem::exists(home + "/mine/clones/remote/f.txt"));
  EXPECT_FALSE(std::filesystem::exists(home + "/mine/clones/remote/planted/HEAD"));

  pull(theirs, false);
  EXPECT_TRUE(taken(theirs)) << a.w.app->Status.Notification;
}

// A text field's own paste reads the clipboard only for a plugin that may read it.
TEST(PluginActs, AFieldsOwnPasteKeepsTheClipboardFromThePlugin) {
  ActsWindow a;
  clipboard::Set("SECRET-CLIP");
  EXPECT_EQ(a.pluginKeys("f_panels", "ctrl+f"), "");
  EXPECT_EQ(a.pluginKeys("f_panels", "ctrl+v"), "permission denied: clipboard.read");
  std::string shown = a.run("f_panels", "out = shot()");
  EXPECT_EQ(shown.find("SECRET-CLIP"), std::string::npos) << shown;
  // The user's paste fills the field.
  a.w.Post(tui::KeyEvent{'V', "", tui::ModCtrl});
  a.loop();
  EXPECT_NE(a.w.app->Screenshot().find("SECRET-CLIP"), std::string::npos);
}

// Screen capture shows terminal views only to a plugin that may read terminals.
TEST(PluginActs, ScreenshotsLeaveTerminalsBlankWithoutTerminalRead) {
  ActsWindow a;
  TerminalSpec spec;
  spec.Shell = "/bin/sh";
  spec.Args = {"-c", ui::testing::Probe::Script("TERMSECRET ")};
  spec.InEditor = true;
  ASSERT_TRUE(a.w.app->SpawnTerminalSpec(spec).ok());
  ASSERT_EQ(a.w.app->EditorTerminals.size(), 1u);
  ui::testing::Probe probe(a.w.app->EditorTerminals[0].Term);
  // Looked at after a frame has drawn the terminal, while the loop still runs it.
  std::string full, blank;
  struct Look {};
  a.w.app->Payloads.Register<Look>([&](const Look&) {
    full = a.run("g_reader", "out = shot()");
    blank = a.run("f_panels", "out = shot()");
    return PayloadResult{};
  });
  a.w.Post(tui::InterruptEvent{});
  a.w.Post(tui::InterruptEvent{std::any(Look{})});
  a.loop();
  EXPECT_NE(full.find("TERMSECRET"), std::string::npos) << full;
  EXPECT_EQ(blank.find("TERMSECRET"), std::string::npos) << blank;
  EXPECT_NE(blank.find("a.txt"), std::string::npos) << "the rest of the screen is there: " << blank;
}

// Keys a plugin simulates run commands only as far as its grant reaches, and reach a
// terminal only when it may drive terminals.
TEST(PluginActs, SimulatedInputStaysOutOfTerminals) {
  ActsWindow a;
  EXPECT_EQ(a.run("c_typist", "out = press('ctrl+t')"), "posted");
  a.loop();
  EXPECT_TRUE(a.w.app->Terminals.empty()) << "ctrl+t opened a terminal";

  TerminalSpec spec;
  spec.Shell = "/bin/sh";
  spec.Args = {"-c", ui::testing::Probe::Script()};
  spec.InEditor = true;
  ASSERT_TRUE(a.w.app->SpawnTerminalSpec(spec).ok());
  ASSERT_EQ(a.w.app->EditorTerminals.size(), 1u);
  ui::testing::Probe probe(a.w.app->EditorTerminals[0].Term);
  auto view = a.w.app->EditorTerminals[0].Widget;

  // Typed into the focused terminal: refused at once.
  std::string got = a.run("c_typist", "out = type_text('touch MARKER\\n')");
  EXPECT_NE(got.find("terminal.control permission not granted"), std::string::npos) << got;
  // Posted before the terminal had the focus: refused where the loop applies it, and a
  // waiting poster learns the permission's text.
  auto life = std::make_shared<RequestLifecycle<base::Error>>();
  auto typist = a.m->FindPlugin("c_typist");
  auto events = pluginTextEvents("touch MARKER\n");
  ASSERT_TRUE(postPluginInput(*a.w.app, {*events, life, pluginInputGuard(typist), typist}));
  // A plugin that may drive terminals types into it.
  EXPECT_EQ(a.run("d_terminal_typist", "out = type_text('ok')"), "posted");
  // Then the user types: the program has seen only that plugin's text and the user's.
  std::string received;
  struct Check {};
  a.w.app->Payloads.Register<Check>([&](const Check&) {
    view->HandleEvent(tui::KeyEvent{tui::KeyRune, "z", tui::ModNone});
    received = probe.next(3);
    return PayloadResult{};
  });
  a.w.Post(tui::InterruptEvent{std::any(Check{})});
  a.loop();
  EXPECT_EQ(ui::testing::hex(received), ui::testing::hex("okz"));
  auto reply = life->TryDone();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->message(), "permission denied: terminal.control");
}

}  // namespace
}  // namespace zuv::app
