/*
 * Answers the general scm questions (changes, history, baselines, revisions) by running git
 * commands and reading their output. Provider turns a folder into a Repository holding the root,
 * and Repository's methods run against that root_. KindForStatus, ToChange and FromChange
 * translate between git's status letters and scm's kinds in both directions. Several methods check
 * ctx after a command, so that a cancelled run is reported as cancelled and not taken for an
 * answer from git.
 */
#include "git/repository.h"

#include <map>

#include "base/exec.h"
#include "base/text.h"
#include "base/timer.h"
#include "git/commit.h"
#include "git/discover.h"
#include "git/history.h"
#include "git/repo_internal.h"
#include "git/revision.h"
#include "git/runner.h"

namespace zuv::git {

namespace {

// Built once, at the first look-up. The two-letter rows are the pairs git status gives for
// unmerged paths.
const std::map<std::string, scm::ChangeKind>& KindTable() {
  static const std::map<std::string, scm::ChangeKind> t = {
      {"M", scm::kModified},   {"A", scm::kAdded},      {"D", scm::kDeleted},    {"R", scm::kRenamed},
      {"C", scm::kCopied},     {"?", scm::kUntracked},  {"T", scm::kTypeChanged}, {"U", scm::kConflicted},
      {"DD", scm::kConflicted}, {"AU", scm::kConflicted}, {"UD", scm::kConflicted}, {"UA", scm::kConflicted},
      {"DU", scm::kConflicted}, {"AA", scm::kConflicted}, {"UU", scm::kConflicted}};
  return t;
}

bool Contains(const std::string& hay, const char* needle) { return hay.find(needle) != std::string::npos; }

}  // namespace

// KindForStatus settles one-letter statuses here and not in KindTable, so a new letter takes
// effect only when added to this switch.
const scm::ChangeKind& KindForLetter(char letter) {
  switch (letter) {
    case 'M': return scm::kModified;
    case 'A': return scm::kAdded;
    case 'D': return scm::kDeleted;
    case 'R': return scm::kRenamed;
    case 'C': return scm::kCopied;
    case '?': return scm::kUntracked;
    case 'T': return scm::kTypeChanged;
    case 'U': return scm::kConflicted;
    default: return scm::kUnknown;
  }
}

// "AU" is found in the table as a conflict; an empty status or a pair not listed there, like "MM",
// gives kUnknown.
scm::ChangeKind KindForStatus(const std::string& status) {
  // A status scan gives one letter per record: tens of thousands of look-ups.
  if (status.size() == 1) return KindForLetter(status[0]);
  auto it = KindTable().find(status);
  return it == KindTable().end() ? scm::kUnknown : it->second;
}

scm::Change ToChange(const FileStatus& s) {
  scm::Change c;
  c.Path = s.Path;
  c.OldPath = s.OldPath;
  c.Kind = KindForStatus(s.Status);
  c.Group = s.Staged ? scm::kStaged : scm::kWorkingTree;
  // These two kinds cover several statuses, so the letters are kept for FromChange: "UD" becomes
  // kConflicted with Detail "UD" and comes back as "UD".
  if (c.Kind == scm::kConflicted || c.Kind == scm::kUnknown) c.Detail = s.Status;
  return c;
}

std::vector<scm::Change> ToChanges(const std::vector<FileStatus>& s) {
  std::vector<scm::Change> out;
  out.reserve(s.size());
  for (const auto& x : s) out.push_back(ToChange(x));
  return out;
}

// Undoes ToChange. A Group other than kStaged counts as not staged, and a kind matched by none of
// the branches leaves Status empty.
FileStatus FromChange(const scm::Change& c) {
  FileStatus s;
  s.Path = c.Path;
  s.OldPath = c.OldPath;
  s.Staged = c.Group == scm::kStaged;
  static const std::map<std::string, std::string> letters = {
      {scm::kAdded, "A"},     {scm::kCopied, "C"},    {scm::kDeleted, "D"},    {scm::kRenamed, "R"},
      {scm::kModified, "M"},  {scm::kUntracked, "?"}, {scm::kTypeChanged, "T"}};
  if (auto it = letters.find(c.Kind); it != letters.end()) {
    s.Status = it->second;
  } else if (c.Kind == scm::kUnknown) {
    s.Status = c.Detail;
  } else if (c.Kind == scm::kConflicted) {
    // A Detail that is no conflict status, such as "M" or an empty one, gives "U", so the result
    // still reads as a conflict.
    s.Status = KindForStatus(c.Detail) == scm::kConflicted && !c.Detail.empty() ? c.Detail : "U";
  }
  return s;
}

std::vector<FileStatus> FromChanges(const std::vector<scm::Change>& c) {
  std::vector<FileStatus> out;
  out.reserve(c.size());
  for (const auto& x : c) out.push_back(FromChange(x));
  return out;
}

// For a submodule, read is not called: the object is a commit of another repository, which this
// one need not hold. After a failed read content keeps its defaults, so callers look at err first.
ContentRead ReadChangeContent(const std::string& mode, const std::string& object,
                              const std::function<base::Result<std::string>()>& read) {
  ContentRead r;
  if (mode == "160000") {
    r.content = {"Subproject commit " + object + "\n", true};
    return r;
  }
  auto text = read();
  if (text.ok()) {
    r.content = {std::move(*text), true};
  } else {
    r.err = text.error();
  }
  return r;
}

// Gives a repository, an error that includes ErrNotRepository, or the plain failure, so callers
// can tell a folder without a repository from a git that failed.
base::Result<std::shared_ptr<scm::Repository>> Provider::Discover(const base::Context& ctx,
                                                                  const std::string& dir) const {
  auto root = RepoRootWithErrorContext(ctx, dir);
  if (root.ok()) return std::shared_ptr<scm::Repository>(std::make_shared<Repository>(*root));
  const base::ExitError* x = root.error().As<base::ExitError>();
  // A cancelled run is left out, as its output does not show whether there is a repository.
  if (x && !ctx.Done() && (Contains(x->Stderr, "not a git repository") || Contains(x->Stderr, "must be run in a work tree"))) {
    // The failure's text is git's own message, so the joined text names both.
    base::Error gitMsg = base::Error::WithCause(TrimSpace(x->Stderr), root.error());
    return base::Error::Join({scm::ErrNotRepository(), gitMsg});
  }
  return root.error();
}

Provider::Discovered Provider::DiscoverWithConfig(const base::Context& ctx, const std::string& dir) const {
  Discovered d;
  // Outside any repository the configuration would be read for nothing.
  if (NoRepositoryAbove(dir)) {
    d.Repository = Discover(ctx, dir);
    d.Config = base::Error::New("no repository to read the configuration of");
    return d;
  }
  {
    // The two tasks write different members of d, so they need no lock. The group lives in a block
    // of its own because its task holds a reference to d and must be done before d is returned.
    base::WorkerGroup beside;
    beside.GoOrRun([&] { d.Config = ReadConfig(ctx, "git", {"-C", dir}, "", {}); });
    d.Repository = Discover(ctx, dir);
  }
  return d;
}

// Saves a process by asking git for the root and the head's id at once, and falls back to separate
// calls when the answer is not clear.
Provider::DiscoveredRevision Provider::DiscoverWithRevision(const base::Context& ctx, const std::string& dir) const {
  DiscoveredRevision d;
  base::Command c = GitCommandContext(ctx, {"-C", dir, "rev-parse", "--show-toplevel", "--verify", "-q", "HEAD"});
  c.EnvAdd = {"LC_ALL=C"};
  base::RunResult r = base::Run(c);
  // The root's line, then the head's id when it verified (a root may hold a newline,
  // so the id is the last line). A head that did not verify (unborn, or broken: its
  // error in git's words) and any failure are asked apart.
  std::string_view out = r.Output;
  if (!out.empty() && out.back() == '\n') out.remove_suffix(1);
  // With the final newline gone, the last one left parts the root from the id: "/w/p", a newline
  // and the id give "/w/p" and the id.
  const size_t nl = out.rfind('\n');
  const base::ExitError* x = r.Exit();
  const bool verified = !r.Err && nl != std::string_view::npos && IsFullObjectID(out.substr(nl + 1));
  // With -q a head that does not verify ends in exit code 1 without a message, after the root has
  // been printed; other codes mean the root itself may be missing.
  const bool rootOnly = r.Err && x && x->ExitCode == 1;
  if (ctx.Done() || !(verified || rootOnly) || out.empty()) {
    // Asked apart, each call brings its own result or its own error, which the joint run could not
    // tell from the other's.
    d.Repository = Discover(ctx, dir);
    d.Revision = RevisionIdentityContext(ctx, dir);
    return d;
  }
  std::string root;
  if (verified) {
    root = TrimSpace(out.substr(0, nl));
    d.Revision = std::string(out.substr(nl + 1));
  } else {
    // Here the whole output is the root, even when it holds a newline.
    root = TrimSpace(out);
    d.Revision = RevisionIdentityContext(ctx, dir);
  }
  // An empty root would leave git in the process's own folder, since -C with an empty path changes
  // nothing. The revision set above is kept.
  if (root.empty()) {
    d.Repository = Discover(ctx, dir);
    return d;
  }
  d.Repository = std::shared_ptr<scm::Repository>(std::make_shared<Repository>(root));
  return d;
}

base::Result<std::vector<scm::Change>> Repository::Changes(const base::Context& ctx) const {
  return StatusChangesContext(ctx, root_);
}

// Takes a configuration already read, such as DiscoverWithConfig's. It may hold an error, which is
// passed on as it is.
base::Result<std::vector<scm::Change>> Repository::ChangesWithConfig(
    const base::Context& ctx, const base::Result<std::vector<ConfigEntry>>& config) const {
  return StatusChangesWithConfigContext(ctx, root_, config);
}

// Root is filled in even when the branch name cannot be read and an error comes back.
base::Error Repository::ReadIdentity(const base::Context& ctx, scm::Identity& out) const {
  out.Root = root_;
  auto label = BranchNameContext(ctx, root_);
  if (!label.ok()) return label.error();
  out.Label = *label;
  return {};
}

base::Result<std::string> Repository::Revision(const base::Context& ctx) const {
  return RevisionIdentityContext(ctx, root_);
}

// The "--" keeps a path that begins with a dash from being read as an option.
base::Error Repository::Stage(const base::Context& ctx, const std::vector<std::string>& paths) const {
  return RunPathsContext(ctx, root_, {"add", "--"}, paths);
}

// Puts the index entries of the paths back to what HEAD holds and leaves the working files as they
// are.
base::Error Repository::Unstage(const base::Context& ctx, const std::vector<std::string>& paths) const {
  return RunPathsContext(ctx, root_, {"reset", "HEAD", "--"}, paths);
}

// The anchor pins the history across pages. The first request leaves it empty and gets the current
// commit's id back in the page; sent along with the next Offset, it keeps entries from shifting
// when a new commit lands in between.
base::Result<scm::HistoryPage> Repository::ReadHistory(const base::Context& ctx,
                                                       const scm::HistoryRequest& req) const {
  if (ctx.Done()) return ctx.Err();
  std::string anchor = req.Anchor;
  if (anchor.empty()) {
    auto id = RevisionObjectIDContext(ctx, root_);
    if (!id.ok()) return id.error();
    anchor = *id;
  }
  auto log = LogPageContext(ctx, root_, anchor, req.Offset, req.Limit);
  if (!log.ok()) return log.error();
  scm::HistoryPage page;
  page.Anchor = anchor;
  for (const LogEntry& e : log->Entries) page.Entries.push_back({e.Ref, e.Hash, e.Message});
  page.HasMore = log->HasMore;
  if (ctx.Done()) return ctx.Err();
  return page;
}

// The path goes through standard input ended by a NUL, so neither a leading dash nor a line break
// in it is misread.
base::Result<bool> Repository::BaselineIgnored(const base::Context& ctx, const std::string& path) const {
  base::Command c = GitCommandContext(ctx, {"-C", root_, "check-ignore", "--stdin", "-z"});
  c.In = base::Stdin::Text;
  c.Input = path + std::string(1, '\0');
  base::RunResult r = base::Run(c);
  if (ctx.Done()) return ctx.Err();
  if (r.Err) {
    // check-ignore exits with 1 when no path is ignored, which is an answer; other failures are
    // errors.
    if (const base::ExitError* x = r.Exit(); x && x->ExitCode == 1) return false;
    return r.Err;
  }
  std::string_view out = r.Output;
  if (!out.empty() && out.back() == '\0') out.remove_suffix(1);
  // With -z git repeats the ignored path followed by a NUL; once that is cut off, the output must
  // equal the path asked for.
  return out == path;
}

// A conflicted path has no settled version in the index, so the baseline is the one in the current
// commit. With no commit yet, or no such path in it, the result has Conflicted set and Exists
// false, without an error.
base::Result<scm::Baseline> Repository::ConflictBaseline(const base::Context& ctx, const std::string& path) const {
  scm::Baseline b;
  b.Conflicted = true;
  auto id = RevisionIdentityContext(ctx, root_);
  if (!id.ok()) return id.error();
  if (id->empty()) return b;
  auto te = TreeEntryContext(ctx, root_, *id, path);
  if (!te.ok()) return te.error();
  if (!te->Found) return b;
  auto text = ShowFileContext(ctx, root_, *id, path);
  if (!text.ok()) return text.error();
  b.Content = std::move(*text);
  b.Exists = true;
  return b;
}

// Tries the index's content first, so the common case needs one command. Only when that fails are
// the entries read to find out why: none means the path is not tracked, and a stage other than 0
// means a conflict.
base::Result<scm::Baseline> Repository::ReadBaseline(const base::Context& ctx, const std::string& path) const {
  auto index = ShowIndexFileContext(ctx, root_, path);
  if (ctx.Done()) return ctx.Err();
  if (index.ok()) {
    scm::Baseline b;
    b.Content = std::move(*index);
    b.Exists = true;
    return b;
  }
  auto entries = IndexEntriesContext(ctx, root_, path);
  if (!entries.ok()) return entries.error();
  if (entries->empty()) {
    // An ignored path is asked about only here, since a tracked file counts as tracked even when
    // an ignore pattern matches it.
    auto ignored = BaselineIgnored(ctx, path);
    if (!ignored.ok()) return ignored.error();
    scm::Baseline b;
    b.Ignored = *ignored;
    return b;
  }
  // Stages 1 to 3 hold the base, our and their versions of an unmerged path; 0 is the settled
  // entry.
  for (const IndexEntry& e : *entries)
    if (e.Stage != 0) return ConflictBaseline(ctx, path);
  // The path has a settled entry, so the first read failed for a reason of its own, and that error
  // is the one to report.
  return index.error();
}

// The text serves for comparison: new staged content, a changed mode or a conflict alters it. Each
// entry reads as path, NUL, "100644 <id> 0", NUL; a path cannot hold a NUL, so two entries cannot
// run together.
base::Result<std::string> Repository::StagedIdentity(const base::Context& ctx,
                                                    const std::vector<std::string>& paths) const {
  auto entries = IndexEntriesOfContext(ctx, root_, paths);
  if (!entries.ok()) return entries.error();
  std::string out;
  for (const auto& [path, list] : *entries)
    for (const IndexEntry& e : list) out += path + '\0' + e.Mode + ' ' + e.Object + ' ' + std::to_string(e.Stage) + '\0';
  return out;
}

// The message is required, while a date that cannot be read only sets a flag.
base::Result<scm::Revision> Repository::ReadRevision(const base::Context& ctx, const std::string& commit) const {
  auto msg = CommitMessageContext(ctx, root_, commit);
  if (!msg.ok()) return msg.error();
  scm::Revision rev;
  rev.Message = std::move(*msg);
  auto at = CommitAuthoredAtContext(ctx, root_, commit);
  if (at.ok()) {
    rev.AuthoredAt = *at;
  } else {
    rev.AuthoredAtUnavailable = true;
  }
  // Without this a cancelled date read would pass for a commit whose date is unavailable.
  if (ctx.Done()) return ctx.Err();
  return rev;
}

base::Result<scm::FileContent> Repository::RevisionContentAt(const base::Context& ctx, const std::string& rev,
                                                             const std::string& path) const {
  // An empty rev stands for the missing parent of a first commit: the file does not exist there,
  // which is no error.
  if (rev.empty() || path.empty()) return scm::FileContent{};
  // The tree entry is read first, so that a missing path gives Exists false while a failed read
  // stays an error; it also gives the mode that tells a submodule from a file.
  auto te = TreeEntryContext(ctx, root_, rev, path);
  if (!te.ok()) return te.error();
  if (!te->Found) return scm::FileContent{};
  ContentRead r = ReadChangeContent(te->Mode, te->Object, [&] { return ShowFileContext(ctx, root_, rev, path); });
  if (r.err) return r.err;
  return r.content;
}

base::Result<scm::RevisionContent> Repository::ReadRevisionContent(const base::Context& ctx, const std::string& commit,
                                                                   const std::string& path,
                                                                   const std::string& oldPath) const {
  // Must come before the run, as commit stands ahead of the "--", where git would still take a
  // leading dash for an option.
  if (auto e = CheckRevisionArg("commit", commit)) return e;
  // Prints the commit's id followed by its parents' ids on one line.
  base::RunResult r = base::Run(GitCommandContext(ctx, {"-C", root_, "rev-list", "--parents", "-n", "1", commit, "--"}));
  if (ctx.Done()) return ctx.Err();
  if (r.Err) return r.Err;
  std::vector<std::string> words;
  for (size_t i = 0; i < r.Output.size();) {
    size_t j = r.Output.find_first_of(" \t\r\n", i);
    if (j == std::string::npos) j = r.Output.size();
    if (j > i) words.push_back(r.Output.substr(i, j - i));
    i = j + 1;
  }
  if (words.empty()) return base::Error::New("revision has no identity");
  // A merge is compared with its first parent only; a first commit has none and gets an empty
  // before side.
  std::string parent = words.size() > 1 ? words[1] : "";
  // For a rename the earlier content lies under oldPath; an empty oldPath means the name did not
  // change.
  auto before = RevisionContentAt(ctx, parent, oldPath.empty() ? path : oldPath);
  if (!before.ok()) return before.error();
  // Uses the id git printed, not the name passed in, so both sides belong to the same commit even
  // if a branch moves in between.
  auto after = RevisionContentAt(ctx, words[0], path);
  if (!after.ok()) return after.error();
  // One missing side is an added or deleted file; only when both are missing is the path wrong.
  if (!before->Exists && !after->Exists) return base::Errorf("revision path {} does not exist", base::Quote(path));
  if (ctx.Done()) return ctx.Err();
  return scm::RevisionContent{std::move(*before), std::move(*after)};
}

base::Result<std::string> Repository::ReadRevisionPatch(const base::Context& ctx, const std::string& commit,
                                                        const scm::Change& change) const {
  FileStatus s = FromChange(change);
  return CommitFileDiffContext(ctx, root_, commit, s.Path, s.OldPath);
}

base::Result<std::vector<scm::Change>> Repository::RevisionChanges(const base::Context& ctx,
                                                                   const std::string& commit) const {
  auto files = CommitFilesContext(ctx, root_, commit);
  if (!files.ok()) return files.error();
  return ToChanges(*files);
}

}  // namespace zuv::git
