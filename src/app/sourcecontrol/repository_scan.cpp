// The background readers of the repository state: the status scan of the workspace
// folders and the identity read of the active file. They run on workers and touch
// nothing but their arguments.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <set>

#include "app/sourcecontrol/repository_state.h"
#include "base/file.h"
#include "base/filepath.h"
#include "base/timer.h"
#include "git/discover.h"
#include "git/guard.h"
#include "git/repository.h"
#include "git/revision.h"
#include "git/runner.h"

namespace zuv::app {

namespace {

// The names of the folders directly inside dir, in name order; what could be read when
// the listing fails part way.
std::vector<std::string> childFolders(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name.empty() || name[0] == '.') continue;
    if (base::IsFolderEntry(::dirfd(d), *e)) names.push_back(std::move(name));
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

namespace {

struct discovered {
  std::string dir;
  base::Result<std::shared_ptr<scm::Repository>> repo;
  // git's configuration, read beside the discovery for the status read that follows.
  std::optional<base::Result<std::vector<git::ConfigEntry>>> config;
};

// The expanded folders with what discovery said of each, so the scan does not ask git
// twice. With withConfig, a folder's own discovery reads git's configuration beside it.
std::vector<discovered> expandDiscovering(const base::Context& ctx, const scm::Provider& provider,
                                          const std::vector<std::string>& dirs, bool withConfig) {
  std::vector<discovered> out;
  const bool byGit = dynamic_cast<const git::Provider*>(&provider) != nullptr;
  const auto* gitProvider = withConfig && byGit ? static_cast<const git::Provider*>(&provider) : nullptr;
  for (const auto& dir : dirs) {
    if (ctx.Done()) return out;
    discovered d{dir, std::shared_ptr<scm::Repository>(), std::nullopt};
    if (gitProvider) {
      auto both = gitProvider->DiscoverWithConfig(ctx, dir);
      d.repo = std::move(both.Repository);
      d.config = std::move(both.Config);
    } else {
      d.repo = provider.Discover(ctx, dir);
    }
    if (d.repo.ok()) {
      out.push_back(std::move(d));
      continue;
    }
    bool any = false;
    // Asked once for the folder: below it only each child's own marks are new.
    const bool nothingAbove = byGit && git::NoRepositoryAbove(dir);
    for (const auto& name : childFolders(dir)) {
      if (ctx.Done()) return out;
      std::string child = base::Join(dir, name);
      // A folder of a home or a projects folder that is no repository costs no git run.
      if (nothingAbove && git::NoRepositoryMarkIn(child)) continue;
      auto childRepo = provider.Discover(ctx, child);
      if (childRepo.ok()) {
        out.push_back({child, std::move(childRepo), std::nullopt});
        any = true;
      }
    }
    // Without repositories below, the folder stands for itself so its error shows.
    if (!any) out.push_back(std::move(d));
  }
  return out;
}

// A failed read in git's own words (an exit status says nothing), the run's failure
// kept as the cause: the panel and the tab show it in place of the changes.
base::Error withGitsWords(const base::Error& err) {
  const auto* x = err.As<base::ExitError>();
  if (!x) return err;
  std::string said = git::TrimSpace(x->Stderr);
  if (said.empty()) return err;
  constexpr size_t kSaid = 400;
  if (said.size() > kSaid) {
    size_t cut = kSaid;
    while (cut > 0 && (static_cast<unsigned char>(said[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    said = said.substr(0, cut) + "…";
  }
  return base::Error::WithCause(said, err);
}

// What the staged files hold; a failed read gives "", which only makes the readers of
// this state read again.
std::string stagedIdentity(const base::Context& ctx, const scm::Repository& repo,
                           const std::vector<scm::Change>& changes) {
  std::vector<std::string> paths;
  for (const auto& c : changes)
    if (c.Group == scm::kStaged) paths.push_back(c.Path);
  const auto* reader = dynamic_cast<const scm::BaselineReader*>(&repo);
  if (paths.empty() || !reader) return {};
  auto id = reader->StagedIdentity(ctx, paths);
  return id.ok() ? *id : std::string();
}

}  // namespace

std::vector<std::string> expandRepositoryDirs(const base::Context& ctx, const scm::Provider& provider,
                                              const std::vector<std::string>& dirs) {
  std::vector<std::string> out;
  for (auto& d : expandDiscovering(ctx, provider, dirs, false)) out.push_back(d.dir);
  return out;
}

namespace {

// The reads of one repository: its status and the head's id, with what the staged files
// hold, and the identity of them all.
void fillEntry(const base::Context& ctx, repositoryStatusEntry& e, const std::shared_ptr<scm::Repository>& repo,
               base::Result<std::vector<scm::Change>> changes, base::Result<std::string> rev) {
  e.Group.Repository = repo;
  if (changes.ok())
    e.Group.Changes = std::move(*changes);
  else
    e.StatusErr = withGitsWords(changes.error());
  e.Staged = stagedIdentity(ctx, *repo, e.Group.Changes);
  if (rev.ok())
    e.Revision = *rev;
  else
    e.RevisionErr = rev.error();
  if (!e.StatusErr && !e.RevisionErr) e.Identity = currentChangesIdentity(e.Revision, e.Group.Changes, e.Staged);
}

bool holdsDotGit(const std::string& dir) {
  struct stat st;
  return ::lstat(base::Join(dir, ".git").c_str(), &st) == 0;
}

// A folder that holds its ".git" is, most likely, its repository's root: its status and
// head are read there as soon as git's configuration is known, beside the discovery,
// whose answer then names the root (git's paths are the root's either way). None when
// discovery fails: the folder is then scanned as any other.
std::optional<repositoryStatusEntry> scanRootFolder(const base::Context& ctx, const git::Provider& provider,
                                                    const std::string& dir, const statusHook& beforeStatus) {
  const std::string folder = cleanAbsolutePath(dir);
  base::Result<std::shared_ptr<scm::Repository>> repo = std::shared_ptr<scm::Repository>();
  base::Result<std::string> rev = std::string();
  base::Result<std::vector<scm::Change>> changes = std::vector<scm::Change>();
  {
    // The configuration is read alone: the status waits for it, and on two processors
    // the discovery and the head's read beside it only held it up. They go beside the
    // status, the longer read. The first scan of a folder given at start takes the read
    // started then.
    auto prefetched = git::TakePrefetchedConfig(ctx, folder);
    auto config = prefetched ? std::move(*prefetched) : git::ReadConfig(ctx, "git", {"-C", folder}, "", {});
    base::WorkerGroup beside;
    beside.GoOrRun([&] {
      auto both = provider.DiscoverWithRevision(ctx, folder);
      repo = std::move(both.Repository);
      rev = std::move(both.Revision);
    });
    if (beforeStatus) beforeStatus(folder);
    changes = git::StatusChangesWithConfigContext(ctx, folder, config);
  }
  if (!repo.ok()) return std::nullopt;
  repositoryStatusEntry e;
  e.SourceDir = folder;
  e.Group.Dir = cleanAbsolutePath((*repo)->Root());
  e.Group.Name = base::Base(e.Group.Dir);
  fillEntry(ctx, e, *repo, std::move(changes), std::move(rev));
  return e;
}

}  // namespace

void prefetchScanConfig(const std::vector<std::string>& dirs) {
  // The first few only: the scan reaches later folders after the start anyway, and a
  // workspace of hundreds would start a thread and a git run for each at once.
  size_t started = 0;
  for (const auto& given : dirs) {
    if (started == kPrefetchedScanConfigs) return;
    if (!holdsDotGit(given)) continue;
    git::PrefetchConfig(cleanAbsolutePath(given));
    ++started;
  }
}

std::vector<repositoryStatusEntry> scanRepositoryStatus(const base::Context& ctx, const scm::Provider& provider,
                                                        const std::vector<std::string>& dirs,
                                                        const statusHook& beforeStatus) {
  std::vector<repositoryStatusEntry> entries;
  std::set<std::string> seen;
  const auto* gitProvider = dynamic_cast<const git::Provider*>(&provider);
  for (const auto& given : dirs) {
    if (ctx.Done()) break;
    if (gitProvider && holdsDotGit(given)) {
      if (auto e = scanRootFolder(ctx, *gitProvider, given, beforeStatus)) {
        if (seen.insert(e->Group.Dir).second) entries.push_back(std::move(*e));
        continue;
      }
    }
    for (auto& [dir, repo, config] : expandDiscovering(ctx, provider, {given}, true)) {
      std::string folder = cleanAbsolutePath(dir);
      std::string root = repo.ok() ? cleanAbsolutePath((*repo)->Root()) : folder;
      if (!seen.insert(root).second) continue;
      repositoryStatusEntry e;
      e.SourceDir = folder;
      e.Group.Dir = root;
      e.Group.Name = base::Base(root);
      if (!repo.ok()) {
        e.RootErr = e.StatusErr = e.RevisionErr = repo.error();
        e.NoRepository = repo.error().Is(scm::ErrNotRepository()) && !git::GitEntryAbove(folder);
        entries.push_back(std::move(e));
        continue;
      }
      if (beforeStatus) beforeStatus(root);
      // The head's id does not depend on the status: asked beside it, not after it.
      base::Result<std::string> rev = std::string();
      base::Result<std::vector<scm::Change>> changes = std::vector<scm::Change>();
      {
        base::WorkerGroup beside;
        beside.GoOrRun([&rev, &ctx, r = *repo] { rev = r->Revision(ctx); });
        const auto* gitRepo = dynamic_cast<const git::Repository*>((*repo).get());
        changes = gitRepo && config ? gitRepo->ChangesWithConfig(ctx, *config) : (*repo)->Changes(ctx);
      }
      fillEntry(ctx, e, *repo, std::move(changes), std::move(rev));
      entries.push_back(std::move(e));
    }
  }
  return entries;
}

RepositoryIdentityResult readRepositoryIdentity(const base::Context& ctx, const scm::Provider& provider,
                                                const std::string& file, uint64_t seq) {
  RepositoryIdentityResult r;
  r.Seq = seq;
  r.FilePath = file;
  if (ctx.Done()) {
    r.Err = ctx.Err();
    return r;
  }
  auto dir = repositoryDiscoveryDirectory(file);
  if (!dir.ok()) {
    r.Err = dir.error();
    return r;
  }
  if (ctx.Done()) {
    r.Err = ctx.Err();
    return r;
  }
  // Only whether it failed matters here: outside any repository no git need start.
  if (dynamic_cast<const git::Provider*>(&provider) && git::NoRepositoryAbove(*dir)) {
    r.Err = scm::ErrNotRepository();
    return r;
  }
  auto repo = provider.Discover(ctx, *dir);
  if (!repo.ok()) {
    r.Err = repo.error();
    return r;
  }
  r.Err = (*repo)->ReadIdentity(ctx, r.Identity);
  r.Repository = *repo;
  return r;
}

base::SHA256Digest currentChangesIdentity(const std::string& revision, const std::vector<scm::Change>& changes,
                                          const std::string& staged) {
  base::SHA256 h;
  h.WriteField(revision);
  h.WriteField(staged);
  for (const auto& c : changes) {
    h.WriteField(c.Kind);
    h.WriteField(c.Detail);
    h.WriteField(c.OldPath);
    h.WriteField(c.Path);
    h.WriteField(c.Group);
  }
  return h.Sum();
}

currentChangesInput newCurrentChangesInput(const std::string& revision, const std::vector<scm::Change>& changes,
                                          const std::string& staged) {
  currentChangesInput in;
  in.revision = revision;
  in.changes = changes;
  in.identity = currentChangesIdentity(revision, changes, staged);
  return in;
}

}  // namespace zuv::app
