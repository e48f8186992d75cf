/*
 * Lists real temporary folders and git repositories and compares the names that come back, so each
 * case runs the folder read, the git queries, the filtering and the sorting together. In the
 * expected lists a trailing slash marks a folder, which lets one comparison check order, kind and
 * presence. Where the number or length of git runs matters, a script installed under the name git
 * logs its calls or hangs.
 */
#include "workspace/dirloader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "base/tempdir.h"
#include "git/discover.h"
#include "git/fake_git_test.h"
#include "git/test_repo.h"

namespace zuv::workspace {
namespace {

config::ExplorerSettings shown(bool hidden, bool ignored) {
  config::ExplorerSettings s;
  s.ShowHidden = hidden;
  s.ShowGitIgnored = ignored;
  return s;
}

std::vector<std::string> names(const std::vector<DirEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.Name + (e.IsDir ? "/" : ""));
  return out;
}

const DirEntry* find(const std::vector<DirEntry>& entries, const std::string& name) {
  for (const auto& e : entries)
    if (e.Name == name) return &e;
  return nullptr;
}

// Makes one level only, so the parent must exist. A failed ASSERT returns from this helper alone
// and the calling test runs on.
void mkdirs(const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0755), 0) << p; }

TEST(DirLoader, FoldersFirstThenFilesEachInByteOrder) {
  git::testing::Repo repo;
  for (const char* f : {"a", "B", "x2", "x10"}) repo.Write(f, "");
  for (const char* d : {"zdir", "Adir"}) repo.Write(std::string(d) + "/f", "");
  auto got = names(LoadDirEntries(repo.root, shown(false, true)));
  // 'B' is 0x42 and 'a' is 0x61, so upper case sorts first, and "x10" precedes "x2" because '1' is
  // below '2'. The repository's own .git is absent because hidden entries are off.
  EXPECT_EQ(got, (std::vector<std::string>{"Adir/", "zdir/", "B", "a", "x10", "x2"}));
}

