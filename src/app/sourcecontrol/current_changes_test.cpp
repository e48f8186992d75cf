#include "app/sourcecontrol/current_changes.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "app/shell/testing_shell_test.h"
#include "app/sourcecontrol/current_changes_tab.h"
#include "app/sourcecontrol/source_control.h"
#include "app/sourcecontrol/testing_sourcecontrol_test.h"
#include "app/sourcecontrol/changes_panel.h"
#include "app/sourcecontrol/repository_paths.h"
#include "base/filepath.h"
#include "base/tempdir.h"
#include "git/fake_git_test.h"
#include "git/repository.h"
#include "git/test_repo.h"
#include "highlight/highlighter.h"
#include "ui/group/editor_group.h"
#include "ui/panels/binary_file_widget.h"

namespace zuv::app {
namespace {

using testing::Git;

std::string lines(int n, const char* word = "l") {
  std::string s;
  for (int i = 0; i < n; ++i) s += std::string(word) + std::to_string(i) + "\n";
  return s;
}

// A repository that answers ReadChange from a table.
class TableRepo : public scm::Repository, public scm::ChangeReader {
 public:
  std::map<std::string, scm::ChangeDiff> diffs;  // by path and group
  base::Error fail;
  std::set<std::string> failing;  // paths whose read fails
  base::Result<std::vector<scm::Change>> Changes(const base::Context&) const override { return std::vector<scm::Change>{}; }
  base::Error ReadIdentity(const base::Context&, scm::Identity&) const override { return {}; }
  base::Result<std::string> Revision(const base::Context&) const override { return std::string(); }
  std::string Root() const override { return "/r"; }
  base::Result<scm::ChangeDiff> ReadChange(const base::Context&, const scm::Change& c) const override {
    if (fail) return fail;
    if (failing.count(c.Path)) return base::Error::New("cannot read " + c.Path);
    auto it = diffs.find(c.Path + "|" + c.Group);
    return it == diffs.end() ? scm::ChangeDiff{} : it->second;
  }
};

repositorySource changesSource(std::shared_ptr<scm::Repository> r) {
  repositorySource s;
  s.repository = std::move(r);
  s.root = "/r";
  return s;
}

// Enough files that several threads build them: the document keeps the changes' order,
// every file's counts, and the same input gives the same fingerprint.
TEST(CurrentChangesRead, ManyFilesKeepTheirOrderCountsAndFingerprint) {
  auto repo = std::make_shared<TableRepo>();
  std::vector<scm::Change> changes;
  for (int i = 0; i < 200; ++i) {
    scm::Change c;
    c.Path = fmt::format("d{}/f{:03}.txt", i % 7, i);
    c.Kind = scm::kModified;
    c.Group = scm::kWorkingTree;
    scm::ChangeDiff d;
    d.Before = {lines(3), true};
    d.After = {lines(3) + lines(i % 4 + 1, "n"), true};
    repo->diffs[c.Path + "|" + c.Group] = d;
    changes.push_back(c);
  }
  auto read = [&] { return readCurrentChanges(base::Context::Background(), changesSource(repo), "", "tab", 1, 1, changes); };
  CurrentChangesResult r = read();
  ASSERT_FALSE(r.Err) << r.Err.message();
  ASSERT_EQ(r.Files.size(), changes.size());
  for (size_t i = 0; i < changes.size(); ++i) EXPECT_EQ(r.Files[i].Path, changes[i].Path) << i;
  EXPECT_EQ(r.Summary, "200 files · +500 −0 · 200 unstaged");
  EXPECT_EQ(read().Fingerprint, r.Fingerprint);
}

// A batch read that hands every other change's sides to the hook before it ends, as a
// reader streaming them does.
class EarlyTableRepo : public TableRepo {
 public:
  std::vector<base::Result<scm::ChangeDiff>> ReadChanges(const base::Context& ctx, const std::vector<scm::Change>& changes,
                                                         scm::ChangeParts parts, uint64_t limit,
                                                         const scm::SidesHook& early) const override {
    auto out = scm::ChangeReader::ReadChanges(ctx, changes, parts, limit);
    for (size_t i = 0; early && i < out.size(); i += 2)
      if (out[i].ok() && early(i, *out[i])) {
        out[i] = base::Result<scm::ChangeDiff>(scm::ErrSidesTaken());
        ++handed;
      }
    return out;
  }
  mutable int handed = 0;
};

// Files built from sides handed over during the read make the document the read alone
// makes: order, counts, fingerprint, a file too large to diff here, and a failed read
// that ends the list there.
TEST(CurrentChangesRead, SidesHandedOverEarlyMakeTheSameDocument) {
  auto plain = std::make_shared<TableRepo>();
  auto early = std::make_shared<EarlyTableRepo>();
  std::vector<scm::Change> changes;
  for (int i = 0; i < 120; ++i) {
    scm::Change c;
    c.Path = fmt::format("f{:03}.txt", i);
    c.Kind = scm::kModified;
    c.Group = scm::kWorkingTree;
    scm::ChangeDiff d;
    d.Before = {lines(3), true};
    d.After = {lines(3) + lines(i % 5 + 1, "n"), true};
    // Too many lines to diff here: git's patch or a whole replacement.
    if (i == 10) {
      d.Before = {lines(2100), true};
      d.After = {lines(2100, "n"), true};
    }
    plain->diffs[c.Path + "|" + c.Group] = early->diffs[c.Path + "|" + c.Group] = d;
    changes.push_back(c);
  }
  for (bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "the read of f061.txt fails" : "every read succeeds");
    if (failing) plain->failing = early->failing = {"f061.txt"};
    auto read = [&](std::shared_ptr<scm::Repository> r) {
      return readCurrentChanges(base::Context::Background(), changesSource(r), "", "tab", 1, 1, changes);
    };
    early->handed = 0;
    CurrentChangesResult want = read(plain), got = read(early);
    EXPECT_GT(early->handed, 50);
    EXPECT_EQ(got.Err.message(), want.Err.message());
    EXPECT_EQ(got.Summary, want.Summary);
    EXPECT_EQ(got.Fingerprint, want.Fingerprint);
    ASSERT_EQ(got.Files.size(), want.Files.size());
    for (size_t i = 0; i < want.Files.size(); ++i) {
      EXPECT_EQ(got.Files[i].Path, want.Files[i].Path);
      EXPECT_EQ(got.Files[i].Diff.Stats(), want.Files[i].Diff.Stats()) << i;
    }
    if (failing) {
      EXPECT_NE(want.Err.message().find("f061.txt"), std::string::npos) << want.Err.message();
      EXPECT_EQ(want.Files.size(), 61u);
    }
  }
}

TEST(CurrentChangesRead, RealRepositoryStatesCountsAndKinds) {
  git::testing::Repo repo;
  repo.Write("m.txt", "one\ntwo\n");
  repo.Write("old.txt", lines(20));
  repo.Write("bin.dat", "a\n");
  repo.Commit("base");
  const std::string clean = repo.Git({"rev-parse", "HEAD"});
  git::Provider provider;
  auto found = provider.Discover(base::Context::Background(), repo.root);
  ASSERT_TRUE(found.ok());
  repositorySource src;
  src.repository = *found;
  src.root = repo.root;
  auto read = [&] {
    auto changes = (*found)->Changes(base::Context::Background());
    return readCurrentChanges(base::Context::Background(), src, clean, "tab", 3, 7, *changes);
  };
  CurrentChangesResult r = read();
  EXPECT_FALSE(r.Err);
  EXPECT_EQ(r.Summary, "Working tree clean");
  EXPECT_EQ(r.Epoch, 3u);
  EXPECT_EQ(r.Request, 7u);
  EXPECT_EQ(r.Fingerprint.size(), 64u);

  repo.Write("m.txt", "one\nTWO\n");
  repo.Git({"add", "m.txt"});
  repo.Write("m.txt", "one\nTWO\nthree\n");
  repo.Git({"mv", "old.txt", "new.txt"});
  repo.Write("bin.dat", std::string("a\0b\n", 4));
  repo.Write("empty.txt", "");
  repo.Write("u.txt", "u\n");
  r = read();
  ASSERT_FALSE(r.Err) << r.Err.message();
  std::map<std::string, const ui::CommitDetailFile*> by;
  for (const auto& f : r.Files) by[f.Path + "|" + f.Group] = &f;
  ASSERT_TRUE(by.count("m.txt|staged") && by.count("m.txt|working-tree"));
  EXPECT_EQ(by["m.txt|staged"]->Stage, ui::CommitDetailStageStaged);
  EXPECT_EQ(by["m.txt|staged"]->Boundary, 1);
  EXPECT_EQ(by["m.txt|working-tree"]->Boundary, 2);
  ASSERT_TRUE(by.count("new.txt|staged"));
  EXPECT_EQ(by["new.txt|staged"]->Status, "R");
  EXPECT_EQ(by["new.txt|staged"]->OldPath, "old.txt");
  ASSERT_TRUE(by.count("u.txt|working-tree"));
  EXPECT_EQ(by["u.txt|working-tree"]->Status, "A");
  EXPECT_EQ(by["bin.dat|working-tree"]->ContentKind, ui::CommitDetailContentBinary);
  EXPECT_EQ(by["empty.txt|working-tree"]->ContentKind, ui::CommitDetailContentEmpty);
  EXPECT_EQ(by["m.txt|working-tree"]->FullFileState, ui::FullFileLoaded);
  ASSERT_TRUE(by["m.txt|working-tree"]->newLines);
  EXPECT_EQ(by["m.txt|working-tree"]->newLines->size(), 3u);
  // m.txt counts once among the files and on both sides; binary adds no counts.
  EXPECT_EQ(r.Summary, "5 files · +3 −1 · 2 staged · 4 unstaged") << r.Summary;

  const std::string first = r.Fingerprint;
  EXPECT_EQ(read().Fingerprint, first) << "nothing changed";
  repo.Write("u.txt", "u2\n");
  EXPECT_NE(read().Fingerprint, first);
}

TEST(CurrentChangesRead, ConflictsOnceErrorsAndUnsupported) {
  auto repo = std::make_shared<TableRepo>();
  scm::ChangeDiff conflict;
  conflict.Conflicted = true;
  conflict.ConflictID = "id1";
  conflict.ConflictDetail = "AA";
  conflict.After = {"x\n", true};
  repo->diffs["both.txt|staged"] = conflict;
  repo->diffs["both.txt|working-tree"] = conflict;
  std::vector<scm::Change> changes{{"both.txt", "", scm::kConflicted, scm::kStaged, "AA"},
                                   {"both.txt", "", scm::kConflicted, scm::kWorkingTree, "AA"},
                                   {"t.txt", "", scm::kTypeChanged, scm::kWorkingTree, ""}};
  auto r = readCurrentChanges(base::Context::Background(), changesSource(repo), "", "tab", 1, 1, changes);
  ASSERT_FALSE(r.Err);
  ASSERT_EQ(r.Files.size(), 2u);
  EXPECT_EQ(r.Files[0].Status, "U");
  EXPECT_EQ(r.Files[0].Stage, ui::CommitDetailStageConflict);
  EXPECT_EQ(r.Files[0].ConflictCode, "AA");
  EXPECT_EQ(r.Files[1].Status, "T");
  EXPECT_EQ(r.Summary, "2 files · +1 −0 · 1 unstaged · 1 conflict");

  repo->fail = base::Error::New("boom");
  r = readCurrentChanges(base::Context::Background(), changesSource(repo), "", "tab", 1, 1, changes);
  EXPECT_EQ(r.Err.message(), "read change for \"both.txt\": boom");
  EXPECT_FALSE(r.Canceled);

  struct Plain : scm::Repository {
    base::Result<std::vector<scm::Change>> Changes(const base::Context&) const override {
      return std::vector<scm::Change>{};
    }
    base::Error ReadIdentity(const base::Context&, scm::Identity&) const override { return {}; }
    base::Result<std::string> Revision(const base::Context&) const override { return std::string(); }
    std::string Root() const override { return "/r"; }
  };
  r = readCurrentChanges(base::Context::Background(), changesSource(std::make_shared<Plain>()), "", "tab", 1, 1, changes);
  EXPECT_TRUE(r.Err.Is(scm::ErrUnsupported()));

  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  cancel.Cancel();
  repo->fail = {};
  r = readCurrentChanges(ctx, changesSource(repo), "", "tab", 1, 1, changes);
  EXPECT_TRUE(r.Canceled);
}

TEST(CurrentChangesRead, LargeFilesTakeGitsPatchOrAWholeReplacement) {
  EXPECT_FALSE(currentChangesDiffExceedsLimit(1999, 1999));
  EXPECT_TRUE(currentChangesDiffExceedsLimit(2000, 1999));
  EXPECT_TRUE(currentChangesDiffExceedsLimit(INT64_MAX, INT64_MAX - 1));
  EXPECT_FALSE(currentChangesDiffExceedsLimit(0, 0));

  scm::Change c{"p", "", scm::kModified, scm::kWorkingTree, ""};
  scm::ChangeDiff cd;
  cd.Before = {lines(1999), true};
  cd.After = {lines(1999, "n"), true};
  currentChangesCounts counts;
  auto f = currentChangesFile(base::Context::Background(), c, cd, counts);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(counts.added, 1999);
  EXPECT_EQ(counts.removed, 1999);

  cd.Before = {lines(2000), true};
  counts = {};
  f = currentChangesFile(base::Context::Background(), c, cd, counts);
  ASSERT_TRUE(f.ok());
  ASSERT_EQ(f->Diff.Hunks.size(), 1u);
  EXPECT_EQ(f->Diff.Hunks[0].Header, "@@ -1,2000 +1,1999 @@");
  EXPECT_EQ(counts.added, 1999);
  EXPECT_EQ(counts.removed, 2000);
  auto whole = currentChangesReplacement(base::Context::Background(), buffer::LineList{"a"},
                                         buffer::LineList{"b", "c"});
  ASSERT_TRUE(whole.ok());
  // As git's patch of the same replacement reads.
  const auto read = diff::Parse("@@ -1,1 +1,2 @@\n-a\n+b\n+c\n");
  ASSERT_EQ(whole->Hunks.size(), 1u);
  EXPECT_EQ(whole->Hunks[0].Header, read.Hunks[0].Header);
  EXPECT_EQ(whole->Hunks[0].Lines, read.Hunks[0].Lines);

  cd.Patch = "@@ -1 +1 @@\n-l0\n+n0\n";
  counts = {};
  f = currentChangesFile(base::Context::Background(), c, cd, counts);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(counts.added + counts.removed, 2) << "git's own patch wins";
}

// A name is only a name: one holding line breaks and hunk headers, as a folder may carry
// it, adds no rows, whether the file is diffed here or replaced whole.
TEST(CurrentChangesRead, ANameWithLineBreaksAddsNoRows) {
  const std::string name = "x\n@@ -1,1 +1,1 @@\n-forged\n+forged\n+++ b/x\n@@ -1,1 +1,1 @@\n-forged";
  struct {
    const char* what;
    std::string before, after;
    size_t rows;
  } cases[] = {
      {"diffed", "a\nb\nc\n", "a\nB\nc\n", 3},
      {"replaced whole", lines(2000), lines(1999, "n"), 2000},
  };
  for (const auto& k : cases) {
    scm::Change c{name, "", scm::kModified, scm::kWorkingTree, ""};
    scm::ChangeDiff cd;
    cd.Before = {k.before, true};
    cd.After = {k.after, true};
    currentChangesCounts counts;
    auto f = currentChangesFile(base::Context::Background(), c, cd, counts);
    ASSERT_TRUE(f.ok()) << k.what;
    ASSERT_EQ(f->Diff.Hunks.size(), 1u) << k.what;
    EXPECT_EQ(f->Diff.Hunks[0].Lines.size(), k.rows) << k.what;
    for (const auto& row : f->Diff.Hunks[0].Lines)
      EXPECT_TRUE(row.Left.Text != "forged" && row.Right.Text != "forged") << k.what;
    EXPECT_EQ(f->Path, name);
  }
}

// A file past the size limit is never read whole: its head tells binary from text. A
// gigabyte read and split whole cost gigabytes.
TEST(CurrentChangesRead, AFileTooLargeIsNotReadWhole) {
  git::testing::Repo repo;
  std::string bin = "hello text" + std::string(kCurrentChangesSideLimit + 4096, '\0');
  repo.Write("big.bin", bin);
  repo.Write("small.txt", "a\n");
  repo.Commit("base");
  bin.replace(0, 5, "HELLO");
  repo.Write("big.bin", bin);
  repo.Write("small.txt", "b\n");
  git::Provider provider;
  auto found = provider.Discover(base::Context::Background(), repo.root);
  ASSERT_TRUE(found.ok());
  auto changes = (*found)->Changes(base::Context::Background());
  ASSERT_TRUE(changes.ok());
  repositorySource src;
  src.repository = *found;
  src.root = repo.root;
  // What git hands over of the blobs: the head of the large one, not all its megabytes.
  git::testing::FakeBin gitBin;
  gitBin.Install("git", R"(case " $* " in
  *" cat-file "*) /usr/bin/git "$@" | tee -a "$D/blobs" ;;
  *) exec /usr/bin/git "$@" ;;
esac)");
  CurrentChangesResult r = readCurrentChanges(base::Context::Background(), src, "", "tab", 1, 1, *changes);
  ASSERT_FALSE(r.Err) << r.Err.message();
  // What was in the pipes when the read stopped comes along, not the rest of the blob.
  EXPECT_LT(gitBin.Read("blobs").size(), kCurrentChangesSideLimit / 2);
  ASSERT_EQ(r.Files.size(), 2u);
  EXPECT_EQ(r.Files[0].Path, "big.bin");
  EXPECT_EQ(r.Files[0].ContentKind, ui::CommitDetailContentBinary);
  EXPECT_FALSE(r.Files[0].oldLines || r.Files[0].newLines) << "no line of it is held";
  EXPECT_EQ(r.Summary, "2 files · +1 −1 · 2 unstaged");
}

