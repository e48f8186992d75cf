#include "tui/row_hash.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>

namespace zuv::tui {
namespace {

uint64_t Mix(uint64_t h, uint64_t v) { return (h ^ v) * 1099511628211ull; }

uint64_t ColorBits(Color c) {
  return uint64_t(c.IsPalette()) << 25 | uint64_t(c.IsRGB()) << 24 | uint64_t(c.R()) << 16 |
         uint64_t(c.G()) << 8 | c.B();
}

// Equal looks give equal hashes; the hashes only guide the choice of a shift.
uint64_t CellHash(const Cell& c) {
  if (PlainBlank(c)) return Mix(0x5bd1e995, ColorBits(c.style.bg));
  // Most texts are a byte or a few: their bytes and length are the hash's start.
  uint64_t h = 0;
  if (c.text.size() < 8) {
    std::memcpy(&h, c.text.data(), c.text.size());
    h |= uint64_t(c.text.size()) << 56;
  } else {
    h = std::hash<std::string_view>()(c.text);
  }
  h = Mix(h, c.width);
  h = Mix(h, ColorBits(c.style.fg));
  h = Mix(h, ColorBits(c.style.bg));
  return Mix(h, uint64_t(c.style.attrs) << 8 | uint64_t(c.style.underline));
}

// A polynomial hash (wrapping, odd base): the hash of any run follows from two prefix
// hashes, so a row is hashed once whatever columns a frame compares.
constexpr uint64_t kBase = 0x9e3779b97f4a7c15ull;

}  // namespace

void RowHashes::Follow(const CellBuffer& b) {
  if (Of(b)) return;
  const auto rows = static_cast<size_t>(b.Height());
  id_ = b.Id();
  width_ = b.Width();
  const size_t stride = size_t(width_) + 1;
  // No version matches: every row is hashed when first asked for.
  seen_.assign(rows, UINT64_MAX);
  prefix_.assign(rows * stride, 0);
  power_.assign(stride, 1);
  for (size_t i = 1; i < stride; ++i) power_[i] = power_[i - 1] * kBase;
}

uint64_t RowHashes::Range(const CellBuffer& b, int y, int x0, int x1) {
  Follow(b);
  const int w = b.Width();
  uint64_t* p = prefix_.data() + size_t(y) * (size_t(w) + 1);
  if (seen_[size_t(y)] != b.Version(y)) {
    const Cell* row = b.Row(y);
    for (int x = 0; x < w; ++x) p[x + 1] = p[x] * kBase + CellHash(row[x]);
    seen_[size_t(y)] = b.Version(y);
    ++hashed;
  }
  return p[x1 + 1] - p[x0] * power_[size_t(x1 - x0 + 1)];
}

void RowHashes::Take(const RowHashes& from, const CellBuffer& src, const CellBuffer& dst, int y) {
  if (!from.Of(src) || from.seen_[size_t(y)] != src.Version(y)) return;
  Follow(dst);
  const size_t stride = size_t(width_) + 1;
  std::copy_n(from.prefix_.data() + size_t(y) * stride, stride, prefix_.data() + size_t(y) * stride);
  seen_[size_t(y)] = dst.Version(y);
}

std::vector<uint8_t> RowHashes::Known(const CellBuffer& b) const {
  std::vector<uint8_t> known(static_cast<size_t>(b.Height()));
  if (!Of(b)) return known;
  for (int y = 0; y < b.Height(); ++y) known[size_t(y)] = seen_[size_t(y)] == b.Version(y);
  return known;
}

void RowHashes::MoveRows(const CellBuffer& b, int top, int bottom, int k, const std::vector<uint8_t>& known) {
  if (!Of(b) || known.size() != seen_.size()) return;
  const size_t stride = size_t(width_) + 1;
  // In the order the cells moved, so each row is read before it is overwritten.
  auto move = [&](int to, int from) {
    std::copy_n(prefix_.data() + size_t(from) * stride, stride, prefix_.data() + size_t(to) * stride);
    seen_[size_t(to)] = known[size_t(from)] ? b.Version(to) : UINT64_MAX;
  };
  // The rows uncovered were written, so their versions no longer match.
  const int n = std::abs(k);
  if (k > 0) {
    for (int y = top; y + n <= bottom; ++y) move(y, y + n);
  } else {
    for (int y = bottom; y - n >= top; --y) move(y, y - n);
  }
}

}  // namespace zuv::tui
