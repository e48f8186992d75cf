/*
 * Checks, against real git in temporary repositories, that neither the editor's reads nor a
 * plugin's runs start programs named by a repository's configuration, and that plugin runs stay
 * inside their grants. The central device is a mark: each configured program is a shell command
 * that touches a file in a folder, so an empty folder after a run proves that nothing started.
 * Hostile builds a repository full of such programs, RunPlugin prepares and runs a command as a
 * plugin's would be, and FakeGrants supplies folder and host permissions. Tables of arguments and
 * expected messages cover what is refused before git does the work. Marks are cleared between runs
 * so that a leftover file is blamed on the run that made it.
 */
#include "git/guard.h"

#include <dirent.h>
#include <stdlib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <functional>
#include <iterator>

#include "base/exec.h"
#include "base/testing/testing.h"
#include "base/text.h"
#include "base/timer.h"
#include "git/commit.h"
#include "git/fake_git_test.h"
#include "git/history.h"
#include "git/repository.h"
#include "git/revision.h"
#include "git/runner.h"
#include "git/status.h"
#include "git/test_repo.h"

namespace zuv::git {
namespace {

// Names of the files in a folder.
std::vector<std::string> Entries(const std::string& dir) {
  // A folder that cannot be opened gives the same empty list as one without files.
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") out.push_back(n);
  }
  closedir(d);
  // readdir promises no order, and callers compare the result with literal lists such as
  // {"s-clean", "t-clean"}.
  std::sort(out.begin(), out.end());
  return out;
}

// Sets both file times to a fixed moment in the past, so they no longer match what the index
// recorded. Git then has to read the contents again to tell whether the file changed, and that
// reading is what would run a clean filter.
void Age(const std::string& path) {
  struct utimbuf t = {1000000000, 1000000000};
  ASSERT_EQ(::utime(path.c_str(), &t), 0);
}

// A folder where the programs under test leave a file each when they run.
struct Marks {
  // Lies outside the repositories under test, so marks never show up as untracked files.
  base::TempDir dir{"zuv-marks"};
  // Gives a shell fragment, not a result: callers append "; cat" where the program must still pass
  // contents through, or "; false" where it should fail after leaving its mark.
  std::string touch(const std::string& what) const { return "touch '" + dir.Join(what) + "'"; }
  std::vector<std::string> ran() const { return Entries(dir.path()); }
  void clear() const {
    for (const auto& m : ran()) ::unlink(dir.Join(m).c_str());
  }
};

// Plain git with none of the guard's settings, used to build repositories and to show what git
// does when left alone. A failure comes back in the result, so callers that depend on success
// check Err themselves.
base::RunResult Git(const std::string& dir, std::vector<std::string> args, const std::string& input = "") {
  base::Command c;
  c.Program = "git";
  c.Args = {"-C", dir};
  c.Args.insert(c.Args.end(), args.begin(), args.end());
  // Standard input is attached just for callers that pass text, such as the raw commit handed to
  // hash-object.
  if (!input.empty()) {
    c.In = base::Stdin::Text;
    c.Input = input;
  }
  return base::Run(c);
}

// A repository as a downloaded folder may hold it: every program its configuration can
// name leaves a mark when it runs. Its history: "one", "two" and a signed empty commit
// on main, "side" beside "two".
struct Hostile {
  testing::Repo repo;
  Marks marks;
  // Holds the fake gpg outside the work tree, where status does not list it.
  base::TempDir tools{"zuv-tools"};

  void set(const std::string& key, const std::string& value) const { repo.Git({"config", key, value}); }
  std::vector<std::string> ran() const { return marks.ran(); }