// Text too large to read: the section says so, with the lines git counted when it could.
TEST(CurrentChangesRead, TextTooLargeShowsItsSizeAndGitsCounts) {
  struct CountingRepo : TableRepo {
    std::vector<base::Result<scm::LineCounts>> counts;
    std::vector<base::Result<scm::LineCounts>> CountLines(const base::Context&,
                                                          const std::vector<scm::Change>&) const override {
      return counts;
    }
  };
  const std::string head(scm::kSideHeadBytes, 'x');
  const uint64_t size = 20 << 20;
  struct Case {
    const char* name;
    base::Result<scm::LineCounts> counted;
    std::string note;
    int64_t added, removed;
  };
  const std::vector<Case> cases = {
      {"counted", scm::LineCounts{7, 3, false}, "File too large to show (20.0 MB): +7 −3", 7, 3},
      {"git could not count", base::Error::New("diff failed"), "File too large to show (20.0 MB)", 0, 0},
      {"git found it binary", scm::LineCounts{0, 0, true}, "", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto repo = std::make_shared<CountingRepo>();
    scm::ChangeDiff cd;
    cd.Before = {head, true, true, size};
    cd.After = {head + "é", true, true, size + 5};  // a character cut at its end is no binary
    cd.After.Content.pop_back();
    repo->diffs["big.txt|working-tree"] = cd;
    repo->counts = {c.counted};
    std::vector<scm::Change> changes = {{"big.txt", "", scm::kModified, scm::kWorkingTree, ""}};
    auto r = readCurrentChanges(base::Context::Background(), changesSource(repo), "", "tab", 1, 1, changes);
    ASSERT_FALSE(r.Err) << r.Err.message();
    ASSERT_EQ(r.Files.size(), 1u);
    EXPECT_EQ(r.Files[0].ContentKind, ui::CommitDetailContentBinary);
    EXPECT_EQ(r.Files[0].Note, c.note);
    EXPECT_EQ(r.Summary, fmt::format("1 file · +{} −{} · 1 unstaged", c.added, c.removed));
  }
}

// The new side keeps its own text, edited, added and trailing lines alike, but an
// unchanged line is the old side's line, not a second copy of it.
TEST(CurrentChangesRead, UnchangedLinesAreHeldOnceForBothSides) {
  scm::Change c{"p", "", scm::kModified, scm::kWorkingTree, ""};
  scm::ChangeDiff cd;
  cd.Before = {"keep\nold\nsame\nsame\ngone\ntail", true};
  cd.After = {"keep\nnew\nsame\nsame\ntail\nadded\n\n", true};
  buffer::LinePacker packer(buffer::LinePacker::Pages::Small);
  for (buffer::LinePacker* p : {static_cast<buffer::LinePacker*>(nullptr), &packer}) {
    currentChangesCounts counts;
    auto f = currentChangesFile(base::Context::Background(), c, cd, counts, p);
    ASSERT_TRUE(f.ok()) << f.error().message();
    ASSERT_TRUE(f->oldLines && f->newLines);
    const buffer::LineList& o = *f->oldLines;
    const buffer::LineList& n = *f->newLines;
    EXPECT_EQ(n.Strings(), (std::vector<std::string>{"keep", "new", "same", "same", "tail", "added", ""}));
    EXPECT_EQ(o.Strings(), (std::vector<std::string>{"keep", "old", "same", "same", "gone", "tail"}));
    EXPECT_TRUE(n[0].Same(o[0]));
    EXPECT_TRUE(n[2].Same(o[2]) && n[3].Same(o[3]));
    EXPECT_TRUE(n[4].Same(o[5]));
    EXPECT_FALSE(n[1].Same(o[1]));
    EXPECT_EQ(counts.added, 3);
    EXPECT_EQ(counts.removed, 2);
  }
}

TEST(CurrentChangesText, SummaryTitleAndLines) {
  EXPECT_EQ(currentChangesSummary(1, 2, 3, 0, 1, 0), "1 file · +2 −3 · 1 unstaged");
  EXPECT_EQ(currentChangesSummary(2, 0, 0, 2, 0, 2), "2 files · +0 −0 · 2 staged · 2 conflicts");
  EXPECT_EQ(currentChangesTitle("/w/repo", false), "Current Changes");
  EXPECT_EQ(currentChangesTitle("/w/repo", true), "Changes · repo");
  EXPECT_EQ(currentChangesErrorText(base::Error::New("x")), "Could not refresh current changes: x");
  EXPECT_TRUE(isBinaryContent("\xff"));
  EXPECT_FALSE(isBinaryContent("é"));
}

// Lines split alone or into a packer's shared blocks read the same, short, long and
// larger than a quarter block alike.
TEST(CurrentChangesText, SplitLinesWithAndWithoutAPacker) {
  const std::string huge(buffer::LinePacker::kBlockBytes / 4 + 1, 'h');
  const std::string longLine(300, 'l');
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"a\r\nb\n", {"a\r", "b"}},
      {"x", {"x"}},
      {"\n\nz", {"", "", "z"}},
      {longLine + "\n" + huge + "\nend\n", {longLine, huge, "end"}},
  };
  buffer::LinePacker packer;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    EXPECT_EQ(splitCurrentChangesLines(c.text).Strings(), c.lines);
    EXPECT_EQ(splitCurrentChangesLines(c.text, &packer).Strings(), c.lines);
  }
}

