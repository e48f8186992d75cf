/*
 * Looks up the icon of a path and writes it cell by cell in front of a name. Measuring and drawing
 * both go through FileIconForPath, so the width a caller reserves agrees with the cells drawn when
 * there is room, and a missing icon takes no columns in either.
 */
#include "ui/surface/fileicon.h"

#include "base/filepath.h"
#include "base/text.h"
#include "fileicons/fileicons.h"
#include "icons/icons.h"
#include "textwidth/textwidth.h"

namespace zuv::ui {

std::pair<std::string, term::Style> FileIconForPath(std::string_view variant, std::string_view path) {
  if (path.empty() || variant != icons::kNerdFont) return {"", 0};
  const fileicons::Icon icon = fileicons::ForFile(base::Base(path));
  return {icon.Glyph(), fileicons::StyleSlot(icon.color)};
}

int64_t fileIconPrefixWidth(std::string_view variant, std::string_view path) {
  auto [glyph, style] = FileIconForPath(variant, path);
  if (glyph.empty()) return 0;
  return textwidth::String(glyph) + 1;
}

int64_t drawFileIcon(widgets::Surface& s, int64_t x, int64_t y, int64_t limit, std::string_view variant,
                     std::string_view path, term::Style rowStyle, bool useRowStyle, bool bold) {
  auto [glyph, iconStyle] = FileIconForPath(variant, path);
  if (glyph.empty()) return x;
  const term::Style style = useRowStyle ? rowStyle : iconStyle;
  // Measuring the whole glyph first keeps an icon that is too wide from being drawn in part.
  if (x + textwidth::String(glyph) > limit) return x;
  std::string_view rest = glyph;
  while (!rest.empty()) {
    int size = 1;
    const auto r = static_cast<char32_t>(base::DecodeRune(rest, 0, &size));
    const int64_t w = textwidth::Rune(r);
    if (x + w > limit) break;
    term::Cell c;
    c.Ch = r;
    c.Style = style;
    c.BgStyle = rowStyle;
    c.Bold = bold;
    s.SetCell(x, y, c);
    x += w;
    rest.remove_prefix(static_cast<size_t>(size));
  }
  // A one-column glyph at x = 5 with limit 6 leaves no room for the space, and 6 is returned.
  if (limit > x) {
    term::Cell c;
    c.Ch = U' ';
    c.Style = rowStyle;
    s.SetCell(x, y, c);
    ++x;
  }
  return x;
}

}  // namespace zuv::ui
