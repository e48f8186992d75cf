/*
 * Computes SHA-256 digests over data that may arrive in pieces. Write passes whole 64-byte blocks
 * to a compression function and keeps the remainder in State, and Sum sends the padding through
 * Write, reads out the digest and resets the object. The compression function is chosen when a
 * State is built: the processor's SHA instructions where present, otherwise the portable loop.
 * Both take and leave the eight state words in the same order, so they are interchangeable.
 */
#include "base/sha256.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace zuv::base {

namespace {

// Our own digest rather than a crypto library's: loading one cost every start about
// 2 MiB of resident memory for a few hashes.

constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// n must be 1 to 31: with 0 the left shift would be by 32, which is undefined for a 32-bit value.
constexpr uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Assembling from single bytes works at any alignment and on any host byte order.
uint32_t loadBE32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// Updates state in place; data must hold blocks * 64 bytes. Padding is the caller's task.
void compressPortable(uint32_t state[8], const uint8_t* data, size_t blocks) {
  for (; blocks > 0; --blocks, data += 64) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = loadBE32(data + 4 * i);
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
      const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
      const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

#if defined(__x86_64__)
// The processor's SHA instructions: several times the portable loop's speed, which the
// current-changes fingerprints over whole files notice.
__attribute__((target("sha,sse4.1"))) void compressSHANI(uint32_t state[8], const uint8_t* data, size_t blocks) {
  // Reverses the bytes within each 32-bit lane, the vector counterpart of loadBE32.
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  // The SHA instructions want the state split as a, b, e, f and c, d, g, h, while memory holds a
  // to h in order. These shuffles regroup it once before the loop, and the ones after the loop
  // undo it.
  __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0])), 0xB1);
  __m128i cdgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4])), 0x1B);
  __m128i abef = _mm_alignr_epi8(tmp, cdgh, 8);
  cdgh = _mm_blend_epi16(cdgh, tmp, 0xF0);
  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abefSaved = abef, cdghSaved = cdgh;
    __m128i w[4];
    for (int i = 0; i < 4; ++i)
      w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteSwap);
    // Each pass does four rounds, two per sha256rnds2 call. The two registers swap roles between
    // the calls, and the shuffle brings the upper two message words into the low half for the
    // second call.
    for (int g = 0; g < 16; ++g) {
      __m128i msg = _mm_add_epi32(w[g % 4], _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kRound[4 * g])));
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, msg);
      msg = _mm_shuffle_epi32(msg, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, msg);
      // Sixteen words are loaded and passes 0 to 11 add four each, 16 + 48 = 64, so the last four
      // passes need no new ones.
      if (g < 12) {
        // The next four schedule words replace the four just used.
        const __m128i w7 = _mm_alignr_epi8(w[(g + 3) % 4], w[(g + 2) % 4], 4);
        // w[] is a ring of four vectors. At g = 0, w7 holds words 9 to 12, the w[i - 7] terms for
        // words 16 to 19, and those new words overwrite words 0 to 3.
        w[g % 4] = _mm_sha256msg2_epu32(_mm_add_epi32(_mm_sha256msg1_epu32(w[g % 4], w[(g + 1) % 4]), w7),
                                        w[(g + 3) % 4]);
      }
    }
    abef = _mm_add_epi32(abef, abefSaved);
    cdgh = _mm_add_epi32(cdgh, cdghSaved);
  }
  tmp = _mm_shuffle_epi32(abef, 0x1B);
  cdgh = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), _mm_blend_epi16(tmp, cdgh, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), _mm_alignr_epi8(cdgh, tmp, 8));
}

// SSSE3 is checked as well because the byte shuffle and the align instructions need it. The SHA
// bit is in leaf 7, and a processor without that leaf counts as having no support.
bool haveSHAInstructions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSE4_1) || !(c & bit_SSSE3)) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & bit_SHA) != 0;
}
#endif

using Compress = void (*)(uint32_t*, const uint8_t*, size_t);

// Read when a State is built, so changing it does not affect hashers that already exist. It is a
// plain bool, so it must not be changed while other threads create hashers.
bool portableForTesting = false;

Compress chosenCompress() {
#if defined(__x86_64__)
  // A static local, so the processor is queried once, and its initialisation is thread-safe.
  static const Compress chosen = haveSHAInstructions() ? compressSHANI : compressPortable;
  return portableForTesting ? compressPortable : chosen;
#else
  return compressPortable;
#endif
}

}  // namespace

