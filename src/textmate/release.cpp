#include "textmate/release.h"

#include <vector>

namespace zuv::textmate::detail {

void releaseIteratively(std::shared_ptr<const void> p) {
  // A plain pointer, so nothing here is destroyed at thread exit; it points at the
  // queue of the outermost release on this thread while that one drains.
  thread_local std::vector<std::shared_ptr<const void>>* pending = nullptr;
  if (!p) return;
  if (pending) {
    pending->push_back(std::move(p));
    return;
  }
  std::vector<std::shared_ptr<const void>> queue;
  pending = &queue;
  p.reset();
  while (!queue.empty()) {
    auto next = std::move(queue.back());
    queue.pop_back();
    next.reset();
  }
  pending = nullptr;
}

}  // namespace zuv::textmate::detail
