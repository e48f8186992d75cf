// Storage objects leave, when they end, to the next ones made on the same thread: a
// tokenizer's thread makes a text's buffers for every line, and the results of the
// lines before stay alive, so each fresh allocation would take fresh pages.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace zuv::base {

// Makes room for n items, at least doubling the capacity: a buffer that grows a little
// at a time (a typed line, a letter per key) is then reallocated a logarithmic number
// of times rather than on every growth.
template <class V>
void ReserveGeometric(V& v, size_t n) {
  if (v.capacity() < n) v.reserve(std::max(n, v.capacity() * 2));
}

// One kind of spare storage, a pool of it per thread. Use describes the kind:
//   struct Use {
//     using Item = ...;                    // movable, empty when default-made
//     static constexpr size_t Count = ...; // items kept at most
//     static bool Keep(const Item&);       // worth keeping: not empty, under a size cap
//   };
// Take hands out the item given back last. An object may end after its thread's pool
// (a static, another thread-local's destructor, another thread): its item is then
// freed, never put in a pool that is gone. Items are never shared between threads.
template <class Use>
class ThreadSpares {
 public:
  using Item = typename Use::Item;

  static Item Take() {
    if (state_ == state::gone) return Item{};
    auto& items = local().items;
    if (items.empty()) return Item{};
    Item item = std::move(items.back());
    items.pop_back();
    return item;
  }

  // Only to a pool this thread made by taking: a thread that never took (or whose
  // pool ended) frees the item.
  static void Give(Item&& item) {
    if (state_ != state::live || !Use::Keep(item)) return;
    if (auto& items = local().items; items.size() < Use::Count) items.push_back(std::move(item));
  }

  static size_t SizeForTesting() { return state_ == state::live ? local().items.size() : 0; }

 private:
  enum class state : unsigned char { none, live, gone };
  struct pool {
    std::vector<Item> items;
    ~pool() { state_ = state::gone; }
  };
  static pool& local() {
    thread_local pool p;
    state_ = state::live;
    return p;
  }
  // Trivially destructible, so it can still be read once the pool has ended.
  static constinit inline thread_local state state_ = state::none;
};

}  // namespace zuv::base
