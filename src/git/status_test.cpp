/*
 * Exercises status parsing, path operations, and index, tree and blob reads by running them and
 * comparing whole results, so an extra record fails as surely as a lost one. Most tests build a
 * throwaway repository, put it into a known state with real git commands, then call the functions
 * on its root. Where the point is how often git runs, what it is sent or how its output is cut, a
 * shell script takes the place of git and leaves its traces in files the test reads back. Object
 * ids are looked up from the repository before such a script is installed.
 */
#include "git/status.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "git/fake_git_test.h"
#include "git/repository.h"
#include "git/runner.h"
#include "git/test_repo.h"

namespace zuv::git {
namespace {

using namespace std::string_literals;

// Every input goes through both parsers, so a change to one that the other does not follow fails
// here.
TEST(Status, PorcelainTable) {
  struct Case {
    std::string in;
    std::vector<FileStatus> want;
  };
  // The s suffix keeps the NUL bytes: a plain literal turned into a string would end at its first
  // one. "RM new\0old\0" has both status columns set, so it gives two records, R staged and M not,
  // and both carry the old path. In "R  new\0\0 M z\0" the rename's source is empty: the record is
  // dropped together with its source field, and parsing goes on at " M z".
  std::vector<Case> cases = {
      {"?? new.txt\0"s, {{"?", "new.txt", "", false}}},
      {"RM new\0old\0"s, {{"R", "new", "old", true}, {"M", "new", "old", false}}},
      {" M a\0"s, {{"M", "a", "", false}}},
      {"M  a\0"s, {{"M", "a", "", true}}},
      {"UU c\0"s, {{"U", "c", "", true}, {"U", "c", "", false}}},
      // A letter git may add later keeps itself as the change's detail.
      {"X  odd\0"s, {{"X", "odd", "", true}}},
      // A rename cut before its source ends the parse; earlier records stay.
      {" M a\0R  new\0"s, {{"M", "a", "", false}}},
      // Malformed records are skipped.
      {"M\0XYa\0 M b\0"s, {{"M", "b", "", false}}},
      {"M  \0"s, {}},
      {"R  new\0\0 M z\0"s, {{"M", "z", "", false}}},
      {" M unterminated"s, {}},
      {""s, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseStatusPorcelainZ(c.in), c.want) << c.in;
    // The scan's own parse makes the changes the records would.
    EXPECT_EQ(ParseStatusChangesZ(c.in), ToChanges(c.want)) << c.in;
  }
}

TEST(Status, RealRepository) {
  testing::Repo repo;
  repo.Write("a.txt", "one\n");
  repo.Write("b.txt", "two\n");
  repo.Commit();
  repo.Write("a.txt", "changed\n");
  repo.Write("dir/new.txt", "n\n");
  repo.Git({"mv", "b.txt", "c.txt"});
  auto st = StatusFilesContext(kBg, repo.root);
  ASSERT_TRUE(st.ok()) << st.error().message();
  // The edit of a.txt was never staged, while git mv stages its rename, hence the differing flags.
  // The untracked file is expected by its own path, not as the folder "dir/", which is what git
  // prints by default. Order counts in this comparison: untracked files come after tracked ones.
  std::vector<FileStatus> want = {
      {"M", "a.txt", "", false}, {"R", "c.txt", "b.txt", true}, {"?", "dir/new.txt", "", false}};
  EXPECT_EQ(*st, want);
  auto changes = StatusChangesContext(kBg, repo.root);
  ASSERT_TRUE(changes.ok()) << changes.error().message();
  EXPECT_EQ(*changes, ToChanges(want));
}

// As a pattern, a*b would also match aXb, and without "--" the name -x would be read as an option.
// An Error tests true when it holds a failure, so ASSERT_FALSE means the call succeeded.
TEST(Status, OddPathsStageLiterally) {
  testing::Repo repo;
  repo.Write("-x", "dash\n");
  repo.Write("a*b", "star\n");
  repo.Write("aXb", "other\n");
  ASSERT_FALSE(RunPaths(repo.root, {"add", "--"}, {"-x", "a*b"}));
  EXPECT_EQ(repo.Git({"diff", "--cached", "--name-only"}), "-x\na*b\n");
}

TEST(Status, EmptyPathListsStartNothing) {
  // Both scripts leave a file named ran, so one check after all the calls proves that none of them
  // started a process. The folder /r does not matter, since nothing runs in it.
  testing::FakeBin bin;
  bin.Install("git", "echo ran > \"$D/ran\"");
  bin.Install("rm", "echo ran > \"$D/ran\"");
  EXPECT_FALSE(RunPathsContext(kBg, "/r", {"add", "--"}, {}));
  EXPECT_FALSE(Discard("/r", {}));
  EXPECT_FALSE(DiscardUntracked("/r", {}));
  EXPECT_TRUE(IgnoredFiles("/r", {}).empty());
  // An empty revision also answers without running git, as a successful result whose entry is not
  // found.
  EXPECT_FALSE(TreeEntryContext(kBg, "/r", "", "p")->Found);
  EXPECT_FALSE(bin.Exists("ran"));
}

TEST(Status, ConflictStagesAndContents) {
  testing::Repo repo;
  repo.Write("c.txt", "base\n");
  repo.Commit("base");
  repo.Git({"checkout", "-q", "-b", "side"});
  repo.Write("c.txt", "theirs\n");
  repo.Commit("side");
  repo.Git({"checkout", "-q", "main"});
  repo.Write("c.txt", "ours\n");
  // This path begins with the name asked for below; a lookup by prefix would return its entry too
  // and break the count of three.
  repo.Write("c.txt.extra", "prefix sibling\n");
  repo.Commit("main");
  // The throw is the wanted outcome: git merge exits with an error on a conflict and leaves stages
  // 1 to 3 in the index.
  EXPECT_THROW(repo.Git({"merge", "-q", "side"}), std::runtime_error);
  auto entries = IndexEntriesContext(kBg, repo.root, "c.txt");
  ASSERT_TRUE(entries.ok()) << entries.error().message();
  ASSERT_EQ(entries->size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ((*entries)[i].Stage, i + 1);
    EXPECT_EQ((*entries)[i].Mode, "100644");
    EXPECT_EQ((*entries)[i].Object.size(), 40u);
  }
  // The merge ran on main, so stage 2 (ours) holds main's text and stage 3 (theirs) the side
  // branch's.
  EXPECT_EQ(*ShowIndexFileBytesContext(kBg, repo.root, "c.txt", 2), "ours\n");
  EXPECT_EQ(*ShowIndexFileBytesContext(kBg, repo.root, "c.txt", 3), "theirs\n");
  EXPECT_EQ(*ShowFileContext(kBg, repo.root, "HEAD", "c.txt"), "ours\n");
  auto st = StatusFilesContext(kBg, repo.root);
  ASSERT_TRUE(st.ok());
  // A UU path gives two records, the staged one first.
  EXPECT_EQ(st->front(), (FileStatus{"U", "c.txt", "", true}));
  // A missing stage carries git's message.
  auto missing = ShowIndexFileBytesContext(kBg, repo.root, "nope", 0);
  ASSERT_FALSE(missing.ok());
  ASSERT_NE(missing.error().As<base::ExitError>(), nullptr);
  EXPECT_NE(missing.error().As<base::ExitError>()->Stderr.find("nope"), std::string::npos);
}

TEST(Status, TreeEntryShowAndDiffs) {
  testing::Repo repo;
  repo.Write("a.txt", "one\n");
  repo.Commit();
  auto te = TreeEntryContext(kBg, repo.root, "HEAD", "a.txt");
  ASSERT_TRUE(te.ok());
  EXPECT_TRUE(te->Found);
  EXPECT_EQ(te->Mode, "100644");
  // A mere prefix of an existing name must not be found, and not finding it is still a successful
  // result.
  EXPECT_FALSE(TreeEntryContext(kBg, repo.root, "HEAD", "a.tx")->Found);
  EXPECT_EQ(*ShowIndexFileContext(kBg, repo.root, "a.txt"), "one\n");
  repo.Write("a.txt", "two\n");
  // The new text is not staged, so the diff runs from the index's "one" to the working tree's
  // "two".
  auto d = DiffPaths(kBg, repo.root, {"--no-ext-diff", "--no-textconv"}, {"a.txt"});
  ASSERT_TRUE(d.ok()) << d.error().message();
  EXPECT_NE(d->find("-one\n+two\n"), std::string::npos);
  repo.Write("new.txt", "x\ny\n");
  auto nd = DiffFileFromEmptyContext(kBg, repo.root, "new.txt");
  ASSERT_TRUE(nd.ok()) << nd.error().message();
  EXPECT_NE(nd->find("+x\n+y\n"), std::string::npos);
  EXPECT_NE(nd->find("new file mode"), std::string::npos);
}

// Blobs come whole, of any size, however the output is cut; missing objects, other
// types and a blob whose bytes never all came are left out.
TEST(Status, ReadBlobsWholeOrNotAtAll) {
  testing::Repo repo;
  // Larger than the usual 64 KiB pipe buffer on Linux, so the content has to be put together from
  // several reads.
  const std::string big(300000, 'b');
  repo.Write("empty", "");
  repo.Write("small", "abc");
  repo.Write("big", big);
  repo.Commit();
  auto id = [&](const std::string& spec) { return TrimSpace(repo.Git({"rev-parse", spec})); };
  const std::string missing(40, '1');
  auto got = ReadBlobsContext(base::Context::Background(), repo.root,
                              {id("HEAD:small"), missing, id("HEAD:empty"), id("HEAD:big"), id("HEAD^{tree}")});
  ASSERT_TRUE(got.ok()) << got.error().message();
  // The empty blob must be present with empty content, which differs from being absent like the
  // missing id and the tree.
  EXPECT_EQ(*got, (std::map<std::string, std::string>{
                      {id("HEAD:small"), "abc"}, {id("HEAD:empty"), ""}, {id("HEAD:big"), big}}));

  // A git that writes in pieces, cutting headers and contents, and stops inside a blob.
  testing::FakeBin bin;
  const std::string a(40, 'a'), b(40, 'b'), c(40, 'c');
  // The first cat drains the names sent on stdin. The id of a is cut after 10 of its 40
  // characters, and its 5 bytes come as "he" and "llo". The blob c announces 10 bytes but only the
  // 4 of "part" arrive; the script still exits with 0, so the read succeeds and just leaves c out.
  bin.Install("git", "cat >/dev/null\nprintf '" + a.substr(0, 10) + "'; sleep 0.05\nprintf '" + a.substr(10) +
                         " blob 5\\nhe'; sleep 0.05\nprintf 'llo\\n" + b + " missing\\n" + c +
                         " blob 10\\npart'");
  got = ReadBlobsContext(base::Context::Background(), repo.root, {a, b, c});
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, (std::map<std::string, std::string>{{a, "hello"}}));
}

// The newline at the end of the text adds no empty last line, so the size is the number of lines
// printed.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Hundreds of blobs go to a few cat-file runs side by side: each blob read once
// (repeats asked once), every one found, and a run that fails fails the whole read.
TEST(Status, ReadBlobsOfManyObjectsInSeveralRuns) {
  testing::Repo repo;
  for (int i = 0; i < 300; ++i) repo.Write("f" + std::to_string(i), "content " + std::to_string(i) + "\n");
  repo.Commit();
  std::vector<std::string> ids;
  std::map<std::string, std::string> want;
  for (const auto& line : lines(repo.Git({"ls-files", "--stage"}))) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    // A line reads "100644 <id> 0\tf12": six mode digits and a space put the id at offset 7. Past
    // the tab, tab + 2 also skips the f, leaving "12" and so the content "content 12\n".
    const std::string id = line.substr(7, 40);
    ids.push_back(id);
    want[id] = "content " + line.substr(tab + 2) + "\n";
  }
  ASSERT_EQ(ids.size(), 300u);
  ids.push_back(ids[5]);  // asked twice, read once

