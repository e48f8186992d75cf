/*
 * Lays the prefixes side by side in one 64-bit word and matches them all together. The compile
 * step fills one mask per ASCII value plus the start and end bits. The scan then carries a single
 * state word over the text, in which bit j of prefix i is set when its first j + 1 bytes end at
 * the current unit. Byte and rune searches share that scan, while the density tests only advise a
 * caller whether to use it.
 */
#include "matchwork/leading_prefixes.h"

namespace zuv::matchwork {
namespace {
constexpr int kSample = 64;  // units sampled by the density tests
}

std::unique_ptr<equalASCIIPrefixSearch> compileEqualASCIIPrefixSearch(std::span<const std::string> prefixes) {
  const std::size_t n = prefixes.size();
  if (n < 2 || prefixes[0].empty()) return nullptr;
  const std::size_t w = prefixes[0].size();
  // Dividing avoids overflow in w * n: three prefixes may have up to 64 / 3 = 21 bytes, and more
  // than 64 prefixes give 0, which refuses every width.
  if (w > 64 / n) return nullptr;
  for (const auto& p : prefixes) {
    if (p.size() != w) return nullptr;
    for (unsigned char b : p) {
      if (b >= 128) return nullptr;
    }
  }
  auto s = std::make_unique<equalASCIIPrefixSearch>();
  s->width = static_cast<int>(w);
  s->minRuneCandidates = n >= 3 ? 4 : 8;
  std::array<bool, 128> seenFirst{};
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < w; ++j) {
      // For "ab" and "ac", 'a' gets bits 0 and 2, 'b' bit 1 and 'c' bit 3.
      s->masks[static_cast<unsigned char>(prefixes[i][j])] |= uint64_t{1} << (w * i + j);
    }
    s->starts |= uint64_t{1} << (w * i);
    s->ends |= uint64_t{1} << (w * i + w - 1);
    const auto first = static_cast<unsigned char>(prefixes[i][0]);
    if (seenFirst[first]) s->sharedFirst = true;
    seenFirst[first] = true;
  }
  return s;
}

template <class Unit>
int equalASCIIPrefixSearch::scan(std::span<const Unit> text, int start) const {
  const int len = static_cast<int>(text.size());
  if (start < 0 || start > len - width) return -1;
  uint64_t state = 0;
  for (int i = start; i < len; ++i) {
    const auto c = static_cast<int64_t>(text[i]);
    // The range check must precede the mask lookup, and since no prefix holds such a unit, every
    // partial match ends here.
    if (c < 0 || c >= 128) {
      state = 0;
      continue;
    }
    state = ((state << 1) | starts) & masks[c];
    // With equal widths, the first occurrence to end is also the first to begin, so the scan can
    // stop.
    if (state & ends) return i - width + 1;
  }
  return -1;
}

int equalASCIIPrefixSearch::indexString(std::string_view text, int start) const {
  return scan(
      std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(text.data()), text.size()),
      start);
}

int equalASCIIPrefixSearch::indexRunes(std::span<const int32_t> text, int start) const {
  return scan(text, start);
}

bool equalASCIIPrefixSearch::shouldUseString(std::string_view text, int start) const {
  if (!sharedFirst) return false;
  if (start < 0 || start > static_cast<int>(text.size()) - kSample) return false;
  int count = 0;
  for (int i = start; i < start + kSample; ++i) {
    if (canBegin(static_cast<unsigned char>(text[i]))) ++count;
  }
  return count >= 16;
}

bool equalASCIIPrefixSearch::shouldUseRunes(std::span<const int32_t> text, int start) const {
  if (start < 0 || start > static_cast<int>(text.size()) - kSample) return false;
  int count = 0;
  for (int i = start; i < start + kSample; ++i) {
    if (canBegin(text[i])) ++count;
  }
  return count >= minRuneCandidates;
}

}  // namespace zuv::matchwork
