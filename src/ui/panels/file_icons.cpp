/*
 * Looks up a glyph and colour by file name and writes them through reference parameters into one
 * of a tree row's two icon slots; the two public functions differ only in the name and slot they
 * pass.
 */
#include "ui/panels/file_icons.h"

#include "icons/icons.h"
#include "ui/surface/fileicon.h"
#include "widgets/labels.h"

namespace zuv::ui {
namespace {

void iconFor(const widgets::TreeNode& row, const std::string& name, std::string& icon, term::Style& style) {
  auto [glyph, color] = FileIconForPath(icons::kNerdFont, name);
  icon = std::move(glyph);
  style = row.Muted ? widgets::StyleMuted : color;
}

}  // namespace

void setFileIcon(widgets::TreeNode& row) { iconFor(row, row.Label, row.Icon, row.IconStyle); }

void setLabelIcon(widgets::TreeNode& row, const std::string& path) {
  iconFor(row, path, row.LabelIcon, row.LabelIconStyle);
}

}  // namespace zuv::ui
