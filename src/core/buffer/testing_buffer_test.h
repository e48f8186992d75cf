// Acting as another user towards the files a test makes (root may write and give away
// any file, so only the checks a save makes can tell).
#pragma once

#include "core/buffer/buffer.h"

namespace zuv::buffer::testing {

// While alive, access(W_OK) answers `writable` and a new file may be given a file's
// owner only when `mayOwn`; dropping it restores the real checks.
class ScopedDiskAccess {
 public:
  ScopedDiskAccess(bool writable, bool mayOwn) {
    writable_ = writable;
    mayOwn_ = mayOwn;
    SetDiskAccessForTesting({[](const char*) { return writable_; }, [](unsigned, unsigned) { return mayOwn_; }});
  }
  ~ScopedDiskAccess() { SetDiskAccessForTesting({}); }
  ScopedDiskAccess(const ScopedDiskAccess&) = delete;
  ScopedDiskAccess& operator=(const ScopedDiskAccess&) = delete;

 private:
  static inline bool writable_ = true;
  static inline bool mayOwn_ = true;
};

}  // namespace zuv::buffer::testing
