// Reading many changes at once gives what reading them one by one gives, in a few git
// runs whatever the number of changes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

#include "git/fake_git_test.h"
#include "git/repository.h"
#include "git/runner.h"
#include "git/test_repo.h"

namespace zuv::git {
namespace {

// Every kind the status reports, with names git must quote in a diff header.
void writeMixedTree(testing::Repo& repo) {
  for (const char* f : {"mod.txt", "staged.txt", "both.txt", "gone.txt", "rm.txt", "old.txt", "exec.sh", "sub/deep.txt",
                        "sp ace.txt", "ünï.txt", "q\"uote.txt", "bin.dat", "conf.txt"})
    repo.Write(f, std::string("first ") + f + "\n1\n2\n3\n");
  repo.Write("conf.txt", "base\n");
  repo.Write("bin.dat", std::string("a\0b\1c", 5));
  repo.Commit("base");
  repo.Git({"checkout", "-q", "-b", "side"});
  repo.Write("conf.txt", "side\n");
  repo.Commit("side");
  repo.Git({"checkout", "-q", "main"});
  repo.Write("conf.txt", "main\n");
  repo.Commit("main");
  try {
    repo.Git({"merge", "-q", "side"});
  } catch (const std::exception&) {
  }  // stops with a conflict on conf.txt

  repo.Write("mod.txt", "changed\n1\n2\n3\n");
  repo.Write("staged.txt", "staged\n");
  repo.Git({"add", "staged.txt"});
  repo.Write("both.txt", "index\n");
  repo.Git({"add", "both.txt"});
  repo.Write("both.txt", "work\n");
  ::unlink(repo.Join("gone.txt").c_str());
  repo.Git({"rm", "-q", "rm.txt"});
  repo.Git({"mv", "old.txt", "new.txt"});
  ::chmod(repo.Join("exec.sh").c_str(), 0755);
  repo.Write("sub/deep.txt", "deep\n");
  repo.Write("sp ace.txt", "space\n");
  repo.Write("ünï.txt", "unicode\n");
  repo.Write("q\"uote.txt", "quote\n");
  repo.Write("bin.dat", std::string("a\0b\2c", 5));
  repo.Write("added.txt", "added\n");
  repo.Git({"add", "added.txt"});
  repo.Write("untracked.txt", "u\n");
  repo.Write("tab\tname.txt", "t\n");
  // Index entries cat-file cannot be asked for by name, or that name no blob: a name
  // with a line break, a submodule whose commit is here and one whose commit is not.
  repo.Write("line\nbreak.txt", "before\n");
  repo.Git({"add", "line\nbreak.txt"});
  repo.Write("line\nbreak.txt", "after\n");
  repo.Git({"update-index", "--add", "--cacheinfo", "160000," + TrimSpace(repo.Git({"rev-parse", "HEAD"})) + ",here"});
  repo.Git({"update-index", "--add", "--cacheinfo", "160000," + std::string(40, '1') + ",gone"});
}

// The git runs of the batch read, and of reading the same changes one by one.
std::pair<long, long> expectSameAsOneByOne(const Repository& r, const std::vector<scm::Change>& changes) {
  testing::FakeBin bin;
  bin.Install("git", "echo run >> \"$D/log\"\nexec /usr/bin/git \"$@\"");
  auto runs = [&] {
    const std::string log = bin.Read("log");
    return static_cast<long>(std::count(log.begin(), log.end(), '\n'));
  };
  auto many = r.ReadChanges(kBg, changes);
  const long batchRuns = runs();
  for (const auto& c : changes) (void)r.ReadChange(kBg, c);
  const long singleRuns = runs() - batchRuns;
  EXPECT_EQ(many.size(), changes.size());
  if (many.size() != changes.size()) return {batchRuns, singleRuns};
  for (size_t i = 0; i < changes.size(); ++i) {
    const scm::Change& c = changes[i];
    auto one = r.ReadChange(kBg, c);
    SCOPED_TRACE(c.Path + " " + c.Kind + " " + c.Group);
    EXPECT_EQ(many[i].ok(), one.ok()) << (one.ok() ? many[i].error().message() : one.error().message());
    if (many[i].ok() != one.ok()) continue;
    if (!one.ok()) {
      EXPECT_EQ(many[i].error().message(), one.error().message());
      continue;
    }
    EXPECT_EQ(many[i]->Before, one->Before);
    EXPECT_EQ(many[i]->After, one->After);
    EXPECT_EQ(many[i]->Patch, one->Patch);
    EXPECT_EQ(many[i]->Conflicted, one->Conflicted);
    EXPECT_EQ(many[i]->ConflictDetail, one->ConflictDetail);
    EXPECT_EQ(many[i]->ConflictSources, one->ConflictSources);
  }
  return {batchRuns, singleRuns};
}

TEST(ChangeBatch, SameAsOneByOne) {
  // The default configuration, then one where git writes diff headers and names
  // its own way: what the batch cannot match is read one by one.
  for (bool ownWay : {false, true}) {
    SCOPED_TRACE(ownWay ? "mnemonic prefixes, unquoted names" : "defaults");
    testing::Repo repo;
    writeMixedTree(repo);
    if (ownWay) {
      repo.Git({"config", "diff.mnemonicPrefix", "true"});
      repo.Git({"config", "core.quotePath", "false"});
    }
    Repository r(repo.root);
    auto changes = r.Changes(kBg);
    ASSERT_TRUE(changes.ok()) << changes.error().message();
    ASSERT_GE(changes->size(), 15u);
    std::set<std::string> paths;
    for (const auto& c : *changes) paths.insert(c.Path + " " + c.Group);
    for (const char* p : {"line\nbreak.txt staged", "line\nbreak.txt working-tree", "here staged", "gone staged"})
      EXPECT_TRUE(paths.count(p)) << p;
    std::vector<scm::Change> all = *changes;
    // Refusals and failures keep their place: an unknown group, a vanished file.
    all.push_back({"mod.txt", "", "modified", "other", ""});
    all.push_back({"never.txt", "", "modified", "working-tree", ""});
    auto [batchRuns, singleRuns] = expectSameAsOneByOne(r, all);
    // Only the conflict, the untracked files and what failed went one by one.
    if (!ownWay) {
      EXPECT_LT(batchRuns * 2, singleRuns) << batchRuns << " " << singleRuns;
    }
  }
}

// Sides handed over while the read goes on are the ones it would answer: a hook taking
// all it is offered gets exactly the unstaged tracked files, and with the rest of the
// answers they make the read without a hook; one that declines changes nothing.
void expectHandedAsRead(const std::function<void(testing::Repo&)>& make, const std::set<std::string>& handedOnes,
                        const std::set<std::string>& keptOnes) {
  testing::Repo repo;
  make(repo);
  Repository r(repo.root);
  auto listed = r.Changes(kBg);
  ASSERT_TRUE(listed.ok()) << listed.error().message();
  std::vector<scm::Change> changes = *listed;
  changes.push_back({"never.txt", "", "modified", "working-tree", ""});  // neither side is there
  constexpr uint64_t kLimit = 64 * 1024;
  const auto plain = r.ReadChanges(kBg, changes, scm::ChangeParts::Sides, kLimit);
  ASSERT_EQ(plain.size(), changes.size());

  std::mutex mu;
  std::map<size_t, scm::ChangeDiff> handed;
  auto taking = r.ReadChanges(kBg, changes, scm::ChangeParts::Sides, kLimit, [&](size_t i, scm::ChangeDiff& d) {
    std::lock_guard lock(mu);
    EXPECT_TRUE(handed.emplace(i, std::move(d)).second) << "handed twice: " << i;
    return true;
  });
  ASSERT_EQ(taking.size(), changes.size());
  std::set<std::string> handedPaths;
  for (size_t i = 0; i < changes.size(); ++i) {
    const scm::Change& c = changes[i];
    SCOPED_TRACE(c.Path + " " + c.Group);
    auto h = handed.find(i);
    if (h != handed.end()) {
      handedPaths.insert(c.Path);
      ASSERT_FALSE(taking[i].ok());
      EXPECT_TRUE(taking[i].error().Is(scm::ErrSidesTaken()));
      ASSERT_TRUE(plain[i].ok()) << plain[i].error().message();
      EXPECT_EQ(h->second.Before, plain[i]->Before);
      EXPECT_EQ(h->second.After, plain[i]->After);
      continue;
    }
    ASSERT_EQ(taking[i].ok(), plain[i].ok());
    if (!plain[i].ok()) {
      EXPECT_EQ(taking[i].error().message(), plain[i].error().message());
      continue;
    }
    EXPECT_EQ(taking[i]->Before, plain[i]->Before);
    EXPECT_EQ(taking[i]->After, plain[i]->After);
  }
  for (const auto& p : handedOnes) EXPECT_TRUE(handedPaths.count(p)) << p;
  for (const auto& p : keptOnes) EXPECT_FALSE(handedPaths.count(p)) << p;

  auto declining = r.ReadChanges(kBg, changes, scm::ChangeParts::Sides, kLimit, [](size_t, scm::ChangeDiff&) { return false; });
  ASSERT_EQ(declining.size(), changes.size());
  for (size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(changes[i].Path + " " + changes[i].Group);
    ASSERT_EQ(declining[i].ok(), plain[i].ok());
    if (!plain[i].ok()) continue;
    EXPECT_EQ(declining[i]->Before, plain[i]->Before);
    EXPECT_EQ(declining[i]->After, plain[i]->After);
  }
}

TEST(ChangeBatch, SidesHandedOverEarlyAreTheSidesTheReadGives) {
  // Staged, untracked, conflicted, a path in both groups and a name cat-file is not
  // asked stay in the answer.
  expectHandedAsRead(writeMixedTree, {"mod.txt", "gone.txt", "exec.sh", "sub/deep.txt", "sp ace.txt", "bin.dat"},
                     {"staged.txt", "both.txt", "untracked.txt", "conf.txt", "never.txt", "line\nbreak.txt"});
  // One index blob for two paths; a side too long for the limit is cut, so kept.
  expectHandedAsRead(
      [](testing::Repo& repo) {
        repo.Write("twin1.txt", "twin\n");
        repo.Write("twin2.txt", "twin\n");
        repo.Write("long.txt", std::string(100 * 1024, 'x'));
        repo.Commit();
        repo.Write("twin1.txt", "one\n");
        repo.Write("twin2.txt", "two\n");
        repo.Write("long.txt", std::string(100 * 1024, 'y'));
      },
      {"twin1.txt", "twin2.txt"}, {"long.txt"});
}

TEST(ChangeBatch, AFewRunsForManyFiles) {
  testing::Repo repo;
  for (int i = 0; i < 40; ++i) repo.Write("d/f" + std::to_string(i) + ".txt", "one\n");
  repo.Commit();
  for (int i = 0; i < 40; ++i) repo.Write("d/f" + std::to_string(i) + ".txt", "two\n");
  for (int i = 0; i < 10; ++i) repo.Git({"add", "d/f" + std::to_string(i) + ".txt"});
  Repository r(repo.root);
  auto changes = r.Changes(kBg);
  ASSERT_TRUE(changes.ok());
  ASSERT_EQ(changes->size(), 40u);

  testing::FakeBin bin;
  bin.Install("git", "echo run >> \"$D/log\"\nexec /usr/bin/git \"$@\"");
  auto many = r.ReadChanges(kBg, *changes);
  for (const auto& m : many) {
    ASSERT_TRUE(m.ok()) << m.error().message();
    // Every side is one of two blobs that all files share: each still gets its copy.
    EXPECT_EQ(m->Before.Content, "one\n");
    EXPECT_EQ(m->After.Content, "two\n");
  }
  EXPECT_EQ((*changes)[0].Group, "staged");
  EXPECT_NE(many[0]->Patch.find("+two"), std::string::npos);
  const std::string log = bin.Read("log");
  const auto runs = std::count(log.begin(), log.end(), '\n');
  // ls-files, rev-parse, ls-tree, cat-file and one diff per group.
  EXPECT_LE(runs, 8) << log;
}

// cat-file names the index blobs itself: the sides of edited tracked files cost one
// git run, and ls-files runs only for untracked files.
TEST(ChangeBatch, TrackedSidesWithoutListingTheIndex) {
  testing::Repo repo;
  for (int i = 0; i < 20; ++i) repo.Write("f" + std::to_string(i) + ".txt", "one " + std::to_string(i) + "\n");
  repo.Commit();
  for (int i = 0; i < 20; ++i) repo.Write("f" + std::to_string(i) + ".txt", "two\n");
  Repository r(repo.root);
  auto changes = r.Changes(kBg);
  ASSERT_TRUE(changes.ok());
  ASSERT_EQ(changes->size(), 20u);

  testing::FakeBin bin;
  bin.Install("git", "echo \"$*\" >> \"$D/log\"\nexec /usr/bin/git \"$@\"");
  auto runs = [&](const std::vector<scm::Change>& cs) {
    ::unlink(bin.Join("log").c_str());
    for (const auto& m : r.ReadChanges(kBg, cs, scm::ChangeParts::Sides)) EXPECT_TRUE(m.ok()) << m.error().message();
    return bin.Read("log");
  };
  std::string log = runs(*changes);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find("cat-file --batch"), std::string::npos) << log;

