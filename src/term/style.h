// The screen's style model: style numbers indexing a table of 623 prepared styles,
// direct colours, cell attribute bits, cursor styles and border sets.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "tui/style.h"

namespace zuv::term {

// An index 0..622 into the style table; 0 is the default text style.
using Style = int64_t;

inline constexpr int kStyleCount = 623;
inline constexpr Style StyleDefault = 0;
inline constexpr Style StyleLineNumber = 8;
inline constexpr Style StyleSelection = 13;
inline constexpr Style StyleSearchMatch = 14;
inline constexpr Style StyleSearchActive = 15;
inline constexpr Style StyleScrollTrack = 21;
inline constexpr Style StyleScrollThumb = 22;
inline constexpr Style StyleActiveLine = 23;
inline constexpr Style StyleBracketMatch = 59;
// Source-control colours (added, deleted, modified, conflicted), then the same four
// dimmed for changes that are fully staged.
inline constexpr Style StyleSuccess = 60;
inline constexpr Style StyleDanger = 61;
inline constexpr Style StyleWarning = 62;
inline constexpr Style StyleConflict = 63;
inline constexpr Style StyleSuccessStaged = 64;
inline constexpr Style StyleDangerStaged = 65;
inline constexpr Style StyleWarningStaged = 66;
inline constexpr Style StyleConflictStaged = 67;
// Diagnostics underlines by severity: error, warning, info, hint.
inline constexpr Style StyleDiagError = 68;
inline constexpr Style StyleDiagWarning = 69;
inline constexpr Style StyleDiagInfo = 70;
inline constexpr Style StyleDiagHint = 71;
// The theme's six bracket colours.
inline constexpr Style StyleBracketColorFirst = 78;
inline constexpr int kBracketColorCount = 6;
// Git change marks in the gutter: added, modified, deletion below.
inline constexpr Style StyleGutterAdded = 84;
inline constexpr Style StyleGutterModified = 85;
inline constexpr Style StyleGutterDeleted = 86;
// The same colours without weight or slant, for scrollbar marks.
inline constexpr Style StyleMarkAdded = 99;
inline constexpr Style StyleMarkModified = 100;
inline constexpr Style StyleMarkDeleted = 101;
// Scrollbar track and thumb colours used as backgrounds.
inline constexpr Style StyleScrollTrackBg = 102;
inline constexpr Style StyleScrollThumbBg = 103;
inline constexpr Style StyleCursorCell = 106;
inline constexpr Style StyleHidden = 107;
inline constexpr Style StylePluginSelection = 109;
inline constexpr Style StyleIndentGuide = 110;
inline constexpr Style StyleTokenBase = 111;

// The style of token-style entry k (4 × colour index + variant; 0..511).
constexpr Style TokenStyle(int k) { return StyleTokenBase + k; }

// The table the screen draws with; replaced only as a whole.
using StyleMap = std::array<tui::Style, kStyleCount>;

// Every slot the default style; slots 13 and 106 in reverse video.
StyleMap DefaultStyleMap();

struct DirectColor {
  uint8_t R = 0;
  uint8_t G = 0;
  uint8_t B = 0;
  bool Set = false;
  friend bool operator==(const DirectColor&, const DirectColor&) = default;
};

using CellAttr = uint8_t;
inline constexpr CellAttr AttrBold = 1;
inline constexpr CellAttr AttrUnderline = 2;
inline constexpr CellAttr AttrItalic = 4;
inline constexpr CellAttr AttrReverse = 8;
inline constexpr CellAttr AttrBlink = 16;
inline constexpr CellAttr AttrHidden = 32;

// 0 blinking bar, 1 steady bar, 2 blinking block, 3 steady block, 4 blinking
// underline, 5 steady underline.
using CursorStyle = int;
// "bar"/"blinkingBar", "steadyBar", "block"/"blinkingBlock", "steadyBlock",
// "underline"/"blinkingUnderline", "steadyUnderline"; anything else 0.
CursorStyle ParseCursorStyle(std::string_view name);

struct BorderSet {
  char32_t Horizontal = 0;
  char32_t Vertical = 0;
  char32_t TopLeft = 0;
  char32_t TopRight = 0;
  char32_t BottomLeft = 0;
  char32_t BottomRight = 0;
  char32_t TopTee = 0;
  char32_t BottomTee = 0;
  char32_t LeftTee = 0;
  char32_t RightTee = 0;
  friend bool operator==(const BorderSet&, const BorderSet&) = default;
};

inline constexpr BorderSet SingleBorderSet{U'─', U'│', U'┌', U'┐', U'└', U'┘', U'┬', U'┴', U'├', U'┤'};
inline constexpr BorderSet BoldBorderSet{U'━', U'┃', U'┏', U'┓', U'┗', U'┛', U'┳', U'┻', U'┣', U'┫'};
inline constexpr BorderSet AsciiBorderSet{U'-', U'|', U'+', U'+', U'+', U'+', U'+', U'+', U'+', U'+'};
inline constexpr BorderSet NoneBorderSet{U' ', U' ', U' ', U' ', U' ', U' ', U' ', U' ', U' ', U' '};
inline constexpr BorderSet RoundedBorderSet{U'─', U'│', U'╭', U'╮', U'╰', U'╯', U'┬', U'┴', U'├', U'┤'};
inline constexpr BorderSet DoubleBorderSet{U'═', U'║', U'╔', U'╗', U'╚', U'╝', U'╦', U'╩', U'╠', U'╣'};

}  // namespace zuv::term
