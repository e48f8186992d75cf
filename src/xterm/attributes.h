// Packed cell words, attribute records and the cell in transit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zuv::xterm {

namespace content {
// Layout of a content word: bits 0 to 20 hold the code point, bit 21 marks combined text, and bits
// 22 and 23 hold the width. "A" (0x41) one cell wide is 0x400041.
inline constexpr uint32_t CODEPOINT_MASK = 0x1FFFFF;
inline constexpr uint32_t IS_COMBINED_MASK = 0x200000;
// Covers the code point and the combined bit together, so a cell with text is nonzero under it
// whichever way the text is stored.
inline constexpr uint32_t HAS_CONTENT_MASK = 0x3FFFFF;
inline constexpr uint32_t WIDTH_MASK = 0xC00000;
inline constexpr int WIDTH_SHIFT = 22;
}  // namespace content

namespace attr {
// Bits 24 and 25 of a colour word choose how the bits below are read; both palette modes use the
// low 8 bits and RGB uses 24.
inline constexpr uint32_t CM_MASK = 0x3000000;
inline constexpr uint32_t CM_DEFAULT = 0;
inline constexpr uint32_t CM_P16 = 0x1000000;
inline constexpr uint32_t CM_P256 = 0x2000000;
inline constexpr uint32_t CM_RGB = 0x3000000;
inline constexpr uint32_t RGB_MASK = 0xFFFFFF;
inline constexpr uint32_t PCOLOR_MASK = 0xFF;
// Mode and value together, 26 bits; the style flags start just above and must stay outside this
// mask.
inline constexpr uint32_t COLOR_MASK = 0x3FFFFFF;
}  // namespace attr

namespace fgflags {
// These flags belong to the foreground word. The background word uses the same bit positions for
// other styles, so a flag must be tested on its own word.
inline constexpr uint32_t INVERSE = 1u << 26;
inline constexpr uint32_t BOLD = 1u << 27;
inline constexpr uint32_t UNDERLINE = 1u << 28;
inline constexpr uint32_t BLINK = 1u << 29;
inline constexpr uint32_t INVISIBLE = 1u << 30;
inline constexpr uint32_t STRIKETHROUGH = 1u << 31;
}  // namespace fgflags

namespace bgflags {
inline constexpr uint32_t ITALIC = 1u << 26;
inline constexpr uint32_t DIM = 1u << 27;
inline constexpr uint32_t HAS_EXTENDED = 1u << 28;
inline constexpr uint32_t PROTECTED = 1u << 29;
inline constexpr uint32_t OVERLINE = 1u << 30;
}  // namespace bgflags

// The style is stored in three bits, so values must stay below 8.
enum UnderlineStyle : uint32_t { UL_NONE = 0, UL_SINGLE, UL_DOUBLE, UL_CURLY, UL_DOTTED, UL_DASHED };

// Underline style and colour, hyperlink id. Shared between cells by reference and never
// changed once shared: writers clone first.
class ExtendedAttrs {
 public:
  // Bits 0 to 25 hold the underline colour with its mode, bits 26 to 28 the style, and bits 29 to
  // 31 the variant offset.
  uint32_t ext = 0;
  int urlID = 0;
  std::shared_ptr<const void> Payload;

  // A nonzero urlID hides the stored style behind a dashed line. The stored bits are kept, so the
  // style shows again once urlID returns to 0.
  uint32_t UnderlineStyle() const { return urlID != 0 ? UL_DASHED : (ext >> 26) & 7; }
  // Both the old bits and the new value are masked: style 3 is stored as 0xC000000, and a value
  // above 7 cannot spill into the variant offset.
  void SetUnderlineStyle(uint32_t v) { ext = (ext & ~(7u << 26)) | ((v & 7) << 26); }
  uint32_t UnderlineColor() const { return ext & attr::COLOR_MASK; }
  void SetUnderlineColor(uint32_t v) { ext = (ext & ~attr::COLOR_MASK) | (v & attr::COLOR_MASK); }
  uint32_t UnderlineVariantOffset() const { return ext >> 29; }
  void SetUnderlineVariantOffset(uint32_t v) { ext = (ext & 0x1FFFFFFF) | ((v & 7) << 29); }
  int URLID() const { return urlID; }
  void SetURLID(int v) { urlID = v; }
  // Underline colour and variant offset do not count: a record that holds nothing else is empty,
  // and UpdateExtended then clears the flag.
  bool IsEmpty() const { return UnderlineStyle() == UL_NONE && urlID == 0 && !Payload; }
  // Copies the words, while Payload is shared with the original.
  std::shared_ptr<ExtendedAttrs> Clone() const { return std::make_shared<ExtendedAttrs>(*this); }
};
using ExtendedPtr = std::shared_ptr<ExtendedAttrs>;

