#include "app/commands/workspace_commands.h"

#include <gtest/gtest.h>

#include "app/commands/testing_commands_test.h"

namespace zuv::app {
namespace {

TEST(WorkspaceCommands, WelcomeRecordsAndHandlers) {
  testing::EditorWindow w;
  registerWorkspaceCommands(w.app);
  testing::ExpectRecords(w.reg, {
      {"welcome.addFavorite", "Welcome: Add Folder to Favorites", {"welcome", "favorite", "bookmark", "folder", "project"}},
      {"welcome.removeFavorite",
       "Welcome: Remove Folder from Favorites",
       {"welcome", "favorite", "bookmark", "folder", "project"}},
      {"help.welcome", "Help: Welcome", {"welcome", "start", "getting started", "home"}},
  });

  w.tab("/t/a.txt");
  w.run("help.welcome");
  ASSERT_EQ(w.group().TabCount(), 2);
  EXPECT_EQ(w.group().PluginTabKey(w.group().ActiveTabIndex()), "welcome");
  w.group().SwitchTab(0);
  w.run("help.welcome");  // the open page is activated, not opened twice
  EXPECT_EQ(w.group().TabCount(), 2);
  EXPECT_EQ(w.group().ActiveTabIndex(), 1);

  w.run("welcome.addFavorite");
  EXPECT_EQ(w.app.Status.Notification, "No open folder to add to favorites");
  w.run("welcome.removeFavorite");
  EXPECT_EQ(w.app.Status.Notification, "No favorites");
}

}  // namespace
}  // namespace zuv::app