  // The history is made first and the programs are configured afterwards, so building the
  // repository leaves no marks. The steps that follow the settings write files or configuration
  // entries, which does not pass contents through a filter.
  Hostile() {
    repo.Write("f.txt", "a\nb\nc\n");
    repo.Write("g.txt", "one\n");
    repo.Commit("one");
    // "side" changes the first line of f.txt while main later appends a fourth. A rebase of main
    // onto side therefore has changes from both sides in one file and needs the merge driver; the
    // merged text is "z\nb\nc\nd\n".
    repo.Git({"checkout", "-q", "-b", "side"});
    repo.Write("f.txt", "z\nb\nc\n");
    repo.Commit("side");
    repo.Git({"checkout", "-q", "main"});
    repo.Write("f.txt", "a\nb\nc\nd\n");
    repo.Commit("two");
    // A commit carrying a signature, which a signature check hands to gpg.program.
    std::string tree = TrimSpace(Git(repo.root, {"write-tree"}).Output);
    // The ids are trimmed because git ends them with a newline, which would break the header lines
    // of the commit object put together below.
    std::string parent = TrimSpace(repo.Git({"rev-parse", "HEAD"}));
    // Writing the object by hand gives a commit with a signature without needing a key. It reuses
    // the tree of its parent, so it changes no file, and the lines after gpgsig start with a space
    // because that is how a commit header continues.
    std::string id = TrimSpace(Git(repo.root, {"hash-object", "-t", "commit", "-w", "--stdin"},
                                   "tree " + tree + "\nparent " + parent +
                                       "\nauthor A <a@b> 1700000000 +0000\ncommitter A <a@b> 1700000000 +0000\n"
                                       "gpgsig -----BEGIN PGP SIGNATURE-----\n \n iQ==\n -----END PGP SIGNATURE-----\n"
                                       "\nsigned\n")
                                   .Output);
    // Moves the branch straight to the new object, leaving index and work tree alone; they already
    // match, since the tree is the same.
    repo.Git({"update-ref", "HEAD", id});

    // Attributes kept in the git folder apply to the work tree without being a file in it, so
    // every path gets the drivers while status stays free of an extra entry.
    repo.Write(".git/info/attributes", "* filter=p diff=d merge=m\n");
    set("filter.p.clean", marks.touch("clean") + "; cat");
    set("filter.p.smudge", marks.touch("smudge") + "; cat");
    set("filter.p.process", marks.touch("process"));
    set("filter.p.required", "true");
    set("diff.d.command", marks.touch("diff-command") + "; false");
    set("diff.d.textconv", marks.touch("textconv") + "; cat");
    set("diff.external", marks.touch("diff-external") + "; false");
    set("merge.m.driver", marks.touch("merge") + "; false");
    set("core.fsmonitor", marks.touch("fsmonitor") + "; false");
    set("log.showSignature", "true");
    // gpg.program names a program rather than a shell line, so the mark needs a script of its own,
    // made executable.
    std::string gpg = tools.WriteFile("gpg", "#!/bin/sh\n" + marks.touch("gpg") + "\n");
    ::chmod(gpg.c_str(), 0755);
    set("gpg.program", gpg);
    // Git runs this hook after writing the index, which even a status may do when it refreshes
    // recorded file times.
    std::string hook = repo.Write(".git/hooks/post-index-change", "#!/bin/sh\n" + marks.touch("hook") + "\n");
    ::chmod(hook.c_str(), 0755);
    // Same contents at another time: reading it means cleaning it.
    Age(repo.Join("f.txt"));
    // A real change for the reads to report. Old and new contents are both four bytes long, so the
    // size alone does not give it away and git has to look at the contents.
    repo.Write("g.txt", "two\n");
  }
};

// Runs the editor's reads one after another over the hostile repository and expects no mark from
// any of them, then checks that the guarded reads still give correct answers.
TEST(Guard, EditorReadsStartNoProgramTheRepositoryNames) {
  Hostile h;
  // Guards the test itself: a mark left while building would be blamed on the first read.
  ASSERT_TRUE(h.ran().empty());
  const std::string& root = h.repo.root;
  // This is the signed commit, so the log and message reads pass over a signature while
  // log.showSignature is on. It changes no files, which is why the reads of a commit's files use
  // its parent, "two".
  std::string head = TrimSpace(h.repo.Git({"rev-parse", "HEAD"}));
  // What f.txt holds both in HEAD and in the work tree; it serves as the buffer for the blame and
  // as the expected answer of the show read.
  std::string contents = "a\nb\nc\nd\n";
  struct Read {
    const char* name;
    std::function<std::string()> run;  // a summary of the answer
  } reads[] = {
      {"status",
       [&] {
         // An error's message becomes the summary, so a failed read shows its reason in the test
         // output instead of an empty string.
         auto r = StatusFilesContext(kBg, root);
         if (!r.ok()) return r.error().message();
         std::string s;
         for (const auto& f : *r) s += f.Status + f.Path + " ";
         return s;
       }},
      {"diff", [&] { return DiffPaths(kBg, root, {}, {"f.txt", "g.txt"}).value_or("error"); }},
      {"diff --cached", [&] { return DiffPaths(kBg, root, {"--cached"}, {"g.txt"}).value_or("error"); }},
      {"blame", [&] { return BlameLine(kBg, root, "f.txt", 4) ? "blamed" : "none"; }},
      {"blame contents", [&] { return BlameLineContents(kBg, root, "f.txt", 1, contents) ? "blamed" : "none"; }},
      {"log", [&] { return LogPageContext(kBg, root, head, 0, 5).ok() ? "log" : "error"; }},
      {"message", [&] { return CommitMessageContext(kBg, root, head).value_or("error"); }},
      {"commit files", [&] { return CommitFilesContext(kBg, root, head + "~1").ok() ? "files" : "error"; }},
      {"commit diff", [&] { return CommitFileDiffContext(kBg, root, head + "~1", "f.txt", "").value_or("error"); }},
      {"show", [&] { return ShowFileContext(kBg, root, "HEAD", "f.txt").value_or("error"); }},
      {"index", [&] { return ShowIndexFileContext(kBg, root, "g.txt").value_or("error"); }},
      {"ignored", [&] { return std::to_string(IgnoredFiles(root, {"f.txt"}).size()); }},
      {"head", [&] { return HeadSHA(root); }},
      {"upstream", [&] { return HasUpstream(root) ? "yes" : "no"; }},
      // The configuration read beside the discovery.
      {"status after discovery",
       [&] {
         // Discovery hands over the configuration it read, and the status reuses it to find the
         // filter drivers to turn off. This path must protect as well as the one that reads the
         // configuration itself.
         auto d = Provider().DiscoverWithConfig(kBg, root);
         if (!d.Repository.ok()) return d.Repository.error().message();
         // The cast to a reference throws if the provider returned another kind of repository, so
         // the test cannot go on with the wrong type.
         auto r = dynamic_cast<const Repository&>(**d.Repository).ChangesWithConfig(kBg, d.Config);
         if (!r.ok()) return r.error().message();
         std::string s;
         for (const auto& c : *r) s += c.Kind + c.Path + " ";
         return s;
       }},
      // The configuration read at the start, beside the editor's own.
      {"status with the configuration read early",
       [&] {
         // Starting and taking in direct succession is fine: taking waits until the thread has its
         // answer.
         PrefetchConfig(root);
         auto config = TakePrefetchedConfig(kBg, root);
         // Told apart from a failed read: here there was no answer to take at all.
         if (!config) return std::string("not read early");
         auto r = StatusChangesWithConfigContext(kBg, root, *config);
         if (!r.ok()) return r.error().message();
         std::string s;
         for (const auto& c : *r) s += c.Kind + c.Path + " ";
         return s;
       }},
  };
  for (const auto& r : reads) {
    std::string got = r.run();
    // The summary goes into the failure message, since a mark alone does not show how the read
    // ended.
    EXPECT_EQ(h.ran(), std::vector<std::string>{}) << r.name << " gave " << got;
    h.marks.clear();
  }
  // The answers are still git's own.
  EXPECT_EQ(reads[0].run(), "Mg.txt ");
  // The rows are picked by position, here 1 for the work tree diff; a row inserted above would
  // shift the numbers.
  EXPECT_NE(reads[1].run().find("+two"), std::string::npos);
  // Row 6 is the message read. Finding "signed" shows that the signed commit is still readable
  // with signature checks off.
  EXPECT_NE(reads[6].run().find("signed"), std::string::npos);
  EXPECT_EQ(reads[9].run(), contents);
  // The last two rows are counted from the end. They give the kind as a word, "modified", where
  // the first row gives the letter M.
  EXPECT_EQ(reads[std::size(reads) - 2].run(), "modifiedg.txt ");
  EXPECT_EQ(reads[std::size(reads) - 1].run(), "modifiedg.txt ");
}

// Follows one folder through the table of early reads: taken, replaced, too old and never started.
// Each take is followed by another that must find nothing, which shows that no entry stays behind.
TEST(Guard, AConfigurationReadEarlyIsTakenOnceByItsFolder) {
  testing::Repo repo;
  repo.Git({"config", "zuv.mark", "early"});
  // Folds the three outcomes into one string: the error's message, the value of zuv.mark, or
  // "absent".
  auto value = [](const base::Result<std::vector<ConfigEntry>>& got) {
    if (!got.ok()) return got.error().message();
    for (const auto& e : got.value())
      if (e.Key == "zuv.mark") return e.Value;
    return std::string("absent");
  };
  PrefetchConfig(repo.root);
  // Entries are found by the exact folder string, so a path below the repository does not match,
  // and a miss leaves the entry in place for the take that follows.
  EXPECT_FALSE(TakePrefetchedConfig(kBg, repo.root + "/sub"));
  auto first = TakePrefetchedConfig(kBg, repo.root);
  ASSERT_TRUE(first);
  EXPECT_EQ(value(*first), "early");
  // Taken: the next read is the caller's own, which sees what changed since.
  EXPECT_FALSE(TakePrefetchedConfig(kBg, repo.root));
  // A read started again replaces the one before.
  PrefetchConfig(repo.root);
  // The write falls between two starts. The first read may see either value, but the second starts
  // after the write and must see "later", so the check below fails if the older read were handed
  // out.
  repo.Git({"config", "zuv.mark", "later"});
  PrefetchConfig(repo.root);
  auto again = TakePrefetchedConfig(kBg, repo.root);
  ASSERT_TRUE(again);
  EXPECT_EQ(value(*again), "later");
  EXPECT_FALSE(TakePrefetchedConfig(kBg, repo.root));
  // One that started too long ago is dropped: the caller reads again.
  PrefetchConfig(repo.root);
  // A maximum age of zero makes any read too old, however quickly it was started and asked for, so
  // the outcome does not depend on timing.
  EXPECT_FALSE(TakePrefetchedConfig(kBg, repo.root, std::chrono::nanoseconds(0)));
  // The entry leaves the table before its age is looked at, so being dropped uses it up just as
  // being taken does.
  EXPECT_FALSE(TakePrefetchedConfig(kBg, repo.root));
  // Without a thread to spare nothing is read early, and nothing waits for it.
  base::FailThreadStartsForTesting([] { return true; });
  // The entry is in the table before the thread is tried, and must be removed again when that
  // fails. Otherwise the take below would find an entry rather than nothing.
  PrefetchConfig(repo.root);
  // The hook is shared by the whole process, so it is reset before anything else needs a thread.
  base::FailThreadStartsForTesting(nullptr);
  EXPECT_FALSE(TakePrefetchedConfig(kBg, repo.root));
}

// The early read runs under a context of its own, not the taker's. The test shows that the taker's
// end is passed on, without which the take would wait for the sleeping program.
TEST(Guard, TheEndOfTheTakersContextEndsAnEarlyRead) {
  testing::FakeBin bin;
  // A git that never answers.
  bin.Install("git", "exec sleep 600");
  base::TempDir dir("zuv-early");
  // The program is given by its full path, so the read starts the fake one whatever PATH holds.
  PrefetchConfig(dir.path(), bin.Join("bin/git"));
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  // Cancelled before the take, so the first pass of its waiting loop already finds the context
  // done and stops the read.
  cancel();
  auto got = TakePrefetchedConfig(ctx, dir.path());
  // An answer is present but holds the error of the stopped read. An empty optional would instead
  // mean that nothing had been started or that it was too old.
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->ok());
}

