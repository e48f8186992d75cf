// The standard places the file and folder pickers offer: the home folder, the user
// folders the desktop's user-directories file names, and the file manager's bookmarks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zuv::workspace {

struct Place {
  std::string Name;  // "Home", a user folder's English name, or a bookmark's label
  std::string Path;  // absolute and cleaned
  friend bool operator==(const Place&, const Place&) = default;
};

// Home, then the user folders in a fixed order, then the bookmarks in file order; only
// existing folders, each path once (the first name wins). Reads two small files each
// call; problems only leave places out.
std::vector<Place> Places();

// The parsers behind Places, on text so they are tested and fuzzed without a home.
// Paths come back as written (after "$HOME" is replaced by home); Places checks them.
std::vector<Place> xdgUserDirs(std::string_view text, const std::string& home);
std::vector<Place> gtkBookmarks(std::string_view text);
// XDG_CONFIG_HOME when set and not empty, else home joined with ".config".
std::string configHome(const std::string& home);
// "%XX" with two hex digits becomes that byte; everything else stays as it is.
std::string unescapeURIPath(std::string_view s);

}  // namespace zuv::workspace