  repo.Write("new.txt", "n\n");
  auto more = r.Changes(kBg);
  ASSERT_TRUE(more.ok());
  ASSERT_EQ(more->size(), 21u);
  log = runs(*more);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  EXPECT_NE(log.find("ls-files --stage -z -- new.txt\n"), std::string::npos) << log;
}

// A side longer than the limit is read to its head and its size only: cat-file stops
// at its header's size and a run more goes on with the names after it, and the working
// file is read no further than its head.
TEST(ChangeBatch, SidesLongerThanTheLimitAreReadToTheirHeadOnly) {
  constexpr uint64_t kLimit = 64 * 1024;
  const std::string big(300 * 1024, 'x'), bigger = std::string(2 * scm::kSideHeadBytes, 'y') + big;
  testing::Repo repo;
  repo.Write("a.txt", "small\n");
  repo.Write("big.txt", big);
  repo.Write("staged.txt", big);
  repo.Write("shrunk.txt", big);
  repo.Write("z.txt", "last\n");
  repo.Commit();
  repo.Write("a.txt", "smaller\n");
  repo.Write("big.txt", bigger);
  repo.Write("staged.txt", bigger);
  repo.Git({"add", "staged.txt"});
  repo.Write("shrunk.txt", "short now\n");
  repo.Write("z.txt", "end\n");
  Repository r(repo.root);
  auto changes = r.Changes(kBg);
  ASSERT_TRUE(changes.ok());
  ASSERT_EQ(changes->size(), 5u);

  auto many = r.ReadChanges(kBg, *changes, scm::ChangeParts::Sides, kLimit);
  ASSERT_EQ(many.size(), changes->size());
  auto cut = [](const scm::FileContent& side, const std::string& whole) {
    return side.Exists && side.Cut && side.Size == whole.size() &&
           side.Content == whole.substr(0, scm::kSideHeadBytes);
  };
  for (size_t i = 0; i < changes->size(); ++i) {
    const scm::Change& c = (*changes)[i];
    SCOPED_TRACE(c.Path + " " + c.Group);
    ASSERT_TRUE(many[i].ok()) << many[i].error().message();
    const scm::ChangeDiff& d = *many[i];
    if (c.Path == "a.txt" || c.Path == "z.txt") {
      EXPECT_FALSE(d.Before.Cut || d.After.Cut);
      EXPECT_EQ(d.After.Content, c.Path == "a.txt" ? "smaller\n" : "end\n");
    } else if (c.Path == "shrunk.txt") {
      EXPECT_TRUE(cut(d.Before, big));
      EXPECT_EQ(d.After, (scm::FileContent{"short now\n", true}));
    } else {
      EXPECT_TRUE(cut(d.Before, big));
      EXPECT_TRUE(cut(d.After, bigger));
    }
  }
  // Without a limit nothing is cut.
  for (const auto& m : r.ReadChanges(kBg, *changes, scm::ChangeParts::Sides)) {
    ASSERT_TRUE(m.ok());
    EXPECT_FALSE(m->Before.Cut || m->After.Cut);
  }
}

// What git counts of files too large to read here: one diff run per group, untracked
// files one each, a binary file as binary.
TEST(ChangeBatch, CountLinesAsGitCountsThem) {
  testing::Repo repo;
  repo.Write("work.txt", "1\n2\n3\n");
  repo.Write("staged.txt", "1\n2\n");
  repo.Write("bin.dat", std::string("a\0b", 3));
  repo.Commit();
  repo.Write("work.txt", "1\nzwei\n3\n4\n");
  repo.Write("staged.txt", "one\n");
  repo.Git({"add", "staged.txt"});
  repo.Write("bin.dat", std::string("a\0c", 3));
  repo.Write("new.txt", "n\ne\nw\n");
  Repository r(repo.root);
  auto changes = r.Changes(kBg);
  ASSERT_TRUE(changes.ok());
  ASSERT_EQ(changes->size(), 4u);
  auto counts = r.CountLines(kBg, *changes);
  ASSERT_EQ(counts.size(), changes->size());
  const std::map<std::string, std::tuple<int64_t, int64_t, bool>> want = {
      {"work.txt", {2, 1, false}}, {"staged.txt", {1, 2, false}}, {"bin.dat", {0, 0, true}}, {"new.txt", {3, 0, false}}};
  for (size_t i = 0; i < changes->size(); ++i) {
    SCOPED_TRACE((*changes)[i].Path);
    ASSERT_TRUE(counts[i].ok()) << counts[i].error().message();
    EXPECT_EQ(std::make_tuple(counts[i]->Added, counts[i]->Removed, counts[i]->Binary), want.at((*changes)[i].Path));
  }
}

}  // namespace
}  // namespace zuv::git