// Foreground and background words plus the extended record (absent counts as empty).
class AttributeData {
 public:
  uint32_t Fg = 0;
  uint32_t Bg = 0;
  // Copying an AttributeData copies this pointer, so both then see the same record.
  ExtendedPtr Extended;

  // The flag getters return the masked bit, not 1: IsBold gives 0x8000000 for bold. Test them
  // against zero and do not compare two different flags.
  uint32_t IsInverse() const { return Fg & fgflags::INVERSE; }
  uint32_t IsBold() const { return Fg & fgflags::BOLD; }
  uint32_t IsUnderline() const;
  uint32_t IsBlink() const { return Fg & fgflags::BLINK; }
  uint32_t IsInvisible() const { return Fg & fgflags::INVISIBLE; }
  uint32_t IsStrikethrough() const { return Fg & fgflags::STRIKETHROUGH; }
  uint32_t IsItalic() const { return Bg & bgflags::ITALIC; }
  uint32_t IsDim() const { return Bg & bgflags::DIM; }
  uint32_t HasExtendedAttrs() const { return Bg & bgflags::HAS_EXTENDED; }
  uint32_t IsProtected() const { return Bg & bgflags::PROTECTED; }
  uint32_t IsOverline() const { return Bg & bgflags::OVERLINE; }

  uint32_t GetFgColorMode() const { return Fg & attr::CM_MASK; }
  uint32_t GetBgColorMode() const { return Bg & attr::CM_MASK; }
  bool IsFgRGB() const { return GetFgColorMode() == attr::CM_RGB; }
  bool IsBgRGB() const { return GetBgColorMode() == attr::CM_RGB; }
  bool IsFgPalette() const {
    return GetFgColorMode() == attr::CM_P16 || GetFgColorMode() == attr::CM_P256;
  }
  bool IsBgPalette() const {
    return GetBgColorMode() == attr::CM_P16 || GetBgColorMode() == attr::CM_P256;
  }
  bool IsFgDefault() const { return GetFgColorMode() == 0; }
  bool IsBgDefault() const { return GetBgColorMode() == 0; }
  // -1 for the default colour, otherwise a palette index or a 24-bit RGB value; check the mode to
  // tell the two apart.
  int32_t GetFgColor() const { return colorOf(Fg); }
  int32_t GetBgColor() const { return colorOf(Bg); }

  // The extended record, created empty when absent.
  ExtendedAttrs& extended();
  // Sets or clears the has-extended flag from the record's emptiness.
  void UpdateExtended();
  AttributeData Clone() const;

 private:
  static int32_t colorOf(uint32_t w);
};

AttributeData DefaultAttrData();

// One cell on its way into or out of a row.
class CellData : public AttributeData {
 public:
  uint32_t Content = 0;
  // Meaningful only while the combined bit is set in Content; SetFromCharData leaves old text here
  // when the new text is shorter than two code points.
  std::string CombinedData;

  bool IsCombined() const { return Content & content::IS_COMBINED_MASK; }
  // No mask is applied, so this relies on the bits above the width being zero: 0x400041 >> 22 is
  // 1.
  int GetWidth() const { return static_cast<int>(Content >> content::WIDTH_SHIFT); }
  uint32_t GetCode() const;
  std::string GetChars() const;
  void SetFromCharData(uint32_t attrWord, std::string_view text, int width);
};

CellData NewCellData();
CellData CellDataFromCharData(uint32_t attrWord, std::string_view text, int width, uint32_t code);

}  // namespace zuv::xterm