// The state with a reader that answers from the test.
struct DocRig : testing::StateRig {
  std::vector<CurrentChangesResult> shown;
  int reads = 0;
  std::string fingerprint = "f1";
  base::Error err;
  DocRig() : StateRig({"/ws"}) {
    state->readCurrentChanges = [this](const base::Context& ctx, const repositorySource& src, const std::string&,
                                       const std::string& tab, uint64_t epoch, uint64_t request,
                                       const std::vector<scm::Change>&) {
      ++reads;
      CurrentChangesResult r;
      r.Dir = src.root;
      r.TabID = tab;
      r.Epoch = epoch;
      r.Request = request;
      r.Fingerprint = fingerprint;
      r.Err = ctx.Done() ? ctx.Err() : err;
      r.Canceled = r.Err.Is(base::ErrCanceled());
      return r;
    };
    state->SetCurrentChangesHandler([this](const CurrentChangesResult& r) { shown.push_back(r); });
    Finds({{"a.txt", "", scm::kModified, scm::kWorkingTree, ""}});
  }
  // Scans from now on find these changes in /ws, or fail to read its status.
  void Finds(std::vector<scm::Change> changes, base::Error statusErr = {}) {
    onScan = [changes = std::move(changes), statusErr](uint64_t seq) {
      RepositoryStatusResult r{seq, {}};
      repositoryStatusEntry e;
      e.Group.Dir = "/ws";
      e.Group.Changes = changes;
      e.StatusErr = statusErr;
      r.Entries.push_back(e);
      return r;
    };
  }
  void Scan() {
    state->RefreshNow(RepositoryResourceStatus);
    RunWork();
    Deliver();
  }
  void Run() {
    RunWork();
    for (auto& rec : posted)
      if (auto* c = std::any_cast<CurrentChangesResult>(&rec)) state->HandleCurrentChanges(*c);
    Deliver();
  }
};