// Between calls pendingLen stays below 64, as a full block is compressed at once. total counts all
// bytes written since the last reset. Reset leaves compress as it was.
struct SHA256::State {
  uint32_t h[8];
  uint8_t pending[64];
  size_t pendingLen = 0;
  uint64_t total = 0;
  Compress compress = chosenCompress();
  State() { Reset(); }
  void Reset() {
    std::memcpy(h, kInitial, sizeof h);
    pendingLen = 0;
    total = 0;
  }
};

SHA256::SHA256() : s_(std::make_unique<State>()) {}
SHA256::~SHA256() = default;
// A moved-from object has no State and may only be destroyed or assigned to.
SHA256::SHA256(SHA256&&) noexcept = default;
SHA256& SHA256::operator=(SHA256&&) noexcept = default;

void SHA256::Write(std::string_view data) {
  State& s = *s_;
  auto p = reinterpret_cast<const uint8_t*>(data.data());
  size_t n = data.size();
  s.total += n;
  // Tops up an earlier partial block first. With 10 bytes pending and 100 written, 54 complete the
  // block and the other 46 become the new pending bytes.
  if (s.pendingLen > 0) {
    const size_t take = std::min(n, sizeof s.pending - s.pendingLen);
    std::memcpy(s.pending + s.pendingLen, p, take);
    s.pendingLen += take;
    p += take;
    n -= take;
    if (s.pendingLen < sizeof s.pending) return;
    s.compress(s.h, s.pending, 1);
    s.pendingLen = 0;
  }
  if (n >= 64) {
    s.compress(s.h, p, n / 64);
    p += n / 64 * 64;
    n %= 64;
  }
  if (n > 0) std::memcpy(s.pending, p, n);
  s.pendingLen = n;
}

// Hashes the length as eight big-endian bytes before the data, so that the fields "ab", "c" and
// "a", "bc" give different input.
void SHA256::WriteField(std::string_view data) {
  char len[8];
  for (int i = 7, n = 0; i >= 0; --i, n += 8) len[i] = static_cast<char>(static_cast<uint64_t>(data.size()) >> n);
  // Short fields that fit what is pending are copied there at once: identities hash
  // tens of thousands of paths and names, a few calls each.
  State& s = *s_;
  // The comparison is strict because a block filled to 64 must be compressed, which only Write
  // does. With 20 pending, a 30-byte field makes 58 and is copied here; a 36-byte field makes 64
  // and goes through Write.
  if (s.pendingLen + sizeof len + data.size() < sizeof s.pending) {
    std::memcpy(s.pending + s.pendingLen, len, sizeof len);
    if (!data.empty()) std::memcpy(s.pending + s.pendingLen + sizeof len, data.data(), data.size());
    s.pendingLen += sizeof len + data.size();
    s.total += sizeof len + data.size();
    return;
  }
  Write(std::string_view(len, sizeof len));
  Write(data);
}

SHA256Digest SHA256::Sum() {
  State& s = *s_;
  // Taken before the padding is written, since Write adds the padding to total.
  const uint64_t bits = s.total * 8;
  uint8_t tail[128] = {0x80};
  // Padding plus the 8-byte length must end on a block boundary. With 3 pending, padLen is 53 and
  // 3 + 53 + 8 = 64; with 60 pending the length no longer fits, so padLen is 60 and the total is
  // 128.
  const size_t padLen = (s.pendingLen < 56 ? 56 : 120) - s.pendingLen;
  for (int i = 0; i < 8; ++i) tail[padLen + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  Write(std::string_view(reinterpret_cast<const char*>(tail), padLen + 8));
  SHA256Digest d{};
  for (int i = 0; i < 8; ++i) {
    d[4 * i] = static_cast<uint8_t>(s.h[i] >> 24);
    d[4 * i + 1] = static_cast<uint8_t>(s.h[i] >> 16);
    d[4 * i + 2] = static_cast<uint8_t>(s.h[i] >> 8);
    d[4 * i + 3] = static_cast<uint8_t>(s.h[i]);
  }
  // Returns the object to its starting state, so it can hash a new message.
  s.Reset();
  return d;
}

void SHA256UsePortableForTesting(bool on) { portableForTesting = on; }

SHA256Digest SHA256Sum(std::string_view data) {
  SHA256 h;
  h.Write(data);
  return h.Sum();
}

std::string HexDigest(const SHA256Digest& d) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(d.size() * 2);
  // High half first, so the byte 0xAF becomes "af".
  for (uint8_t b : d) {
    out += kHex[b >> 4];
    out += kHex[b & 0xf];
  }
  return out;
}

std::string SHA256Hex(std::string_view data) { return HexDigest(SHA256Sum(data)); }

}  // namespace zuv::base
