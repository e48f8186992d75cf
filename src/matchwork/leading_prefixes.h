// Bit-parallel search for two or more ASCII leading strings of one common length: one
// shift, OR and AND per text unit for up to 64 bits of patterns.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuv::matchwork {

struct equalASCIIPrefixSearch {
  // Bit width·i + j of masks[b] is set when byte j of prefix i is b.
  std::array<uint64_t, 128> masks{};
  uint64_t starts = 0;  // bit width·i for every prefix i
  uint64_t ends = 0;    // bit width·i + width - 1 for every prefix i
  int width = 0;
  bool sharedFirst = false;  // two prefixes begin with the same byte
  uint8_t minRuneCandidates = 0;

  // Byte index where a prefix occurrence begins at or after start, or -1.
  int indexString(std::string_view text, int start) const;
  // Whether the text from start is dense enough in possible first bytes for the bit
  // scan to beat a first-byte search.
  bool shouldUseString(std::string_view text, int start) const;
  // The same two operations over runes.
  int indexRunes(std::span<const int32_t> text, int start) const;
  bool shouldUseRunes(std::span<const int32_t> text, int start) const;

 private:
  bool canBegin(int64_t unit) const { return unit >= 0 && unit < 128 && (masks[unit] & starts) != 0; }
  template <class Unit>
  int scan(std::span<const Unit> text, int start) const;
};

// The search for the given prefixes, or null when they do not fit: fewer than two, an
// empty first prefix, unequal lengths, a byte of 128 or above, or more than 64 bits.
std::unique_ptr<equalASCIIPrefixSearch> compileEqualASCIIPrefixSearch(std::span<const std::string> prefixes);

}  // namespace zuv::matchwork
