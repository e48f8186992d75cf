/*
 * Checks the executable approval dialog against a real plugin manager and a registry file in a
 * temporary directory. One test walks through Escape, Allow and a failed save in turn, collecting
 * the answers in a list, so each stage builds on the registry and the grants left by the one
 * before.
 */
#include "app/plugins/exec_path_dialog.h"

#include <gtest/gtest.h>

#include "app/commands/testing_commands_test.h"
#include "base/tempdir.h"
#include "base/testing/testing.h"
#include "plugin/manager.h"
#include "plugin/plugin.h"
#include "plugin/registry.h"
#include "view/status.h"

namespace zuv::app {
namespace {

// A window with a manager whose registry lists the plugin "runner" (system.exec git).
struct ApprovalWindow : testing::EditorWindow {
  base::TempDir tmp{"zuv-exec-approval"};
  std::shared_ptr<plugin::Plugin> p = std::make_shared<plugin::Plugin>();
  std::vector<int> answers;  // 1 allowed, 0 denied

  ApprovalWindow() {
    tmp.WriteFile("plugins.zuv.json",
                  R"([{"name": "runner", "version": "1", "enabled": true, "grantsVersion": 2,
                      "permissions": {"system.exec": ["/usr/bin/git"]}}])");
    app.PluginManager = plugin::NewManager(tmp.Join("plugins"), tmp.Join("plugins.zuv.json"), {});
    // Loaded from the file just written, so the manager starts with the runner entry and its git
    // grant.
    auto reg = plugin::LoadRegistry(tmp.Join("plugins.zuv.json"));
    EXPECT_TRUE(reg.ok());
    if (reg.ok()) app.PluginManager->registry = std::move(*reg);
    p->Name = "runner";
    p->Manifest.Name = "runner";
    p->Manifest.DisplayName = "Runner";
    // The plugin object carries its own copy of the grant, which must match the registry entry at
    // the start.
    EXPECT_FALSE(p->Granted.UnmarshalJSON(R"({"system.exec": ["/usr/bin/git"]})"));
  }
  base::Error ask(const std::string& path) {
    return ShowExecPathApproval(app, p, path, [this](bool ok) { answers.push_back(ok ? 1 : 0); });
  }
};

TEST(ExecPathApproval, AnswersAndGrant) {
  ApprovalWindow w;
  // An empty error means that the dialog is open.
  ASSERT_FALSE(w.ask("/opt/tools/git"));
  EXPECT_EQ(w.dialog()->Title, "Runner requests");
  EXPECT_EQ(w.message(),
            "Allow it to run /opt/tools/git? Its manifest allows programs named git; this approves only this file.");
  EXPECT_EQ(w.buttons(), (std::vector<std::string>{"&Deny", "&Allow"}));
  // The path is 14 columns wide, and 14 + 6 is below the minimum.
  EXPECT_EQ(w.dialog()->BoxWidth, 50);
  // A second request while the first is open asks nobody.
  EXPECT_EQ(w.ask("/opt/other/git").message(), "another dialog is open");

  // Escape denies and leaves the grant.
  w.key(widgets::testing::Key(tui::KeyEsc));
  EXPECT_EQ(w.dialogs(), 0u);
  EXPECT_EQ(w.answers, std::vector<int>{0});
  // CheckExec returns an error for a program that is not granted, so true here means still
  // refused, although /usr/bin/git has the same file name.
  EXPECT_TRUE(w.p->Granted.CheckExec("/opt/tools/git"));

  // Allow grants exactly that path and saves it.
  ASSERT_FALSE(w.ask("/opt/tools/git"));
  w.press("Allow");
  EXPECT_EQ(w.answers, (std::vector<int>{0, 1}));
  // No error now: the running plugin has the grant without a reload.
  EXPECT_FALSE(w.p->Granted.CheckExec("/opt/tools/git"));
  EXPECT_NE(zuv::testing::ReadFile(w.tmp.Join("plugins.zuv.json")).find("/opt/tools/git"), std::string::npos);

  // A registry that cannot be written: false and the status message.
  std::string longPath = "/opt/" + std::string(80, 'x') + "/git";
  // 5 + 80 + 4 = 89 characters, so the box is 95 wide and no longer held at the minimum.
  ASSERT_FALSE(w.ask(longPath));
  EXPECT_EQ(w.dialog()->BoxWidth, static_cast<int64_t>(longPath.size() + 6));
  // A path below a regular file cannot be created, so saving fails. The entries are copied over so
  // that the plugin is still found and only the write goes wrong.
  plugin::Registry unwritable(w.tmp.Join("plugins.zuv.json/below-a-file"));
  unwritable.Entries = w.app.PluginManager->registry.Entries;
  w.app.PluginManager->registry = std::move(unwritable);
  w.press("Allow");
  EXPECT_EQ(w.answers, (std::vector<int>{0, 1, 0}));
  // The failed save leaves no grant in memory either.
  EXPECT_TRUE(w.p->Granted.CheckExec(longPath));
  EXPECT_NE(w.app.Status.Notification.find("Plugin permission not saved: "), std::string::npos)
      << w.app.Status.Notification;
}

}  // namespace
}  // namespace zuv::app
