// The watches a status scan places or reads, on the scan's own worker: a repository's
// watch stands before its status is read, so the count the scan takes holds for all it
// read. A work tree first seen by the scan is walked after it, and looked over for what
// changed before its folders' watches stood.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/sourcecontrol/repository_records.h"
#include "base/timer.h"

namespace zuv::watcher {
class TreeWatch;
}

namespace zuv::app {

class scanWatches {
 public:
  // known: the roots watched already (0: a root not to walk again). Folders holding a
  // ".git" that are not known have their git folders watched at once, beside their
  // discovery, and their work trees after the scan (checkLate): what changed there since
  // `since` then counts.
  scanWatches(std::shared_ptr<watcher::TreeWatch> watch, std::map<std::string, uint64_t> known,
              const std::vector<std::string>& dirs, std::chrono::system_clock::time_point since);
  ~scanWatches();
  scanWatches(const scanWatches&) = delete;
  scanWatches& operator=(const scanWatches&) = delete;

  // The scan found root: its watch is placed (or waited for) and its count taken.
  void beforeStatus(const std::string& root);
  // What the scan found; the walks of folders that were no roots are undone.
  std::map<std::string, scannedWatch> take();
  // After take: the sets whose work trees are to be walked and looked over
  // (TreeWatch::PlaceLate). Until then they count nothing, so no poll rests on them.
  std::vector<uint64_t> takeLate();

 private:
  scannedWatch place(const std::string& root, bool late) const;

  std::shared_ptr<watcher::TreeWatch> watch_;
  std::map<std::string, uint64_t> known_;
  std::chrono::system_clock::time_point since_;
  std::map<std::string, scannedWatch> speculative_, found_;
  std::vector<uint64_t> late_;  // sets whose work trees are walked after the scan
  base::WorkerGroup walks_;
};

}  // namespace zuv::app