// Filters named in a submodule's own configuration do not appear in the configuration of the outer
// repository, so turning off the drivers listed there would miss them. The reads must not enter
// the submodule at all.
TEST(Guard, ASubmodulesConfigurationStaysOut) {
  Marks marks;
  testing::Repo top;
  base::TempDir subDir("zuv-sub");
  std::string sub = subDir.path();
  Git(sub, {"init", "-q"});
  subDir.WriteFile("x", "x\n");
  Git(sub, {"add", "x"});
  Git(sub, {"commit", "-q", "-m", "x"});
  // Git by default refuses the file transport when it clones a submodule, so the setup allows it
  // for this one command.
  top.Git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", sub, "s"});
  top.Git({"commit", "-q", "-m", "s"});
  top.Git({"-C", "s", "config", "filter.q.clean", marks.touch("sub-clean") + "; cat"});
  // The git folder of the submodule lies inside that of the outer repository. Cutting off the root
  // and its slash leaves a path relative to the root, which is what Write takes.
  std::string gitdir = TrimSpace(top.Git({"-C", "s", "rev-parse", "--absolute-git-dir"}));
  top.Write(gitdir.substr(top.root.size() + 1) + "/info/attributes", "* filter=q\n");
  // Makes the submodule's file look changed, so a git that entered it would have to run the
  // filter.
  Age(top.Join("s/x"));
  ASSERT_TRUE(StatusFilesContext(kBg, top.root).ok());
  ASSERT_TRUE(DiffPaths(kBg, top.root, {}, {"s"}).ok());
  EXPECT_EQ(marks.ran(), std::vector<std::string>{});
}

// In a partial clone, reading a missing object makes git fetch it by itself. The test gives that
// fetch a program to start and expects the read to fail instead.
TEST(Guard, APartialCloneFetchesNothing) {
  Marks marks;
  testing::Repo src;
  src.Write("f.txt", "f\n");
  src.Commit("one");
  // Without this the source would not honour the filter and would send the file contents along,
  // leaving nothing to fetch.
  src.Git({"config", "uploadpack.allowFilter", "true"});
  base::TempDir dest("zuv-partial");
  std::string clone = dest.Join("c");
  ASSERT_FALSE(Git(dest.path(), {"-c", "protocol.file.allow=always", "clone", "-q", "--filter=blob:none",
                                 "--no-checkout", "file://" + src.root, clone})
                   .Err);
  // The address is changed after cloning, so fetching the missing contents would now go over ssh
  // and start the configured command.
  Git(clone, {"config", "remote.origin.url", "ssh://127.0.0.1:1/x"});
  Git(clone, {"config", "core.sshCommand", marks.touch("ssh")});
  // The commit and its tree are there but the contents of f.txt are not, and with transports off
  // the read has no way to get them.
  EXPECT_FALSE(ShowFileContext(kBg, clone, "HEAD", "f.txt").ok());
  EXPECT_EQ(marks.ran(), std::vector<std::string>{});
}

TEST(Guard, ADriverThatCannotBeNamedStopsTheRead) {
  Marks marks;
  testing::Repo repo;
  repo.Write("f.txt", "f\n");
  repo.Commit("one");
  // Git splits a "-c" setting at its first "=", so "filter.a=b.clean=" would set "filter.a" to
  // "b.clean=" and leave this driver active.
  repo.Git({"config", "filter.a=b.clean", marks.touch("odd-clean")});
  repo.Write(".git/info/attributes", "* filter=a=b\n");
  // Without new file times git could trust the index and never reach the filter, and the absence
  // of marks would prove nothing.
  Age(repo.Join("f.txt"));
  auto r = StatusFilesContext(kBg, repo.root);
  ASSERT_FALSE(r.ok());
  // The refusal comes while the settings are put together, before the status itself is started;
  // the exact text shows it was this check and not a failure of git.
  EXPECT_EQ(r.error().message(), "git: the configuration names filter \"a=b\", which cannot be turned off");
  EXPECT_EQ(marks.ran(), std::vector<std::string>{});
}

