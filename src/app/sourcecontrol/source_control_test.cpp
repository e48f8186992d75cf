// Source control attached to a whole window over real repositories.
#include "app/sourcecontrol/source_control.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/shell/testing_shell_test.h"
#include "app/sourcecontrol/testing_sourcecontrol_test.h"
#include "config/state.h"
#include "git/test_repo.h"
#include "ui/group/editor_group.h"
#include "ui/panels/explorer.h"
#include "widgets/tree.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/split_panel.h"

namespace zuv::app {
namespace {

using testing::Git;

std::string branchText(App& a) {
  const auto* seg = a.Status.Segment("branch");
  return seg ? seg->Text : "<none>";
}

TEST(SourceControlWindow, BranchSegmentColoursAndInvalidations) {
  testing::Sandbox sb;
  base::TempDir home("zuv-scm-home");
  git::testing::IsolateGit(home.path());
  sb.Write("r/a.txt", "a\n");
  sb.Write("outside.txt", "o\n");
  Git(sb.Work("r"), {"init", "-q", "-b", "feat"});
  Git(sb.Work("r"), {"add", "-A"});
  Git(sb.Work("r"), {"commit", "-q", "-m", "c"});
  // The invalidated path, the colour keys and the explorer row's ID are compared with this
  // resolved form, not with the raw sandbox path.
  const std::string root = *resolveRepositoryPathIdentity(sb.Work("r"));

  testing::Window w({"r", "r/a.txt", "outside.txt"});
  auto sc = AttachSourceControl(*w.app);
  w.Init();
  auto& a = *w.app;
  EXPECT_EQ(a.Repository, sc->state);
  EXPECT_EQ(a.Changes, sc->changes);
  EXPECT_EQ(a.sourceControl, sc);
  // The colours reach the explorer through the window's own hook.
  std::map<std::string, term::Style> colours;
  // The installed hook is copied before it is replaced, and the replacement forwards to it.
  // Without that call the map would fill but the explorer row checked at the end would never get
  // its colour.
  auto toExplorer = a.applyExplorerGitStatus;
  ASSERT_TRUE(toExplorer);
  a.applyExplorerGitStatus = [&](const std::map<std::string, term::Style>& s) {
    colours = s;
    toExplorer(s);
  };
  auto sync = [&] { a.hooks.SyncRepositoryBranch(); };

  testing::LoopSteps steps(w);
  // The active tab drives each wait: outside.txt lies in no repository and gives an empty branch,
  // the previous tab r/a.txt gives "feat", and the new file without a path empties it again.
  steps.Do(sync)
      .Until([&] { return branchText(a) == ""; })
      .Do([&] {
        a.EditorGroup->PrevTab();
        sync();
      })
      .Until([&] { return branchText(a) == "feat"; })
      .Do([&] {
        // A file written from another thread lands in the repository: it shows untracked.
        sb.Write("r/shot.txt", "s\n");
        // Joining inside the step keeps the captured references alive and makes sure the
        // invalidation was posted before the wait for its colour begins.
        std::thread([&] { a.postRepositoryInvalidation(root + "/shot.txt", RepositoryResourceStatus); }).join();
      })
      .Until([&] { return colours.count(root + "/shot.txt") == 1; })
      .Do([&] {
        a.EditorGroup->NewFile();
        sync();
      })
      .Until([&] { return branchText(a) == ""; });
  steps.Run();
  // The untracked file colours its folder up to the root, while the committed, unchanged a.txt
  // gets no entry.
  EXPECT_EQ(colours.count(root), 1u);
  EXPECT_EQ(colours.count(root + "/a.txt"), 0u);
  // The workspace folder's row shows its repository's untracked file.
  const auto& rows = a.Explorer->Tree->Config.Items;
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0]->ID, root);
  EXPECT_NE(rows[0]->LabelStyle, term::Style(0));

  a.hooks.CloseRepositoryState();
  EXPECT_TRUE(sc->state->Closed());
}

TEST(SourceControlWindow, TheChangesPageOnScreenPolls) {
  testing::Sandbox sb;
  testing::Window w({});
  auto sc = AttachSourceControl(*w.app);
  w.Init();
  auto& a = *w.app;
  const RepositoryState& st = *sc->state;
  a.Sidebar->Visible = true;
  a.SplitPanel->ShowLeft = true;
  a.Sidebar->SetActivePanel("explorer");
  a.syncRepositoryObservation();
  EXPECT_FALSE(st.Visible());
  a.Sidebar->SetActivePanel("changes");
  a.syncRepositoryObservation();
  EXPECT_TRUE(st.Visible());
  // The Changes panel stays the active one here, so hiding the sidebar is by itself enough to end
  // the observation.
  a.Sidebar->Visible = false;
  a.syncRepositoryObservation();
  EXPECT_FALSE(st.Visible());
  a.hooks.CloseRepositoryState();
}

TEST(SourceControlWindow, TheHistoryHeightComesFromTheStateAndIsSavedWhenItChanged) {
  testing::Sandbox sb;
  sb.dir.WriteFile("config/state.json", R"({"commitHistoryHeight": 6})");
  testing::Window w({});
  auto sc = AttachSourceControl(*w.app);
  auto& split = *sc->changes->Split;
  // The saved 6 becomes a height in rows, with the ratio at 0.
  EXPECT_EQ(split.BottomH, 6);
  EXPECT_EQ(split.BottomRatio, 0);
  // With the file removed, any save would recreate it, so its absence after the resize end proves
  // that nothing was written.
  const std::string state = sb.dir.Join("config/state.json");
  ::unlink(state.c_str());
  split.OnResizeEnd();  // unchanged: nothing written
  EXPECT_FALSE(std::filesystem::exists(state));
  split.OnResize(9);
  split.OnResizeEnd();
  EXPECT_EQ(config::LoadState().CommitHistoryHeight, 9);

  // A failed write says so and keeps the height for the next save.
  sb.dir.WriteFile("blocker", "");
  // A regular file stands where a parent directory is needed, so the save has to fail.
  config::SetConfigDirOverride(sb.dir.Join("blocker/config"));
  split.OnResize(11);
  split.OnResizeEnd();
  EXPECT_EQ(w.app->Status.Notification.rfind("Failed to save commit history height: ", 0), 0u)
      << w.app->Status.Notification;
  EXPECT_EQ(w.app->State.CommitHistoryHeight, 11);
  config::SetConfigDirOverride(sb.dir.Join("config"));
}

}  // namespace
}  // namespace zuv::app
