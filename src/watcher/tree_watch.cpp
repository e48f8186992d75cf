#include "watcher/tree_watch.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>

#include "base/file.h"
#include "base/filepath.h"
#include "base/oserror.h"
#include "base/timer.h"
#include "watcher/inotify.h"

namespace zuv::watcher {

namespace {

constexpr size_t kMaxShare = 32768;
constexpr size_t kUnknownLimitShare = 2048;
constexpr size_t kWalkers = 3;

// The listing of an open folder; fd is closed when none can be made.
DIR* listing(int fd) {
  DIR* d = ::fdopendir(fd);
  if (!d) ::close(fd);
  return d;
}

// A folder whose link count says it has no folders inside, where the file system keeps
// that count (one link from its parent, one from itself, one from each folder inside):
// most folders of a work tree are such leaves, and listing each cost the walk most of its
// time. Its watch stands already, so a folder made in it later is a notice of its own.
bool holdsNoFolders(int fd) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x01021994:  // tmpfs
    case 0x58465342:  // xfs
      break;
    default:
      return false;
  }
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_nlink == 2;
}

size_t defaultMaxWatches() {
  std::ifstream in("/proc/sys/fs/inotify/max_user_watches");
  size_t limit = 0;
  if (!(in >> limit) || limit == 0) return kUnknownLimitShare;
  return std::clamp<size_t>(limit / 4, 1, kMaxShare);
}

}  // namespace

struct TreeWatch::state {
  Inotify fsw;
  LoudCallback onLoud;
  size_t maxWatches = 0;

  struct owner {
    uint64_t set = 0;
    size_t folder = 0;  // into the set's Folders: what its watch is for
  };
  struct watch {
    std::string path;
    std::vector<owner> owners;
  };
  struct setState {
    Plan plan;
    uint64_t changes = 0;
    bool whole = true;     // every folder is watched
    bool notified = false;  // a loud notice called back and was not acknowledged yet
    bool unchecked = false;  // late folders CheckLate has not looked at yet
    std::vector<int> wds;
  };

  mutable std::mutex mu;
  std::map<int, watch> watches;
  std::map<uint64_t, setState> sets;
  uint64_t nextSet = 0;
  bool closed = false;

  // Watches path for the set's folder; false when it could not: the set is then no
  // longer whole, unless the folder is gone (its going was a notice of its own).
  bool watchLocked(uint64_t id, size_t folder, const std::string& path) {
    auto s = sets.find(id);
    if (s == sets.end()) return false;
    if (watches.size() >= maxWatches) {
      s->second.whole = false;
      return false;
    }
    auto wd = fsw.Add(path);
    if (!wd) {
      const int code = base::Errno(wd.error());
      if (code != ENOENT && code != ENOTDIR) s->second.whole = false;
      return false;
    }
    // A folder moved in keeps its watch: its new place names what is made in it.
    watch& w = watches[*wd];
    w.path = path;
    for (const owner& o : w.owners)
      if (o.set == id) return true;
    w.owners.push_back({id, folder});
    s->second.wds.push_back(*wd);
    return true;
  }

  void releaseLocked(uint64_t id, int wd) {
    auto w = watches.find(wd);
    if (w == watches.end()) return;
    std::erase_if(w->second.owners, [&](const owner& o) { return o.set == id; });
    if (!w->second.owners.empty()) return;
    watches.erase(w);
    fsw.Remove(wd);
  }

  bool skipped(uint64_t id, const std::string& name) const {
    auto s = sets.find(id);
    if (s == sets.end()) return true;
    const auto& skip = s->second.plan.SkipNames;
    return std::find(skip.begin(), skip.end(), name) != skip.end();
  }

