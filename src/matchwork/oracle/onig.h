// A reference matcher over Oniguruma for differential tests and the benchmark. It takes
// and returns rune indexes, like the engine.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zuv::matchwork::oracle {

// One group: start and length in runes; start -1 when the group took no part.
struct Span {
  int start = -1;
  int length = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

// A UTF-8 copy of a rune text with the rune index of every byte boundary.
class Utf8Text {
 public:
  explicit Utf8Text(std::span<const int32_t> runes);
  const std::string& bytes() const { return bytes_; }
  int ByteOf(int rune) const { return runeToByte_[rune]; }
  int RuneOf(int byte) const { return byteToRune_[byte]; }

 private:
  std::string bytes_;
  std::vector<int> runeToByte_;
  std::vector<int> byteToRune_;
};

class OnigRegex {
 public:
  ~OnigRegex();
  OnigRegex(const OnigRegex&) = delete;
  OnigRegex& operator=(const OnigRegex&) = delete;

  // Compiles a pattern in Oniguruma's own syntax (UTF-8).
  static base::Result<std::unique_ptr<OnigRegex>> Compile(std::string_view pattern, bool ignoreCase = false);
  // Compiles a grammar pattern as grammars are written: Ruby syntax, with named and
  // plain groups numbered together in pattern order (the engine's keep-capture-order).
  static base::Result<std::unique_ptr<OnigRegex>> CompileRuby(std::string_view pattern);

  // The first match at or after rune `start`; `out` holds one span per group, or is
  // empty when nothing matches. Not safe for concurrent use of one object.
  base::Error Search(const Utf8Text& text, int start, std::vector<Span>& out);
  base::Error Search(std::span<const int32_t> text, int start, std::vector<Span>& out);

 private:
  OnigRegex() = default;
  static base::Result<std::unique_ptr<OnigRegex>> compile(std::string_view pattern, unsigned options, bool ruby);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zuv::matchwork::oracle
