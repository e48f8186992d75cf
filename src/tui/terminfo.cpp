#include "tui/terminfo.h"

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/file.h"

namespace zuv::tui {
namespace {

constexpr const char* kSystemDirs[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
// The header, the names and the flags fit well within this; entries are small.
constexpr size_t kMaxRead = 4096;
// The position of "bce" among the boolean capabilities of the compiled format.
constexpr size_t kBceIndex = 28;

uint16_t Short(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

// The flag from an entry's bytes; nullopt when they are not an entry.
std::optional<bool> BceOf(std::string_view b) {
  if (b.size() < 12) return std::nullopt;
  const uint16_t magic = Short(b, 0);
  if (magic != 0432 && magic != 01036) return std::nullopt;
  const size_t names = Short(b, 2), bools = Short(b, 4);
  if (kBceIndex >= bools) return false;
  const size_t at = 12 + names + kBceIndex;
  if (at >= b.size()) return std::nullopt;
  return b[at] == 1;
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

bool TerminfoErasesWithBackground(std::string_view term, const std::vector<std::string>& dirs) {
  // $TERM comes from outside: only a plain name selects a file.
  if (term.empty() || term.find('/') != std::string_view::npos || term == "." || term == ".." ||
      term.find('\0') != std::string_view::npos) {
    return false;
  }
  for (const std::string& dir : dirs) {
    // Entries sit under their first letter, or its hexadecimal code on some systems.
    for (const std::string& sub : {std::string(1, term[0]), fmt::format("{:02x}", static_cast<unsigned char>(term[0]))}) {
      auto bytes = base::ReadRegularFile(fmt::format("{}/{}/{}", dir, sub, term), kMaxRead);
      if (!bytes.ok()) continue;
      if (auto bce = BceOf(*bytes)) return *bce;
    }
  }
  return false;
}

bool BackgroundEraseFromEnv() {
  const char* term = std::getenv("TERM");
  return term && TerminfoErasesWithBackground(term, TerminfoDirs());
}

}  // namespace zuv::tui