// Checks arguments alone, so no repository is needed and no git starts. Positions in the messages
// count from 0 over the whole command line, global options included: in "-C /r submodule foreach"
// the refused command is argument 2. A refused option is quoted as it was written, attached value
// and all.
TEST(Guard, PluginArgumentsInEverySpelling) {
  struct Row {
    std::vector<std::string> args;
    std::string want;  // "" when allowed
  } rows[] = {
      {{"status"}, ""},
      {{"-C", "/r", "--no-pager", "log", "--oneline", "-3"}, ""},
      {{"diff", "--text", "--no-ext-diff", "--no-textconv", "HEAD"}, ""},
      {{"commit", "-m", "message", "--allow-empty"}, ""},
      {{"push", "-u", "origin", "main"}, ""},
      {{"add", "-u"}, ""},
      {{"switch", "-c", "topic"}, ""},
      {{"show-ref", "--head"}, ""},
      {{"ls-files", "--exclude-standard", "--others"}, ""},
      {{"--version"}, ""},
      {{"clone", "--upload-pack=touch M", "src", "dst"}, R"(argument 1: git option "--upload-pack=touch M" is not allowed)"},
      {{"clone", "--upload-pack", "touch M", "src"}, R"(argument 1: git option "--upload-pack" is not allowed)"},
      {{"fetch", "--upload-p=touch M"}, R"(argument 1: git option "--upload-p=touch M" is not allowed)"},
      {{"clone", "-u", "touch M", "src", "dst"}, R"(argument 1: git option "-u" is not allowed)"},
      {{"clone", "-utouch M", "src", "dst"}, R"(argument 1: git option "-utouch M" is not allowed)"},
      {{"clone", "-qu", "touch M", "src", "dst"}, R"(argument 1: git option "-qu" is not allowed)"},
      {{"clone", "-c", "core.fsmonitor=x", "src"}, R"(argument 1: git option "-c" is not allowed)"},
      {{"clone", "--con=core.fsmonitor=x", "src"}, R"(argument 1: git option "--con=core.fsmonitor=x" is not allowed)"},
      {{"-c", "core.pager=sh", "log"}, R"(argument 0: git option "-c" is not allowed)"},
      {{"-cfoo=bar", "log"}, R"(argument 0: git option "-cfoo=bar" is not allowed)"},
      {{"--config-env=core.pager=X", "log"}, R"(argument 0: git option "--config-env=core.pager=X" is not allowed)"},
      {{"--exec-path=/tmp", "log"}, R"(argument 0: git option "--exec-path=/tmp" is not allowed)"},
      {{"archive", "--remote=x", "--exec", "touch M", "HEAD"}, R"(argument 2: git option "--exec" is not allowed)"},
      {{"push", "--ex=touch M", "x"}, R"(argument 1: git option "--ex=touch M" is not allowed)"},
      {{"push", "--receive-pack=touch M", "x"}, R"(argument 1: git option "--receive-pack=touch M" is not allowed)"},
      {{"rebase", "-x", "touch M", "main"}, R"(argument 1: git option "-x" is not allowed)"},
      {{"rebase", "-ix", "touch M"}, R"(argument 1: git option "-ix" is not allowed)"},
      {{"diff", "--ext-diff"}, R"(argument 1: git option "--ext-diff" is not allowed)"},
      {{"log", "-p", "--textconv"}, R"(argument 2: git option "--textconv" is not allowed)"},
      {{"log", "-p", "--textc"}, R"(argument 2: git option "--textc" is not allowed)"},
      {{"init", "--template=/p/t", "x"}, R"(argument 1: git option "--template=/p/t" is not allowed)"},
      {{"grep", "-O", "x"}, R"(argument 1: git option "-O" is not allowed)"},
      {{"log", "--help"}, R"(argument 1: git option "--help" is not allowed)"},
      {{"-h", "log"}, R"(argument 0: git option "-h" is not allowed)"},
      {{"log", "--grep=x", "--format=a=!b"}, "argument 2 contains command injection pattern"},
      {{"st"}, R"(argument 0: git command "st" is not allowed)"},
      {{"-C", "/r", "submodule", "foreach", "touch M"}, R"(argument 2: git command "submodule" is not allowed)"},
      {{"bisect", "run", "touch M"}, R"(argument 0: git command "bisect" is not allowed)"},
      {{"difftool", "-x", "touch M"}, R"(argument 0: git command "difftool" is not allowed)"},
      {{"help", "log"}, R"(argument 0: git command "help" is not allowed)"},
      {{"remote-ext", "x", "touch M"}, R"(argument 0: git command "remote-ext" is not allowed)"},
      // Only the options listed for a subcommand, by their full names.
      {{"status", "--porcelain=v2", "-uno"}, ""},
      {{"log", "-3", "-pS", "x", "--no-walk=sorted", "--", "f"}, ""},
      {{"format-patch", "-o/out", "-1"}, ""},
      {{"commit", "--no-verify", "-qm", "x"}, ""},
      {{"diff", "--outp=x"}, R"(argument 1: git option "--outp=x" is not allowed)"},
      {{"init", "--temp=/t", "d"}, R"(argument 1: git option "--temp=/t" is not allowed)"},
      // A repository it makes keeps its git folder in .git.
      {{"init", "--bare", "d"}, R"(argument 1: git option "--bare" is not allowed)"},
      {{"-C", "/w", "--git-dir=/w/g", "init"}, R"(argument 2: git option "--git-dir=/w/g" is not allowed)"},
      {{"clone", "--mirror", "https://h/x"}, R"(argument 1: git option "--mirror" is not allowed)"},
      {{"--git-dir=/w/g", "log"}, ""},
      {{"clone", "--separate-git-dir=/g", "u"}, R"(argument 1: git option "--separate-git-dir=/g" is not allowed)"},
      {{"fetch", "--recurse-submodules", "origin"}, R"(argument 1: git option "--recurse-submodules" is not allowed)"},
      {{"grep", "--no-index", "x"}, R"(argument 1: git option "--no-index" is not allowed)"},
      {{"hash-object", "--stdin-paths"}, R"(argument 1: git option "--stdin-paths" is not allowed)"},
      {{"apply", "--unsafe-paths", "p"}, R"(argument 1: git option "--unsafe-paths" is not allowed)"},
      {{"read-tree", "--index-output=x", "HEAD"}, R"(argument 1: git option "--index-output=x" is not allowed)"},
      {{"rev-parse", "--resolve-git-dir", "x"}, R"(argument 1: git option "--resolve-git-dir" is not allowed)"},
      {{"add", "-p"}, R"(argument 1: git option "-p" is not allowed)"},
      {{"merge", "--strategy=ort", "x"}, ""},
      {{"merge", "-s", "evil", "x"}, R"(argument 1: git merge strategy "evil" is not allowed)"},
      {{"cherry-pick", "--strategy", "custom", "x"}, R"(argument 1: git merge strategy "custom" is not allowed)"},
      {{"merge", "-s", "evil", "-s", "ort", "x"}, R"(argument 1: git merge strategy "evil" is not allowed)"},
      {{"merge", "--=x"}, R"(argument 1: git option "--=x" is not allowed)"},
      // git config only reads.
      {{"config", "--get", "user.name"}, ""},
      {{"config", "--global", "--list"}, ""},
      {{"config", "user.name"}, ""},
      {{"config", "--global", "core.fsmonitor", "x"}, "argument 3: git config may only read settings"},
      {{"config", "--file", "/home/u/.bashrc", "x.y", "v"}, "argument 4: git config may only read settings"},
      {{"config", "--unset", "user.name"}, R"(argument 1: git option "--unset" is not allowed)"},
      {{"config", "-e"}, R"(argument 1: git option "-e" is not allowed)"},
      // Subcommands of subcommands.
      {{"stash", "-m", "x"}, ""},
      {{"stash", "push", "-p"}, R"(argument 2: git option "-p" is not allowed)"},
      {{"remote", "-v"}, ""},
      {{"remote", "add", "-f", "x", "https://h/x"}, ""},
      {{"remote", "frob"}, R"(argument 1: git remote subcommand "frob" is not allowed)"},
      {{"notes", "--ref", "r", "add", "-m", "y"}, ""},
      {{"worktree", "add", "--detach", "p"}, ""},
  };
  for (const auto& row : rows) {
    // No error has an empty message, so one comparison covers allowed and refused rows. The label
    // shows just the first argument; the wanted message tells rows with the same command apart.
    EXPECT_EQ(CheckPluginArgs(row.args).message(), row.want) << row.args[0];
  }
}

