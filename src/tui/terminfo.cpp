#include "tui/terminfo.h"

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/file.h"

namespace zuv::tui {
namespace {

constexpr const char* kSystemDirs[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
// Entries are at most this large in either compiled format.
constexpr size_t kMaxRead = 32768;
// Positions among the boolean and the string capabilities of the compiled format.
constexpr size_t kBceIndex = 28;
constexpr size_t kRepIndex = 121;
// The repeat ability as it is written, the character then CSI n−1 b.
constexpr std::string_view kStandardRep = "%p1%c\x1b[%p2%{1}%-%db";

uint16_t Short(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

// The abilities from an entry's bytes; nullopt when they are not an entry. A part cut
// short reads as absent.
std::optional<TerminfoAbilities> AbilitiesOf(std::string_view b) {
  if (b.size() < 12) return std::nullopt;
  const uint16_t magic = Short(b, 0);
  if (magic != 0432 && magic != 01036) return std::nullopt;
  const size_t names = Short(b, 2), bools = Short(b, 4), nums = Short(b, 6), strings = Short(b, 8);
  TerminfoAbilities a;
  const size_t flags = 12 + names;
  if (kBceIndex < bools) {
    if (flags + kBceIndex >= b.size()) return std::nullopt;
    a.bce = b[flags + kBceIndex] == 1;
  }
  // Numbers start on an even offset; the extended format stores them in 32 bits.
  size_t at = flags + bools;
  at += at % 2;
  at += nums * (magic == 01036 ? 4 : 2);
  const size_t table = at + strings * 2;
  if (kRepIndex < strings && at + kRepIndex * 2 + 2 <= b.size()) {
    const uint16_t offset = Short(b, at + kRepIndex * 2);
    // Absent (−1) and cancelled (−2) read as huge offsets.
    if (offset < 0xfffe && table + offset < b.size()) {
      std::string_view rest = b.substr(table + offset);
      const size_t end = rest.find('\0');
      a.rep = end != std::string_view::npos && rest.substr(0, end) == kStandardRep;
    }
  }
  return a;
}

}  // namespace

std::vector<std::string> TerminfoDirs() {
  std::vector<std::string> dirs;
  if (const char* t = std::getenv("TERMINFO"); t && *t) dirs.emplace_back(t);
  if (const char* home = std::getenv("HOME"); home && *home) dirs.push_back(std::string(home) + "/.terminfo");
  bool system = false;
  if (const char* list = std::getenv("TERMINFO_DIRS")) {
    std::string_view rest(list);
    for (;;) {
      const size_t colon = rest.find(':');
      std::string_view d = rest.substr(0, colon);
      if (d.empty()) {
        if (!system) dirs.insert(dirs.end(), std::begin(kSystemDirs), std::end(kSystemDirs));
        system = true;
      } else {
        dirs.emplace_back(d);
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  if (!system) dirs.insert(dirs.end(), std::begin(kSystemDirs), std::end(kSystemDirs));
  return dirs;
}

TerminfoAbilities ReadTerminfo(std::string_view term, const std::vector<std::string>& dirs) {
  // $TERM comes from outside: only a plain name selects a file.
  if (term.empty() || term.find('/') != std::string_view::npos || term == "." || term == ".." ||
      term.find('\0') != std::string_view::npos) {
    return {};
  }
  for (const std::string& dir : dirs) {
    // Entries sit under their first letter, or its hexadecimal code on some systems.
    for (const std::string& sub : {std::string(1, term[0]), fmt::format("{:02x}", static_cast<unsigned char>(term[0]))}) {
      auto bytes = base::ReadRegularFile(fmt::format("{}/{}/{}", dir, sub, term), kMaxRead);
      if (!bytes.ok()) continue;
      if (auto a = AbilitiesOf(*bytes)) return *a;
    }
  }
  return {};
}

TerminfoAbilities TerminfoFromEnv() {
  const char* term = std::getenv("TERM");
  return term ? ReadTerminfo(term, TerminfoDirs()) : TerminfoAbilities{};
}

}  // namespace zuv::tui
