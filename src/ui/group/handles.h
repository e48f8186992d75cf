// Copying a shared handle onto an equal one still writes its count, a cache line of
// its control block; code that runs on every frame copies only what changed.
#pragma once

#include <memory>

#include "base/same_owner.h"

namespace zuv::ui {

// dst = src unless both already hold the same object under the same owner; true when
// it copied.
template <class T>
bool CopyIfChanged(std::shared_ptr<T>& dst, const std::shared_ptr<T>& src) {
  if (dst == src && base::SameOwner(dst, src)) return false;
  dst = src;
  return true;
}

}  // namespace zuv::ui
