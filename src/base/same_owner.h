// Identity by control block. A weak handle kept beside a raw pointer tells whether a
// pointer seen again is the same live object: one freed and another made at its address
// has another control block.
#pragma once

namespace zuv::base {

// Whether a and b (shared or weak handles) share one control block.
template <class A, class B>
bool SameOwner(const A& a, const B& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace zuv::base
