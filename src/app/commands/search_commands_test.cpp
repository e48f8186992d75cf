/*
 * Opens search hits in a scripted window and checks which tab comes up, where the cursor or scroll
 * position lands and what is marked. searchFor sets the query first, because NavigateToSearchMatch
 * reads it from the panel. The last test checks the list of diffs offered to the search.
 */
#include "app/commands/search_commands.h"

#include <gmock/gmock.h>

#include "app/commands/testing_commands_test.h"
#include "base/tempdir.h"
#include "ui/diffview/diff_editor.h"
#include "ui/panels/search_widget.h"

namespace zuv::app {
namespace {

using ::testing::ElementsAre;
using testing::OpenThreeHunks;
using testing::EditorWindow;

// The panel's query is what a hit's document is marked with.
void searchFor(EditorWindow& w, const std::string& query) {
  w.app.Search = ui::NewSearchWidget();
  w.app.Search->Input->SetText(query);
  w.app.Search->cancelSearch();
}

const std::string kPullRequestDiff = "--- a/p.txt\n+++ b/p.txt\n@@ -1,2 +1,2 @@\n keep x\n-old x\n+new x\n";

TEST(NavigateToSearchMatch, AByteColumnBecomesACharacterColumn) {
  EditorWindow w;
  base::TempDir dir;
  const std::string path = dir.WriteFile("b.txt", "line one\n\xc3\xa4\xc3\xb6\xc3\xbc x\n");
  w.tab("other.txt");
  // Focus is taken away so that the check at the end shows that opening the hit gives it back.
  w.app.Root->SetFocus(nullptr);
  searchFor(w, "x");
  NavigateToSearchMatch(w.app, path, 2, 7);
  EXPECT_EQ(w.group().ActiveFilePath(), path);
  auto& pane = *w.group().Editor;
  EXPECT_EQ(pane.Cursor->Line, 1);
  EXPECT_EQ(pane.Cursor->Col, 4) << "on the x, behind three two-byte letters and a space";
  EXPECT_EQ(pane.SearchQuery, "x");
  EXPECT_THAT(pane.SearchMatches, ElementsAre(ui::FindMatch{1, 4, 1}));
  EXPECT_TRUE(w.group().IsFocused());
  EXPECT_TRUE(w.errors.empty());
}

TEST(NavigateToSearchMatch, AnOpenDiffTabIsScrolledAndMarkedOnBothSides) {
  EditorWindow w;
  auto dv = OpenThreeHunks(w);
  w.tab("other.txt");
  searchFor(w, "line 20");
  NavigateToSearchMatch(w.app, "f.txt (diff)", 20, 3);
  EXPECT_EQ(w.group().ActiveDiffWidget(), dv);
  EXPECT_THAT(dv->SearchMatchesLeft, ElementsAre(ui::FindMatch{19, 0, 7}));
  EXPECT_THAT(dv->SearchMatchesRight, ElementsAre(ui::FindMatch{19, 0, 7}));
  EXPECT_EQ(dv->topDiffRow().first, 19 - 0) << "scrolled to the hit's row";
  EXPECT_TRUE(w.group().IsFocused());
}

TEST(NavigateToSearchMatch, APullRequestDiffWithoutATabOpensOne) {
  EditorWindow w;
  w.app.pullRequestDiffs = [] {
    return std::vector<std::vector<PullRequestDiff>>{{{"p.txt", kPullRequestDiff}}};
  };
  searchFor(w, "x");
  NavigateToSearchMatch(w.app, "p.txt (diff)", 2, 0);
  auto dv = w.group().ActiveDiffWidget();
  ASSERT_TRUE(dv);
  EXPECT_EQ(w.group().ActiveFilePath(), "p.txt (diff)");
  EXPECT_FALSE(dv->SearchMatchesRight.empty());

  // A diff nobody has opens nothing.
  const int tabs = w.group().TabCount();
  // No pull request file is called q.txt, so the count taken after p.txt got its tab must not
  // change.
  NavigateToSearchMatch(w.app, "q.txt (diff)", 1, 0);
  EXPECT_EQ(w.group().TabCount(), tabs);
}

TEST(DiffSearchSources, OpenTabsThenPullRequestDiffsWithoutTabs) {
  EditorWindow w;
  OpenThreeHunks(w);
  w.app.pullRequestDiffs = [] {
    return std::vector<std::vector<PullRequestDiff>>{{{"f.txt", kPullRequestDiff}},
                                                     {{"p.txt", kPullRequestDiff}}};
  };
  auto sources = DiffSearchSources(w.app);
  // f.txt is both an open tab and a pull request file, so the three candidates give two sources.
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[0].TabName, "f.txt (diff)");
  EXPECT_EQ(sources[0].IconPath, "f.txt");
  EXPECT_EQ(sources[1].TabName, "p.txt (diff)");
  EXPECT_EQ(sources[1].IconPath, "p.txt");
  // The removed and the added line are joined into one, so a single search line covers both sides
  // of the change.
  EXPECT_THAT(sources[1].Lines, ElementsAre("keep x", "old x new x"));
}

}  // namespace
}  // namespace zuv::app
