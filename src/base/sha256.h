// SHA-256 digests: a streaming hasher for data written in pieces and one-call helpers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zuv::base {

using SHA256Digest = std::array<uint8_t, 32>;

class SHA256 {
 public:
  SHA256();
  ~SHA256();
  SHA256(SHA256&&) noexcept;
  SHA256& operator=(SHA256&&) noexcept;
  SHA256(const SHA256&) = delete;
  SHA256& operator=(const SHA256&) = delete;

  void Write(std::string_view data);
  // The length as 8 big-endian bytes, then the bytes: fields written this way cannot run
  // into each other.
  void WriteField(std::string_view data);
  // The digest of everything written; the hasher starts over afterwards.
  SHA256Digest Sum();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

SHA256Digest SHA256Sum(std::string_view data);
// Testing seam: hashers made afterwards use the portable loop even where the processor
// has SHA instructions.
void SHA256UsePortableForTesting(bool on);
// 64 lower-case hexadecimal digits.
std::string HexDigest(const SHA256Digest& d);
std::string SHA256Hex(std::string_view data);

}  // namespace zuv::base
