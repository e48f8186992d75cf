/*
 * Turns styles into SGR escape sequences and reduces RGB colours to the 256-colour palette.
 * AppendSGR writes a style from a reset; AppendSGRChange collects only the differences and, when
 * an attribute was taken away or an existing underline changed, measures them against AppendSGR's
 * form. Both pass colours through AppendColor, which calls Color::To256 when true colour is off.
 * Parameters are gathered with a leading ';', so something must precede them or the first ';' be
 * cut. Neither writer looks at Style::link, so a changed link alone yields no bytes.
 */
#include "tui/style.h"

#include <fmt/format.h>

#include <cstdlib>
#include <string_view>

#include "base/text.h"
#include "tui/sgr.h"

namespace zuv::tui {
namespace {

constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};

// A tie keeps the lower step, since only a strictly smaller distance replaces best: 115 is 20 away
// from both 95 and 135 and gives 1.
int Nearest(int v) {
  int best = 0;
  for (int i = 1; i < 6; ++i)
    if (std::abs(kLevels[i] - v) < std::abs(kLevels[best] - v)) best = i;
  return best;
}

int Dist(int r1, int g1, int b1, int r2, int g2, int b2) {
  return (r1 - r2) * (r1 - r2) + (g1 - g2) * (g1 - g2) + (b1 - b2) * (b1 - b2);
}

// "38" for the foreground, "48" background, "58" underline; palette 0..15 use the short
// forms for the foreground and background.
void AppendColor(std::string& out, Color c, int base, bool true_color) {
  // Writing nothing is enough after a reset, but a change back to the default needs the caller's
  // own 39, 49 or 59.
  if (c.IsDefault()) return;
  if (c.IsRGB() && !true_color) c = c.To256();
  if (c.IsRGB()) {
    // The colons keep the underline colour in one parameter; its empty field is the colour-space
    // id.
    if (base == 58)
      fmt::format_to(std::back_inserter(out), ";58:2::{}:{}:{}", c.R(), c.G(), c.B());
    else
      fmt::format_to(std::back_inserter(out), ";{};2;{};{};{}", base, c.R(), c.G(), c.B());
    return;
  }
  int i = c.Index();
  if (base == 58) {
    fmt::format_to(std::back_inserter(out), ";58:5:{}", i);
  } else if (i < 8) {
    fmt::format_to(std::back_inserter(out), ";{}", (base == 38 ? 30 : 40) + i);
  } else if (i < 16) {
    fmt::format_to(std::back_inserter(out), ";{}", (base == 38 ? 90 : 100) + i - 8);
  } else {
    fmt::format_to(std::back_inserter(out), ";{};5;{}", base, i);
  }
}

}  // namespace

// Choosing each channel's cube step on its own also minimises the summed squared distance; the
// result then competes with one grey step near the mean. RGB(128, 128, 128) is 147 from the cube's
// 135s and 0 from grey step 12, so it becomes 244. A tie goes to the cube.
Color Color::To256() const {
  if (!IsRGB()) return *this;
  int r = R(), g = G(), b = B();
  int ri = Nearest(r), gi = Nearest(g), bi = Nearest(b);
  int cube = 16 + 36 * ri + 6 * gi + bi;
  int cube_d = Dist(r, g, b, kLevels[ri], kLevels[gi], kLevels[bi]);
  int avg = (r + g + b) / 3;
  int gray_i = avg < 8 ? 0 : (avg > 238 ? 23 : (avg - 8 + 5) / 10);
  if (gray_i > 23) gray_i = 23;
  int gv = 8 + 10 * gray_i;
  int gray_d = Dist(r, g, b, gv, gv, gv);
  return Palette(static_cast<uint8_t>(gray_d < cube_d ? 232 + gray_i : cube));
}

// Builds a new shared object, so earlier copies of this style keep their old link. An empty url
// drops the link and ignores id.
Style& Style::Url(std::string url, std::string id) {
  if (url.empty())
    link.reset();
  else
    link = std::make_shared<const Hyperlink>(Hyperlink{std::move(url), std::move(id)});
  return *this;
}

