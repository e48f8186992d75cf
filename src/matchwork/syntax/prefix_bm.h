// Boyer-Moore search for the literal every match begins with.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuv::matchwork::syntax {

class BmPrefix {
 public:
  // Null when the literal is empty or holds a rune above U+FFFF (the shift tables cover
  // only the runes up to U+FFFF). Case-insensitive literals are lower-cased first.
  static std::unique_ptr<BmPrefix> New(std::vector<int32_t> pattern, bool caseInsensitive, bool rightToLeft);

  // The text position where the literal occurs within [lo, hi) (left to right: the
  // first occurrence starting at or after index; right to left: the end of the last one
  // ending at or before index), or -1.
  int Scan(std::span<const int32_t> text, int index, int lo, int hi) const;
  // Whether the literal starts at index (right to left: ends at index) within [lo, hi].
  bool IsMatch(std::span<const int32_t> text, int index, int lo, int hi) const;
  bool matchPattern(std::span<const int32_t> text, int index) const;

  std::string String() const;
  std::string Dump(std::string_view indent) const;

  const std::vector<int32_t>& pattern() const { return pattern_; }
  bool rightToLeft() const { return rightToLeft_; }
  bool caseInsensitive() const { return caseInsensitive_; }

 private:
  using Page = std::array<int, 256>;
  // The bad-character shift of ch, or false when the tables hold none for it.
  bool badShift(int32_t ch, int& shift) const;
  int32_t fold(int32_t ch) const;

  std::vector<int> positive_;
  std::vector<int> negativeASCII_;                      // 128 entries, or 256 once page 0 exists
  std::vector<std::unique_ptr<Page>> negativeUnicode_;  // 256 pages, or empty
  std::vector<int32_t> pattern_;
  int32_t lowASCII_ = 127;
  int32_t highASCII_ = 0;
  bool rightToLeft_ = false;
  bool caseInsensitive_ = false;
};

// The free-function form the writer calls.
inline std::unique_ptr<BmPrefix> newBmPrefix(std::vector<int32_t> pattern, bool caseInsensitive,
                                             bool rightToLeft) {
  return BmPrefix::New(std::move(pattern), caseInsensitive, rightToLeft);
}

}  // namespace zuv::matchwork::syntax