// Runs git as a plugin's run in dir.
base::RunResult RunPlugin(const std::string& dir, std::vector<std::string> args) {
  // The folder is passed as a global option, as a plugin would write it, so these runs also go
  // through the handling of options before the subcommand.
  std::vector<std::string> full = {"-C", dir};
  full.insert(full.end(), args.begin(), args.end());
  // No grants are given, so folders and hosts are not checked here; what is tested is the turning
  // off of programs.
  auto run = PreparePluginRun(kBg, "git", full, {}, "");
  if (!run.ok()) {
    // A refusal is returned in the form of a failed run, so callers treat commands that were
    // refused and commands that git failed alike.
    base::RunResult r;
    r.Err = run.error();
    return r;
  }
  base::Command c;
  c.Program = "git";
  // These already hold the "-c" settings, then the plugin's own arguments; adding "-C" again would
  // name the folder twice.
  c.Args = run->Args;
  c.EnvAdd = run->Env;
  // Standard error is captured too, so a failing step prints git's own explanation.
  c.Mode = base::Capture::Combined;
  return base::Run(c);
}

// Adds programs that only writing, network and interactive commands would start, then runs a
// sequence of such commands as a plugin. Later steps build on earlier ones, so their order
// matters.
TEST(Guard, PluginRunsStartNoProgramTheConfigurationNames) {
  Hostile h;
  const std::string& root = h.repo.root;
  // Reached by "archive --format=evil", which the run must leave without a command.
  h.set("tar.evil.command", h.marks.touch("tar") + "; false");
  h.set("trailer.sign.cmd", h.marks.touch("trailer") + "; echo");
  // Names the hooks folder explicitly, so the run's own core.hooksPath=/dev/null has to win over
  // an entry in the repository.
  h.set("core.hooksPath", h.repo.Join(".git/hooks"));
  std::string hook = h.repo.Write(".git/hooks/pre-commit", "#!/bin/sh\n" + h.marks.touch("pre-commit") + "\n");
  ::chmod(hook.c_str(), 0755);
  h.set("credential.helper", "!" + h.marks.touch("credential") + "; echo");
  h.set("core.askPass", h.marks.touch("askpass") + "; false");
  h.set("core.pager", h.marks.touch("pager"));
  // Editors are overridden through the environment: GIT_EDITOR=true succeeds without touching the
  // file. That is why the commit without -m ends with an empty message and fails.
  h.set("core.editor", h.marks.touch("editor") + "; false");
  h.set("sequence.editor", h.marks.touch("sequence-editor") + "; false");
  // GIT_SSH_COMMAND wins over this entry, so "fetch origin" fails while connecting, without a
  // mark.
  h.set("core.sshCommand", h.marks.touch("ssh") + "; false");
  h.set("remote.origin.url", "ssh://127.0.0.1:1/x");
  // A transport's own setting beats protocol.allow, so the run has to answer with
  // protocol.ext.allow=never for the ls-remote step below.
  h.set("protocol.ext.allow", "always");
  h.set("alias.st", "!" + h.marks.touch("alias"));
  // Back to the committed contents: the rebase step refuses to start over uncommitted changes.
  h.repo.Write("g.txt", "one\n");

  struct Step {
    std::vector<std::string> args;
    // Whether the run ends without error. False covers both a refusal, as for "st", and a failure
    // inside git, as for the fetch.
    bool ok;
  } steps[] = {
      {{"status", "--porcelain"}, true},
      {{"diff", "HEAD~1"}, true},
      {{"log", "-p", "-3"}, true},
      {{"show", "HEAD~1"}, true},
      {{"blame", "f.txt"}, true},
      {{"add", "f.txt"}, true},
      {{"commit", "-q", "-m", "three", "--allow-empty", "--trailer", "sign: me"}, true},
      {{"commit", "-q", "--allow-empty"}, false},  // the editor leaves the message empty
      {{"rebase", "-q", "-i", "side"}, true},      // merges f.txt through the merge driver
      {{"checkout", "-q", "HEAD~1", "--", "f.txt"}, true},
      {{"archive", "--format=evil", "HEAD"}, false},
      {{"fetch", "origin"}, false},
      {{"ls-remote", "ext::sh -c touch% " + h.marks.dir.Join("ext")}, false},
      {{"clone", "-q", ".", "copy"}, false},
      {{"st"}, false},
  };
  // Setting the entries must not have started anything, or the first step would be blamed.
  ASSERT_EQ(h.ran(), std::vector<std::string>{});
  for (const auto& s : steps) {
    base::RunResult r = RunPlugin(root, s.args);
    EXPECT_EQ(!r.Err, s.ok) << s.args[0] << ": " << r.Err.message() << " " << r.Output;
    // Checked after failing steps as well: a program could have run before the command failed.
    EXPECT_EQ(h.ran(), std::vector<std::string>{}) << s.args[0] << " " << r.Output;
    h.marks.clear();
  }
  // Ordinary work comes out as git does it.
  std::string log = RunPlugin(root, {"log", "--format=%s|%(trailers:only,unfold)", "-4"}).Output;
  // The trailer is still written although its configured command was replaced by an empty one.
  EXPECT_NE(log.find("three|sign:"), std::string::npos) << log;
  EXPECT_NE(log.find("side|"), std::string::npos) << log;
  std::string f = RunPlugin(root, {"show", "HEAD:f.txt"}).Output;
  // The first line comes from side and the last from "two", so the replacement driver really
  // merged both changes rather than choosing one side.
  EXPECT_EQ(f, "z\nb\nc\nd\n");
}

