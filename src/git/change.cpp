// Reading both sides and the patch of one change.
#include <set>

#include "base/filepath.h"
#include "base/text.h"
#include "git/repo_internal.h"
#include "git/repository.h"
#include "git/revision.h"
#include "git/runner.h"
#include "git/worktree.h"

namespace zuv::git {

namespace {

// The error with the sides read so far attached, for callers that still show them.
base::Error WithPartial(const base::Error& err, const scm::ChangeDiff& d) {
  auto detail = std::make_shared<scm::PartialChangeDiff>();
  detail->Diff = d;
  return base::Error::WithDetail(err.message(), std::move(detail), err);
}

// A submodule's checkout is a directory, so reading it as a file is refused this way. Callers also
// require mode 160000, git's submodule mode, since a directory may equally have replaced a plain
// file.
bool IsDirectoryRefusal(const base::Error& e) {
  const WorkingTreePathError* w = e.As<WorkingTreePathError>();
  return w && w->Kind == "directory";
}

}  // namespace

// The set of stages present decides the code, so the order of entries and repeats don't matter:
// stages 1 and 3 without 2 give "DU". No entries, or a stage 0 among them, give an empty string.
std::string ConflictCodeFromEntries(const std::vector<IndexEntry>& entries) {
  std::set<int> stages;
  for (const IndexEntry& e : entries) stages.insert(e.Stage);
  static const std::vector<std::pair<std::set<int>, std::string>> codes = {
      {{1}, "DD"}, {{2}, "AU"}, {{3}, "UA"}, {{1, 2}, "UD"}, {{1, 3}, "DU"}, {{2, 3}, "AA"}, {{1, 2, 3}, "UU"}};
  for (const auto& [set, code] : codes)
    if (set == stages) return code;
  return "";
}

Repository::DiffResult Repository::ReadConflictChange(const base::Context& ctx,
                                                      const std::vector<IndexEntry>& entries,
                                                      const scm::Change& change) const {
  DiffResult res;
  scm::ChangeDiff& d = res.diff;
  d.Conflicted = true;
  d.ConflictDetail = ConflictCodeFromEntries(entries);
  d.ConflictID = "index";
  for (const IndexEntry& e : entries) d.ConflictSources.push_back(std::to_string(e.Stage));
  const IndexEntry* pick = nullptr;
  // Stage 2 (ours) is preferred, then 3 (theirs), then 1 (the base), so a path with stages 1 and 3
  // shows stage 3 as its before side.
  for (int want : {2, 3, 1}) {
    for (const IndexEntry& e : entries) {
      if (e.Stage == want) {
        pick = &e;
        break;
      }
    }
    if (pick) break;
  }
  if (!pick) {
    res.err = base::Error::New("unmerged path has no conflict endpoint");
    return res;
  }
  ContentRead before = ReadChangeContent(
      pick->Mode, pick->Object, [&] { return ShowIndexFileBytesContext(ctx, root_, change.Path, pick->Stage); });
  if (before.err) {
    res.err = before.err;
    return res;
  }
  d.Before = std::move(before.content);
  auto wt = ReadWorkingTreeFileContext(ctx, root_, change.Path);
  if (!wt.ok()) {
    if (IsDirectoryRefusal(wt.error()) && pick->Mode == "160000") {
      // The submodule's after side exists but has no text; no patch is read for a conflict that
      // could supply the commit id.
      d.After = {"", true};
      return res;
    }
    // The before side is already in the result, and ReadChange passes it on with the error.
    res.err = wt.error();
    return res;
  }
  d.After = {std::move(wt->Content), wt->Exists};
  if (ctx.Done()) res.err = ctx.Err();
  return res;
}

base::Result<scm::ChangeDiff> Repository::ReadChange(const base::Context& ctx, const scm::Change& change) const {
  if (ctx.Done()) return ctx.Err();
  const bool staged = change.Group == scm::kStaged;
  if (!staged && change.Group != scm::kWorkingTree && !change.Group.empty()) return scm::ErrUnsupported();
  // A working-tree rename from a to b still has a in the index, while a staged one already has b
  // there.
  const std::string indexPath = staged || change.OldPath.empty() ? change.Path : change.OldPath;
  auto entries = IndexEntriesContext(ctx, root_, indexPath);
  if (!entries.ok()) return entries.error();
  // One entry at a nonzero stage makes the path unmerged, whatever group was asked for, and the
  // conflict read replaces everything below, patch included.
  for (const IndexEntry& e : *entries) {
    if (e.Stage != 0) {
      DiffResult r = ReadConflictChange(ctx, *entries, change);
      if (r.err) return WithPartial(r.err, r.diff);
      return r.diff;
    }
  }
  scm::FileContent indexSide;
  // With no entry, as for an untracked file or a staged deletion, the index side keeps its default
  // value.
  if (!entries->empty()) {
    const IndexEntry& first = entries->front();
    ContentRead r =
        ReadChangeContent(first.Mode, first.Object, [&] { return ShowIndexFileContext(ctx, root_, indexPath); });
    if (r.err) return r.err;
    indexSide = std::move(r.content);
  }

  scm::ChangeDiff d;
  std::string commit;
  bool submodule = false;
  if (staged) {
    auto id = RevisionIdentityContext(ctx, root_);
    if (!id.ok()) return id.error();
    // Resolved once and used for the tree entry, the blob and the patch, so all three describe the
    // same commit even if the branch moves meanwhile.
    commit = *id;
    const std::string& treePath = change.OldPath.empty() ? change.Path : change.OldPath;
    auto te = TreeEntryContext(ctx, root_, commit, treePath);
    if (!te.ok()) return te.error();
    if (te->Found) {
      ContentRead r =
          ReadChangeContent(te->Mode, te->Object, [&] { return ShowFileContext(ctx, root_, commit, treePath); });
      if (r.err) return r.err;
      d.Before = std::move(r.content);
    }
    d.After = std::move(indexSide);
  } else {
    // Copied, not moved, because the submodule case below uses the index side again as its after
    // side.
    d.Before = indexSide;
    auto wt = ReadWorkingTreeFileContext(ctx, root_, change.Path);
    if (!wt.ok()) {
      if (!(IsDirectoryRefusal(wt.error()) && !entries->empty() && entries->front().Mode == "160000"))
        return wt.error();
      submodule = true;
      d.After = indexSide;
    } else if (!wt->Exists) {
      // A missing file is expected only for a deletion, whose after side stays at its default;
      // otherwise the file went away after the change was listed.
      if (change.Kind != scm::kDeleted)
        return base::Errorf("working tree path disappeared: {}", base::Quote(change.Path));
    } else {
      d.After = {std::move(wt->Content), true};
    }
  }

  std::vector<std::string> options = {"--no-ext-diff", "--no-textconv", "--submodule=short", "-M"};
  if (staged) {
    options.push_back("--cached");
    if (!commit.empty()) {
      if (auto e = CheckRevisionArg("commit", commit)) return e;
      options.push_back(commit);
    }
  }
  std::vector<std::string> paths;
  // Rename detection (-M) needs both paths in the diff; limited to the new one, git would show a
  // plain addition.
  if (!change.OldPath.empty() && change.OldPath != change.Path) paths.push_back(change.OldPath);
  paths.push_back(change.Path);
  // A plain git diff leaves out files that aren't in the index, so an untracked file is compared
  // with an empty one.
  base::Result<std::string> patch = (change.Kind == scm::kUntracked && !staged)
                                        ? DiffFileFromEmptyContext(ctx, root_, base::Join(root_, change.Path))
                                        : DiffPaths(ctx, root_, options, paths);
  // Held back, not returned at once, so that the sides already read can go out with the error at
  // the end.
  base::Error patchErr;
  if (patch.ok()) {
    d.Patch = std::move(*patch);
  } else {
    patchErr = patch.error();
  }
  if (ctx.Done()) return ctx.Err();
  // The after side so far repeats the index's commit. The patch names the checked-out one:
  // "+Subproject commit 1a2b" becomes "Subproject commit 1a2b" and a newline. Without such a line
  // the index text stays.
  if (submodule) {
    size_t i = 0;
    while (i < d.Patch.size()) {
      size_t j = d.Patch.find('\n', i);
      std::string_view line = std::string_view(d.Patch).substr(i, j == std::string::npos ? std::string::npos : j - i);
      if (line.rfind("+Subproject commit ", 0) == 0) {
        d.After.Content = std::string(line.substr(1)) + "\n";
        break;
      }
      if (j == std::string::npos) break;
      i = j + 1;
    }
  }
  if (patchErr) return WithPartial(patchErr, d);
  return d;
}

}  // namespace zuv::git
