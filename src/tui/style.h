// Cell styles: colours, attributes, underline shapes and hyperlinks, and their SGR form.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zuv::tui {

// The terminal's default colour, one of the 256 palette colours, or 24-bit RGB.
class Color {
 public:
  constexpr Color() = default;
  static constexpr Color Default() { return Color(); }
  static constexpr Color Palette(uint8_t index) { return Color(kPalette | index); }
  static constexpr Color RGB(uint8_t r, uint8_t g, uint8_t b) {
    return Color(kRGB | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b);
  }

  bool IsDefault() const { return v_ == 0; }
  bool IsPalette() const { return (v_ & kKind) == kPalette; }
  bool IsRGB() const { return (v_ & kKind) == kRGB; }
  uint8_t Index() const { return static_cast<uint8_t>(v_); }
  uint8_t R() const { return static_cast<uint8_t>(v_ >> 16); }
  uint8_t G() const { return static_cast<uint8_t>(v_ >> 8); }
  uint8_t B() const { return static_cast<uint8_t>(v_); }
  // The nearest palette colour of an RGB colour (the 6x6x6 cube or the grey ramp);
  // other colours unchanged.
  Color To256() const;

  friend bool operator==(Color, Color) = default;

 private:
  static constexpr uint32_t kKind = 3u << 24;
  static constexpr uint32_t kPalette = 1u << 24;
  static constexpr uint32_t kRGB = 2u << 24;
  constexpr explicit Color(uint32_t v) : v_(v) {}
  uint32_t v_ = 0;
};

enum Attr : uint8_t {
  AttrNone = 0,
  AttrBold = 1,
  AttrBlink = 2,
  AttrReverse = 4,
  AttrDim = 8,
  AttrItalic = 16,
  AttrStrikeThrough = 32,
};

enum class Underline : uint8_t { None, Single, Double, Curly, Dotted, Dashed };

// An OSC 8 hyperlink target and its optional id.
struct Hyperlink {
  std::string url;
  std::string id;
  friend bool operator==(const Hyperlink&, const Hyperlink&) = default;
};

struct Style {
  Color fg;
  Color bg;
  Color ul_color;
  uint8_t attrs = AttrNone;
  Underline underline = Underline::None;
  std::shared_ptr<const Hyperlink> link;

  bool Has(Attr a) const { return (attrs & a) != 0; }
  Style& Set(Attr a, bool on = true) {
    attrs = on ? (attrs | a) : (attrs & ~a);
    return *this;
  }
  Style& Url(std::string url, std::string id = {});

  friend bool operator==(const Style& a, const Style& b) {
    return a.fg == b.fg && a.bg == b.bg && a.ul_color == b.ul_color && a.attrs == b.attrs &&
           a.underline == b.underline &&
           (a.link == b.link || (a.link && b.link && *a.link == *b.link));
  }
};

// Appends the SGR sequence that sets st from a reset state ("\e[0;...m"). Without
// true colour, RGB colours are drawn as their nearest palette colour.
void AppendSGR(std::string& out, const Style& st, bool true_color);

// Valid UTF-8 without C0 controls, DEL or C1 controls (U+0080–U+009F): text that can
// be written to the terminal without changing what it does.
bool SafeTerminalText(std::string_view s);

// Whether COLORTERM announces 24-bit colour.
bool TrueColorFromEnv();

}  // namespace zuv::tui
