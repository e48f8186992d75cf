/*
 * Tests the history functions on two levels: the parsers and the time formatter get fixed strings,
 * while the functions that run git work on a testing::Repo filled with known commits. Where a test
 * has to show that git is not started, or has to choose what it prints, testing::FakeBin installs
 * a script as git. Results are checked with ASSERT before they are read wherever a failure would
 * leave nothing to look at further down.
 */
#include "git/history.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "git/fake_git_test.h"
#include "git/repository.h"
#include "git/revision.h"
#include "git/test_repo.h"

namespace zuv::git {
namespace {

using namespace std::chrono;
using namespace std::string_literals;

TEST(History, PagesAndHasMore) {
  testing::Repo repo;
  for (int i = 0; i < 5; ++i) {
    repo.Write("f", std::to_string(i));
    repo.Commit("c" + std::to_string(i));
  }
  std::string head = *RevisionObjectIDContext(kBg, repo.root);
  auto page = LogPageContext(kBg, repo.root, head, 0, 5);
  ASSERT_TRUE(page.ok()) << page.error().message();
  // The page asks git for a sixth commit; as there are five, HasMore stays false.
  EXPECT_EQ(page->Entries.size(), 5u);
  EXPECT_FALSE(page->HasMore);
  EXPECT_EQ(page->Entries[0].Message, "c4");
  EXPECT_EQ(page->Entries[0].Ref, head);
  // rfind at position 0 returns 0 only if head begins with the short id.
  EXPECT_EQ(head.rfind(page->Entries[0].Hash, 0), 0u);
  // Skipping c4 leaves c3 to c0, four commits, so a page of three has one left over.
  auto more = LogPageContext(kBg, repo.root, head, 1, 3);
  EXPECT_TRUE(more->HasMore);
  EXPECT_EQ(more->Entries.size(), 3u);
  EXPECT_EQ(more->Entries[0].Message, "c3");
  // A negative skip counts as zero.
  EXPECT_EQ(LogPageContext(kBg, repo.root, head, -3, 1)->Entries[0].Message, "c4");
  // New commits do not move an anchored history.
  repo.Write("f", "new");
  repo.Commit("c5");
  EXPECT_EQ(LogPageContext(kBg, repo.root, head, 0, 1)->Entries[0].Message, "c4");
}

TEST(History, RefusalsAndEmptyRequestsRunNothing) {
  testing::FakeBin bin;
  // This git leaves a file named "ran" when started; its absence at the end proves that each call
  // above returned before running git.
  bin.Install("git", "echo ran > \"$D/ran\"");
  EXPECT_TRUE(LogPageContext(kBg, "/r", "", 0, 5)->Entries.empty());
  EXPECT_TRUE(LogPageContext(kBg, "/r", std::string(40, 'a'), 0, 0)->Entries.empty());
  // One digit short of a full 40-digit id, so it must be refused and not taken as an abbreviation.
  std::string short39(39, 'a');
  EXPECT_EQ(LogPageContext(kBg, "/r", short39, 0, 5).error().message(),
            "invalid full object ID \"" + short39 + "\"");
  EXPECT_FALSE(CommitMessageContext(kBg, "/r", "--output=/tmp/x").ok());
  EXPECT_FALSE(CommitFilesContext(kBg, "/r", "-p").ok());
  EXPECT_FALSE(bin.Exists("ran"));
}

// A repository without commits is a normal state: the page is empty and so is its anchor, and no
// error is reported.
TEST(History, RepositoryWithoutCommitsGivesAnEmptyPage) {
  testing::Repo repo;
  Repository r(repo.root);
  auto page = r.ReadHistory(kBg, {"", 0, 10});
  ASSERT_TRUE(page.ok()) << page.error().message();
  EXPECT_TRUE(page->Entries.empty());
  EXPECT_EQ(page->Anchor, "");
}

TEST(History, CommitDetailsRenamesAndMerges) {
  testing::Repo repo;
  std::string body;
  for (int i = 0; i < 20; ++i) body += "line " + std::to_string(i) + "\n";
  repo.Write("old.txt", body);
  repo.Write("keep.txt", "k\n");
  repo.Commit("first\n\nbody text\n\n");
  EXPECT_EQ(*CommitMessageContext(kBg, repo.root, "HEAD"), "first\n\nbody text");
  repo.Git({"mv", "old.txt", "new.txt"});
  repo.Write("new.txt", body + "line 20\nline 21\n");  // about 90 % similar
  repo.Commit("rename");
  auto files = CommitFilesContext(kBg, repo.root, "HEAD");
  ASSERT_TRUE(files.ok()) << files.error().message();
  // The rename has to come back as one entry, not as a deletion and an addition. The status is
  // plain "R" because the parser drops the score.
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ((*files)[0].Status, "R");
  EXPECT_EQ((*files)[0].OldPath, "old.txt");
  EXPECT_EQ((*files)[0].Path, "new.txt");

  // Both branches get a commit of their own, so the merge cannot fast-forward and makes a commit
  // with two parents.
  repo.Git({"checkout", "-q", "-b", "side"});
  repo.Write("side.txt", "s\n");
  repo.Commit("side");
  repo.Git({"checkout", "-q", "main"});
  repo.Write("main.txt", "m\n");
  repo.Commit("main");
  repo.Git({"merge", "-q", "--no-edit", "side"});
  auto merge = CommitFilesContext(kBg, repo.root, "HEAD");
  ASSERT_TRUE(merge.ok());
  // Measured against the first parent, main, only side.txt is new; main.txt was already there.
  EXPECT_EQ(*merge, (std::vector<FileStatus>{{"A", "side.txt", "", false}}));
}

TEST(History, PatchIgnoresTextConversion) {
  testing::Repo repo;
  // The attribute sends *.bin files through a converter that prints capitals. A patch that used it
  // would show ABC and ABD in place of the stored text.
  repo.Write(".gitattributes", "*.bin diff=upper\n");
  repo.Git({"config", "diff.upper.textconv", "tr a-z A-Z <"});
  repo.Write("x.bin", "abc\n");
  repo.Commit("one");
  repo.Write("x.bin", "abd\n");
  repo.Commit("two");
  auto patch = CommitFileDiffContext(kBg, repo.root, "HEAD", "x.bin", "");
  ASSERT_TRUE(patch.ok()) << patch.error().message();
  EXPECT_NE(patch->find("-abc\n+abd\n"), std::string::npos) << *patch;
  EXPECT_EQ(patch->find("ABD"), std::string::npos);
}

TEST(History, NameStatusParser) {
  struct Case {
    std::string in;
    std::vector<FileStatus> want;
  };
  // The cases are two whole records, empty fields with a copy cut short at the end, a status
  // without a path, and empty input. The s suffix builds each string by its length, so the NUL
  // bytes inside survive.
  for (const Case& c : std::vector<Case>{
           {"M\0a\0R090\0o\0n\0"s, {{"M", "a", "", false}, {"R", "n", "o", false}}},
           {"\0A\0x\0C100\0s\0"s, {{"A", "x", "", false}}},
           {"D\0"s, {}},
           {""s, {}}}) {
    EXPECT_EQ(ParseNameStatusZ(c.in), c.want);
  }
}

TEST(History, Blame) {
  // UTCOffset comes from the zone of the process, so the zone is fixed first; tzset makes the C
  // library take it up. The setting stays for tests that run later in the same process.
  setenv("TZ", "UTC", 1);
  tzset();
  testing::Repo repo;
  repo.Write("f.txt", "one\ntwo\n");
  repo.Commit();
  auto info = BlameLine(kBg, repo.root, "f.txt", 2);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->Author, "Test Author");
  // This is 2024-01-02T03:04:05Z, the same instant that the RFC 3339 test uses.
  EXPECT_EQ(duration_cast<seconds>(info->Time.time_since_epoch()).count(), 1704164645);
  EXPECT_EQ(info->UTCOffset, 0);
  // A line only in the unsaved text has no blame; a committed one still has.
  EXPECT_FALSE(BlameLineContents(kBg, repo.root, "f.txt", 2, "one\nnew\ntwo\n").has_value());
  EXPECT_TRUE(BlameLineContents(kBg, repo.root, "f.txt", 3, "one\nnew\ntwo\n").has_value());
  EXPECT_FALSE(BlameLine(kBg, repo.root, "f.txt", 0).has_value());
  EXPECT_FALSE(BlameLine(kBg, repo.root, "f.txt", 9).has_value());
  // Three parser rules: an id of zeros means not committed whatever the author says, a missing
  // author gives nothing, and an unreadable time leaves the epoch but keeps the author.
  EXPECT_FALSE(ParseBlamePorcelain("0000 1 1\nauthor Not Committed Yet\n").has_value());
  EXPECT_FALSE(ParseBlamePorcelain("abc 1 1\nauthor-time 5\n").has_value());
  EXPECT_EQ(ParseBlamePorcelain("abc 1 1\nauthor A\nauthor-time x\n")->Time.time_since_epoch().count(), 0);
}

TEST(History, RFC3339) {
  auto z = ParseRFC3339("2024-01-02T03:04:05Z");
  ASSERT_TRUE(z.has_value());
  EXPECT_EQ(z->Instant.time_since_epoch().count(), 1704164645);
  auto plus = ParseRFC3339("2024-01-02T05:04:05+02:00");
  ASSERT_TRUE(plus.has_value());
  // 05:04:05 at two hours east of UTC is 03:04:05 UTC, so both texts name one instant and differ
  // only in Offset.
  EXPECT_EQ(plus->Instant, z->Instant);
  EXPECT_EQ(plus->Offset, minutes(120));
  EXPECT_TRUE(ParseRFC3339("2024-01-02T03:04:05.5-07:30").has_value());
  // In order: no date at all, month 13, a space in place of the T, no zone, 30 February, and an
  // offset without its colon.
  for (std::string bad : {"garbage", "2024-13-02T03:04:05Z", "2024-01-02 03:04:05Z", "2024-01-02T03:04:05",
                          "2024-02-30T00:00:00Z", "2024-01-02T03:04:05+0200"}) {
    EXPECT_FALSE(ParseRFC3339(bad).has_value()) << bad;
  }
}

TEST(History, AuthoredTimeUnavailable) {
  testing::FakeBin bin;
  // The message request gets a usable answer and other show requests get "garbage", so only the
  // date fails to parse. The pattern for %B has to come first, as the second one matches it too.
  // The revision must still be returned, marked as having no authored time.
  bin.Install("git", "case \" $* \" in *' show -s --format=%B '*) echo msg;; *' show -s '*) echo garbage;; esac");
  Repository r("/r");
  auto rev = r.ReadRevision(kBg, "abc");
  ASSERT_TRUE(rev.ok()) << rev.error().message();
  EXPECT_EQ(rev->Message, "msg");
  EXPECT_TRUE(rev->AuthoredAtUnavailable);
}

TEST(History, RelativeTime) {
  // A fixed now keeps the results independent of the clock.
  auto now = system_clock::time_point(hours(24 * 365 * 40));
  struct Case {
    system_clock::duration ago;
    std::string want;
  };
  // Many cases sit on a limit or just below it, such as 59 and 60 seconds or 364 and 365 days. The
  // last lies in the future.
  for (const Case& c : std::vector<Case>{{seconds(59), "just now"},
                                         {seconds(60), "1 minute ago"},
                                         {seconds(120), "2 minutes ago"},
                                         {hours(1), "1 hour ago"},
                                         {hours(23) + minutes(59), "23 hours ago"},
                                         {hours(24), "1 day ago"},
                                         {hours(24 * 29 + 23), "29 days ago"},
                                         {hours(24 * 30), "1 month ago"},
                                         {hours(24 * 59), "1 month ago"},
                                         {hours(24 * 60), "2 months ago"},
                                         {hours(24 * 364), "12 months ago"},
                                         {hours(24 * 365), "1 year ago"},
                                         {hours(24 * 730), "2 years ago"},
                                         {-hours(5), "just now"}}) {
    EXPECT_EQ(FormatRelativeTime(now - c.ago, now), c.want);
  }
}

}  // namespace
}  // namespace zuv::git
