// Counts the heap allocations a thread makes while it asks for counting, by replacing
// the global allocation functions. Include in exactly one file of a test program.
#pragma once

#include <cstdlib>
#include <new>

namespace zuv::testing {

inline thread_local bool countingAllocations = false;
inline thread_local long allocations = 0;

// The allocations fn makes on this thread.
template <class F>
long AllocationsOf(F&& fn) {
  allocations = 0;
  countingAllocations = true;
  fn();
  countingAllocations = false;
  return allocations;
}

}  // namespace zuv::testing

// The replacement pair allocates with malloc and frees with free; the compiler cannot
// see that both halves were replaced.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  if (zuv::testing::countingAllocations) ++zuv::testing::allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
// The other forms too: a sanitizer's own form would otherwise meet the free above
// (a stable sort's buffer comes from the nothrow form).
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (zuv::testing::countingAllocations) ++zuv::testing::allocations;
  return std::malloc(n ? n : 1);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