// Here the submodules are entered, unlike in the editor's reads, so the drivers named in their
// configurations must be found and turned off, at both levels of nesting.
TEST(Guard, PluginRunsTurnOffTheDriversOfSubmodulesToo) {
  Marks marks;
  testing::Repo top;
  base::TempDir srcs("zuv-subs");
  // t inside s inside top, each submodule's own configuration naming a filter.
  for (const char* name : {"t", "s"}) {
    // "t" is made before "s", because "s" adds it as a submodule.
    std::string d = srcs.Join(name);
    ASSERT_FALSE(Git(srcs.path(), {"init", "-q", d}).Err);
    srcs.WriteFile(std::string(name) + "/x", "x\n");
    ASSERT_FALSE(Git(d, {"add", "x"}).Err);
    if (std::string(name) == "s") {
      ASSERT_FALSE(Git(d, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", srcs.Join("t"), "t"}).Err);
    }
    ASSERT_FALSE(Git(d, {"commit", "-q", "-m", "x"}).Err);
  }
  top.Git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", srcs.Join("s"), "s"});
  // Adding "s" does not fill in the submodules inside it, so "t" is fetched by a separate command
  // run in "s".
  top.Git({"-C", "s", "-c", "protocol.file.allow=always", "submodule", "update", "-q", "--init"});
  top.Git({"commit", "-q", "-m", "s"});
  // Gives a submodule a filter of its own: for "s" and "s-clean" the entry is
  // filter.qs-clean.clean. With different names, turning off one submodule's driver cannot hide
  // that the other was missed.
  auto plant = [&](const std::string& rel, const std::string& mark) {
    top.Git({"-C", rel, "config", "filter.q" + mark + ".clean", marks.touch(mark) + "; cat"});
    std::string gitdir = TrimSpace(top.Git({"-C", rel, "rev-parse", "--absolute-git-dir"}));
    top.Write(gitdir.substr(top.root.size() + 1) + "/info/attributes", "* filter=q" + mark + "\n");
  };
  plant("s", "s-clean");
  plant("s/t", "t-clean");
  // Repeated before each run, because a status or add may record the current file times, after
  // which the next run would not need to read the files.
  auto age = [&] {
    Age(top.Join("s/x"));
    Age(top.Join("s/t/x"));
  };
  // Plain git enters them and runs both filters.
  age();
  ASSERT_FALSE(Git(top.root, {"status"}).Err);
  // The control: plain git runs both filters, so the empty lists below come from the guard and not
  // from a setup that never reaches them.
  ASSERT_EQ(marks.ran(), (std::vector<std::string>{"s-clean", "t-clean"}));
  marks.clear();
  for (std::vector<std::string> args : {std::vector<std::string>{"status"}, {"diff"}, {"add", "-A"}}) {
    age();
    base::RunResult r = RunPlugin(top.root, args);
    EXPECT_FALSE(r.Err) << args[0] << ": " << r.Err.message() << " " << r.Output;
    EXPECT_EQ(marks.ran(), std::vector<std::string>{}) << args[0];
    marks.clear();
  }
}

// The list of a rebase under way may hold "exec" lines, which git would run on "--continue". No
// configuration setting turns them off, so the run has to be refused.
TEST(Guard, PluginRunsGoOnWithNoCommandOfARebaseUnderWay) {
  Marks marks;
  testing::Repo repo;
  for (const char* n : {"a", "b", "c"}) {
    repo.Write(n, n);
    repo.Commit(n);
  }
  // A rebase stopped to edit the first commit, as a downloaded folder may hold one.
  base::Command c;
  c.Program = "git";
  // HEAD~2 is commit "a", so the list holds "b" and "c".
  c.Args = {"-C", repo.root, "rebase", "-q", "-i", "HEAD~2"};
  // The editor of the list turns its first "pick" into "edit", which makes git stop after applying
  // "b" and leave "c" to do.
  c.EnvAdd = {"GIT_SEQUENCE_EDITOR=sed -i 1s/^pick/edit/"};
  ASSERT_FALSE(base::Run(c).Err);
  std::string todo = repo.Join(".git/rebase-merge/git-rebase-todo");
  std::string list = zuv::testing::ReadFile(todo);
  // The command goes at the end, behind the remaining pick, so the whole list has to be looked
  // through and not just its next line.
  zuv::testing::WriteFile(todo, list + "exec " + marks.touch("exec") + "\n");
  base::RunResult r = RunPlugin(repo.root, {"rebase", "--continue"});
  EXPECT_EQ(r.Err.message(), "git: the rebase under way would run a command its list names");
  // With the list as git wrote it the same command goes through, which shows that the added line
  // alone caused the refusal.
  zuv::testing::WriteFile(todo, list);
  r = RunPlugin(repo.root, {"rebase", "--continue"});
  EXPECT_FALSE(r.Err) << r.Output;
  EXPECT_EQ(marks.ran(), std::vector<std::string>{});
}

// Grants over folders, with places inside them that no plugin writes, and hosts.
struct FakeGrants {
  // Folders cover all that lies beneath them, locked places are taken out of the write grant, and
  // hosts are compared by exact name.
  std::vector<std::string> read, write, locked, hosts;

  // The slash keeps siblings apart: "/ws2" is not under "/ws", though it begins with the same
  // letters.
  static bool under(const std::string& path, const std::string& root) {
    return path == root || path.rfind(root + "/", 0) == 0;
  }
  static base::Error outside(const std::string& path) {
    return base::Errorf("access denied: path {} is outside allowed directories", base::Quote(path));
  }
  // The checks hold a pointer to this object, so it must outlive the grants it hands out and must
  // not be moved meanwhile.
  PluginGrants get() const {
    PluginGrants g;
    auto in = [](const std::vector<std::string>& roots, const std::string& p) {
      return std::any_of(roots.begin(), roots.end(), [&](const std::string& r) { return under(p, r); });
    };
    g.Read = [this, in](const std::string& p) { return in(read, p) ? base::Error{} : outside(p); };
    // A path must pass both tests: a locked file is refused even inside a writable folder.
    g.Write = [this, in](const std::string& p) {
      return in(write, p) && !in(locked, p) ? base::Error{} : outside(p);
    };
    g.ReadTree = [](const std::string&) { return base::Error{}; };
    // Asks the opposite question of Write: whether a locked path lies beneath the folder. The
    // write roots are not consulted here, so a refusal with this text can come only from a locked
    // place.
    g.WriteTree = [this](const std::string& dir) {
      for (const auto& l : locked)
        if (under(l, dir)) return base::Errorf("{} holds a locked file", base::Quote(dir));
      return base::Error{};
    };
    // Looks the host up without its port but names it as written, so "evil.test:2222" appears in
    // full in the refusal.
    g.Reach = [this](const RemoteHost& h) {
      if (std::find(hosts.begin(), hosts.end(), h.Host) != hosts.end()) return base::Error{};
      return base::Errorf("permission denied: network.http does not list {}", base::Quote(h.HostPart));
    };
    return g;
  }
};

std::string RealPath(const std::string& p) {
  // With a null buffer realpath allocates the result, which is freed below. A path that does not
  // resolve is returned unchanged.
  char* r = ::realpath(p.c_str(), nullptr);
  std::string out = r ? r : p;
  ::free(r);
  return out;
}

// Prepares runs without starting them, so no host is contacted and no file is written by the
// commands in the table. Each row is either accepted or refused with the message of the one grant
// it oversteps.
TEST(Guard, PluginRunsStayInsideTheirGrants) {
  base::TempDir home("zuv-guard-home"), tmp("zuv-guard-grants");
  testing::IsolateGit(home.path());
  // The checks receive paths with links resolved, so the expected ones must be too, in case the
  // temporary folder is itself reached through a link.
  std::string root = RealPath(tmp.path());
  // Five areas with different rights: "ws" is read and written, "out" has no grant, "up" has one
  // just for its folder "in", "ro" is read-only, and "wo" is written but not read.
  std::string ws = root + "/ws", out = root + "/out", up = root + "/up", ro = root + "/ro", wo = root + "/wo";
  std::string r = ws + "/r";
  std::string secret = tmp.WriteFile("out/sub/secret", "s\n"), cfg = ws + "/cfg";
  for (const auto& d : {r, up, ro, wo, cfg}) {
    ASSERT_FALSE(Git(root, {"init", "-q", d}).Err);
    ASSERT_FALSE(Git(d, {"commit", "-q", "--allow-empty", "-m", "one"}).Err);
  }
  ::mkdir((up + "/in").c_str(), 0755);
  ::mkdir((r + "/sub").c_str(), 0755);
  // Following the link first makes "link/../x" mean "out/x"; tidying the text first would give
  // "ws/x", which is granted. The table has a row for this.
  ASSERT_EQ(::symlink((out + "/sub").c_str(), (ws + "/link").c_str()), 0);
  // The target does not exist yet, but writing through the link would create it outside the grant,
  // so the check has to follow it all the same.
  ASSERT_EQ(::symlink("../out/new", (ws + "/dangling").c_str()), 0);
  tmp.WriteFile("ws/cfg/settings.json", "{}\n");
  // Ways for a remote to end up at another host than it seems to: an insteadOf rule turns
  // alias.test into evil.test, a push address differs from the fetch address, and the group "grp"
  // includes origin beside the harmless "good".
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"remote.origin.url", "https://evil.test/x"},
           {"remote.good.url", "https://granted.test/x"},
           {"remote.alias.url", "https://alias.test/y"},
           {"url.https://evil.test/.insteadOf", "https://alias.test/"},
           {"remote.scp.url", "user@evil.test:x"},
           {"remote.pushy.url", "https://granted.test/x"},
           {"remote.pushy.pushurl", "ssh://evil.test/x"},
           {"remotes.grp", "good origin"},
       })
    ASSERT_FALSE(Git(r, {"config", key, value}).Err);
  // An older way to define a remote, outside the configuration that was read; the run is refused
  // with a pointer to the file.
  tmp.WriteFile("ws/r/.git/remotes/old", "URL: https://evil.test/old\n");
  // In the order of the fields: read, write, locked, hosts. "wo" is missing from the first list on
  // purpose, since a writing command also needs to read its folder.
  FakeGrants grants{{ro, ws, up + "/in"}, {ws, up + "/in", wo}, {cfg + "/settings.json"}, {"granted.test"}};
  PluginGrants g = grants.get();
  auto outside = [](const std::string& p) { return "access denied: path \"" + p + "\" is outside allowed directories"; };
  const std::string evil = R"(permission denied: network.http does not list "evil.test")";
  struct Row {
    std::vector<std::string> args;
    std::string want;  // "" when the run may go ahead
  } rows[] = {
      {{"-C", r, "status"}, ""},
      {{"-C", r, "fetch", "good"}, ""},
      {{"-C", r, "ls-remote", "https://granted.test/z"}, ""},
      {{"-C", r, "remote", "add", "x", "https://evil.test/x"}, ""},
      {{"-C", r, "remote", "add", "--fetch", "x", "https://evil.test/x"}, evil},
      {{"-C", r, "fetch", "origin"}, evil},
      {{"-C", r, "fetch"}, evil},  // the default remote
      {{"-C", r, "fetch", "--all"}, evil},
      {{"-C", r, "fetch", "alias"}, evil},
      {{"-C", r, "ls-remote", "https://alias.test/z"}, evil},
      {{"-C", r, "fetch", "scp"}, evil},
      {{"-C", r, "push", "pushy"}, evil},
      {{"-C", r, "fetch", "--multiple", "grp"}, evil},
      {{"-C", r, "ls-remote", "https://granted.test@evil.test/x"}, evil},
      {{"-C", r, "ls-remote", "git://evil.test/x"}, evil},
      {{"-C", r, "ls-remote", "ssh://git@evil.test:2222/x"}, R"(permission denied: network.http does not list "evil.test:2222")"},
      {{"-C", r, "ls-remote", "ext::sh -c x"}, R"(argument 3: git transport "ext" is not allowed)"},
      {{"-C", r, "ls-remote", "foo://x"}, R"(argument 3: git transport "foo" is not allowed)"},
      {{"-C", r, "fetch", "old"}, R"(git: remote "old" is defined in ")" + r + R"(/.git/remotes/old", which plugins' runs do not read)"},
      {{"-C", r, "diff", "--output=" + ws + "/link/../x", "HEAD"}, outside(out + "/x")},
      {{"-C", r, "diff", "--output", ws + "/d.txt", "HEAD"}, ""},
      {{"-C", r, "diff", "--output=../dangling", "HEAD"}, outside(out + "/new")},
      {{"-C", r, "hash-object", secret}, outside(secret)},
      {{"-C", r, "config", "--file", secret, "--list"}, outside(secret)},
      {{"-C", r, "commit", "-F", secret}, outside(secret)},
      {{"-C", r, "blame", "--contents", secret, "x"}, outside(secret)},
      {{"-C", r, "diff", ws + "/link/secret", "/dev/null"}, outside(secret)},
      {{"-C", r, "diff", "HEAD", "HEAD~0"}, ""},
      {{"-C", r, "archive", "-o" + out + "/a.tar", "HEAD"}, outside(out + "/a.tar")},
      {{"-C", r, "format-patch", "-1"}, ""},
      {{"-C", r, "worktree", "add", out + "/w"}, outside(out + "/w")},
      {{"-C", ws, "init", "-q", "n"}, ""},
      {{"-C", ws, "clone", "-q", "https://granted.test/x", out + "/c"}, outside(out + "/c")},
      {{"-C", ws, "clone", "-q", "https://evil.test/x", ws + "/c"}, evil},
      {{"-C", ws, "clone", "-q", "https://granted.test/x"}, "\"" + ws + "\" holds a locked file"},
      {{"-C", up + "/in", "status"}, outside(up)},  // the repository it finds lies above the grant
      {{"-C", ro, "status"}, ""},
      {{"-C", ro, "format-patch", "-1"}, outside(ro)},
      {{"-C", ro, "commit", "--allow-empty", "-m", "x"}, outside(ro)},
      {{"-C", wo, "commit", "--allow-empty", "-m", "x"}, outside(wo)},  // writing reads too
      {{"-C", ws, "--git-dir=" + r + "/.git", "--work-tree=" + out, "checkout", "--", "f"}, outside(out)},
      {{"-C", cfg, "checkout", "--", "settings.json"}, "\"" + cfg + "\" holds a locked file"},
      {{"-C", cfg, "log", "--", "settings.json"}, ""},
      {{"-C", out, "status"}, outside(out)},
  };
  for (const auto& row : rows) {
    auto run = PreparePluginRun(kBg, "git", row.args, {}, "", &g);
    // The third argument labels the row, since the first two are "-C" and the folder.
    EXPECT_EQ(run.ok() ? "" : run.error().message(), row.want) << row.args[2];
  }
  // Where the configuration sends format-patch's files, and what a configuration the
  // plugin may have written includes.
  ASSERT_FALSE(Git(r, {"config", "format.outputDirectory", out + "/patches"}).Err);
  // The same command is accepted in the table; the entry set above now sends its files to a folder
  // outside the grant, so the configuration has to be taken into account.
  auto patches = PreparePluginRun(kBg, "git", {"-C", r, "format-patch", "-1"}, {}, "", &g);
  EXPECT_EQ(patches.ok() ? "" : patches.error().message(), outside(out + "/patches"));
  // A git folder not named ".git" could be put together from ordinary files by a plugin, including
  // an entry that pulls in a file it may not read.
  std::string bare = ws + "/bare";
  ASSERT_FALSE(Git(root, {"init", "-q", "--bare", bare}).Err);
  tmp.WriteFile("out/sub/keys.ini", "[default]\n\tkey = s3cret\n");
  ASSERT_FALSE(Git(root, {"--git-dir=" + bare, "config", "include.path", out + "/sub/keys.ini"}).Err);
  // "ws" is no repository itself, so the bare one is named with "--git-dir". The run is allowed;
  // the protection lies in the option added to it.
  auto list = PreparePluginRun(kBg, "git", {"-C", ws, "--git-dir=" + bare, "config", "--list"}, {}, "", &g);
  ASSERT_TRUE(list.ok()) << list.error().message();
  base::Command c;
  c.Program = "git";
  c.Args = list->Args;
  c.EnvAdd = list->Env;
  base::RunResult listed = base::Run(c);
  EXPECT_FALSE(listed.Err);
  // The entry itself is still listed, so the command worked, while the contents of the file it
  // names stay out.
  EXPECT_NE(listed.Output.find("include.path="), std::string::npos);
  EXPECT_EQ(listed.Output.find("s3cret"), std::string::npos);
  // What the run finds now is what it finds then: git looks no higher, and a read
  // leaves the index alone.
  auto run = PreparePluginRun(kBg, "git", {"-C", r + "/sub", "status"}, {}, "", &g);
  ASSERT_TRUE(run.ok()) << run.error().message();
  // The repository found from "r/sub" is "r", so the ceiling is its parent "ws".
  EXPECT_NE(std::find(run->Env.begin(), run->Env.end(), "GIT_CEILING_DIRECTORIES=" + ws), run->Env.end());
  EXPECT_NE(std::find(run->Env.begin(), run->Env.end(), "GIT_OPTIONAL_LOCKS=0"), run->Env.end());
}

