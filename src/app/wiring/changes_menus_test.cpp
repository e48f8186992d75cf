/*
 * Checks which rows the Changes menus show, in which order, and which commands the group menus
 * register. MenuRig puts a panel with one read-only repository at "/ro" into a full test app, and
 * its Open function shows a menu and returns the labels of its rows. The directory "/elsewhere"
 * belongs to no group and stands for the case where staging support is unknown. The last test runs
 * the registered pull-request commands through the registry rather than by choosing rows.
 */
#include "app/wiring/changes_menus.h"

#include <gtest/gtest.h>

#include "app/sourcecontrol/changes_panel.h"
#include "app/wiring/testing_menus_test.h"
#include "ui/commitview/changes_group.h"

namespace zuv::app {
namespace {

using testing::Full;
using testing::MenuLabels;
using testing::RowLabels;

// A repository that can read changes but not stage them.
struct ReadOnlyRepo : scm::Repository {
  // The type derives from scm::Repository but not from scm::Staging, so the cast in withoutStaging
  // gives null and the stage rows disappear for "/ro".
  base::Result<std::vector<scm::Change>> Changes(const base::Context&) const override { return std::vector<scm::Change>{}; }
  base::Error ReadIdentity(const base::Context&, scm::Identity&) const override { return {}; }
  base::Result<std::string> Revision(const base::Context&) const override { return std::string(); }
  std::string Root() const override { return "/ro"; }
};

// The labels of BuildChangesContextMenu's five rows, with "-" for a separator. Rows inside the two
// submenus are not part of the list.
const std::vector<std::string> kPanelRows{"Open Current Changes", "-", "Refresh", "Git Files", "Diff Views"};

std::vector<std::string> with(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

struct MenuRig {
  Full f;
  std::shared_ptr<ChangesPanel> p = NewChangesPanelWithProvider(nullptr, {});
  MenuRig() {
    p->OnStatusChanged = [] {};
    p->applyWorkingTree({{std::make_shared<ReadOnlyRepo>(), "/ro", "ro", {}}});
    // The menu functions look the group up through app.Changes; without this assignment "/ro"
    // would be treated like an unknown directory.
    f.app->Changes = p;
  }
  // Menus left from an earlier call are popped first, so the labels returned belong to the menu
  // that show opens and not to one already on the stack.
  std::vector<std::string> Open(const std::function<void()>& show) {
    while (testing::TopMenu(*f.app)) f.app->Root->PopOverlay();
    show();
    return MenuLabels(*f.app);
  }
};

TEST(ChangesMenus, PanelMenusListTheirRowsInOrder) {
  MenuRig r;
  auto panel = BuildChangesPanelMenu(*r.f.app);
  EXPECT_EQ(RowLabels(panel), with(kPanelRows, {"-", "Pull", "Push", "Sync", "New Branch", "-", "Open PR Diff", "-",
                                                "Help"}));
  // Index 3 is Git Files: Open Current Changes is 0, the separator 1 and Refresh 2. Its own
  // command is empty because it only opens a submenu.
  EXPECT_EQ(panel[3].Command, "");
  EXPECT_FALSE(panel[3].Submenu.empty()) << "Git Files opens the tree, list and expand rows";
  EXPECT_EQ(panel[3].Submenu.back().Command, "changes.collapseAllWorkingTree");
  EXPECT_EQ(panel.back().Command, "changes.help");
  EXPECT_EQ(r.Open([&] { ShowChangesContextMenu(*r.f.app, 5, 5); }), kPanelRows);
}

TEST(ChangesMenus, FileAndFolderMenusFollowTheRepositorysStaging) {
  MenuRig r;
  App& app = *r.f.app;
  const scm::Change staged{"s.txt", "", scm::kModified, scm::kStaged, ""};
  const scm::Change work{"w.txt", "", scm::kModified, scm::kWorkingTree, ""};
  // Each case pairs a directory with a file or folder state. "/ro" loses its stage and unstage
  // rows, "/elsewhere" keeps them, and the discard rows stay in both.
  struct Case {
    const char* name;
    std::function<void()> show;
    std::vector<std::string> want;
  } cases[] = {
      {"staged file, no staging", [&] { ShowChangesFileContextMenu(app, "/ro", staged, 5, 5); },
       with({"Open Changes", "Open Full Diff", "Open File", "-", "-"}, kPanelRows)},
      {"staged file, no group", [&] { ShowChangesFileContextMenu(app, "/elsewhere", staged, 5, 5); },
       with({"Open Changes", "Open Full Diff", "Open File", "-", "Unstage", "-"}, kPanelRows)},
      {"working file, no group", [&] { ShowChangesFileContextMenu(app, "/elsewhere", work, 5, 5); },
       with({"Open Changes", "Open Full Diff", "Open File", "-", "Stage", "Discard Changes", "-"}, kPanelRows)},
      {"staged folder, no staging", [&] { ShowChangesFolderContextMenu(app, "/ro", true, 5, 5); }, kPanelRows},
      {"working folder, no staging", [&] { ShowChangesFolderContextMenu(app, "/ro", false, 5, 5); },
       with({"Discard Folder Changes", "-"}, kPanelRows)},
      {"working folder, no group", [&] { ShowChangesFolderContextMenu(app, "/elsewhere", false, 5, 5); },
       with({"Stage Folder", "Discard Folder Changes", "-"}, kPanelRows)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(r.Open(c.show), c.want);
  }
}

TEST(ChangesMenus, GroupMenusRegisterTheirCommands) {
  MenuRig r;
  App& app = *r.f.app;
  const size_t before = r.f.reg.List().size();
  EXPECT_EQ(r.Open([&] { ShowGroupMenu(app, "/a", 5, 5); }), (std::vector<std::string>{"Pull", "Push", "Sync"}));
  // Opening the menu for "/a" again registers the same three ids, so the count stays at before +
  // 3; "/b" then brings three new ones.
  r.Open([&] { ShowGroupMenu(app, "/a", 5, 5); });
  EXPECT_EQ(r.f.reg.List().size(), before + 3) << "the same repository twice: three";
  r.Open([&] { ShowGroupMenu(app, "/b", 5, 5); });
  EXPECT_EQ(r.f.reg.List().size(), before + 6);
  EXPECT_TRUE(r.f.reg.Get("git.sync./b").second);

  // A pull request's refresh fetches the address captured when its menu opened, also
  // after the group went.
  std::vector<std::string> fetched;
  r.p->OnRefreshPR = [&](const std::string& url) { fetched.push_back(url); };
  r.p->AddPRGroup("PR #1: x", "https://github.com/o/r/pull/1", "o", "r", "b", "h", "", {}, {});
  // A copy, because the group is removed from the panel further down while its name and address
  // are still needed.
  ui::ChangesGroup g = r.p->Groups().back();
  EXPECT_EQ(r.Open([&] { ShowPRGroupMenu(app, g, 5, 5); }), (std::vector<std::string>{"Refresh", "Close"}));
  // Close runs first, so the refresh below finds no group of that name and has only its captured
  // address to work with.
  r.f.reg.Execute("pr.close.PR #1: x");
  EXPECT_EQ(r.p->PRGroups.size(), 0u);
  r.f.reg.Execute("pr.refresh.PR #1: x");
  EXPECT_EQ(fetched, std::vector<std::string>{"https://github.com/o/r/pull/1"});
}

}  // namespace
}  // namespace zuv::app