  testing::FakeBin bin;
  // Each run appends the number of names it got as one line, then hands them to the real git
  // through a PATH without the script. The shell's $(cat) strips the final newline and echo puts
  // it back, so wc counts every name.
  bin.Install("git", "in=$(cat)\necho \"$in\" | wc -l >> \"$D/runs\"\n"
                     "printf '%s\\n' \"$in\" | PATH=/usr/bin:/bin exec git \"$@\"");
  auto got = ReadBlobsContext(kBg, repo.root, ids);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, want);
  const auto runs = lines(bin.Read("runs"));
  EXPECT_GT(runs.size(), 1u);
  EXPECT_LE(runs.size(), 4u);
  size_t asked = 0;
  for (const auto& n : runs) asked += std::stoul(n);
  // 301 ids were given, one of them twice, so the runs together must be sent 300.
  EXPECT_EQ(asked, 300u);

  // One run of the few fails: no partial map.
  bin.Install("git", "in=$(cat)\ncase \"$in\" in *" + ids[299] + "*) echo broken >&2; exit 128;; esac\n"
                     "printf '%s\\n' \"$in\" | PATH=/usr/bin:/bin exec git \"$@\"");
  got = ReadBlobsContext(kBg, repo.root, ids);
  ASSERT_FALSE(got.ok());
  EXPECT_NE(got.error().message().find("exit status 128"), std::string::npos) << got.error().message();
}

