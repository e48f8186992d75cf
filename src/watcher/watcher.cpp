#include "watcher/watcher.h"

#include <sys/inotify.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "base/filepath.h"
#include "base/timer.h"
#include "watcher/inotify.h"

namespace zuv::watcher {

using namespace std::chrono_literals;

struct Watcher::state {
  Inotify fsw;
  Callback onChange;
  Callback onDirChange;
  std::shared_ptr<asynctask::Clock> clock;
  asynctask::Duration debounce = 150ms;
  asynctask::Duration maxWait = 1s;

  struct pending {
    std::shared_ptr<asynctask::Timer> timer;
    uint64_t gen = 0;
  };

  mutable std::mutex mu;
  // Keyed by the absolute clean path, holding the form the caller gave.
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> watchDirs;
  // Users of each folder's kernel watch: its watched files, plus one when it is a
  // watched folder itself.
  std::map<std::string, int64_t> dirRefs;
  // The live kernel watch of each counted folder; a link and its target share one.
  std::map<std::string, int> dirWd;
  std::map<int, std::set<std::string>> wdDirs;
  // Counted folders whose watch the kernel dropped (deleted, moved away, unmounted);
  // every sync tries them again.
  std::set<std::string> lost;
  std::map<std::string, pending> timers;
  std::map<std::string, pending> dirTimers;
  std::map<std::string, asynctask::TimePoint> firstEvent;
  std::map<std::string, asynctask::TimePoint> dirFirstEvent;
  uint64_t gen = 0;
  bool closed = false;
  // The lists of the last syncs and whether each of their paths got watched: the
  // window hands the same lists at every redraw, and those need no work.
  std::vector<std::string> lastFiles, lastDirs;
  size_t fileSyncs = 0;
  size_t dirSyncs = 0;
  bool filesSettled = false, dirsSettled = false;

  bool retainDirLocked(const std::string& dir) {
    auto it = dirRefs.find(dir);
    if (it == dirRefs.end() || it->second <= 0) {
      auto wd = fsw.Add(dir);
      if (!wd) return false;
      dirWd[dir] = *wd;
      wdDirs[*wd].insert(dir);
      it = dirRefs.insert_or_assign(dir, 0).first;
    }
    ++it->second;
    return true;
  }

  void releaseDirLocked(const std::string& dir) {
    auto it = dirRefs.find(dir);
    if (it == dirRefs.end() || it->second <= 0) return;
    if (--it->second > 0) return;
    dirRefs.erase(it);
    lost.erase(dir);
    auto w = dirWd.find(dir);
    if (w == dirWd.end()) return;
    const int wd = w->second;
    dirWd.erase(w);
    auto users = wdDirs.find(wd);
    if (users == wdDirs.end()) return;
    users->second.erase(dir);
    if (!users->second.empty()) return;
    wdDirs.erase(users);
    fsw.Remove(wd);
  }

  void trackLocked(const std::string& key, const std::string& given) {
    if (retainDirLocked(base::Dir(key))) files.emplace(key, given);
  }

  void untrackLocked(const std::string& key) {
    if (files.erase(key) == 0) return;
    stopLocked(timers, key);
    firstEvent.erase(key);
    releaseDirLocked(base::Dir(key));
  }

  static void stopLocked(std::map<std::string, pending>& m, const std::string& key) {
    auto it = m.find(key);
    if (it == m.end()) return;
    it->second.timer->Stop();
    m.erase(it);
  }

  void debounceLocked(const std::shared_ptr<state>& self, bool dir, const std::string& key) {
    auto& timerMap = dir ? dirTimers : timers;
    auto& firstMap = dir ? dirFirstEvent : firstEvent;
    const auto now = clock->Now();
    const auto first = firstMap.try_emplace(key, now).first->second;
    stopLocked(timerMap, key);
    const auto remaining = std::max(asynctask::Duration::zero(), maxWait - (now - first));
    const uint64_t id = ++gen;
    std::weak_ptr<state> weak = self;
    auto timer = clock->AfterFunc(std::min(debounce, remaining), [weak, dir, key, id] { fire(weak, dir, key, id); });
    timerMap[key] = {std::move(timer), id};
  }

