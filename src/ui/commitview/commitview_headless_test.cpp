// A commit of a temporary repository, and its working-tree changes, read through the git
// driver, shown in the commit view and drawn through the renderer onto the headless
// screen at 120×40.
#include <gtest/gtest.h>

#include "git/repository.h"
#include "git/test_repo.h"
#include "ui/commitview/commit_detail.h"
#include "ui/diffview/testing_screen_test.h"

namespace zuv::ui {
namespace {

const base::Context kBg = base::Context::Background();

struct Screen : testing::RenderedScreen<120, 40> {
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (int y = 0; y < H; ++y) out.push_back(row(y));
    return out;
  }
  int find(const std::string& text) {
    for (int y = 0; y < H; ++y)
      if (row(y) == text) return y;
    return -1;
  }
  // The first row that starts with the text.
  int starting(const std::string& text) {
    for (int y = 0; y < H; ++y)
      if (row(y).rfind(text, 0) == 0) return y;
    return -1;
  }
  // Whether row y ends with the text one column before the right edge.
  bool endsWith(int y, const std::string& text) {
    const std::string r = row(y, 0, W - 1);
    return y >= 0 && hs.sim->Get(W - 1, y).text == " " && r.size() >= text.size() &&
           r.compare(r.size() - text.size(), text.size(), text) == 0;
  }
};

std::string numbered(int n, int changed = 0) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += "line " + std::to_string(i) + (i == changed ? " changed" : "") + "\n";
  return s;
}

// a.txt and old.txt committed; then a.txt changed on line 3 and new.txt written.
void editAfterInit(git::testing::Repo& r) {
  r.Write("a.txt", numbered(10));
  r.Write("old.txt", numbered(5));
  r.Commit("init");
  r.Write("a.txt", numbered(10, 3));
  r.Write("new.txt", "fresh 1\nfresh 2\nfresh 3\n");
}

CommitDetailFile fileOf(const scm::Change& c, const std::string& patch) {
  CommitDetailFile f;
  f.Path = c.Path;
  f.OldPath = c.OldPath;
  f.Status = git::FromChange(c).Status;
  f.Diff = diff::Parse(patch);
  return f;
}

// The files of the repository's HEAD commit with their patches.
void headFiles(git::Repository& repo, std::vector<CommitDetailFile>& files) {
  auto changes = repo.RevisionChanges(kBg, "HEAD");
  ASSERT_TRUE(changes.ok()) << changes.error().message();
  for (const scm::Change& c : *changes) {
    auto patch = repo.ReadRevisionPatch(kBg, "HEAD", c);
    ASSERT_TRUE(patch.ok()) << patch.error().message();
    files.push_back(fileOf(c, *patch));
  }
}

std::string dump(Screen& s) {
  std::string out;
  for (const auto& r : s.rows()) out += r + "\n";
  return out;
}

TEST(CommitViewHeadless, ARealCommitShowsHeaderSummaryAndHeadings) {
  git::testing::Repo r;
  editAfterInit(r);
  r.Git({"mv", "old.txt", "moved.txt"});
  r.Commit("Second commit\n\nBody text.");

  git::Repository repo(r.root);
  auto rev = repo.ReadRevision(kBg, "HEAD");
  ASSERT_TRUE(rev.ok());
  std::vector<CommitDetailFile> files;
  ASSERT_NO_FATAL_FAILURE(headFiles(repo, files));
  ASSERT_EQ(files.size(), 3u);

  auto v = NewCommitDetailWidget(r.root, "HEAD", "abc1234", false);
  v->SetChevrons(U'>', U'v');
  Screen s;
  s.frame(*v);
  EXPECT_EQ(s.row(0), "Loading commit abc1234\u2026");
  v->SetDetail(rev->Message, std::move(files), "");
  s.frame(*v);
  EXPECT_EQ(s.row(0, 0, 20), " Commit message") << dump(s);
  EXPECT_TRUE(s.endsWith(0, "Collapse all")) << dump(s);
  EXPECT_EQ(s.row(1), " 3 files \u00b7 +4 \u22121") << dump(s);
  EXPECT_EQ(s.row(3), " Second commit") << dump(s);
  EXPECT_EQ(s.row(5), " Body text.") << dump(s);
  EXPECT_EQ(s.hs.sim->Get(0, 6).text, "\u2500");
  const int a = s.starting(" v a.txt ");
  ASSERT_GE(a, 0) << dump(s);
  EXPECT_TRUE(s.endsWith(a, " +1 \u22121")) << dump(s);
  EXPECT_EQ(s.row(s.starting(" v old.txt")), " v old.txt \u2192 moved.txt") << dump(s);
  const int n = s.starting(" v new.txt ");
  ASSERT_GE(n, 0) << dump(s);
  EXPECT_TRUE(s.endsWith(n, " +3 \u22120")) << dump(s);
  EXPECT_GE(s.find("No line changes"), 0) << dump(s);  // the pure rename
  // The added file's lines start on the diff's first row; none is cut off at the end.
  EXPECT_NE(s.row(n + 1).find("1  fresh 1"), std::string::npos) << dump(s);
  EXPECT_NE(s.row(n + 3).find("3  fresh 3"), std::string::npos) << dump(s);
  // The modified file's diff follows its heading: its split halves around the divider.
  EXPECT_EQ(s.hs.sim->Get(59, a + 1).text, "\u2502") << dump(s);
}

