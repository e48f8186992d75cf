#include "base/sha256.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace zuv::base {

struct SHA256::State {
  EVP_MD_CTX* ctx = nullptr;
  State() : ctx(EVP_MD_CTX_new()) { Reset(); }
  ~State() { EVP_MD_CTX_free(ctx); }
  void Reset() {
    // Only an allocation failure makes these fail; there is nothing sensible to go on with.
    if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) std::abort();
  }
};

SHA256::SHA256() : s_(std::make_unique<State>()) {}
SHA256::~SHA256() = default;
SHA256::SHA256(SHA256&&) noexcept = default;
SHA256& SHA256::operator=(SHA256&&) noexcept = default;

void SHA256::Write(std::string_view data) {
  if (!data.empty() && EVP_DigestUpdate(s_->ctx, data.data(), data.size()) != 1) std::abort();
}

void SHA256::WriteField(std::string_view data) {
  uint64_t n = data.size();
  char len[8];
  for (int i = 7; i >= 0; --i) {
    len[i] = static_cast<char>(n & 0xff);
    n >>= 8;
  }
  Write(std::string_view(len, 8));
  Write(data);
}

SHA256Digest SHA256::Sum() {
  SHA256Digest d{};
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(s_->ctx, d.data(), &n) != 1 || n != d.size()) std::abort();
  s_->Reset();
  return d;
}

SHA256Digest SHA256Sum(std::string_view data) {
  SHA256 h;
  h.Write(data);
  return h.Sum();
}

std::string HexDigest(const SHA256Digest& d) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(d.size() * 2);
  for (uint8_t b : d) {
    out += kHex[b >> 4];
    out += kHex[b & 0xf];
  }
  return out;
}

std::string SHA256Hex(std::string_view data) { return HexDigest(SHA256Sum(data)); }

}  // namespace zuv::base
