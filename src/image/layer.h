// The per-frame picture layer: widgets declare which pictures go where while a frame is
// drawn; Commit compares the frame with the last one and sends only the difference,
// in one write. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "image/image.h"
#include "image/wire.h"

namespace zuv::image {

class Layer {
 public:
  // Locks (true) or unlocks (false) cells against the screen's own redraw.
  using LockFunc = std::function<void(const Rect&, bool)>;

  // Starts a frame: automatic placement numbers restart at 1.
  void Begin();
  // Records a source; a later call with the same ID replaces it.
  void AddSource(std::shared_ptr<const Source> src);
  // Adds a placement to the frame; PlacementID 0 takes the next automatic number.
  void Place(Placement p);
  // The next commit re-sends every placement (after a resize or theme change).
  void Invalidate() { invalidated_ = true; }
  void SetLockFunc(LockFunc f) { lock_ = std::move(f); }
  // The owner let the source go; deleted at the next commit that does not use it.
  void Forget(uint64_t source_id) { forget_.push_back(source_id); }
  // Sends the frame's difference; returns the first error met.
  base::Error Commit(const Sink& sink);
  // Unlocks the cells of every committed placement, for frames under an overlay.
  void UnlockAll();
  // Removes everything from the terminal and empties the layer.
  base::Error Close(const Sink& sink);

 private:
  void Lock(const Rect& r, bool on) {
    if (lock_) lock_(r, on);
  }

  std::unordered_map<uint64_t, std::shared_ptr<const Source>> sources_;
  std::unordered_set<uint64_t> transmitted_;
  std::unordered_map<uint32_t, Placement> prev_;
  std::vector<uint32_t> prev_order_;
  std::unordered_map<uint32_t, Placement> cur_;
  std::vector<uint32_t> order_;
  uint32_t auto_id_ = 0;
  bool invalidated_ = false;
  std::vector<uint64_t> forget_;
  LockFunc lock_;
};

}  // namespace zuv::image
