// The watches a status scan places or reads, on the scan's own worker: a repository's
// watch stands before its status is read, so the count the scan takes holds for all it
// read.
#pragma once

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
  // ".git" that are not known are walked at once, beside their discovery.
  scanWatches(std::shared_ptr<watcher::TreeWatch> watch, std::map<std::string, uint64_t> known,
              const std::vector<std::string>& dirs);
  ~scanWatches();
  scanWatches(const scanWatches&) = delete;
  scanWatches& operator=(const scanWatches&) = delete;

  // The scan found root: its watch is placed (or waited for) and its count taken.
  void beforeStatus(const std::string& root);
  // What the scan found; the walks of folders that were no roots are undone.
  std::map<std::string, scannedWatch> take();

 private:
  scannedWatch place(const std::string& root) const;

  std::shared_ptr<watcher::TreeWatch> watch_;
  std::map<std::string, uint64_t> known_;
  std::map<std::string, scannedWatch> speculative_, found_;
  base::WorkerGroup walks_;
};

}  // namespace zuv::app