  // A timer's end: calls back only when it is still the key's newest timer and the path
  // is still watched.
  static void fire(const std::weak_ptr<state>& weak, bool dir, const std::string& key, uint64_t id) {
    auto s = weak.lock();
    if (!s) return;
    std::string given;
    {
      std::lock_guard lock(s->mu);
      auto& timerMap = dir ? s->dirTimers : s->timers;
      auto it = timerMap.find(key);
      if (it == timerMap.end() || it->second.gen != id) return;
      timerMap.erase(it);
      (dir ? s->dirFirstEvent : s->firstEvent).erase(key);
      if (s->closed) return;
      const auto& held = dir ? s->watchDirs : s->files;
      auto h = held.find(key);
      if (h == held.end()) return;
      given = h->second;
    }
    const Callback& cb = dir ? s->onDirChange : s->onChange;
    if (cb) cb(given);
  }

  void handleLocked(const std::shared_ptr<state>& self, const std::string& path) {
    if (onChange && files.contains(path)) debounceLocked(self, false, path);
  }

  // An entry of a watched folder appeared, went or moved, or the folder itself did.
  void handleDirLocked(const std::shared_ptr<state>& self, const std::string& path) {
    if (!onDirChange) return;
    std::string parent = base::Dir(path);
    if (watchDirs.contains(parent)) {
      debounceLocked(self, true, parent);
    } else if (watchDirs.contains(path)) {
      debounceLocked(self, true, path);
    }
  }

  void eventLocked(const std::shared_ptr<state>& self, const std::string& raw, uint32_t ops) {
    if (ops == 0 || ops == OpChmod) return;
    const std::string path = base::Clean(raw);
    handleLocked(self, path);
    if (ops & (OpCreate | OpRemove | OpRename)) handleDirLocked(self, path);
  }

  // Every watched file and folder, as after a lost queue: what changed is unknown.
  void noticeAllLocked(const std::shared_ptr<state>& self) {
    for (const auto& [key, given] : files) handleLocked(self, key);
    if (onDirChange)
      for (const auto& [key, given] : watchDirs) debounceLocked(self, true, key);
  }

  void recordLocked(const std::shared_ptr<state>& self, const Record& r) {
    if (r.Mask & IN_Q_OVERFLOW) {
      noticeAllLocked(self);
      return;
    }
    auto it = wdDirs.find(r.Wd);
    if (it == wdDirs.end()) return;
    if (r.Mask & IN_IGNORED) {
      // The kernel dropped the watch on its own: its users stay counted.
      for (const auto& dir : it->second) {
        dirWd.erase(dir);
        lost.insert(dir);
      }
      wdDirs.erase(it);
      return;
    }
    const uint32_t ops = OpsFromMask(r.Mask);
    for (const auto& dir : std::vector<std::string>(it->second.begin(), it->second.end()))
      eventLocked(self, r.Name.empty() ? dir : base::Join(dir, r.Name), ops);
  }

