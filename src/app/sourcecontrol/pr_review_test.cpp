// Pull-request review: applying a fetch, the pull request's tab and pr.close, in a
// window whose pull requests are handed over as fetched.
#include "app/sourcecontrol/pr_review.h"

#include <gtest/gtest.h>

#include "app/shell/testing_shell_test.h"
#include "app/sourcecontrol/source_control.h"
#include "ui/commitview/changes_group.h"
#include "ui/commitview/commit_detail.h"
#include "ui/group/editor_group.h"
#include "ui/workbench/sidebar_widget.h"

namespace zuv::app {
namespace {

// A window on a sandbox folder with source control attached. The folder is written before the
// window opens it, and the members' order makes the window go before the sandbox on destruction.
struct PRRig {
  testing::Sandbox sb;
  std::unique_ptr<testing::Window> w;
  std::shared_ptr<SourceControl> sc;
  PRRig() {
    sb.Write("r/x.txt", "x\n");
    w = std::make_unique<testing::Window>(std::vector<std::string>{"r"});
    sc = AttachSourceControl(*w->app);
    // Replaced by an empty hook before Init, so that the tests do not start the real repository
    // state.
    w->app->hooks.StartRepositoryState = [] {};
    w->Init();
  }
  App& app() { return *w->app; }
  // One file for each outcome of the detail tab: w.c has a hunk, empty.c a patch with nothing but
  // mode lines, and gone.c no patch at all. The address keeps its query, as a typed one would.
  PrFetchResult Fetched(const std::string& body = "The **body**.") {
    PrFetchResult r;
    r.URL = "https://github.com/o/r/pull/12?x=1";
    github::PRInfo info;
    info.Owner = "o";
    info.Repo = "r";
    info.Number = 12;
    info.Title = "Add widget";
    info.Body = body;
    info.BaseSHA = "b";
    info.HeadSHA = "h";
    info.Files = {{"w.c", "M"}, {"empty.c", "M"}, {"gone.c", "D"}};
    r.Info = info;
    r.Diffs["w.c"] = "@@ -1 +1 @@\n-a\n+b\n";
    r.Diffs["empty.c"] = "diff --git a/empty.c b/empty.c\nold mode 100644\nnew mode 100755\n";
    return r;
  }
};

// The failure comes first: the single group counted after the good fetch also shows that the
// failed one added none.
TEST(PRReview, AppliedFetchAddsAGroupAndShowsThePanel) {
  PRRig r;
  PrFetchResult failed;
  failed.URL = "u";
  failed.Err = base::Error::New("gh pr view failed: exit status 1");
  ApplyPrFetch(r.app(), failed);
  EXPECT_EQ(r.app().Status.Notification, "PR fetch failed: gh pr view failed: exit status 1");
  EXPECT_EQ(r.app().Status.NotifyLevel, view::NotifyError);

  ApplyPrFetch(r.app(), r.Fetched());
  EXPECT_EQ(r.app().Status.Notification, "Opened PR #12: Add widget (3 files)");
  ASSERT_EQ(r.app().Changes->PRGroups.size(), 1u);
  EXPECT_EQ(r.app().Sidebar->ActivePanel, "changes");
  ApplyPrFetch(r.app(), r.Fetched());
  EXPECT_EQ(r.app().Changes->PRGroups.size(), 2u) << "the same pull request fetched twice: two groups";

  ClosePRGroups(r.app());
  EXPECT_TRUE(r.app().Changes->PRGroups.empty());
  ClosePRGroups(r.app());  // also without any
}

// The workspace search reads the fetched diffs whether or not a diff tab is open.
TEST(PRReview, TheSearchReadsEveryFetchedDiff) {
  PRRig r;
  // The wiring has to come first; the next line checks that the search's source is then set.
  wireChangesPanel(r.app());
  ASSERT_TRUE(r.app().pullRequestDiffs);
  EXPECT_TRUE(r.app().pullRequestDiffs().empty());
  ApplyPrFetch(r.app(), r.Fetched());
  const auto groups = r.app().pullRequestDiffs();
  ASSERT_EQ(groups.size(), 1u);
  // Two of the three files: gone.c has no patch and so nothing to search. The entries are in path
  // order, which puts empty.c at 0 and w.c at 1.
  ASSERT_EQ(groups[0].size(), 2u);
  EXPECT_EQ(groups[0][1].Path, "w.c");
  EXPECT_EQ(groups[0][1].Diff, "@@ -1 +1 @@\n-a\n+b\n");
  ClosePRGroups(r.app());
  // The same function is called again, so it must read the panel's present groups and not a copy
  // from when it was wired.
  EXPECT_TRUE(r.app().pullRequestDiffs().empty());
}

// The body is empty here, the case the placeholder text is meant for.
TEST(PRReview, TheTabShowsTheDescriptionAndEveryFile) {
  PRRig r;
  ApplyPrFetch(r.app(), r.Fetched(""));
  ui::ChangesGroup g;
  // Groups returns working folders as well as pull requests, so the one wanted is picked by its
  // flag and copied.
  for (const auto& x : r.app().Changes->Groups())
    if (x.IsPR) g = x;
  ASSERT_TRUE(g.IsPR);
  OpenPRDetail(r.app(), g);
  auto& group = *r.app().EditorGroup;
  auto v = group.CommitDetailWidgetByTab("pr-detail:" + g.PRURL);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Header, "Pull request");
  EXPECT_EQ(v->Metadata, "PR #12: Add widget · 3 file(s) changed");
  EXPECT_EQ(v->EmptyMessage, "(No pull request description)");
  ASSERT_EQ(v->Files.size(), 3u);
  EXPECT_EQ(v->Files[0].Error, "");
  EXPECT_EQ(v->Files[0].Diff.Hunks.size(), 1u);
  // The mode-only patch has text but no hunks, while gone.c is absent from the map; the two must
  // not share a message.
  EXPECT_EQ(v->Files[1].Error, "Empty diff for empty.c");
  EXPECT_EQ(v->Files[2].Error, "No diff available for gone.c");

  // The heading again, after another tab took over: the same tab comes back.
  const int tabs = group.TabCount();
  group.NewFile();
  OpenPRDetail(r.app(), g);
  // The one extra tab is the new file's; opening the detail again adds none and returns the very
  // same widget, now active.
  EXPECT_EQ(group.TabCount(), tabs + 1);
  EXPECT_EQ(group.CommitDetailWidgetByTab("pr-detail:" + g.PRURL), v);
  EXPECT_EQ(group.ActiveCommitDetailWidget(), v);
}

// Both addresses fail in parsing, before any task or gh run: the first is not a pull request's
// path, the second has x where the number belongs.
TEST(PRReview, AddressErrorsStartNothing) {
  PRRig r;
  FetchAndOpenPR(r.app(), "https://example.com/o/r/issues/3");
  EXPECT_EQ(r.app().Status.Notification,
            "Invalid PR URL: could not parse PR URL: https://example.com/o/r/issues/3");
  FetchAndOpenPR(r.app(), "https://github.com/o/r/pull/x");
  EXPECT_EQ(r.app().Status.Notification, "Invalid PR URL: invalid PR number: x");
  EXPECT_TRUE(r.app().Changes->PRGroups.empty());
  EXPECT_EQ(ghRequiredMessage(), "GitHub CLI (gh) is required. Install from https://cli.github.com");
}

}  // namespace
}  // namespace zuv::app