// The editor's own run a plugin sets off reaches repositories by their paths as well
// (file transport is not turned off there): they must lie inside the file grants, read
// to fetch from and written to push to, however the address spells the path.
TEST(Guard, TheEditorsOwnRunsReachOnlyRepositoriesInsideTheGrants) {
  // "ws" may be read and written, "ro" only read, and "out" neither; each holds a bare repository
  // to pull from or push to.
  base::TempDir home("zuv-guard-home"), tmp("zuv-guard-local");
  testing::IsolateGit(home.path());
  std::string root = RealPath(tmp.path());
  std::string ws = root + "/ws", out = root + "/out", ro = root + "/ro", r = ws + "/r";
  ASSERT_FALSE(Git(root, {"init", "-q", r}).Err);
  ASSERT_FALSE(Git(r, {"commit", "-q", "--allow-empty", "-m", "one"}).Err);
  for (const auto& b : {ws + "/b.git", out + "/b.git", ro + "/b.git"}) ASSERT_FALSE(Git(root, {"init", "-q", "--bare", b}).Err);
  ASSERT_FALSE(Git(r, {"remote", "add", "origin", ws + "/b.git"}).Err);
  ASSERT_FALSE(Git(r, {"remote", "add", "far", out + "/b.git"}).Err);
  FakeGrants grants{{ws, ro}, {ws}, {}, {}};
  PluginGrants g = grants.get();
  // Makes addresses that are paths subject to the file grants, which the plugin's own runs do not
  // need because their file transport is off.
  g.LocalRemotes = true;
  auto outside = [](const std::string& p) { return "access denied: path \"" + p + "\" is outside allowed directories"; };
  struct Row {
    std::vector<std::string> args;
    std::string want;
  } rows[] = {
      {{"pull"}, ""},
      {{"push"}, ""},
      {{"pull", "far"}, outside(out + "/b.git")},
      {{"pull", "file://" + ws + "/%2e%2e/out/b.git"}, outside(out + "/b.git")},
      {{"pull", "../../ro/b.git"}, ""},
      {{"push", "../../ro/b.git"}, outside(ro + "/b.git")},
      {{"clone", "--", out + "/b.git", ws + "/c"}, outside(out + "/b.git")},
  };
  for (const auto& row : rows) {
    // The folder is passed as the run's own rather than with "-C". Nothing is transferred: the
    // check just finds the repository and reads its configuration.
    base::Error err = CheckRunInGrants(kBg, "git", row.args, r, g);
    EXPECT_EQ(err ? err.message() : "", row.want) << row.args.back();
  }
  // A plugin's own run turns the file transport off instead.
  PluginGrants plain = grants.get();
  auto own = PreparePluginRun(kBg, "git", {"-C", r, "pull", "far"}, {}, "", &plain);
  // Preparing succeeds although "far" lies outside the grants, because the prepared settings hold
  // protocol.file.allow=never and git itself will refuse the path.
  EXPECT_TRUE(own.ok()) << own.error().message();
}