// Index names: what each named, a "missing" answer kept apart from a name holding
// spaces, and a name with a line break never sent (it would be two names).
TEST(Status, ReadObjectsByIndexName) {
  testing::Repo repo;
  repo.Write("sp ace missing", "spaced\n");
  repo.Write("plain.txt", "plain\n");
  repo.Commit();
  const std::string head = TrimSpace(repo.Git({"rev-parse", "HEAD"}));
  // Adds a submodule entry that points at this repository's own commit. Since git has that object,
  // the name resolves to a commit: it appears in Named but not in Blobs.
  repo.Git({"update-index", "--add", "--cacheinfo", "160000," + head + ",sub"});
  auto id = [&](const std::string& spec) { return TrimSpace(repo.Git({"rev-parse", spec})); };
  auto got = ReadObjectsContext(kBg, repo.root,
                                {IndexObjectName("sp ace missing"), IndexObjectName("no pe"), IndexObjectName("sub"),
                                 IndexObjectName("plain.txt\n:0:sp ace missing"), IndexObjectName("plain.txt")});
  ASSERT_TRUE(got.ok()) << got.error().message();
  std::map<std::string, std::string> named;
  for (const auto& [name, o] : got->Named) named[name] = o.Type + " " + o.Object;
  EXPECT_EQ(named, (std::map<std::string, std::string>{
                       {":0:sp ace missing", "blob " + id(":0:sp ace missing")},
                       {":0:sub", "commit " + head},
                       {":0:plain.txt", "blob " + id(":0:plain.txt")}}));
  EXPECT_EQ(got->Blobs, (std::map<std::string, std::string>{{id(":0:sp ace missing"), "spaced\n"},
                                                            {id(":0:plain.txt"), "plain\n"}}));
}