  // The folders directly inside dir that a tree of the set enters.
  std::vector<std::string> subfolders(uint64_t id, const std::string& dir) {
    std::vector<std::string> out;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return out;  // gone meanwhile: its parent's notice counted it
    if (holdsNoFolders(fd)) {
      ::close(fd);
      return out;
    }
    DIR* d = listing(fd);
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      if (!base::IsFolderEntry(::dirfd(d), *e)) continue;
      std::lock_guard lock(mu);
      if (!skipped(id, name)) out.push_back(base::Join(dir, name));
    }
    ::closedir(d);
    return out;
  }

  // The folders and, for a tree, every folder below them, on an explicit stack; the
  // lock is taken per folder so that readers of the counts never wait for a whole walk.
  void walk(uint64_t id, size_t folder, std::vector<std::string> stack) {
    while (!stack.empty()) {
      std::string dir = std::move(stack.back());
      stack.pop_back();
      bool tree = false;
      {
        std::lock_guard lock(mu);
        if (closed || !watchLocked(id, folder, dir)) return;
        tree = sets.at(id).plan.Folders[folder].Tree;
      }
      if (!tree) continue;
      for (auto& sub : subfolders(id, dir)) stack.push_back(std::move(sub));
    }
  }

  // A tree's top, then its subtrees shared among a few threads: a work tree of hundreds
  // of folders is walked before its first status is read.
  void walkTop(uint64_t id, size_t folder, const std::string& top) {
    {
      std::lock_guard lock(mu);
      if (closed || !watchLocked(id, folder, top) || !sets.at(id).plan.Folders[folder].Tree) return;
    }
    std::vector<std::string> subs = subfolders(id, top);
    const size_t threads = std::min<size_t>(kWalkers, subs.size());
    if (threads < 2) {
      walk(id, folder, std::move(subs));
      return;
    }
    std::vector<std::vector<std::string>> shares(threads);
    for (size_t i = 0; i < subs.size(); ++i) shares[i % threads].push_back(std::move(subs[i]));
    base::WorkerGroup walkers;
    for (size_t t = 1; t < threads; ++t) walkers.GoOrRun([this, id, folder, share = std::move(shares[t])] { walk(id, folder, share); });
    walk(id, folder, std::move(shares[0]));
    walkers.Wait();
  }

  struct newFolder {
    uint64_t set;
    size_t folder;
    std::string path;
  };

  // Counts one record; gives the folders it made that a tree must enter and the sets to
  // call back for.
  void recordLocked(int wd, uint32_t mask, const std::string& name, std::vector<newFolder>& made,
                    std::vector<uint64_t>& loud) {
    auto notice = [&](setState& s, uint64_t id, bool isLoud) {
      ++s.changes;
      if (isLoud && !s.notified) {
        s.notified = true;
        loud.push_back(id);
      }
    };
    if (mask & IN_Q_OVERFLOW) {
      // Notices were lost: what changed is unknown everywhere.
      for (auto& [id, s] : sets) notice(s, id, true);
      return;
    }
    auto w = watches.find(wd);
    if (w == watches.end()) return;
    const std::string path = w->second.path;
    for (const owner& o : w->second.owners) {
      auto s = sets.find(o.set);
      if (s == sets.end()) continue;
      const Folder& f = s->second.plan.Folders[o.folder];
      if (!f.QuietSuffix.empty() && name.ends_with(f.QuietSuffix)) continue;
      notice(s->second, o.set, f.Loud);
      if (f.Tree && (mask & IN_ISDIR) && (mask & (IN_CREATE | IN_MOVED_TO)) && !skipped(o.set, name))
        made.push_back({o.set, o.folder, base::Join(path, name)});
    }
    if (mask & IN_IGNORED) {
      // The kernel dropped the watch (the folder went): its sets were counted above.
      for (const owner& o : w->second.owners)
        if (auto s = sets.find(o.set); s != sets.end()) std::erase(s->second.wds, wd);
      watches.erase(w);
    }
  }

  // After records were counted: the new folders are walked and the loud sets called.
  void afterRecords(const std::vector<newFolder>& made, const std::vector<uint64_t>& loud) {
    for (const auto& n : made) walk(n.set, n.folder, {n.path});
    if (onLoud)
      for (uint64_t id : loud) onLoud(id);
  }
};

namespace {

void readEvents(const std::shared_ptr<TreeWatch::state>& s) {
  std::string buf;
  while (s->fsw.Read(buf)) {
    const auto records = DecodeRecords(buf);
    buf.clear();
    std::vector<TreeWatch::state::newFolder> made;
    std::vector<uint64_t> loud;
    {
      std::lock_guard lock(s->mu);
      if (s->closed) return;
      for (const auto& r : records) s->recordLocked(r.Wd, r.Mask, r.Name, made, loud);
    }
    s->afterRecords(made, loud);
  }
}

}  // namespace

TreeWatch::TreeWatch(std::shared_ptr<state> s) : s_(std::move(s)), reader_(std::make_unique<base::WorkerGroup>()) {}

TreeWatch::~TreeWatch() { Close(); }

uint64_t TreeWatch::Add(const Plan& plan) {
  uint64_t id = 0;
  bool late = false;
  for (const Folder& f : plan.Folders) late = late || f.Late;
  {
    std::lock_guard lock(s_->mu);
    id = ++s_->nextSet;
    if (s_->closed) return id;
    state::setState& set = s_->sets[id];
    set.plan = plan;
    set.unchecked = late;
  }
  for (size_t i = 0; i < plan.Folders.size(); ++i)
    if (!plan.Folders[i].Late) s_->walkTop(id, i, plan.Folders[i].Path);
  return id;
}

namespace {

bool changedSince(const struct stat& st, std::chrono::system_clock::time_point since) {
  const auto at = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(st.st_ctim.tv_sec) +
                                                                      std::chrono::nanoseconds(st.st_ctim.tv_nsec)));
  return at >= since;
}

