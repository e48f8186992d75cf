/*
 * Builds the list of folders to offer: home first, then the user's XDG folders, then the GTK
 * bookmarks. Places reads the two configuration files and hands their text to xdgUserDirs and
 * gtkBookmarks, which turn it into name and path pairs without touching the disk. Places then
 * keeps a pair only if its folder exists and its absolute path has not come before. A file that
 * cannot be read counts as empty text, so its source adds nothing.
 */
#include "workspace/places.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <array>
#include <map>
#include <set>
#include <utility>

#include "base/file.h"
#include "base/filepath.h"
#include "config/paths.h"
#include "config/text.h"

namespace zuv::workspace {
namespace {

// Both files are a few lines; the cap keeps a device or a FIFO planted there from
// feeding the picker without end (the read itself refuses anything but a regular file).
constexpr size_t kMaxFileBytes = 1 << 20;
// A longer line ends the reading, keeping the lines before it.
constexpr size_t kMaxLine = 64 * 1024;

struct userDir {
  std::string_view variable;
  std::string_view name;
};
// The order here is the order of the result, whatever the order of lines in the file.
constexpr std::array<userDir, 6> kUserDirs{{{"XDG_DOCUMENTS_DIR", "Documents"},
                                            {"XDG_DOWNLOAD_DIR", "Downloads"},
                                            {"XDG_DESKTOP_DIR", "Desktop"},
                                            {"XDG_PICTURES_DIR", "Pictures"},
                                            {"XDG_MUSIC_DIR", "Music"},
                                            {"XDG_VIDEOS_DIR", "Videos"}}};

// Calls line(text) for each line until one is too long.
template <class F>
void eachLine(std::string_view text, F line) {
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view l = text.substr(0, nl);
    if (l.size() > kMaxLine) return;
    line(l);
    // A last line without a newline has been handed over by now: "a\nb" gives "a" and "b". "a\n"
    // gives only "a", as nothing is left after the newline.
    if (nl == std::string_view::npos) return;
    text.remove_prefix(nl + 1);
  }
}

// Strips every quote at either end, whether or not they pair up.
std::string_view trimQuotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return s;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string readSmall(const std::string& path) {
  auto got = base::ReadRegularFile(path, kMaxFileBytes);
  return got.ok() ? std::move(*got) : std::string();
}

}  // namespace

std::string configHome(const std::string& home) {
  const char* v = getenv("XDG_CONFIG_HOME");
  // A variable that is set but empty counts as unset.
  if (v && *v) return v;
  return base::Join(home, ".config");
}

std::string unescapeURIPath(std::string_view s) {
  if (s.find('%') == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Both digits must be present and valid: "%20" becomes 2 * 16 + 0 = 32, a space, while "%zz"
    // or a "%2" at the end is copied as it stands.
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

std::vector<Place> xdgUserDirs(std::string_view text, const std::string& home) {
  std::map<std::string, std::string, std::less<>> values;
  eachLine(text, [&](std::string_view raw) {
    std::string_view line = config::TrimSpace(raw);
    if (line.empty() || line.front() == '#') return;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return;
    std::string_view value = trimQuotes(config::TrimSpace(line.substr(eq + 1)));
    // A value of just $HOME is how a user folder is switched off, and Places offers home by
    // itself.
    if (value.empty() || value == "$HOME") return;
    std::string v(value);
    // Only the first $HOME is replaced, its 5 characters giving way to the home path: "$HOME/Docs"
    // with home "/h/u" becomes "/h/u/Docs".
    if (size_t at = v.find("$HOME"); at != std::string::npos) v.replace(at, 5, home);
    // A later line for the same variable replaces an earlier one.
    values[std::string(config::TrimSpace(line.substr(0, eq)))] = std::move(v);
  });
  std::vector<Place> out;
  for (const userDir& d : kUserDirs)
    if (auto it = values.find(d.variable); it != values.end()) out.push_back({std::string(d.name), it->second});
  return out;
}

std::vector<Place> gtkBookmarks(std::string_view text) {
  constexpr std::string_view kScheme = "file://";
  std::vector<Place> out;
  eachLine(text, [&](std::string_view raw) {
    std::string_view line = config::TrimSpace(raw);
    size_t sp = line.find(' ');
    std::string_view uri = line.substr(0, sp);
    std::string_view label = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
    if (uri.substr(0, kScheme.size()) != kScheme) return;
    std::string path = unescapeURIPath(uri.substr(kScheme.size()));
    if (path.empty()) return;
    // Braces evaluate left to right, so Base reads the path before it is moved from; the name must
    // stay first.
    out.push_back({label.empty() ? base::Base(path) : std::string(label), std::move(path)});
  });
  return out;
}

std::vector<Place> Places() {
  std::vector<Place> out;
  std::set<std::string> taken;
  // The first offer of a path keeps its name: if Documents is set to the home folder, only "Home"
  // remains.
  auto offer = [&](const std::string& name, const std::string& path) {
    if (path.empty()) return;
    auto abs = base::Abs(path);
    if (!abs.ok() || taken.count(*abs)) return;
    struct stat st;
    // stat follows links, so a link to a folder passes, while a bookmark whose folder is gone is
    // left out.
    if (::stat(abs->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    taken.insert(*abs);
    out.push_back({name, *abs});
  };
  const std::string home = config::HomeDir();
  offer("Home", home);
  const std::string c = configHome(home);
  for (const Place& p : xdgUserDirs(readSmall(base::Join(c, "user-dirs.dirs")), home)) offer(p.Name, p.Path);
  for (const Place& p : gtkBookmarks(readSmall(base::Join(base::Join(c, "gtk-3.0"), "bookmarks"))))
    offer(p.Name, p.Path);
  return out;
}

}  // namespace zuv::workspace
