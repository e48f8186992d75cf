/*
 * Runs the git provider and repository against real git and checks the answers against what git
 * itself yields. The tests build a history through testing::Repo, call the capabilities with kBg
 * and compare the results; where two routes must agree, as with a combined read and its separate
 * parts, both are run and compared. Some tests change the process environment (PATH, GIT_DIR,
 * GIT_CEILING_DIRECTORIES), so within them the order of steps matters. Later steps often build on
 * the index and work tree the earlier ones left behind.
 */
#include "git/repository.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/tempdir.h"
#include "git/discover.h"
#include "git/fake_git_test.h"
#include "git/revision.h"
#include "git/test_repo.h"

namespace zuv::git {
namespace {

TEST(Adapter, DiscoverFindsTheTopLevel) {
  testing::Repo repo;
  repo.Write("sub/dir/f", "x");
  Provider p;
  auto r = p.Discover(kBg, repo.Join("sub/dir"));
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ((*r)->Root(), repo.root);
  // The capabilities are reached by cross-casting from scm::Repository, so the value returned must
  // be an object whose class derives from each of these interfaces.
  EXPECT_NE(dynamic_cast<const scm::Staging*>(r->get()), nullptr);
  EXPECT_NE(dynamic_cast<const scm::RevisionReader*>(r->get()), nullptr);
}

TEST(Adapter, DiscoverOutsideARepository) {
  base::TempDir home("zuv-home"), dir("zuv-norepo");
  testing::IsolateGit(home.path());
  // With this ceiling git does not climb to /tmp or higher from a folder below it, so a repository
  // there cannot turn the expected failure into a success.
  setenv("GIT_CEILING_DIRECTORIES", "/tmp", 1);
  Provider p;
  auto out = p.Discover(kBg, dir.path());
  ASSERT_FALSE(out.ok());
  EXPECT_TRUE(out.error().Is(scm::ErrNotRepository()));
  // rfind from position 0 is a prefix test: the sentinel's own text comes first, then git's
  // message on the next line.
  EXPECT_EQ(out.error().message().rfind("not a source control repository\nfatal: not a git repository", 0), 0u)
      << out.error().message();
  testing::Repo repo;
  // Inside ".git" git does find a repository but no work tree. This too counts as
  // ErrNotRepository, with git's reason kept in the message.
  auto inGit = p.Discover(kBg, repo.Join(".git"));
  ASSERT_FALSE(inGit.ok());
  EXPECT_TRUE(inGit.error().Is(scm::ErrNotRepository())) << inGit.error().message();
  EXPECT_NE(inGit.error().message().find("must be run in a work tree"), std::string::npos);
  // Another failure does not match.
  testing::FakeBin bin;
  // Nothing was installed in this bin folder, so with PATH reduced to it git cannot be started.
  // That failure must stay distinct from "no repository", and the step comes after the calls that
  // need a working git.
  setenv("PATH", bin.Join("bin").c_str(), 1);
  auto missing = p.Discover(kBg, dir.path());
  EXPECT_FALSE(missing.error().Is(scm::ErrNotRepository()));
}

// The configuration is read beside the discovery where there may be a repository, and
// not read at all where there certainly is none.
TEST(Adapter, DiscoverWithConfigReadsItOnlyBelowARepository) {
  testing::Repo repo;
  repo.Write("sub/f", "x");
  repo.Git({"config", "zuv.mark", "here"});
  base::TempDir none("zuv-norepo");
  testing::FakeBin bin;
  bin.Install("git", "echo \"$*\" >> \"$D/log\"\nexec /usr/bin/git \"$@\"");
  Provider p;
  auto in = p.DiscoverWithConfig(kBg, repo.Join("sub"));
  ASSERT_TRUE(in.Repository.ok()) << in.Repository.error().message();
  EXPECT_EQ((*in.Repository)->Root(), repo.root);
  ASSERT_TRUE(in.Config.ok()) << in.Config.error().message();
  bool mark = false;
  for (const auto& e : *in.Config) mark = mark || (e.Key == "zuv.mark" && e.Value == "here");
  EXPECT_TRUE(mark);
  // Skipped when the machine's temporary folder itself lies below a repository, since reading the
  // configuration would then be right.
  if (NoRepositoryAbove(none.path())) {
    const std::string before = bin.Read("log");
    auto out = p.DiscoverWithConfig(kBg, none.path());
    EXPECT_FALSE(out.Repository.ok());
    EXPECT_FALSE(out.Config.ok());
    // The search starts at the log's earlier length, so only runs made by the second call count;
    // the first call was expected to read the configuration.
    EXPECT_EQ(bin.Read("log").find("config", before.size()), std::string::npos) << bin.Read("log");
  }
}

// One run gives what the discovery and the head's read give apart, wherever the
// folder is: a repository with a commit, its subfolder, an unborn one, one whose head
// names a commit it lacks, a root holding a newline, inside ".git", outside any.
TEST(Adapter, DiscoverWithRevisionAnswersAsTheTwoReadsApart) {
  base::TempDir home("zuv-home"), plain("zuv-norepo");
  testing::IsolateGit(home.path());
  setenv("GIT_CEILING_DIRECTORIES", "/tmp", 1);
  testing::Repo repo, unborn, broken;
  repo.Write("sub/f", "x");
  repo.Commit();
  broken.Write("f", "x");
  broken.Commit();
  // A full-length id written straight into HEAD detaches it on an object the repository does not
  // have.
  broken.Write(".git/HEAD", "0123456789012345678901234567890123456789\n");
  base::TempDir odd("zuv-odd");
  const std::string newline = odd.path() + "/a\nb";
  ASSERT_EQ(::mkdir(newline.c_str(), 0755), 0);
  // git runs directly on the odd folder, first init and then an empty commit, so that its HEAD has
  // an id to read. The newline in the root matters because git prints its answers one per line,
  // and a root spanning two lines must not be mistaken for a root and an id.
  for (std::vector<std::string> args : {std::vector<std::string>{"init", "-q"},
                                        std::vector<std::string>{"commit", "-q", "--allow-empty", "-m", "x"}}) {
    base::Command c;
    c.Program = "git";
    c.Args = {"-C", newline};
    c.Args.insert(c.Args.end(), args.begin(), args.end());
    ASSERT_FALSE(base::Run(c).Err);
  }
  Provider p;
  for (const std::string& dir : {repo.root, repo.Join("sub"), unborn.root, broken.root, newline, repo.Join(".git"),
                                 plain.path()}) {
    SCOPED_TRACE(dir);
    auto both = p.DiscoverWithRevision(kBg, dir);
    auto repoApart = p.Discover(kBg, dir);
    auto revApart = RevisionIdentityContext(kBg, dir);
    ASSERT_EQ(both.Repository.ok(), repoApart.ok());
    if (repoApart.ok()) {
      EXPECT_EQ((*both.Repository)->Root(), (*repoApart)->Root());
    } else {
      // Even the text of the error must match, so a caller can switch between the combined and the
      // separate reads without a visible difference.
      EXPECT_EQ(both.Repository.error().message(), repoApart.error().message());
      EXPECT_TRUE(both.Repository.error().Is(scm::ErrNotRepository()));
    }
    // The head is compared whether or not a repository was found: inside ".git" the discovery
    // fails for lack of a work tree, yet git can still read HEAD there.
    ASSERT_EQ(both.Revision.ok(), revApart.ok());
    if (revApart.ok())
      EXPECT_EQ(*both.Revision, *revApart);
    else
      EXPECT_EQ(both.Revision.error().message(), revApart.error().message());
  }
  unsetenv("GIT_CEILING_DIRECTORIES");
}

// Saying "no repository" without running git must never contradict git: every folder
// where git finds one (a work tree, its subfolders, a linked work tree's ".git" file, a
// bare repository, a link into a repository, GIT_DIR) answers false.
TEST(Adapter, CertainlyNoRepositoryNeverContradictsGit) {
  base::TempDir home("zuv-home"), plain("zuv-norepo");
  testing::IsolateGit(home.path());
  testing::Repo repo;
  repo.Write("sub/dir/f", "x");
  repo.Commit();
  base::TempDir linked("zuv-linked"), bare("zuv-bare"), links("zuv-links");
  repo.Git({"worktree", "add", "-q", linked.path() + "/wt"});
  repo.Git({"init", "-q", "--bare", bare.path() + "/b.git"});
  ASSERT_EQ(::mkdir((bare.path() + "/b.git/sub").c_str(), 0755), 0);
  ASSERT_EQ(::symlink(repo.Join("sub").c_str(), (links.path() + "/into").c_str()), 0);
  ASSERT_EQ(::mkdir((plain.path() + "/a").c_str(), 0755), 0);
  // A folder to ask about and the answer due when the temporary folders lie outside any
  // repository. A null gitDir leaves GIT_DIR unset.
  struct Case {
    std::string dir;
    const char* gitDir;  // GIT_DIR while asking
    bool none;           // what the quick answer must be
  };
  // The same plain folder appears with and without GIT_DIR, since the variable alone makes git
  // find a repository there. The missing folder must answer false: git cannot change into it,
  // which is a different failure from searching and finding nothing.
  const Case cases[] = {
      {repo.root, nullptr, false},
      {repo.Join("sub/dir"), nullptr, false},
      {repo.Join(".git"), nullptr, false},
      {linked.path() + "/wt", nullptr, false},
      {bare.path() + "/b.git/sub", nullptr, false},
      {links.path() + "/into", nullptr, false},
      {plain.path() + "/a", repo.Join(".git").c_str(), false},
      {plain.path() + "/missing", nullptr, false},
      {plain.path() + "/a", nullptr, true},
      {plain.path(), nullptr, true},
  };
  Provider p;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    // Set across both calls, so the quick answer and git see the same environment, and cleared
    // afterwards so that the next case starts without it.
    if (c.gitDir) setenv("GIT_DIR", c.gitDir, 1);
    const bool none = NoRepositoryAbove(c.dir);
    auto found = p.Discover(kBg, c.dir);
    unsetenv("GIT_DIR");
    // Only the "not a repository" error counts as git finding none. If git succeeds or fails in
    // another way, the quick answer is required to be false, whatever the table says.
    const bool gitFindsNone = !found.ok() && found.error().Is(scm::ErrNotRepository());
    // The temporary folders lie outside any repository, unless the machine's do not.
    EXPECT_EQ(none, c.none && gitFindsNone) << (found.ok() ? "" : found.error().message());
  }
}

// An unknown or conflicted change carries the original status text in its last field, so "X"
// survives the trip to a change and back. A rename leaves that field empty, because its kind alone
// determines the letter.
TEST(Adapter, Converters) {
  EXPECT_EQ(ToChange({"X", "p", "", false}), (scm::Change{"p", "", "unknown", "working-tree", "X"}));
  EXPECT_EQ(FromChange(ToChange({"X", "p", "", false})).Status, "X");
  EXPECT_EQ(ToChange({"U", "p", "", true}), (scm::Change{"p", "", "conflicted", "staged", "U"}));
  EXPECT_EQ(ToChange({"R", "n", "o", true}), (scm::Change{"n", "o", "renamed", "staged", ""}));
  EXPECT_EQ(FromChange({"p", "", "conflicted", "", "UU"}).Status, "UU");
  // "UU" above is a conflict code and passes through; "Q" is not one, so the conflicted kind falls
  // back to the plain "U".
  EXPECT_EQ(FromChange({"p", "", "conflicted", "", "Q"}).Status, "U");
  EXPECT_EQ(FromChange({"p", "", "copied", "", ""}).Status, "C");
  EXPECT_EQ(FromChange({"p", "", "", "", ""}).Status, "");
  EXPECT_EQ(KindForStatus(""), "unknown");
}

TEST(Adapter, IdentityChangesStagingAndBaselines) {
  testing::Repo repo;
  Repository r(repo.root);
  scm::Identity id;
  // A base::Error tests true when it holds an error, so EXPECT_FALSE here, and ASSERT_FALSE below,
  // mean success.
  EXPECT_FALSE(r.ReadIdentity(kBg, id));
  EXPECT_EQ(id.Root, repo.root);
  // The branch has a name before its first commit, so the label is set while the revision is still
  // the empty string.
  EXPECT_EQ(id.Label, "main");
  EXPECT_EQ(*r.Revision(kBg), "");
  repo.Write(".gitignore", "*.log\n");
  repo.Write("a.txt", "committed\n");
  repo.Commit();
  repo.Write("a.txt", "working\n");
  // This file matches the ignore pattern: it must be absent from the changes below, yet be
  // reported as ignored when its baseline is read.
  repo.Write("x.log", "l");
  repo.Write("u.txt", "u");
  // An empty list must succeed without staging anything. Had it been taken as "everything", u.txt
  // would no longer be untracked in the changes below.
  ASSERT_FALSE(r.Stage(kBg, {}));
  ASSERT_FALSE(r.Stage(kBg, {"a.txt"}));
  auto changes = r.Changes(kBg);
  ASSERT_TRUE(changes.ok());
  EXPECT_EQ(*changes, (std::vector<scm::Change>{{"a.txt", "", "modified", "staged", ""},
                                                {"u.txt", "", "untracked", "working-tree", ""}}));
  ASSERT_FALSE(r.Unstage(kBg, {"a.txt"}));
  auto base = r.ReadBaseline(kBg, "a.txt");
  ASSERT_TRUE(base.ok());
  // Once unstaged, the index again agrees with HEAD, while the file on disk still says "working";
  // the baseline must not come from the disk.
  EXPECT_EQ(base->Content, "committed\n");
  EXPECT_TRUE(base->Exists);
  auto ign = r.ReadBaseline(kBg, "x.log");
  ASSERT_TRUE(ign.ok()) << ign.error().message();
  EXPECT_TRUE(ign->Ignored);
  EXPECT_FALSE(ign->Exists);
  auto plain = r.ReadBaseline(kBg, "u.txt");
  ASSERT_TRUE(plain.ok());
  // Being merely untracked sets none of the three flags, which tells this file apart from the
  // ignored one above.
  EXPECT_FALSE(plain->Ignored || plain->Exists || plain->Conflicted);
}

// A repository with a conflicted c.txt (stages 1, 2, 3).
void MakeConflict(const testing::Repo& repo) {
  repo.Write("c.txt", "base\n");
  // The common ancestor, which becomes stage 1. The differing commits that follow on main and side
  // supply stage 2 (ours) and stage 3 (theirs).
  repo.Commit("base");
  repo.Git({"checkout", "-q", "-b", "side"});
  repo.Write("c.txt", "theirs\n");
  repo.Commit("side");
  repo.Git({"checkout", "-q", "main"});
  repo.Write("c.txt", "ours\n");
  repo.Commit("main");
  // A merge that stops at a conflict exits with a failure. The exception is swallowed because the
  // unmerged index it leaves is the state wanted.
  try {
    repo.Git({"merge", "-q", "side"});
  } catch (const std::exception&) {
  }
}

TEST(Adapter, ConflictsInChangesBaselinesAndReads) {
  testing::Repo repo;
  MakeConflict(repo);
  Repository r(repo.root);
  auto changes = r.Changes(kBg);
  ASSERT_TRUE(changes.ok());
  // One unmerged path is listed in both groups, each time with the bare letter "U"; the two-letter
  // code appears only once the change is read.
  EXPECT_EQ(*changes, (std::vector<scm::Change>{{"c.txt", "", "conflicted", "staged", "U"},
                                                {"c.txt", "", "conflicted", "working-tree", "U"}}));
  auto base = r.ReadBaseline(kBg, "c.txt");
  ASSERT_TRUE(base.ok());
  EXPECT_TRUE(base->Conflicted);
  // In a conflict the baseline is our side, stage 2, and not the common ancestor.
  EXPECT_EQ(base->Content, "ours\n");
  // Entry 1 is the working-tree one, so the side after is the file on disk with its conflict
  // markers. No patch is given for a conflict.
  auto d = r.ReadChange(kBg, (*changes)[1]);
  ASSERT_TRUE(d.ok()) << d.error().message();
  EXPECT_TRUE(d->Conflicted);
  EXPECT_EQ(d->ConflictDetail, "UU");
  EXPECT_EQ(d->ConflictID, "index");
  EXPECT_EQ(d->ConflictSources, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(d->Before.Content, "ours\n");
  EXPECT_NE(d->After.Content.find("<<<<<<<"), std::string::npos);
  EXPECT_EQ(d->Patch, "");
}

// Stage 1 is the common ancestor, 2 ours and 3 theirs, and a missing stage means that side deleted
// or never had the file. So {1,3} is "DU", deleted by us, and {2,3} is "AA", added by both. Stage
// 0 marks a merged entry, so a set holding it has no code.
TEST(Adapter, ConflictCodes) {
  auto e = [](std::vector<int> stages) {
    std::vector<IndexEntry> v;
    for (int s : stages) v.push_back({"100644", "x", s});
    return ConflictCodeFromEntries(v);
  };
  EXPECT_EQ(e({1}), "DD");
  EXPECT_EQ(e({1, 3}), "DU");
  EXPECT_EQ(e({2, 3}), "AA");
  EXPECT_EQ(e({1, 2, 3}), "UU");
  EXPECT_EQ(e({0, 2}), "");
}

TEST(Adapter, ReadChangeCases) {
  testing::Repo repo;
  Repository r(repo.root);
  repo.Write("new.txt", "fresh\n");
  repo.Git({"add", "new.txt"});
  // A staged new file on an unborn branch: nothing before, the index after.
  auto staged = r.ReadChange(kBg, {"new.txt", "", "added", "staged", ""});
  ASSERT_TRUE(staged.ok()) << staged.error().message();
  EXPECT_FALSE(staged->Before.Exists);
  EXPECT_EQ(staged->After.Content, "fresh\n");
  EXPECT_NE(staged->Patch.find("+fresh"), std::string::npos);
  // From here new.txt is in HEAD and the index, which gives the deletion and the rename below
  // something to read as their side before.
  repo.Commit();

  // Unknown group: refused before git runs.
  EXPECT_TRUE(r.ReadChange(kBg, {"new.txt", "", "modified", "other", ""}).error().Is(scm::ErrUnsupported()));

  // Deleted from disk: fine as a deletion, an error as a modification.
  ::unlink(repo.Join("new.txt").c_str());
  auto del = r.ReadChange(kBg, {"new.txt", "", "deleted", "working-tree", ""});
  ASSERT_TRUE(del.ok()) << del.error().message();
  EXPECT_FALSE(del->After.Exists);
  EXPECT_EQ(del->Before.Content, "fresh\n");
  EXPECT_NE(del->Patch.find("-fresh"), std::string::npos);
  // The same missing file that was fine as a deletion fails here, because a modification needs a
  // side after to read.
  EXPECT_EQ(r.ReadChange(kBg, {"new.txt", "", "modified", "working-tree", ""}).error().message(),
            "working tree path disappeared: \"new.txt\"");

  // Untracked: compared with the empty file.
  repo.Write("u.txt", "u1\n");
  auto un = r.ReadChange(kBg, {"u.txt", "", "untracked", "working-tree", ""});
  ASSERT_TRUE(un.ok()) << un.error().message();
  EXPECT_FALSE(un->Before.Exists);
  EXPECT_EQ(un->After.Content, "u1\n");
  EXPECT_NE(un->Patch.find("/dev/null"), std::string::npos);

  // A symbolic link gives its target.
  ASSERT_EQ(::symlink("u.txt", repo.Join("link").c_str()), 0);
  auto link = r.ReadChange(kBg, {"link", "", "untracked", "working-tree", ""});
  ASSERT_TRUE(link.ok()) << link.error().message();
  // As in git's own storage, the content is the link's text "u.txt", not the "u1" held by the file
  // it points to.
  EXPECT_EQ(link->After.Content, "u.txt");

  // A staged rename reads the old name from HEAD.
  repo.Git({"checkout", "--", "new.txt"});
  repo.Git({"mv", "new.txt", "moved.txt"});
  auto mv = r.ReadChange(kBg, {"moved.txt", "new.txt", "renamed", "staged", ""});
  ASSERT_TRUE(mv.ok()) << mv.error().message();
  // HEAD has no moved.txt, so this content can only come from looking up the old path.
  EXPECT_EQ(mv->Before.Content, "fresh\n");
  EXPECT_EQ(mv->After.Content, "fresh\n");
  EXPECT_NE(mv->Patch.find("rename from new.txt"), std::string::npos);
}

TEST(Adapter, Submodule) {
  testing::Repo sub;
  sub.Write("s", "1\n");
  sub.Commit();
  std::string first = HeadSHA(sub.root);
  testing::Repo repo;
  // By default git refuses to clone a submodule over the local file transport, so it is allowed
  // for this one command.
  repo.Git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", sub.root, "mod"});
  repo.Commit("add submodule");
  Repository r(repo.root);
  auto rc = r.ReadRevisionContent(kBg, "HEAD", "mod", "");
  ASSERT_TRUE(rc.ok()) << rc.error().message();
  // The commit's tree records a commit id for "mod" instead of a blob, so the content is the line
  // git diff shows for a submodule.
  EXPECT_EQ(rc->After.Content, "Subproject commit " + first + "\n");
  // Move the checked-out commit: both sides are "Subproject commit" lines.
  sub.Write("s", "2\n");
  sub.Commit("two");
  std::string second = HeadSHA(sub.root);
  // "mod" is a clone of its own and lacks the second commit until it fetches.
  repo.Git({"-C", "mod", "fetch", "-q"});
  repo.Git({"-C", "mod", "checkout", "-q", second});
  auto d = r.ReadChange(kBg, {"mod", "", "modified", "working-tree", ""});
  ASSERT_TRUE(d.ok()) << d.error().message();
  // The new commit is checked out in "mod" but not staged, so the index still names the first one
  // and only the work tree names the second.
  EXPECT_EQ(d->Before.Content, "Subproject commit " + first + "\n");
  EXPECT_EQ(d->After.Content, "Subproject commit " + second + "\n");
}

TEST(Adapter, RevisionsOfCommits) {
  testing::Repo repo;
  repo.Write("a.txt", "one\n");
  repo.Commit("root");
  Repository r(repo.root);
  auto rc = r.ReadRevisionContent(kBg, "HEAD", "a.txt", "");
  ASSERT_TRUE(rc.ok());
  // A root commit has no parent, so there is no side before.
  EXPECT_FALSE(rc->Before.Exists);
  EXPECT_EQ(rc->After.Content, "one\n");
  EXPECT_EQ(r.ReadRevisionContent(kBg, "HEAD", "p", "").error().message(), "revision path \"p\" does not exist");
  // A revision that looks like an option must give an error, not be acted on by git as one.
  EXPECT_FALSE(r.ReadRevisionContent(kBg, "--all", "a.txt", "").ok());
  repo.Write("a.txt", "two\n");
  repo.Commit("second");
  auto changes = r.RevisionChanges(kBg, "HEAD");
  ASSERT_TRUE(changes.ok());
  // Changes of a commit carry the "working-tree" group although they come from neither the index
  // nor the disk.
  EXPECT_EQ(*changes, (std::vector<scm::Change>{{"a.txt", "", "modified", "working-tree", ""}}));
  auto patch = r.ReadRevisionPatch(kBg, "HEAD", (*changes)[0]);
  ASSERT_TRUE(patch.ok());
  EXPECT_NE(patch->find("-one\n+two\n"), std::string::npos);
  auto rev = r.ReadRevision(kBg, "HEAD");
  ASSERT_TRUE(rev.ok());
  EXPECT_EQ(rev->Message, "second");
  EXPECT_FALSE(rev->AuthoredAtUnavailable);
  EXPECT_EQ(rev->AuthoredAt.Instant.time_since_epoch().count(), 1704164645);
}

}  // namespace
}  // namespace zuv::git
