// Tells the application when an open file or an expanded folder changes on disk. It is
// handed the sets of files and folders to watch as often as the caller likes and keeps
// its kernel watches in step with them: files are watched through their folder, and a
// folder several users share is watched once. Notices come in bursts, so each path gets
// one callback per burst: 150 ms after its last notice, at most 1 s after its first.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "asynctask/clock.h"
#include "base/error.h"

namespace zuv::base {
class WorkerGroup;
}

namespace zuv::watcher {

class Watcher {
 public:
  // Gets the path as the caller gave it. Called on a timer thread: it may only hand the
  // path over. It may call back into the watcher.
  using Callback = std::function<void(const std::string& path)>;

  ~Watcher();  // Close
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // Makes the set of watched files equal to paths (relative ones against the working
  // folder; two forms of one file count once, the form first held is kept).
  void Sync(const std::vector<std::string>& paths);
  // False when a Sync with the last list would still act: a watch is missing or none
  // was made yet. Closed, nothing is left to do.
  bool FilesSettled() const;
  // The same for folders, whose entries being created, removed or moved are reported.
  void SyncDirs(const std::vector<std::string>& dirs);
  // FilesSettled for the folders of SyncDirs.
  bool DirsSettled() const;
  // Stops the timers and the reader; afterwards nothing is watched or called.
  base::Error Close();

  // What the reader does with one event of the kernel: tests feed events through it.
  void Inject(std::string_view path, uint32_t ops);
  // The kernel watches held.
  size_t KernelWatches() const;
  // The calls of Sync and of SyncDirs, for tests.
  size_t FileSyncs() const;
  size_t DirSyncs() const;

  struct state;

 private:
  friend base::Result<std::shared_ptr<Watcher>> New(Callback, Callback, std::shared_ptr<asynctask::Clock>);
  explicit Watcher(std::shared_ptr<state> s);
  std::shared_ptr<state> s_;
  std::unique_ptr<base::WorkerGroup> reader_;
};

// Starts a watcher and its reader. A null clock is the real one.
base::Result<std::shared_ptr<Watcher>> New(Watcher::Callback onChange, Watcher::Callback onDirChange,
                                           std::shared_ptr<asynctask::Clock> clock = nullptr);

}  // namespace zuv::watcher
