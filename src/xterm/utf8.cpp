#include "xterm/utf8.h"

namespace zuv::xterm {

namespace {

int seqLen(uint8_t b) {
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 0;
}

// Decodes one complete sequence of n bytes; -1 when it is not valid UTF-8.
int32_t decodeSeq(const uint8_t* s, int n) {
  for (int k = 1; k < n; ++k)
    if ((s[k] & 0xC0) != 0x80) return -1;
  uint32_t c;
  switch (n) {
    case 1:
      return s[0];
    case 2:
      c = (s[0] & 0x1Fu) << 6 | (s[1] & 0x3Fu);
      return c < 0x80 ? -1 : static_cast<int32_t>(c);
    case 3:
      c = (s[0] & 0x0Fu) << 12 | (s[1] & 0x3Fu) << 6 | (s[2] & 0x3Fu);
      if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) return -1;
      return static_cast<int32_t>(c);
    case 4:
      c = (s[0] & 0x07u) << 18 | (s[1] & 0x3Fu) << 12 | (s[2] & 0x3Fu) << 6 | (s[3] & 0x3Fu);
      if (c < 0x10000 || c > 0x10FFFF) return -1;
      return static_cast<int32_t>(c);
    default:
      return -1;
  }
}

}  // namespace

int Utf8ToUtf32::Decode(const uint8_t* input, int length, uint32_t* target) {
  if (length <= 0) return 0;
  int size = 0;
  int i = 0;
  if (count > 0) {
    int need = seqLen(interim[0]) - count;
    if (need > 0) {
      uint8_t seq[4] = {interim[0], interim[1], interim[2], 0};
      int have = count;
      bool broken = false;
      for (int k = 0; k < need; ++k) {
        if (k >= length) {
          for (int m = 0; m < have; ++m) interim[m] = seq[m];
          count = have;
          return 0;
        }
        uint8_t b = input[k];
        if ((b & 0xC0) != 0x80) {
          // Dropped with the held bytes; this byte is read again as a possible lead.
          broken = true;
          i = k;
          break;
        }
        seq[have++] = b;
      }
      count = 0;
      if (!broken) {
        // Written exactly as the main loop would, so a split never changes the text.
        int32_t cp = decodeSeq(seq, have);
        if (cp >= 0 && cp != 0xFEFF) target[size++] = static_cast<uint32_t>(cp);
        i = need;
      }
    } else {
      count = 0;
    }
  }
  while (i < length) {
    uint8_t b = input[i];
    if (b < 0x80) {
      target[size++] = b;
      ++i;
      continue;
    }
    int n = seqLen(b);
    if (n == 0) {
      ++i;
      continue;
    }
    if (i + n > length) {
      // Held only while it can still complete: the whole input would drop a lead byte
      // followed by a non-continuation byte here, and read that byte again.
      bool open = true;
      for (int k = i + 1; k < length; ++k) open = open && (input[k] & 0xC0) == 0x80;
      if (!open) {
        ++i;
        continue;
      }
      count = length - i;
      for (int m = 0; m < count; ++m) interim[m] = input[i + m];
      return size;
    }
    int32_t cp = decodeSeq(input + i, n);
    if (cp < 0) {
      ++i;
      continue;
    }
    i += n;
    if (cp != 0xFEFF) target[size++] = static_cast<uint32_t>(cp);
  }
  return size;
}

}  // namespace zuv::xterm
