// UTF-8 bytes to code points, with a sequence split across writes held until the next;
// however the bytes are split, the code points are the same.
#pragma once

#include <cstdint>
#include <string_view>

namespace zuv::xterm {

class Utf8ToUtf32 {
 public:
  // Writes the decoded code points to the start of target, which must have room for
  // one code point per input byte; returns how many were written. Invalid bytes are
  // skipped, U+FEFF is dropped.
  int Decode(const uint8_t* input, int length, uint32_t* target);
  int Decode(std::string_view input, uint32_t* target) {
    return Decode(reinterpret_cast<const uint8_t*>(input.data()), static_cast<int>(input.size()),
                  target);
  }
  void Clear() { count = 0; }

  uint8_t interim[3] = {0, 0, 0};
  int count = 0;
};

}  // namespace zuv::xterm