// Calls PluginEnv under two environments, first with the user's own ssh program and proxy set,
// then with neither.
TEST(Guard, PluginEnvironmentWinsOverTheUsers) {
  setenv("GIT_SSH", "/opt/my ssh", 1);
  // An existing GIT_SSH_COMMAND would be left as it is, and GIT_SSH would not be looked at.
  unsetenv("GIT_SSH_COMMAND");
  setenv("GIT_PROXY_COMMAND", "/opt/proxy", 1);
  auto env = PluginEnv();
  // The first result is already stored, so the variables can go: the second call needs them
  // absent, and later tests share this process.
  unsetenv("GIT_SSH");
  unsetenv("GIT_PROXY_COMMAND");
  // Captures the list by reference, so the same helper looks at the second result after the
  // assignment below.
  auto has = [&](const std::string& e) { return std::find(env.begin(), env.end(), e) != env.end(); };
  EXPECT_TRUE(has("GIT_CONFIG_NOSYSTEM=1"));
  EXPECT_TRUE(has("GIT_EDITOR=true"));
  EXPECT_TRUE(has("GIT_PAGER=cat"));
  EXPECT_TRUE(has("GIT_ASKPASS"));
  EXPECT_TRUE(has("SSH_ASKPASS"));
  // GIT_SSH names a program while GIT_SSH_COMMAND is a shell line, so the path is quoted; without
  // that the space would split it into "/opt/my" and an argument.
  EXPECT_TRUE(has("GIT_SSH_COMMAND='/opt/my ssh'"));
  // The user's proxy stays in force because no entry replaces it.
  EXPECT_FALSE(has("GIT_PROXY_COMMAND="));
  env = PluginEnv();
  EXPECT_TRUE(has("GIT_SSH_COMMAND=ssh"));
  EXPECT_TRUE(has("GIT_PROXY_COMMAND="));
}

}  // namespace
}  // namespace zuv::git
