// Tells whether anything below a few folder trees may have changed since a moment, for
// a reader that would otherwise look again on a timer: every folder of a tree is
// watched (folders made later are added as they come, names to skip are not entered),
// and each notice is counted for the set the folder belongs to. A set whose folders are
// not all watched (the watch limit, a folder that cannot be watched) counts nothing, so
// its reader keeps looking. Notices in a "loud" folder also call back, once until the
// caller acknowledges them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace zuv::base {
class WorkerGroup;
}

namespace zuv::watcher {

class TreeWatch {
 public:
  struct Folder {
    std::string Path;
    bool Tree = false;  // with every folder below it
    bool Loud = false;  // a notice here calls back
    // Entries whose names end so change nothing (a lock file a reader's own run makes).
    std::string QuietSuffix;
    // Walked by PlaceLate, not by Add: the reader may read before it stands.
    bool Late = false;
  };
  struct Plan {
    std::vector<Folder> Folders;
    std::vector<std::string> SkipNames;  // folder names a tree does not enter
    // For late folders: what changed in them since then, before their watches stood,
    // counts as one notice once PlaceLate has looked; until then the set counts nothing.
    std::optional<std::chrono::system_clock::time_point> LateSince;
  };
  // Called on the reader thread with the set's id; it may only hand the id over.
  using LoudCallback = std::function<void(uint64_t set)>;

  ~TreeWatch();  // Close
  TreeWatch(const TreeWatch&) = delete;
  TreeWatch& operator=(const TreeWatch&) = delete;

  // Watches a set's folders that are not late, walking its trees on the calling
  // thread; gives its id.
  uint64_t Add(const Plan& plan);
  // Walks the set's late folders on the calling thread, then looks at what they hold
  // (each folder and its entries, the skipped names left out): a status changed at or
  // after LateSince counts. Afterwards the set counts as any other.
  void PlaceLate(uint64_t set);
  // Every folder walked so far is watched.
  bool Whole(uint64_t set) const;
  void Remove(uint64_t set);
  // Notices counted for the set so far; none when the set is unknown or not wholly
  // watched, or after notices were lost.
  std::optional<uint64_t> Changes(uint64_t set) const;
  // The set's next loud notice calls back again.
  void Acknowledge(uint64_t set);
  size_t KernelWatches() const;
  // Stops the reader; afterwards nothing is counted or called.
  void Close();

  // What the reader does with one record of the kernel: tests feed records through it.
  void Inject(int wd, uint32_t mask, const std::string& name);
  // The kernel's watch of a folder of a set; -1 when it has none. For tests.
  int WatchOf(uint64_t set, const std::string& path) const;

  struct state;

 private:
  friend base::Result<std::shared_ptr<TreeWatch>> NewTreeWatch(LoudCallback, size_t);
  explicit TreeWatch(std::shared_ptr<state> s);
  std::shared_ptr<state> s_;
  std::unique_ptr<base::WorkerGroup> reader_;
};

// Starts a tree watch and its reader. maxWatches 0: a share of the system's limit on
// watches (a quarter of it, at most 32,768), which other programs of the user share.
base::Result<std::shared_ptr<TreeWatch>> NewTreeWatch(TreeWatch::LoudCallback onLoud, size_t maxWatches = 0);

}  // namespace zuv::watcher