// Work beside the read waits for its cat-file runs to start: told once, whether there
// is nothing to send, one run or several.
TEST(Status, ReadObjectsTellsOnceTheirRunsStarted) {
  testing::Repo repo;
  std::vector<std::string> names;
  // The contents all differ, so no two names share an object id and the number of blobs equals the
  // number of names.
  for (int i = 0; i < 70; ++i) {
    repo.Write("f" + std::to_string(i), std::to_string(i) + "\n");
    names.push_back(IndexObjectName("f" + std::to_string(i)));
  }
  repo.Commit();
  for (size_t n : {size_t(0), size_t(1), names.size()}) {
    int told = 0;
    auto got = ReadObjectsContext(kBg, repo.root, std::vector<std::string>(names.begin(), names.begin() + n),
                                  [&] { ++told; });
    ASSERT_TRUE(got.ok()) << n;
    EXPECT_EQ(got->Blobs.size(), n);
    EXPECT_EQ(told, 1) << n;
  }
  // A read that fails still tells once.
  int told = 0;
  auto failed = ReadObjectsContext(kBg, repo.Join("no such folder"), names, [&] { ++told; });
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(told, 1);
}

TEST(Status, IgnoredFilesAndDiscard) {
  testing::Repo repo;
  repo.Write(".gitignore", "*.log\n");
  repo.Write("t.txt", "keep\n");
  repo.Commit();
  repo.Write("t.txt", "dirty\n");
  repo.Write("x.log", "l");
  repo.Write("u.txt", "u");
  // y.log does not exist and is given as an absolute path: ignore rules go by name alone, and the
  // result's key keeps the spelling passed in.
  auto ign = IgnoredFiles(repo.root, {"x.log", "t.txt", repo.Join("y.log")});
  EXPECT_EQ(ign.size(), 2u);
  EXPECT_TRUE(ign.count("x.log"));
  EXPECT_TRUE(ign.count(repo.Join("y.log")));
  ASSERT_FALSE(Discard(repo.root, {"t.txt"}));
  // gone.txt was never created; rm -f does not treat a missing file as an error.
  ASSERT_FALSE(DiscardUntracked(repo.root, {"u.txt", "gone.txt"}));
  auto st = StatusFilesContext(kBg, repo.root);
  ASSERT_TRUE(st.ok());
  // x.log is still on disk, but status does not list ignored files.
  EXPECT_TRUE(st->empty());
}

TEST(Status, DiscardUntrackedStaysInsideTheRoot) {
  testing::Repo repo;
  base::TempDir outside("zuv-outside");
  std::string victim = outside.WriteFile("x", "precious");
  // "a/../../x" looks as if it starts inside but cleans to "../x"; "." and "" stand for the root
  // itself. Each path is passed alone, so each has to be refused for its own sake.
  for (std::string p : {"../x", "a/../../x", "/etc/passwd", ".", ""}) {
    base::Error err = DiscardUntracked(repo.root, {p});
    EXPECT_TRUE(err) << p;
  }
  struct stat st;
  EXPECT_EQ(::stat(victim.c_str(), &st), 0);
  // A name starting with "-" is a file, not an option of rm.
  std::string dash = repo.Write("-rf", "d");
  EXPECT_FALSE(DiscardUntracked(repo.root, {"-rf"}));
  // The return value alone would not show this: rm -f given only options may succeed and delete
  // nothing, so the file itself must be gone.
  EXPECT_NE(::stat(dash.c_str(), &st), 0);
}

}  // namespace
}  // namespace zuv::git