// The read's result goes out before its grammars' thread is joined, and a notice after
// it redraws what was drawn plain meanwhile; a read that stops at the stamp makes none.
TEST(CurrentChangesState, TheResultPostsBeforeTheGrammarsThenANoticeFollows) {
  DocRig r;
  // A kind no grammar takes: its warm ends at once, and the order is the same.
  r.Finds({{"a.nogrammar", "", scm::kModified, scm::kWorkingTree, ""}});
  r.state->Start();
  r.RunWork();
  r.Deliver();
  r.state->SetCurrentChangesRoot("/ws", currentChangesTabID("/ws"));
  r.state->EnsureCurrentChanges();
  r.RunWork();
  ASSERT_EQ(r.posted.size(), 2u);
  EXPECT_TRUE(std::any_cast<CurrentChangesResult>(&r.posted[0]));
  EXPECT_TRUE(std::any_cast<currentChangesColoured>(&r.posted[1]));
  r.Run();
  ASSERT_EQ(r.shown.size(), 1u);

  r.state->InvalidateAll(RepositoryResourceCurrentChanges);
  r.Scan();
  r.state->EnsureCurrentChanges();
  r.RunWork();
  EXPECT_EQ(r.PostedOf<currentChangesColoured>(), 0) << "nothing was read, nothing drawn plain";
}