  // Watches lost folders again where they are back; what happened in them meanwhile is
  // unknown, so each watched file in them and the folder itself get a notice.
  void retryLostLocked(const std::shared_ptr<state>& self) {
    for (auto it = lost.begin(); it != lost.end();) {
      const std::string dir = *it;
      auto wd = fsw.Add(dir);
      if (!wd) {
        ++it;
        continue;
      }
      it = lost.erase(it);
      dirWd[dir] = *wd;
      wdDirs[*wd].insert(dir);
      for (const auto& [key, given] : files)
        if (base::Dir(key) == dir) handleLocked(self, key);
      if (onDirChange && watchDirs.contains(dir)) debounceLocked(self, true, dir);
    }
  }
};

namespace {

// Key → the form given; a later form of the same key wins.
std::map<std::string, std::string> wantedKeys(const std::vector<std::string>& paths) {
  std::map<std::string, std::string> out;
  for (const auto& p : paths) {
    auto abs = base::Abs(p);
    if (abs) out[base::Clean(*abs)] = p;
  }
  return out;
}

void readEvents(const std::shared_ptr<Watcher::state>& s) {
  std::string buf;
  while (s->fsw.Read(buf)) {
    // One read returns whole records.
    const auto records = DecodeRecords(buf);
    buf.clear();
    std::lock_guard lock(s->mu);
    if (s->closed) return;
    for (const auto& r : records) s->recordLocked(s, r);
  }
}

}  // namespace

Watcher::Watcher(std::shared_ptr<state> s) : s_(std::move(s)), reader_(std::make_unique<base::WorkerGroup>()) {}

Watcher::~Watcher() { (void)Close(); }

void Watcher::Sync(const std::vector<std::string>& paths) {
  std::lock_guard lock(s_->mu);
  ++s_->fileSyncs;
  if (s_->closed || (s_->filesSettled && s_->lost.empty() && paths == s_->lastFiles)) return;
  const auto wanted = wantedKeys(paths);
  std::vector<std::string> gone;
  for (const auto& [key, given] : s_->files)
    if (!wanted.contains(key)) gone.push_back(key);
  for (const auto& key : gone) s_->untrackLocked(key);
  for (const auto& [key, given] : wanted)
    if (!s_->files.contains(key)) s_->trackLocked(key, given);
  s_->retryLostLocked(s_);
  s_->lastFiles = paths;
  s_->filesSettled = s_->files.size() == wanted.size();
}

void Watcher::SyncDirs(const std::vector<std::string>& dirs) {
  std::lock_guard lock(s_->mu);
  ++s_->dirSyncs;
  if (s_->closed || (s_->dirsSettled && s_->lost.empty() && dirs == s_->lastDirs)) return;
  const auto wanted = wantedKeys(dirs);
  std::vector<std::string> gone;
  for (const auto& [key, given] : s_->watchDirs)
    if (!wanted.contains(key)) gone.push_back(key);
  for (const auto& key : gone) {
    s_->watchDirs.erase(key);
    state::stopLocked(s_->dirTimers, key);
    s_->dirFirstEvent.erase(key);
    s_->releaseDirLocked(key);
  }
  for (const auto& [key, given] : wanted)
    if (!s_->watchDirs.contains(key) && s_->retainDirLocked(key)) s_->watchDirs.emplace(key, given);
  s_->retryLostLocked(s_);
  s_->lastDirs = dirs;
  s_->dirsSettled = s_->watchDirs.size() == wanted.size();
}

base::Error Watcher::Close() {
  {
    std::lock_guard lock(s_->mu);
    if (s_->closed) return {};
    s_->closed = true;
    for (auto* m : {&s_->timers, &s_->dirTimers}) {
      for (auto& [key, p] : *m) p.timer->Stop();
      m->clear();
    }
    s_->firstEvent.clear();
    s_->dirFirstEvent.clear();
  }
  s_->fsw.Wake();
  reader_->Wait();
  return s_->fsw.Close();
}

void Watcher::Inject(std::string_view path, uint32_t ops) {
  std::lock_guard lock(s_->mu);
  if (!s_->closed) s_->eventLocked(s_, std::string(path), ops);
}

bool Watcher::FilesSettled() const {
  std::lock_guard lock(s_->mu);
  return s_->closed || (s_->filesSettled && s_->lost.empty());
}

bool Watcher::DirsSettled() const {
  std::lock_guard lock(s_->mu);
  return s_->closed || (s_->dirsSettled && s_->lost.empty());
}

size_t Watcher::FileSyncs() const {
  std::lock_guard lock(s_->mu);
  return s_->fileSyncs;
}

size_t Watcher::DirSyncs() const {
  std::lock_guard lock(s_->mu);
  return s_->dirSyncs;
}

size_t Watcher::KernelWatches() const {
  std::lock_guard lock(s_->mu);
  return s_->wdDirs.size();
}

base::Result<std::shared_ptr<Watcher>> New(Watcher::Callback onChange, Watcher::Callback onDirChange,
                                           std::shared_ptr<asynctask::Clock> clock) {
  auto fsw = Inotify::Open();
  if (!fsw) return fsw.error();
  auto s = std::make_shared<Watcher::state>();
  s->fsw = std::move(*fsw);
  s->onChange = std::move(onChange);
  s->onDirChange = std::move(onDirChange);
  s->clock = clock ? std::move(clock) : asynctask::RealClock();
  std::shared_ptr<Watcher> w(new Watcher(s));
  w->reader_->Go([s] { readEvents(s); });
  return w;
}

}  // namespace zuv::watcher
