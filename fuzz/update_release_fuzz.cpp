// The release document, the checksum file and version texts from arbitrary bytes: a
// hostile release server must not crash or hang the update check.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/checksums.h"
#include "update/release.h"
#include "update/version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  (void)zuv::update::DecodeRelease(in);
  (void)zuv::update::ParseChecksums(in);
  const size_t half = in.size() / 2;
  auto a = in.substr(0, half), b = in.substr(half);
  auto ab = zuv::update::CompareVersions(a, b);
  auto ba = zuv::update::CompareVersions(b, a);
  if (ab.ok() != ba.ok()) std::abort();
  if (ab.ok() && *ab != -*ba) std::abort();
  (void)zuv::update::IsDevelopmentVersion(in);
  return 0;
}