// Whether the folder or an entry in it changed at or after since; one that cannot be
// looked at counts as changed. The folder itself is looked at first: an entry removed
// from it later was a notice of its own.
bool folderChangedSince(const std::string& dir, std::chrono::system_clock::time_point since,
                        const std::vector<std::string>& skip) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno != ENOENT;  // gone: its parent's notice counted it
  struct stat st;
  if (::fstat(fd, &st) != 0 || changedSince(st, since)) {
    ::close(fd);
    return true;
  }
  DIR* d = listing(fd);
  if (!d) return true;
  bool changed = false;
  while (dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == ".." || std::find(skip.begin(), skip.end(), name) != skip.end()) continue;
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // removed since the folder was looked at
      changed = true;
      break;
    }
    if (changedSince(st, since)) {
      changed = true;
      break;
    }
  }
  ::closedir(d);
  return changed;
}

}  // namespace

void TreeWatch::PlaceLate(uint64_t set) {
  Plan plan;
  {
    std::lock_guard lock(s_->mu);
    auto s = s_->sets.find(set);
    if (s_->closed || s == s_->sets.end() || !s->second.unchecked) return;
    plan = s->second.plan;
  }
  for (size_t i = 0; i < plan.Folders.size(); ++i)
    if (plan.Folders[i].Late) s_->walkTop(set, i, plan.Folders[i].Path);
  std::vector<std::string> folders;
  {
    std::lock_guard lock(s_->mu);
    auto s = s_->sets.find(set);
    if (s_->closed || s == s_->sets.end()) return;
    if (plan.LateSince)
      for (int wd : s->second.wds) {
        auto w = s_->watches.find(wd);
        if (w == s_->watches.end()) continue;
        for (const state::owner& o : w->second.owners)
          if (o.set == set && plan.Folders[o.folder].Late) folders.push_back(w->second.path);
      }
  }
  const auto since = plan.LateSince.value_or(std::chrono::system_clock::time_point());
  const std::vector<std::string>& skip = plan.SkipNames;
  bool changed = false;
  for (const auto& path : folders) {
    {
      std::lock_guard lock(s_->mu);
      if (s_->closed) return;  // a large tree must not hold the program's end
    }
    if ((changed = folderChangedSince(path, since, skip))) break;
  }
  std::lock_guard lock(s_->mu);
  auto s = s_->sets.find(set);
  if (s == s_->sets.end()) return;
  if (changed) ++s->second.changes;
  s->second.unchecked = false;
}

bool TreeWatch::Whole(uint64_t set) const {
  std::lock_guard lock(s_->mu);
  auto s = s_->sets.find(set);
  return !s_->closed && s != s_->sets.end() && s->second.whole;
}

void TreeWatch::Remove(uint64_t set) {
  std::lock_guard lock(s_->mu);
  auto s = s_->sets.find(set);
  if (s == s_->sets.end()) return;
  const std::vector<int> wds = std::move(s->second.wds);
  for (int wd : wds) s_->releaseLocked(set, wd);
  s_->sets.erase(set);
}

std::optional<uint64_t> TreeWatch::Changes(uint64_t set) const {
  std::lock_guard lock(s_->mu);
  auto s = s_->sets.find(set);
  if (s_->closed || s == s_->sets.end() || !s->second.whole || s->second.unchecked) return std::nullopt;
  return s->second.changes;
}

void TreeWatch::Acknowledge(uint64_t set) {
  std::lock_guard lock(s_->mu);
  if (auto s = s_->sets.find(set); s != s_->sets.end()) s->second.notified = false;
}

size_t TreeWatch::KernelWatches() const {
  std::lock_guard lock(s_->mu);
  return s_->watches.size();
}

void TreeWatch::Close() {
  {
    std::lock_guard lock(s_->mu);
    if (s_->closed) return;
    s_->closed = true;
  }
  s_->fsw.Wake();
  reader_->Wait();
  (void)s_->fsw.Close();
}

void TreeWatch::Inject(int wd, uint32_t mask, const std::string& name) {
  std::vector<state::newFolder> made;
  std::vector<uint64_t> loud;
  {
    std::lock_guard lock(s_->mu);
    if (s_->closed) return;
    s_->recordLocked(wd, mask, name, made, loud);
  }
  s_->afterRecords(made, loud);
}

int TreeWatch::WatchOf(uint64_t set, const std::string& path) const {
  std::lock_guard lock(s_->mu);
  for (const auto& [wd, w] : s_->watches)
    if (w.path == path)
      for (const auto& o : w.owners)
        if (o.set == set) return wd;
  return -1;
}

base::Result<std::shared_ptr<TreeWatch>> NewTreeWatch(TreeWatch::LoudCallback onLoud, size_t maxWatches) {
  auto fsw = Inotify::Open();
  if (!fsw) return fsw.error();
  auto s = std::make_shared<TreeWatch::state>();
  s->fsw = std::move(*fsw);
  s->onLoud = std::move(onLoud);
  s->maxWatches = maxWatches ? maxWatches : defaultMaxWatches();
  std::shared_ptr<TreeWatch> w(new TreeWatch(s));
  w->reader_->Go([s] { readEvents(s); });
  return w;
}

}  // namespace zuv::watcher
