// Source numbers: a random base below 2^24 plus an atomic count, so numbers from two
// runs sharing a terminal rarely collide and stay far below the protocol's limit.
#include <sys/random.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include "image/image.h"

namespace zuv::image {
namespace {

// One output of a 128-bit PCG with the DXSM output function.
uint64_t PcgFirst(uint64_t seed_hi, uint64_t seed_lo) {
  using u128 = unsigned __int128;
  const u128 mul = (u128(2549297995355413924ULL) << 64) | 4865540595714422341ULL;
  const u128 inc = (u128(6364136223846793005ULL) << 64) | 1442695040888963407ULL;
  u128 state = (u128(seed_hi) << 64) | seed_lo;
  state = state * mul + inc;
  uint64_t hi = static_cast<uint64_t>(state >> 64), lo = static_cast<uint64_t>(state);
  hi ^= hi >> 32;
  hi *= 0xda942042e4dd58b5ULL;
  hi ^= hi >> 48;
  hi *= (lo | 1);
  return hi;
}

uint64_t RandomBase() {
  uint64_t seed[2] = {0, 0};
  if (getrandom(seed, sizeof seed, 0) != static_cast<ssize_t>(sizeof seed)) {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    seed[0] = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    seed[1] = seed[0] ^ 0x9e3779b97f4a7c15ULL;
  }
  return PcgFirst(seed[0], seed[1]) & 0xFFFFFF;
}

std::atomic<uint64_t> g_count{0};

}  // namespace

uint64_t NextSourceID() {
  static const uint64_t base = RandomBase();
  return base + g_count.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace zuv::image
