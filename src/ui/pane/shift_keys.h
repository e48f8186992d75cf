// Moving line-keyed data through one buffer change {start, removed, added}: data of
// replaced lines stays on the line now at its position, data of lines beyond the new
// end collapses onto the last new line (or onto start when nothing was inserted), and
// everything below shifts. UI thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

namespace zuv::ui {

// Where line k goes under the change.
inline int64_t shiftLine(int64_t k, int64_t s, int64_t r, int64_t a) {
  if (k < s) return k;
  if (k < s + r) return std::min(k, std::max(s, s + a - 1));
  return k + a - r;
}

// Merge rules for keys that land on the same line.
template <class V>
V keepLast(V /*existing*/, V moving) {
  return moving;
}
inline int64_t sumInts(int64_t existing, int64_t moving) { return existing + moving; }
template <class T>
std::vector<T> appendList(std::vector<T> existing, std::vector<T> moving) {
  existing.insert(existing.end(), std::make_move_iterator(moving.begin()), std::make_move_iterator(moving.end()));
  return existing;
}

// Moves the keys at or after s; keys below s are untouched. The keys inside the
// removed range come first in ascending order, then the keys after it, so merges see
// the existing value before the moving one.
template <class V, class Merge>
void shiftKeys(std::map<int64_t, V>& m, int64_t s, int64_t r, int64_t a, Merge&& merge) {
  if (m.empty() || r == a) return;
  auto first = m.lower_bound(s);
  if (first == m.end()) return;
  // The nodes themselves move: no value is copied and nothing is allocated per key.
  std::vector<typename std::map<int64_t, V>::node_type> moved;
  moved.reserve(static_cast<size_t>(std::distance(first, m.end())));
  while (first != m.end()) {
    auto next = std::next(first);
    moved.push_back(m.extract(first));
    first = next;
  }
  // The moved lines never decrease, so each lands at the end of the map.
  for (auto& node : moved) {
    const int64_t to = shiftLine(node.key(), s, r, a);
    if (!m.empty() && std::prev(m.end())->first == to) {
      auto& slot = std::prev(m.end())->second;
      slot = merge(std::move(slot), std::move(node.mapped()));
    } else {
      node.key() = to;
      m.insert(m.end(), std::move(node));
    }
  }
}

}  // namespace zuv::ui
