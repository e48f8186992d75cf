// The optional view settings through which the editor group reaches whatever view a
// tab shows (found with dynamic_cast); the mode contracts are in ui/panels/content.h.
#pragma once

#include <cstdint>
#include <string>

#include "ui/panels/content.h"

namespace zuv::ui {

class indentGuideSurface {
 public:
  virtual ~indentGuideSurface() = default;
  virtual void SetIndentGuides(bool on) = 0;
};

class diffSignsSurface {
 public:
  virtual ~diffSignsSurface() = default;
  virtual void SetDiffColorGutterNumbers(bool on) = 0;
  virtual void SetDiffGutterHighlight(bool on) = 0;
  virtual void SetDiffSigns(bool on) = 0;
  virtual void SetDiffSignsColor(bool on) = 0;
  virtual void setGutterStyle(const std::string& style) = 0;
};

class chevronSurface {
 public:
  virtual ~chevronSurface() = default;
  virtual void SetChevrons(char32_t collapsed, char32_t expanded) = 0;
};

class scrollMarkSurface {
 public:
  virtual ~scrollMarkSurface() = default;
  virtual void SetDiffScrollMarks(bool marks, bool legacyGlyphs) = 0;
};

}  // namespace zuv::ui
