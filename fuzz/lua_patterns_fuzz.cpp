// Plugin patterns and subjects are outside input: our Lua pattern matcher, with a
// small step budget, must neither crash nor read past the subject, and every
// position it reports must lie inside the subject.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "plugin/lua_patterns.h"

// Input: init byte, then the pattern, a NUL, and the subject.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t cut = in.find('\0');
  std::string pattern(in.substr(0, cut));
  std::string subject(cut == std::string_view::npos ? std::string_view() : in.substr(cut + 1));
  size_t init = subject.empty() ? 0 : data[0] % (subject.size() + 1);
  auto out = zuv::plugin::FindPattern(subject, pattern, init, 20000);
  if (out.steps > 20000) abort();
  if (!out.match) return 0;
  const auto& m = *out.match;
  if (m.start < init || m.start > m.end || m.end > subject.size()) abort();
  for (const auto& c : m.captures) {
    if (c.start > subject.size()) abort();
    if (c.len == zuv::plugin::kPositionCapture) continue;
    if (c.len < 0 || c.start + static_cast<size_t>(c.len) > subject.size()) abort();
  }
  return 0;
}
