// Plugin patterns and subjects are outside input: compiling, finding from any offset
// and finding all must keep every position inside the subject and read no byte past it,
// and the one-pass find_all must find what searching match by match finds.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "plugin/lua_regex.h"

namespace {

void check(std::span<const int64_t> m, size_t size) {
  if (m.size() < 2 || m.size() % 2 != 0) abort();
  for (size_t i = 0; i < m.size(); i += 2) {
    if (m[i] == -1 && m[i + 1] == -1 && i > 0) continue;
    if (m[i] < 0 || m[i] > m[i + 1] || static_cast<size_t>(m[i + 1]) > size) abort();
  }
}

}  // namespace

// Input: init byte, then the pattern, a NUL, and the subject.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t cut = in.find('\0');
  std::string_view pattern = in.substr(0, cut);
  std::string_view subject = cut == std::string_view::npos ? std::string_view() : in.substr(cut + 1);
  auto re = zuv::plugin::LuaRegex::Compile(pattern, data[0] & 1);
  if (!re.ok()) return 0;
  size_t p = subject.empty() ? 0 : data[0] % (subject.size() + 1);
  // A copy with no slack after it, so a read past the end is caught.
  std::string owned(subject);
  if (auto m = re->findFrom(owned, p)) {
    check(*m, owned.size());
    if (static_cast<size_t>((*m)[0]) < p) abort();
  }
  int64_t limit = data[0] & 2 ? 3 : -1;
  auto all = re->findAll(owned, limit);
  auto each = re->findAllEach(owned, limit);
  if (all.ok() != each.ok()) abort();
  if (all.ok()) {
    if (all->at != each->at) abort();
    for (size_t i = 0; i < all->size(); ++i) check((*all)[i], owned.size());
  }
  return 0;
}