// On few processors the grammars wait for the document: views of such files draw plain
// from the start, and a hold that never started still ends with its owner.
TEST(CurrentChangesWarming, AHeldWarmDrawsPlainUntilItsGrammarsAreMade) {
  const std::vector<scm::Change> changes = {{"src/a.c", "", scm::kModified, scm::kWorkingTree, ""}};
  {
    currentChangesWarming w(changes, false);
    EXPECT_TRUE(highlight::Warming("other.c"));
    EXPECT_FALSE(highlight::Warming("other.py"));
    w.Wait();
    EXPECT_FALSE(highlight::Warming("other.c"));
  }
  {
    currentChangesWarming w(changes, false);
    EXPECT_TRUE(highlight::Warming("other.c"));
  }
  EXPECT_FALSE(highlight::Warming("other.c"));
}

TEST(CurrentChangesState, FingerprintsErrorsAndEpochs) {
  DocRig r;
  r.state->Start();
  r.RunWork();
  r.Deliver();
  const uint64_t epoch = r.state->SetCurrentChangesRoot("/ws", currentChangesTabID("/ws"));
  r.state->EnsureCurrentChanges();
  r.Run();
  ASSERT_EQ(r.shown.size(), 1u);
  EXPECT_EQ(r.shown[0].Epoch, epoch);

  r.Scan();
  r.Run();
  EXPECT_EQ(r.reads, 1) << "a scan that found the same is not read again";
  // A scan that found something else is read; the same fingerprint is not shown again.
  r.Finds({{"b.txt", "", scm::kModified, scm::kWorkingTree, ""}});
  r.Scan();
  r.Run();
  EXPECT_EQ(r.reads, 2);
  EXPECT_EQ(r.shown.size(), 1u) << "the same fingerprint is not shown again";
  r.fingerprint = "f2";
  r.Finds({{"c.txt", "", scm::kAdded, scm::kStaged, ""}});
  r.Scan();
  r.Run();
  EXPECT_EQ(r.shown.size(), 2u);

  // A scan error of the root reaches the document.
  r.Finds({}, base::Error::New("status broke"));
  r.Scan();
  ASSERT_EQ(r.shown.size(), 3u);
  EXPECT_EQ(currentChangesErrorText(r.shown[2].Err), "Could not refresh current changes: status broke");

  // Leaving the tab stops the document; a result of the old epoch is dropped.
  CurrentChangesResult late = r.shown[1];
  r.state->SetCurrentChangesRoot("", "");
  EXPECT_FALSE(r.state->HandleCurrentChanges(late));
  EXPECT_GT(r.state->SetCurrentChangesRoot("/ws", currentChangesTabID("/ws")), epoch);
}

// The tab shows what failed and asks again only when the poll comes, later after each
// failure in a row: it is synced after every event, and each answer is one.
TEST(CurrentChangesState, AFailedScanOrReadIsRetriedByThePollWithBackOff) {
  for (bool scanFails : {true, false}) {
    SCOPED_TRACE(scanFails ? "the status fails" : "the read fails");
    DocRig r;
    if (scanFails)
      r.Finds({}, base::Error::New("index file smaller than expected"));
    else
      r.err = base::Error::New("read broke");
    r.state->SetVisible(true);
    r.state->Start();
    r.RunWork();
    r.Deliver();
    r.state->SetCurrentChangesRoot("/ws", currentChangesTabID("/ws"));
    for (int i = 0; i < 20; ++i) {  // the status syncs of twenty events
      r.state->EnsureCurrentChanges();
      r.Run();
    }
    EXPECT_EQ(r.scans, 1);
    EXPECT_EQ(r.reads, scanFails ? 0 : 1);
    ASSERT_EQ(r.shown.size(), 1u);
    EXPECT_TRUE(r.shown[0].Err);

    // Each poll retries once; the next one waits twice as long, up to sixteen times.
    std::vector<std::chrono::nanoseconds> waits;
    for (int poll = 0; poll < 6; ++poll) {
      auto pending = r.scheduler->Pending();
      ASSERT_EQ(pending.size(), 1u);
      waits.push_back(pending[0]->wait);
      r.FireAll();
      r.Deliver();
      r.Run();
      r.Run();
      r.state->EnsureCurrentChanges();
      r.Run();
    }
    EXPECT_EQ(r.scans, 7);
    EXPECT_EQ(r.reads, scanFails ? 0 : 7);
    // The first poll was armed when source control showed, before anything failed; a
    // read fails after its scan armed the next poll, so its back-off comes a poll later.
    using std::chrono::seconds;
    const std::vector<std::chrono::nanoseconds> scanWaits = {seconds(2),  seconds(8),  seconds(16),
                                                             seconds(32), seconds(32), seconds(32)};
    const std::vector<std::chrono::nanoseconds> readWaits = {seconds(2),  seconds(4),  seconds(8),
                                                             seconds(16), seconds(32), seconds(32)};
    EXPECT_EQ(waits, scanFails ? scanWaits : readWaits);

    // Mended: the poll keeps its interval again.
    r.Finds({{"a.txt", "", scm::kModified, scm::kWorkingTree, ""}});
    r.err = {};
    r.FireAll();
    r.Deliver();
    r.Run();
    r.Run();
    ASSERT_EQ(r.scheduler->Pending().size(), 1u);
    r.FireAll();
    r.Deliver();
    r.Run();
    ASSERT_EQ(r.scheduler->Pending().size(), 1u);
    EXPECT_EQ(r.scheduler->Pending()[0]->wait, seconds(2));
    EXPECT_FALSE(r.shown.back().Err);
  }
}

