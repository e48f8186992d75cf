// Translation tables of the 7-bit character sets and the service holding G0-G3.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zuv::xterm {

// Byte → code point; 0 means the byte prints unchanged.
struct Charset {
  std::array<uint32_t, 128> map{};
  uint32_t Translate(uint32_t c) const {
    return c < 128 && map[c] != 0 ? map[c] : c;
  }
  bool Has(uint32_t c) const { return c < 128 && map[c] != 0; }
};

// The table a designation's final byte names; nullptr for "B" and unknown bytes.
const Charset* CharsetForDesignator(uint8_t final);
// The 16 designator bytes, for callers that list them.
const std::array<uint8_t, 16>& Designators();
const Charset& DecSpecialGraphics();

class CharsetService {
 public:
  const xterm::Charset* Charset = nullptr;  // active table; nullptr: no translation
  int GLevel = 0;

  void Reset();
  void SetgLevel(int g);
  void SetgCharset(int g, const xterm::Charset* table);
  const std::vector<const xterm::Charset*>& Charsets() const { return charsets_; }
  void SetCharsets(std::vector<const xterm::Charset*> c) { charsets_ = std::move(c); }

 private:
  std::vector<const xterm::Charset*> charsets_ = std::vector<const xterm::Charset*>(4);
};

}  // namespace zuv::xterm