TEST(CommitViewHeadless, WorkingTreeChangesShowBadgesAndStates) {
  git::testing::Repo r;
  editAfterInit(r);
  r.Git({"add", "new.txt"});
  r.Git({"mv", "old.txt", "moved.txt"});

  git::Repository repo(r.root);
  auto changes = repo.Changes(kBg);
  ASSERT_TRUE(changes.ok()) << changes.error().message();
  std::vector<CommitDetailFile> files;
  for (const scm::Change& c : *changes) {
    auto d = repo.ReadChange(kBg, c);
    ASSERT_TRUE(d.ok()) << d.error().message();
    CommitDetailFile f = fileOf(c, d->Patch);
    f.Stage = c.Group == scm::kStaged ? CommitDetailStageStaged : CommitDetailStageUnstaged;
    f.Group = c.Group;
    files.push_back(std::move(f));
  }
  auto v = NewCurrentChangesWidget(r.root, false);
  v->SetChevrons(U'>', U'v');
  v->SetCurrentChanges("", std::move(files), "");
  Screen s;
  s.frame(*v);
  EXPECT_EQ(s.row(0, 0, 20), " Current changes") << dump(s);
  EXPECT_EQ(s.row(1), " Working tree clean") << dump(s);  // no message: the clean-tree text
  const int m = s.starting(" v M  a.txt \u00b7 unstaged ");
  ASSERT_GE(m, 0) << dump(s);
  EXPECT_TRUE(s.endsWith(m, " +1 \u22121")) << dump(s);
  const int y = s.starting(" v A  new.txt \u00b7 staged ");
  ASSERT_GE(y, 0) << dump(s);
  EXPECT_TRUE(s.endsWith(y, " +3 \u22120")) << dump(s);
  EXPECT_GE(s.find(" v R  old.txt \u2192 moved.txt \u00b7 staged"), 0) << dump(s);
  EXPECT_EQ(s.hs.sim->Get(3, y).text, "A");
}

// Keys reach the header's control and the whole commit collapses and expands; a jump to
// a hunk of the second file shows that file's heading stuck on the top row.
TEST(CommitViewHeadless, KeysCollapseAndExpandAndAHunkJumpShowsTheStickyHeading) {
  git::testing::Repo r;
  r.Write("a.txt", numbered(60));
  r.Write("b.txt", numbered(40));
  r.Commit("init");
  std::string a;
  for (int i = 1; i <= 60; ++i) a += "line " + std::to_string(i) + (i == 5 || i == 50 ? " changed" : "") + "\n";
  r.Write("a.txt", a);
  r.Write("b.txt", numbered(40, 20));
  std::string fresh;
  for (int i = 1; i <= 40; ++i) fresh += "fresh " + std::to_string(i) + "\n";
  r.Write("c.txt", fresh);  // long enough to scroll b's hunk to the top
  r.Commit("Three files");

  git::Repository repo(r.root);
  std::vector<CommitDetailFile> files;
  ASSERT_NO_FATAL_FAILURE(headFiles(repo, files));
  ASSERT_EQ(files.size(), 3u);
  auto v = NewCommitDetailWidget(r.root, "HEAD", "abc1234", false);
  v->SetChevrons(U'>', U'v');
  v->SetFocused(true);
  v->SetDetail("Three files", std::move(files), "");
  Screen s;
  s.frame(*v);
  // The text columns only: the vertical bar may take the last one.
  auto text = [&](int y) { return s.row(y, 0, static_cast<int>(v->layoutViewW)); };
  auto label = [&] {
    const std::string h = text(0);
    return h.substr(std::min(h.size(), h.find_last_of(' ') == std::string::npos ? h.size() : h.rfind("  ") + 2));
  };
  ASSERT_EQ(label(), "Collapse all") << dump(s);

  auto key = [&](int k) {
    EXPECT_EQ(v->HandleEvent(tui::KeyEvent{k, "", tui::ModNone}), widgets::EventHandled) << k;
    s.frame(*v);
  };
  key(tui::KeyTab);  // the header's control comes first
  EXPECT_TRUE(v->keyboardDisclosure);
  EXPECT_EQ(v->selectedDisclosure, (detailDisclosure{"", -1}));
  EXPECT_EQ(label(), "Collapse all") << dump(s);

  key(tui::KeyEnter);
  EXPECT_EQ(label(), "Expand all") << dump(s);
  const int ha = s.starting(" > a.txt");
  ASSERT_GE(ha, 0) << dump(s);
  EXPECT_EQ(s.row(ha + 2).rfind(" > b.txt", 0), 0u) << dump(s);  // a blank row between headings
  EXPECT_EQ(s.row(ha + 4).rfind(" > c.txt", 0), 0u) << dump(s);
  EXPECT_EQ(s.row(ha + 5), "") << dump(s);

  key(tui::KeyEnter);  // the selection stayed on the control
  EXPECT_EQ(label(), "Collapse all") << dump(s);
  EXPECT_EQ(s.row(ha).rfind(" v a.txt", 0), 0u) << dump(s);
  EXPECT_GT(s.starting(" v b.txt"), ha + 10) << dump(s);

  // Hunks: a's two, then b's, then c's.
  const std::vector<DiffHunk> hunks = v->Hunks();
  ASSERT_EQ(hunks.size(), 4u);
  ASSERT_FALSE(v->GoToHunk(3));
  s.frame(*v);
  EXPECT_EQ(text(0), " v b.txt") << dump(s);
  EXPECT_NE(text(1).find("line 20 changed"), std::string::npos) << dump(s);
  EXPECT_EQ(v->stickyControl.fileIndex, 1);
  EXPECT_EQ(v->ViewportFileAndRow(), (std::pair<int64_t, int64_t>{1, hunks[2].Row}));
}

}  // namespace
}  // namespace zuv::ui
