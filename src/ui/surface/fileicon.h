// File-type icons in lists, tab labels and headings: the glyph and colour of a path,
// and drawing it in front of a name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "term/style.h"
#include "widgets/surface.h"

namespace zuv::ui {

// The glyph and style for the path's base name; ("", 0) for an empty path or a variant
// other than "nerd-font".
std::pair<std::string, term::Style> FileIconForPath(std::string_view variant, std::string_view path);

// Columns the icon takes before a name: 0 without an icon, else its width plus a space.
int64_t fileIconPrefixWidth(std::string_view variant, std::string_view path);

// Draws the icon and one space at (x, y), stopping before column limit; an icon that
// does not fit draws nothing. The icon takes the row style when useRowStyle is set;
// the row style is the background either way. Gives the column after what it drew.
int64_t drawFileIcon(widgets::Surface& s, int64_t x, int64_t y, int64_t limit, std::string_view variant,
                     std::string_view path, term::Style rowStyle, bool useRowStyle, bool bold);

}  // namespace zuv::ui
