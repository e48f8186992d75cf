/*
 * Turns packed attribute and content words into colours, text and underline state, and builds
 * cells from text. The flag in Bg decides whether the extended record counts, so code that edits
 * the record must call UpdateExtended afterwards. Records are shared by pointer, and Clone gives a
 * writer its own.
 */
#include "xterm/attributes.h"

#include "xterm/utf8_encode.h"

namespace zuv::xterm {

// The result is 1 or the flag's own bit, so test it against zero.
uint32_t AttributeData::IsUnderline() const {
  if (HasExtendedAttrs() && Extended && Extended->UnderlineStyle() != UL_NONE) return 1;
  return Fg & fgflags::UNDERLINE;
}

// 0x2000007 gives palette index 7, 0x3000010 gives the RGB value 0x10, and a default colour gives
// -1.
int32_t AttributeData::colorOf(uint32_t w) {
  switch (w & attr::CM_MASK) {
    case attr::CM_P16:
    case attr::CM_P256:
      return static_cast<int32_t>(w & attr::PCOLOR_MASK);
    case attr::CM_RGB:
      return static_cast<int32_t>(w & attr::RGB_MASK);
    default:
      return -1;
  }
}

ExtendedAttrs& AttributeData::extended() {
  if (!Extended) Extended = std::make_shared<ExtendedAttrs>();
  return *Extended;
}

void AttributeData::UpdateExtended() {
  if (Extended && !Extended->IsEmpty()) {
    Bg |= bgflags::HAS_EXTENDED;
  } else {
    Bg &= ~bgflags::HAS_EXTENDED;
  }
}

AttributeData AttributeData::Clone() const {
  AttributeData a;
  a.Fg = Fg;
  a.Bg = Bg;
  // A plain copy would share the record, and a later edit would show in both.
  a.Extended = Extended ? Extended->Clone() : std::make_shared<ExtendedAttrs>();
  return a;
}

AttributeData DefaultAttrData() {
  AttributeData a;
  a.Extended = std::make_shared<ExtendedAttrs>();
  return a;
}

uint32_t CellData::GetCode() const {
  return IsCombined() ? lastCodePoint(CombinedData) : Content & content::CODEPOINT_MASK;
}

std::string CellData::GetChars() const {
  if (IsCombined()) return CombinedData;
  std::string s;
  if (uint32_t cp = Content & content::CODEPOINT_MASK) appendUtf8(s, cp);
  return s;
}

void CellData::SetFromCharData(uint32_t attrWord, std::string_view text, int width) {
  Fg = attrWord;
  // This also clears the has-extended flag, so a record left from before no longer affects
  // underlining.
  Bg = 0;
  auto w = static_cast<uint32_t>(width) << content::WIDTH_SHIFT;
  int n = countCodePoints(text);
  if (n >= 2) {
    CombinedData = std::string(text);
    // The code point bits stay zero; the text lives in CombinedData.
    Content = content::IS_COMBINED_MASK | w;
  } else if (n == 1) {
    Content = lastCodePoint(text) | w;
  } else {
    Content = w;
  }
}

CellData NewCellData() {
  CellData c;
  c.Extended = std::make_shared<ExtendedAttrs>();
  return c;
}

CellData CellDataFromCharData(uint32_t attrWord, std::string_view text, int width, uint32_t) {
  CellData c = NewCellData();
  c.SetFromCharData(attrWord, text, width);
  return c;
}

}  // namespace zuv::xterm
