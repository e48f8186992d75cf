// The hits of a find grouped by line, so a row finds its own hits without walking all
// of them. A list already in line order, as a search gives it, is looked up in place;
// any other order keeps a permutation of the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zuv::ui {

struct FindMatch;

class HitsByLine {
 public:
  // Positions [From, To) in the grouped order; Hit turns each into an index of the list.
  struct Range {
    size_t From = 0;
    size_t To = 0;
  };

  void Build(std::span<const FindMatch> hits);
  void clear();
  bool empty() const { return lines_ == 0; }
  // Lines with at least one hit.
  size_t size() const { return lines_; }
  // The hits on `line` of the list Build was given; nothing for a list of another size.
  Range On(std::span<const FindMatch> hits, int64_t line) const;
  // Of the hits on `line`, those that may cover a column in [from, to): when the hits
  // of every line come in column order, none inside another (as a search gives them),
  // only those, found by halving; else all of them.
  Range Within(std::span<const FindMatch> hits, int64_t line, int64_t from, int64_t to) const;
  int64_t Hit(size_t pos) const { return order_.empty() ? static_cast<int64_t>(pos) : order_[pos]; }
  // The list indices of the hits on `line`, in list order.
  std::vector<int64_t> IndicesOn(std::span<const FindMatch> hits, int64_t line) const;

 private:
  std::vector<uint32_t> order_;  // empty when the list is in line order
  size_t count_ = 0;
  size_t lines_ = 0;
  bool ordered_ = false;  // each line's hits rise in start and in end
};

}  // namespace zuv::ui