TEST(CurrentChangesState, ANewerInputCancelsAStaleRead) {
  DocRig r;
  r.state->Start();
  r.RunWork();
  r.Deliver();
  r.state->SetCurrentChangesRoot("/ws", currentChangesTabID("/ws"));
  r.state->EnsureCurrentChanges();
  ASSERT_TRUE(r.state->CurrentInFlight());
  // Held read; a scan with another change list supersedes it.
  auto held = std::move(r.work);
  r.work.clear();
  r.Finds({{"b.txt", "", scm::kModified, scm::kWorkingTree, ""}});
  r.state->RefreshNow(RepositoryResourceStatus);
  r.RunWork();
  r.Deliver();
  for (auto& fn : held) fn();  // the old read finds its context cancelled
  r.Run();                      // dropped; the newest input's read starts
  r.Run();
  ASSERT_EQ(r.shown.size(), 1u);
  EXPECT_FALSE(r.shown[0].Err) << "the cancelled read is dropped and the new one shown";
  EXPECT_EQ(r.reads, 2);
}

// Sets a file's modification time an hour back: a file changed just now is read again
// by every scan, since its next change could keep the same time.
void ageFile(const std::string& path, int64_t secondsMore = 0) {
  struct timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 3600 + secondsMore;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The tab and the Changes panel open on a repository where nothing changes: the poll
// keeps its two seconds, but no scan reads the files or rebuilds the tree again until a
// file or the status changes.
TEST(CurrentChangesState, AnUnchangedRepositoryIsNotReadOrRebuiltAgain) {
  base::TempDir root("zuv-unchanged");
  const std::string file = root.WriteFile("a.txt", "a\n");
  ageFile(file);
  auto panel = NewChangesPanelWithProvider(nullptr, {root.path()});
  int rebuilds = 0;
  panel->OnRefreshed = [&] { ++rebuilds; };
  testing::StateRig r({root.path()}, true, panel);
  std::vector<scm::Change> found = {{"a.txt", "", scm::kModified, scm::kWorkingTree, ""}};
  r.onScan = [&](uint64_t seq) {
    RepositoryStatusResult res{seq, {}};
    repositoryStatusEntry e;
    e.SourceDir = e.Group.Dir = root.path();
    e.Group.Name = base::Base(root.path());
    e.Group.Changes = found;
    e.Revision = "c0ffee";
    res.Entries.push_back(e);
    return res;
  };
  int reads = 0, shown = 0;
  r.state->readCurrentChanges = [&](const base::Context&, const repositorySource& src, const std::string&,
                                    const std::string& tab, uint64_t epoch, uint64_t request,
                                    const std::vector<scm::Change>&) {
    ++reads;
    CurrentChangesResult res;
    res.Dir = src.root;
    res.TabID = tab;
    res.Epoch = epoch;
    res.Request = request;
    res.Fingerprint = "f" + std::to_string(reads);
    return res;
  };
  r.state->SetCurrentChangesHandler([&](const CurrentChangesResult&) { ++shown; });
  auto settle = [&] { r.Settle(); };
  // Ten seconds of polls: every pending poll timer fired in turn.
  auto pollFor10s = [&] {
    for (int i = 0; i < 5; ++i) {
      auto pending = r.scheduler->Pending();
      ASSERT_EQ(pending.size(), 1u);
      ASSERT_EQ(pending[0]->wait, std::chrono::seconds(2));
      pending[0]->fired = true;
      pending[0]->fn();
      settle();
    }
  };
  r.state->Start();
  settle();
  r.state->SetCurrentChangesRoot(root.path(), currentChangesTabID(root.path()));
  r.state->EnsureCurrentChanges();
  r.state->SetVisible(true);
  settle();
  ASSERT_EQ(reads, 1);
  ASSERT_EQ(shown, 1);
  ASSERT_EQ(rebuilds, 1);
  r.scans = 0;

  pollFor10s();
  EXPECT_EQ(r.scans, 5) << "the poll keeps its interval";
  EXPECT_EQ(reads, 1) << "no file was read again";
  EXPECT_EQ(rebuilds, 1) << "the tree was not rebuilt";
  EXPECT_EQ(shown, 1);

  // The file changes under the same status letter: read again, the tree stays.
  root.WriteFile("a.txt", "a\nb\n");
  ageFile(file, 60);
  pollFor10s();
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(rebuilds, 1);

  // The status changes: the tree is rebuilt once and the document read once.
  found.push_back({"b.txt", "", scm::kUntracked, scm::kWorkingTree, ""});
  pollFor10s();
  EXPECT_EQ(rebuilds, 2);
  EXPECT_EQ(reads, 3);
}

// Opening the document after a scan reads the files' sides and nothing else: the
// scan's repository is reused, so git is not asked for the top level again.
TEST(CurrentChangesState, AReadAfterAScanRunsGitOnlyForTheSides) {
  git::testing::Repo repo;
  for (int i = 0; i < 5; ++i) repo.Write("f" + std::to_string(i) + ".txt", lines(5));
  repo.Commit("base");
  for (int i = 0; i < 5; ++i) repo.Write("f" + std::to_string(i) + ".txt", lines(6, "e"));
  const std::string root = cleanAbsolutePath(repo.root);
  testing::StateRig r({root}, true);
  git::Provider provider;
  r.onScan = [&](uint64_t seq) {
    return RepositoryStatusResult{seq, scanRepositoryStatus(base::Context::Background(), provider, {root})};
  };
  int shown = 0;
  CurrentChangesResult got;
  r.state->SetCurrentChangesHandler([&](const CurrentChangesResult& c) {
    ++shown;
    got = c;
  });
  auto settle = [&] { r.Settle(); };
  r.state->Start();
  settle();

  git::testing::FakeBin bin;
  bin.Install("git", "echo \"$*\" >> \"$D/log\"\nPATH=/usr/bin:/bin exec git \"$@\"");
  r.state->SetCurrentChangesRoot(root, currentChangesTabID(root));
  r.state->EnsureCurrentChanges();
  settle();
  ASSERT_EQ(shown, 1);
  ASSERT_FALSE(got.Err) << got.Err.message();
  EXPECT_EQ(got.Files.size(), 5u);
  const std::string log = bin.Exists("log") ? bin.Read("log") : "";
  // One cat-file, naming the index entries' blobs itself.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_EQ(log.find("--show-toplevel"), std::string::npos) << log;
}

// The first scan's result opens the document (the tab shows the state from inside the
// panel's refresh): that scan is the answer, so git status runs once, not again beside
// the document's read.
TEST(CurrentChangesState, OpeningFromTheFirstScanScansOnce) {
  git::testing::Repo repo;
  for (int i = 0; i < 3; ++i) repo.Write("f" + std::to_string(i) + ".txt", lines(5));
  repo.Commit("base");
  for (int i = 0; i < 3; ++i) repo.Write("f" + std::to_string(i) + ".txt", lines(6, "e"));
  const std::string root = cleanAbsolutePath(repo.root);
  auto provider = std::make_shared<git::Provider>();
  auto panel = NewChangesPanelWithProvider(provider, {root});
  panel->goWorker = [](std::function<void()>) {};  // no history read here
  panel->Screen = [](std::any) { return base::Error{}; };
  testing::StateRig r({root}, true, panel);
  r.onScan = [&](uint64_t seq) {
    return RepositoryStatusResult{seq, scanRepositoryStatus(base::Context::Background(), *provider, {root})};
  };
  CurrentChangesResult got;
  r.state->SetCurrentChangesHandler([&](const CurrentChangesResult& c) { got = c; });
  panel->OnRefreshed = [&] {
    r.state->SetCurrentChangesRoot(root, currentChangesTabID(root));
    r.state->EnsureCurrentChanges();
    r.state->SetVisible(true);
  };

  git::testing::FakeBin bin;
  bin.Install("git", "echo \"$*\" >> \"$D/log\"\nPATH=/usr/bin:/bin exec git \"$@\"");
  r.state->Start();
  r.Settle();
  ASSERT_FALSE(got.Err) << got.Err.message();
  EXPECT_EQ(got.Files.size(), 3u);
  EXPECT_EQ(r.scans, 1);
  EXPECT_FALSE(r.state->InFlight());
  const std::string log = bin.Exists("log") ? bin.Read("log") : "";
  size_t statusRuns = 0;
  for (size_t at = log.find(" status "); at != std::string::npos; at = log.find(" status ", at + 1)) ++statusRuns;
  EXPECT_EQ(statusRuns, 1u) << log;
  // Shown and clean: the poll is what reads again.
  ASSERT_EQ(r.scheduler->Pending().size(), 1u);
  EXPECT_EQ(r.scheduler->Pending()[0]->wait, std::chrono::seconds(2));
}

// A repository of three edited files whose first scan opens the document; the panel's
// history reads are counted, never run.
struct besideRig {
  git::testing::Repo repo;
  std::string root;
  std::shared_ptr<git::Provider> provider = std::make_shared<git::Provider>();
  std::shared_ptr<ChangesPanel> panel;
  std::unique_ptr<testing::StateRig> r;
  int historyReads = 0;
  besideRig() {
    for (int i = 0; i < 3; ++i) repo.Write("f" + std::to_string(i) + ".txt", lines(5));
    repo.Commit("base");
    for (int i = 0; i < 3; ++i) repo.Write("f" + std::to_string(i) + ".txt", lines(6, "e"));
    root = cleanAbsolutePath(repo.root);
    panel = NewChangesPanelWithProvider(provider, {root});
    panel->goWorker = [this](std::function<void()>) { ++historyReads; };
    panel->Screen = [](std::any) { return base::Error{}; };
    r = std::make_unique<testing::StateRig>(std::vector<std::string>{root}, true, panel);
    r->onScan = [this](uint64_t seq) {
      return RepositoryStatusResult{seq, scanRepositoryStatus(base::Context::Background(), *provider, {root})};
    };
    panel->OnRefreshed = [this] {
      r->state->SetCurrentChangesRoot(root, currentChangesTabID(root));
      r->state->EnsureCurrentChanges();
      r->state->SetVisible(true);
    };
  }
  // Up to the document's read queued, with a file active whose branch is wanted.
  void open() {
    r->state->Start();
    r->RunWork();  // the scan
    r->Deliver();  // its answer opens the document
    ASSERT_TRUE(r->state->CurrentInFlight());
    r->state->SetActiveFile(root + "/f0.txt");
  }
};

// The history and the active file's branch wait while the document's read runs: on two
// processors their git runs took time from the read the user waits for. They start once
// its result is shown.
TEST(CurrentChangesState, ReadsBesideTheDocumentWaitForItsRead) {
  besideRig b;
  int shown = 0, historyWhenShown = -1, identityWhenShown = -1;
  b.r->state->SetCurrentChangesHandler([&](const CurrentChangesResult& c) {
    EXPECT_FALSE(c.Err) << c.Err.message();
    ++shown;
    historyWhenShown = b.historyReads;
    identityWhenShown = b.r->identityReads;
  });
  b.open();
  b.r->RunWork();  // the document's read, its result not yet handled
  EXPECT_EQ(b.historyReads, 0);
  EXPECT_EQ(b.r->identityReads, 0);
  b.r->Settle();
  ASSERT_EQ(shown, 1);
  EXPECT_EQ(historyWhenShown, 0);
  EXPECT_EQ(identityWhenShown, 0);
  EXPECT_EQ(b.historyReads, 1);
  EXPECT_EQ(b.r->identityReads, 1);
  EXPECT_TRUE(b.r->scheduler->Pending().size() <= 1u);  // the poll only
}

// A read that does not end keeps them waiting only so long.
TEST(CurrentChangesState, ReadsBesideAHangingDocumentReadStartAfterAWhile) {
  besideRig b;
  b.open();
  std::shared_ptr<testing::FakeScheduler::Timer> bound;
  for (auto& t : b.r->scheduler->Pending())
    if (t->wait == b.r->state->besideWait) bound = t;
  ASSERT_TRUE(bound);
  EXPECT_EQ(b.historyReads, 0);
  bound->fired = true;
  bound->fn();
  b.r->Deliver();
  EXPECT_TRUE(b.r->state->CurrentInFlight());
  EXPECT_EQ(b.historyReads, 1);
  // The identity read is queued beside the document's; neither has run.
  EXPECT_EQ(b.r->identityReads, 0);
  b.r->Settle();
  EXPECT_EQ(b.r->identityReads, 1);
  EXPECT_EQ(b.historyReads, 1);
}

// The document diffs the files itself: git diff runs only for text too large for that,
// once for all such files of a side, and not at all otherwise.
TEST(CurrentChangesRead, GitDiffRunsOnlyForFilesTooLargeToDiffHere) {
  git::testing::FakeBin bin;
  bin.Install("git", R"(for a in "$@"; do [ "$a" = diff ] && echo diff >> "$D/runs"; done
PATH=/usr/bin:/bin exec git "$@")");
  git::testing::Repo repo;
  for (int i = 0; i < 4; ++i) repo.Write("f" + std::to_string(i) + ".txt", lines(50));
  repo.Write("big.txt", lines(2100));
  repo.Commit("base");
  for (int i = 0; i < 4; ++i) repo.Write("f" + std::to_string(i) + ".txt", lines(50, "e"));
  repo.Git({"add", "f0.txt"});
  repo.Write("f0.txt", lines(51, "e"));
  repo.Write("u.txt", "new\n");
  git::Provider provider;
  auto found = provider.Discover(base::Context::Background(), repo.root);
  ASSERT_TRUE(found.ok());
  repositorySource src;
  src.repository = *found;
  src.root = repo.root;
  auto read = [&] {
    auto changes = (*found)->Changes(base::Context::Background());
    ::unlink(bin.Join("runs").c_str());
    return readCurrentChanges(base::Context::Background(), src, "", "tab", 1, 1, *changes);
  };
  auto diffRuns = [&] {
    const std::string log = bin.Exists("runs") ? bin.Read("runs") : "";
    return std::count(log.begin(), log.end(), '\n');
  };

  CurrentChangesResult r = read();
  ASSERT_FALSE(r.Err) << r.Err.message();
  EXPECT_EQ(diffRuns(), 0);
  EXPECT_EQ(r.Summary, "5 files · +202 −200 · 1 staged · 5 unstaged") << r.Summary;

  // (2,101 × 2,101) is past the limit: git's patch of that file alone.
  repo.Write("big.txt", lines(2100, "b"));
  r = read();
  ASSERT_FALSE(r.Err) << r.Err.message();
  EXPECT_EQ(diffRuns(), 1);
  bool big = false;
  for (const auto& f : r.Files)
    if (f.Path == "big.txt") {
      big = true;
      EXPECT_EQ(f.Diff.Stats(), std::make_pair(2100, 2100));
    }
  EXPECT_TRUE(big);
}

TEST(CurrentChangesTab, OpensAfterTheFirstScanAndShowsTheRepository) {
  testing::Sandbox sb;
  base::TempDir home("zuv-scm-home");
  git::testing::IsolateGit(home.path());
  sb.Write("r/a.txt", "a\n");
  Git(sb.Work("r"), {"init", "-q", "-b", "main"});
  Git(sb.Work("r"), {"add", "-A"});
  Git(sb.Work("r"), {"commit", "-q", "-m", "c"});
  sb.Write("r/a.txt", "a\nb\n");
  testing::Window w({"r"});
  auto sc = AttachSourceControl(*w.app);
  w.app->hooks.StartRepositoryState = [] {};  // no scan yet
  sc->state->SetPoster(nullptr);
  w.Init();
  auto& a = *w.app;
  ASSERT_EQ(selectedChangesDir(a), "");
  // The read starts as soon as the scan's groups are in, not after the panel's tree.
  bool treeBuilt = false, readBeforeTree = false;
  auto refreshed = a.Changes->OnRefreshed;
  a.Changes->OnRefreshed = [&, refreshed] {
    treeBuilt = true;
    if (refreshed) refreshed();
  };
  sc->state->readCurrentChanges = [&](const base::Context& ctx, const repositorySource& src,
                                      const std::string& revision, const std::string& tabID, uint64_t epoch,
                                      uint64_t request, const std::vector<scm::Change>& changes) {
    readBeforeTree = !treeBuilt;
    return readCurrentChanges(ctx, src, revision, tabID, epoch, request, changes);
  };
  OpenCurrentChanges(a);
  EXPECT_TRUE(readBeforeTree);
  EXPECT_EQ(a.Status.Notification, "Loading repository changes…");
  // Without a poster the scan the open asked for ran inline, and its refresh opened the
  // tab and read the document.
  auto view = a.EditorGroup->ActiveCurrentChangesWidget();
  ASSERT_TRUE(view);
  EXPECT_FALSE(a.pendingCurrentChangesOpen);
  EXPECT_FALSE(view->Loading);
  ASSERT_EQ(view->Files.size(), 1u);
  EXPECT_EQ(view->Files[0].Path, "a.txt");
  EXPECT_EQ(a.EditorGroup->TabBar->Tabs()[a.EditorGroup->ActiveTabIndex()].Name, "Current Changes");

  // Closing the tab stops the document.
  a.EditorGroup->CloseTab();
  EXPECT_EQ(sc->state->CurrentRoot(), "");
}

}  // namespace
}  // namespace zuv::app