TEST(DirLoader, HiddenEntriesFollowTheSetting) {
  git::testing::Repo repo;
  repo.Write(".editorconfig", "");
  // Begins with two dots but is not the parent entry, so the folder read keeps it and the hidden
  // setting decides.
  repo.Write("..x", "");
  repo.Write("a.txt", "");
  EXPECT_EQ(names(LoadDirEntries(repo.root, shown(false, true))), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(names(LoadDirEntries(repo.root, shown(true, true))),
            (std::vector<std::string>{".git/", "..x", ".editorconfig", "a.txt"}));
}

TEST(DirLoader, IgnoredFolderDroppedOrMarked) {
  git::testing::Repo repo;
  repo.Write(".gitignore", "build/\n");
  repo.Write("build/out.o", "");
  repo.Write("src/main.c", "");
  auto hidden = LoadDirEntries(repo.root, shown(false, false));
  EXPECT_EQ(names(hidden), (std::vector<std::string>{"src/"}));
  auto all = LoadDirEntries(repo.root, shown(false, true));
  const DirEntry* build = find(all, "build");
  ASSERT_NE(build, nullptr);
  EXPECT_TRUE(build->IsDir);
  EXPECT_TRUE(build->GitIgnored);
  EXPECT_EQ(build->Path, repo.root + "/build");
  EXPECT_FALSE(find(all, "src")->GitIgnored);
}

TEST(DirLoader, LinksAreListedByWhatTheyPointAt) {
  base::TempDir dir("zuv-dirloader");
  dir.WriteFile("real/f", "");
  dir.WriteFile("file.txt", "");
  ASSERT_EQ(::symlink(dir.Join("real").c_str(), dir.Join("to-dir").c_str()), 0);
  ASSERT_EQ(::symlink(dir.Join("file.txt").c_str(), dir.Join("to-file").c_str()), 0);
  ASSERT_EQ(::symlink(dir.Join("gone").c_str(), dir.Join("broken").c_str()), 0);
  // A link to itself makes stat fail just as a missing target does, so both are listed as files
  // instead of being dropped.
  ASSERT_EQ(::symlink(dir.Join("loop").c_str(), dir.Join("loop").c_str()), 0);
  auto got = LoadDirEntries(dir.path(), shown(true, true));
  EXPECT_EQ(names(got), (std::vector<std::string>{"real/", "to-dir/", "broken", "file.txt", "loop", "to-file"}));
  EXPECT_EQ(find(got, "to-dir")->Path, dir.Join("to-dir"));
}

TEST(DirLoader, OutsideARepositoryNothingIsIgnored) {
  git::testing::IsolateGit(base::TempDir("zuv-home").path());
  base::TempDir dir("zuv-dirloader");
  // This pattern would match both files if a repository held the folder. The listing leaves out
  // ignored entries, so a wrong match would show as a missing name.
  dir.WriteFile(".gitignore", "*\n");
  dir.WriteFile("a.o", "");
  auto got = LoadDirEntries(dir.path(), shown(true, false));
  ASSERT_EQ(names(got), (std::vector<std::string>{".gitignore", "a.o"}));
  for (const auto& e : got) EXPECT_FALSE(e.GitIgnored) << e.Name;
}

// Listing folders that no repository holds runs no git: browsing such a tree asked git
// for its root at every folder opened.
TEST(DirLoader, OutsideARepositoryGitIsNotAsked) {
  base::TempDir dir("zuv-dirloader");
  if (!git::NoRepositoryAbove(dir.path())) GTEST_SKIP() << "the temporary folder lies inside a repository";
  dir.WriteFile("a/x.txt", "");
  dir.WriteFile("b/y.txt", "");
  git::testing::FakeBin bin;
  // Logs its arguments and then runs the real git, so results stay the same and a missing log
  // means that no call was made.
  bin.Install("git", "echo \"$*\" >> \"$D/log\"; exec /usr/bin/git \"$@\"");
  auto got = LoadDirEntriesBatch({dir.Join("a"), dir.Join("b")}, shown(true, false));
  EXPECT_EQ(names(got[dir.Join("a")]), std::vector<std::string>{"x.txt"});
  EXPECT_EQ(names(got[dir.Join("b")]), std::vector<std::string>{"y.txt"});
  EXPECT_FALSE(bin.Exists("log")) << bin.Read("log");
}

TEST(DirLoader, UnreadableFoldersGiveNothing) {
  base::TempDir dir("zuv-dirloader");
  std::string file = dir.WriteFile("plain.txt", "x");
  EXPECT_TRUE(LoadDirEntries(dir.Join("missing"), shown(true, true)).empty());
  EXPECT_TRUE(LoadDirEntries(file, shown(true, true)).empty());
  mkdirs(dir.Join("empty"));
  EXPECT_TRUE(LoadDirEntries(dir.Join("empty"), shown(true, true)).empty());
}

TEST(DirLoader, HangingGitIsCutOffAndIgnoresNothing) {
  base::TempDir dir("zuv-dirloader");
  dir.WriteFile("a.txt", "");
  mkdirs(dir.Join(".git"));  // so git is asked what it ignores
  git::testing::FakeBin bin;
  bin.Install("git", "exec /bin/sleep 60");
  auto start = std::chrono::steady_clock::now();
  auto got = LoadDirEntries(dir.path(), shown(true, false));
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(names(got), (std::vector<std::string>{".git/", "a.txt"}));
  // The listing allows git 5 seconds in all and the script sleeps for 60, so a bound of 9 leaves 4
  // seconds of slack and still catches a wait for the script.
  EXPECT_LT(took, std::chrono::seconds(9));
}

TEST(DirLoader, RepositoryFileSystemMonitorIsNotRun) {
  git::testing::Repo repo;
  base::TempDir out("zuv-marker");
  const std::string marker = out.Join("ran");
  std::string hook = out.WriteFile("monitor.sh", "#!/bin/sh\ntouch '" + marker + "'\nexit 1\n");
  ASSERT_EQ(::chmod(hook.c_str(), 0755), 0);
  repo.Write("a.txt", "");
  repo.Commit();
  // Set after the commit, since git may run the configured monitor during a commit too, and a
  // marker left by that would fail the check below.
  repo.Git({"config", "core.fsmonitor", hook});
  auto got = LoadDirEntries(repo.root, shown(false, false));
  EXPECT_EQ(names(got), std::vector<std::string>{"a.txt"});
  EXPECT_NE(::access(marker.c_str(), F_OK), 0) << "the monitor ran";
}

TEST(DirLoader, ABatchAsksGitOncePerRepositoryAndListsAsOneByOne) {
  git::testing::Repo repo;
  repo.Write(".gitignore", "*.o\n");
  repo.Write("a/x.o", "");
  repo.Write("a/b/y.o", "");
  repo.Write("a/b/y.txt", "");
  repo.Write("c/z.txt", "");
  // Only begins like ".git": the search for a repository on the way up compares whole names, so
  // this folder belongs to the outer repository.
  repo.Write(".git-not/w.o", "");
  git::testing::Repo nested;  // its own repository inside the first
  nested.Write(".gitignore", "*.txt\n");
  nested.Write("n.txt", "");
  // The outer rules drop *.o and the nested ones *.txt, so n.txt is missing from a/sub only if the
  // nested rules were applied. After the move nested.root no longer exists.
  ASSERT_EQ(::rename(nested.root.c_str(), repo.Join("a/sub").c_str()), 0);
  // A ".git" that is no repository: git looks further up, to the first one.
  repo.Write("inv/x.o", "");
  repo.Write("inv/y.txt", "");
  mkdirs(repo.Join("inv/.git"));
  base::TempDir outside("zuv-plain");
  outside.WriteFile("p.o", "");
  // repo.root comes first: it holds a .git, so it is taken as a root without a query, and a, a/b,
  // c and .git-not then share it. With a ahead of it, git would be asked once more and the count
  // below would change.
  const std::vector<std::string> paths = {repo.root,          repo.Join("a"),     repo.Join("a/b"), repo.Join("c"),
                                          repo.Join("a/sub"), repo.Join(".git"), outside.path(),   repo.Join(".git-not"),
                                          repo.Join("inv")};
  // Listed before the logging script goes in, or these runs would be counted with the batch's.
  std::map<std::string, std::vector<std::string>> one;
  for (const std::string& p : paths) {
    one[p] = names(LoadDirEntries(p, shown(true, false)));
  }
  git::testing::FakeBin bin;
  bin.Install("git", "echo \"$*\" >> \"$D/runs\"; exec /usr/bin/git \"$@\"");
  auto batch = LoadDirEntriesBatch(paths, shown(true, false));
  for (const std::string& p : paths) {
    EXPECT_EQ(names(batch[p]), one[p]) << p;
  }
  const auto& sub = one[repo.Join("a/sub")];
  EXPECT_EQ(std::find(sub.begin(), sub.end(), "n.txt"), sub.end());  // its own ignore rules
  EXPECT_EQ(one[repo.Join("a/b")], std::vector<std::string>{"y.txt"});
  EXPECT_EQ(one[outside.path()], std::vector<std::string>{"p.o"});
  const auto& inv = one[repo.Join("inv")];
  EXPECT_EQ(std::find(inv.begin(), inv.end(), "x.o"), inv.end());  // the outer rules
  EXPECT_NE(std::find(inv.begin(), inv.end(), "y.txt"), inv.end());
  // Roots asked of git: the ".git" folder (none), and the plain folder only when something
  // above it could make it a repository's; folders holding a ".git" stand for themselves.
  // Then one ignore check for each of those.
  std::string runs = bin.Read("runs");
  const int plainAsked = git::NoRepositoryAbove(outside.path()) ? 0 : 1;
  // The 4 is one root query, for the .git folder, which yields no root and so no ignore check,
  // plus three ignore checks with repo.root, a/sub and inv as roots.
  EXPECT_EQ(std::count(runs.begin(), runs.end(), '\n'), 4 + plainAsked) << runs;
}

}  // namespace
}  // namespace zuv::workspace