void AppendSGR(std::string& out, const Style& st, bool true_color) {
  out += "\x1b[0";
  if (st.Has(AttrBold)) out += ";1";
  if (st.Has(AttrDim)) out += ";2";
  if (st.Has(AttrItalic)) out += ";3";
  switch (st.underline) {
    case Underline::None: break;
    case Underline::Single: out += ";4"; break;
    case Underline::Double: out += ";4:2"; break;
    case Underline::Curly: out += ";4:3"; break;
    case Underline::Dotted: out += ";4:4"; break;
    case Underline::Dashed: out += ";4:5"; break;
  }
  if (st.Has(AttrBlink)) out += ";5";
  if (st.Has(AttrReverse)) out += ";7";
  if (st.Has(AttrStrikeThrough)) out += ";9";
  AppendColor(out, st.fg, 38, true_color);
  AppendColor(out, st.bg, 48, true_color);
  if (st.underline != Underline::None) AppendColor(out, st.ul_color, 58, true_color);
  out += 'm';
}

void AppendSGRChange(std::string& out, const Style& from, const Style& to, bool true_color) {
  std::string params;
  // Attributes taken away are turned off one by one (22 ends bold and dim together),
  // unless starting from the reset state is shorter.
  const uint8_t removed = from.attrs & ~to.attrs;
  uint8_t added = to.attrs & ~from.attrs;
  if (removed & (AttrBold | AttrDim)) {
    params += ";22";
    // Code 22 also ended the one that stays, so it is sent again.
    added |= to.attrs & (AttrBold | AttrDim);
  }
  for (auto [a, code] : {std::pair{AttrItalic, ";23"}, {AttrBlink, ";25"}, {AttrReverse, ";27"},
                         {AttrStrikeThrough, ";29"}})
    if (removed & a) params += code;
  // Without an underline the terminal's underline colour is kept the default, so that
  // one set afresh starts from it.
  if (from.underline != Underline::None && to.underline == Underline::None) {
    params += ";24";
    if (!from.ul_color.IsDefault()) params += ";59";
  }
  // Switch-on codes must follow the switch-off codes, or 22 would cancel a 1 or 2 just sent.
  for (auto [a, code] : {std::pair{AttrBold, ";1"}, {AttrDim, ";2"}, {AttrItalic, ";3"}, {AttrBlink, ";5"},
                         {AttrReverse, ";7"}, {AttrStrikeThrough, ";9"}})
    if (added & a) params += code;
  if (to.underline != from.underline && to.underline != Underline::None) {
    // Indexed by the value of Underline, so the order must match the enum.
    static constexpr const char* kForms[] = {"", ";4", ";4:2", ";4:3", ";4:4", ";4:5"};
    params += kForms[static_cast<int>(to.underline)];
  }
  // Compares the colours before any palette reduction: two RGB colours with the same nearest entry
  // still write a code.
  auto color = [&](Color was, Color now, int base, const char* plain) {
    if (was == now) return;
    if (now.IsDefault())
      params += plain;
    else
      AppendColor(params, now, base, true_color);
  };
  color(from.fg, to.fg, 38, ";39");
  color(from.bg, to.bg, 48, ";49");
  if (to.underline != Underline::None)
    color(from.underline == Underline::None ? Color() : from.ul_color, to.ul_color, 58, ";59");
  if (params.empty()) return;
  // The finished change is params.size() + 2 bytes long, and a tie goes to the reset form. Bold to
  // plain takes 5 bytes with 22 and 4 as a reset.
  if (removed || (from.underline != Underline::None && to.underline != from.underline)) {
    std::string reset;
    AppendSGR(reset, to, true_color);
    // "\e[" + params without their first ";" + "m".
    if (reset.size() <= params.size() + 2) {
      out += reset;
      return;
    }
  }
  out += "\x1b[";
  // With a std::string the 1 is a start position, which skips the first ';'; with a char pointer
  // it would be a count.
  out.append(params, 1);
  out += 'm';
}

// Tabs and newlines fail as well, being below 0x20; an empty string passes.
bool SafeTerminalText(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7f) return false;
      ++i;
      continue;
    }
    int len = 1;
    int32_t r = base::DecodeRune(s, i, &len);
    if (r < 0 || r < 0xA0) return false;
    i += static_cast<size_t>(len);
  }
  return true;
}

// The match is exact and case-sensitive; an unset variable means no true colour.
bool TrueColorFromEnv() {
  const char* v = std::getenv("COLORTERM");
  if (!v) return false;
  std::string_view s(v);
  return s == "truecolor" || s == "24bit";
}

}  // namespace zuv::tui
