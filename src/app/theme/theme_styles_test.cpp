/*
 * Pins the slot numbers, fallbacks and option rules of the theme conversion against the default
 * theme's known colours. Most style tests take a resolved default theme, change a few fields and
 * read single slots of the built table. Border and terminal palette tests call their builders
 * directly. The last test runs over every embedded theme and measures contrast instead of
 * comparing exact colours.
 */
#include "app/theme/theme_styles.h"

#include <gtest/gtest.h>

#include <cmath>

#include "colornames/color_names.h"
#include "config/theme.h"

namespace zuv::app {
namespace {

using config::StyleDef;
using tui::Color;

// Tests edit the theme after this resolving step, so what they write reaches the builders exactly
// as written.
config::ThemeConfig Resolved() {
  config::ThemeConfig t = config::DefaultTheme();
  t.ResolveColors();
  return t;
}

const tui::Style& Slot(const ThemeStyles& s, int i) { return s.styles[static_cast<size_t>(i)]; }

TEST(ThemeColor, Lookup) {
  EXPECT_EQ(ThemeColor("#0a0B0c"), Color::RGB(10, 11, 12));
  // Names with a palette index come back as that index, while "rebeccapurple" has none and comes
  // back as RGB.
  EXPECT_EQ(ThemeColor("red"), Color::Palette(9));
  EXPECT_EQ(ThemeColor("grey"), Color::Palette(8));
  EXPECT_EQ(ThemeColor("navy"), Color::Palette(4));
  EXPECT_EQ(ThemeColor("rebeccapurple"), Color::RGB(102, 51, 153));
  // These cover names missing from the table, a name in the wrong case, hex text of the wrong
  // length or without "#", and empty text.
  for (const char* none : {"cyan", "magenta", "Red", "#abc", "a0b0c0", "#a0b0c0ff", ""})
    EXPECT_EQ(ThemeColor(none), Color::Default()) << none;
}

TEST(ThemeStyles, DefaultTheme) {
  auto s = BuildThemeStyles(Resolved(), {});
  EXPECT_EQ(Slot(s, 0).fg, Color::RGB(0xfa, 0xfa, 0xfa));
  EXPECT_EQ(Slot(s, 0).bg, Color::RGB(0x1f, 0x1f, 0x1f));
  EXPECT_TRUE(Slot(s, 3).Has(tui::AttrBold));
  EXPECT_EQ(Slot(s, 13).bg, Color::RGB(0x43, 0x43, 0x43));
  EXPECT_FALSE(Slot(s, 13).Has(tui::AttrReverse));
  // No options are passed, so the plugin slot 109 keeps its reverse video, as does 106, while the
  // editor's 13 was reset for its selection background.
  EXPECT_TRUE(Slot(s, 106).Has(tui::AttrReverse));
  EXPECT_TRUE(Slot(s, 109).Has(tui::AttrReverse));
  // No theme entry is applied to slot 107, so it shows the plain base style.
  EXPECT_EQ(Slot(s, 107), Slot(s, 0));
  EXPECT_EQ(Slot(s, 20).bg, Color::RGB(0x28, 0x28, 0x28)) << "collapsed hover falls back to the active line";
  EXPECT_EQ(Slot(s, 21).fg, Color::RGB(0x55, 0x55, 0x55));
  EXPECT_EQ(Slot(s, 21).bg, Slot(s, 0).bg) << "only the foreground is set";
  EXPECT_EQ(Slot(s, 99).fg, Color::RGB(0x73, 0xc9, 0x91));
  EXPECT_EQ(Slot(s, 99).bg, Color::RGB(0x73, 0xc9, 0x91));
  EXPECT_EQ(Slot(s, 110).fg, Color::RGB(0x99, 0x99, 0x99)) << "indent guide takes the line number colour";
  EXPECT_EQ(Slot(s, 26).fg, Color::RGB(0x56, 0x9c, 0xd6));
  // Slots 26 and 37 are the syntax classes at index 2 and 13, counted from 24; they share a colour
  // but 37 is also bold.
  EXPECT_EQ(Slot(s, 37).fg, Slot(s, 26).fg);
  EXPECT_TRUE(Slot(s, 37).Has(tui::AttrBold));
  // Bracket colours yellow, magenta, blue are terminal colour names.
  EXPECT_EQ(Slot(s, 78).fg, Color::RGB(0xd7, 0xba, 0x7d));
  EXPECT_EQ(Slot(s, 79).fg, Color::RGB(0xc5, 0x86, 0xc0));
  // Three bracket colours fill 78 to 80, so the fourth bracket slot stays at the base style.
  EXPECT_EQ(Slot(s, 81), Slot(s, 0));
  EXPECT_FALSE(s.tokens) << "the default theme has no token colours";
}

TEST(ThemeStyles, EmptyDefaultStyleUsesTerminalColours) {
  config::ThemeConfig t = Resolved();
  t.Default = StyleDef{};
  auto s = BuildThemeStyles(t, {});
  EXPECT_EQ(Slot(s, 0).fg, Color::Default());
  EXPECT_EQ(Slot(s, 0).bg, Color::Default());
  // A slot far above the named ones shows that the base style fills the table and not just the
  // themed part.
  EXPECT_EQ(Slot(s, 500).fg, Color::Default());
}

TEST(ThemeStyles, TransparentBackground) {
  config::ThemeConfig t = Resolved();
  // Nearly black but different from the default background, which is what decides whether it
  // survives transparency.
  t.Input.Item.Bg = "#000001";
  auto s = BuildThemeStyles(t, {WithTransparentBackground(true)});
  EXPECT_EQ(Slot(s, 0).bg, Color::Default());
  EXPECT_EQ(Slot(s, 2).bg, Color::Default()) << "commit header equal to the default background";
  EXPECT_EQ(Slot(s, 72).bg, Color::RGB(0, 0, 1)) << "a different background is kept";
  auto opaque = BuildThemeStyles(t, {WithTransparentBackground(false)});
  EXPECT_EQ(Slot(opaque, 2).bg, Color::RGB(0x1f, 0x1f, 0x1f));
}

TEST(ThemeStyles, SelectionRules) {
  config::ThemeConfig t = Resolved();
  // The two flags are the expected reverse video of the editor slot 13 and the plugin slot 109. It
  // goes away when the selection has a background and the matching option lets the theme draw it:
  // the empty editor style with "#222222" clears 13 but leaves 109 reversed.
  struct Case {
    std::vector<StyleOption> opts;
    StyleDef selection;
    bool reverse13, reverse109;
  } cases[] = {
      {{WithEditorSelectionStyle("invert")}, {"#111111", "#222222", false, false}, true, true},
      {{WithEditorSelectionStyle("")}, {"", "#222222", false, false}, false, true},
      {{WithEditorSelectionStyle("background")}, {"#111111", "", false, false}, true, true},
      {{WithPluginSelectionStyle("background")}, {"", "#222222", false, false}, false, false},
      {{WithPluginSelectionStyle("invert")}, {"", "#222222", false, false}, false, true},
  };
  for (auto& c : cases) {
    t.Editor.Selection = c.selection;
    auto s = BuildThemeStyles(t, c.opts);
    EXPECT_EQ(Slot(s, 13).Has(tui::AttrReverse), c.reverse13);
    EXPECT_EQ(Slot(s, 109).Has(tui::AttrReverse), c.reverse109);
  }
  // A selection with just a foreground colours the slot but does not take away its reverse video.
  t.Editor.Selection = {"#111111", "", false, false};
  auto s = BuildThemeStyles(t, {});
  EXPECT_EQ(Slot(s, 13).fg, Color::RGB(0x11, 0x11, 0x11));
  EXPECT_TRUE(Slot(s, 13).Has(tui::AttrReverse));
}

TEST(ThemeStyles, TabSelectedNeedsAColour) {
  config::ThemeConfig t = Resolved();
  // Bold without a colour must not count as a selected-tab style, so the sidebar's selection is
  // used and the bold is lost with the rest of the entry.
  t.Tabs.Selected = StyleDef{"", "", true, false};
  auto s = BuildThemeStyles(t, {});
  EXPECT_EQ(Slot(s, 92).bg, Color::RGB(0x37, 0x37, 0x3d));
  EXPECT_FALSE(Slot(s, 92).Has(tui::AttrBold));
  t.Tabs.Selected.Fg = "#010101";
  EXPECT_EQ(Slot(BuildThemeStyles(t, {}), 92).fg, Color::RGB(1, 1, 1));
}

TEST(ThemeStyles, BracketColours) {
  config::ThemeConfig t = Resolved();
  // The entries go to slots 78 to 83 in order, one for each way an entry can resolve, and the
  // seventh would land on 84 if the limit failed.
  t.Editor.BracketColors = {"#102030", "keyword", "brightRed", "unknown", "cyan", "#zzzzzz", "#ffffff"};
  // Bold makes the comparison of 79 with 26 prove that the whole style is copied and not just its
  // colour.
  t.Syntax.Keyword.Bold = true;
  auto s = BuildThemeStyles(t, {});
  EXPECT_EQ(Slot(s, 78).fg, Color::RGB(0x10, 0x20, 0x30));
  EXPECT_EQ(Slot(s, 79), Slot(s, 26));
  EXPECT_EQ(Slot(s, 80).fg, Color::RGB(0xf1, 0x4c, 0x4c));
  // An unknown word leaves the slot untouched, unlike "#zzzzzz" below, which starts with "#", is
  // converted and replaces the foreground with the terminal default.
  EXPECT_EQ(Slot(s, 81), Slot(s, 0));
  EXPECT_EQ(Slot(s, 82).fg, Color::RGB(0x4e, 0xc9, 0xb0)) << "cyan is the theme's terminal cyan";
  EXPECT_EQ(Slot(s, 83).fg, Color::Default());
  EXPECT_EQ(Slot(s, 84).fg, Color::RGB(0x73, 0xc9, 0x91)) << "a seventh entry is ignored";

  t.Muted.Fg = "cyan";
  EXPECT_EQ(Slot(BuildThemeStyles(t, {}), 58).fg, Color::Default()) << "cyan is no colour name";
}

TEST(ThemeStyles, DiagnosticsUnderline) {
  config::ThemeConfig t = Resolved();
  // Sets everything but the foreground, so the underline falls back to palette colour 9 and the
  // background and bold must have no effect.
  t.Editor.Diagnostics.Hint = StyleDef{"", "#123456", true, false};
  auto s = BuildThemeStyles(t, {});
  EXPECT_EQ(Slot(s, 71).underline, tui::Underline::Curly);
  EXPECT_EQ(Slot(s, 71).ul_color, Color::Palette(9));
  EXPECT_EQ(Slot(s, 71).bg, Color::Default());
  EXPECT_FALSE(Slot(s, 71).Has(tui::AttrBold));
  EXPECT_EQ(Slot(s, 68).ul_color, Color::RGB(0xf1, 0x4c, 0x4c));
}

TEST(ThemeStyles, TokenSlots) {
  config::ThemeConfig t = Resolved();
  auto rule = [](std::vector<std::string> scopes, std::string fg, std::optional<std::string> font) {
    return config::TokenColor{"", config::TokenScopes{std::move(scopes)}, config::TokenSettings{fg, font}};
  };
  t.TokenColors = {rule({"comment"}, "#ABC", "bold italic"), rule({"keyword", "storage"}, "", "bold")};
  auto s = BuildThemeStyles(t, {});
  ASSERT_TRUE(s.tokens);
  // The second entry names two scopes and so counts as two rules, giving three in total.
  EXPECT_EQ(s.tokens->rules().size(), 3u);
  // Token slots start at 111 and take four per colour, with 1 added for bold and 2 for italic. The
  // first colour in bold italic is therefore 111 + 4 + 3 = 118.
  EXPECT_EQ(Slot(s, 111 + 4 * 1 + 3).fg, Color::RGB(0xaa, 0xbb, 0xcc));
  EXPECT_TRUE(Slot(s, 111 + 4 * 1 + 3).Has(tui::AttrBold));
  EXPECT_TRUE(Slot(s, 111 + 4 * 1 + 3).Has(tui::AttrItalic));
  EXPECT_EQ(Slot(s, 111 + 1).fg, Color::RGB(0xfa, 0xfa, 0xfa)) << "no colour means the default foreground";
  EXPECT_TRUE(Slot(s, 111 + 1).Has(tui::AttrBold));
  // Slot 119 would belong to a second colour, which this theme does not have.
  EXPECT_EQ(Slot(s, 111 + 4 * 2), Slot(s, 0));

  t.TokenColors.clear();
  // Gives 128 different colours, "#000001" to "#000080", for which no token theme is made; the
  // token slots must then keep the base style.
  for (int i = 0; i < 128; ++i)
    t.TokenColors.push_back(rule({"s"}, fmt::format("#{:06x}", i + 1), std::nullopt));
  auto many = BuildThemeStyles(t, {});
  EXPECT_FALSE(many.tokens);
  EXPECT_EQ(Slot(many, 111 + 4), Slot(many, 0));
}

TEST(BorderSet, FromTheme) {
  EXPECT_EQ(BuildBorderSet(config::BorderChars{}), term::SingleBorderSet);
  config::BorderChars c;
  c.Horizontal = "=~";
  // The two bytes CC 81 decode to the single code point U+0301, which is taken even though it is a
  // combining mark.
  c.TopLeft = "\xCC\x81x";  // a combining acute accent first
  c.RightTee = "\xFF";
  auto b = BuildBorderSet(c);
  EXPECT_EQ(b.Horizontal, U'=');
  EXPECT_EQ(b.TopLeft, U'\u0301');
  EXPECT_EQ(b.RightTee, U'\uFFFD');
  EXPECT_EQ(b.Vertical, U'│');
  EXPECT_EQ(BuildBorderSet(config::DefaultTheme().Borders), term::RoundedBorderSet);
}

TEST(BorderSet, ChosenByTheSetting) {
  config::BorderChars theme;
  // Just one character is set, so the theme cases show the custom "~" next to the single-line
  // corner.
  theme.Horizontal = "~";
  struct Case {
    const char* style;
    std::optional<char32_t> horizontal;
    char32_t top_left;
  } cases[] = {
      {"sharp", U'─', U'┌'}, {"rounded", U'─', U'╭'},    {"double", U'═', U'╔'}, {"bold", U'━', U'┏'},
      {"ascii", U'-', U'+'}, {"none", U' ', U' '},       {"theme", U'~', U'┌'},  {"default", U'~', U'┌'},
      {"", U'~', U'┌'},      {"fancy", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    auto b = BorderSetForStyle(c.style, theme);
    ASSERT_EQ(b.has_value(), c.horizontal.has_value()) << c.style;
    // An unknown style has no set to look into; its absence was already checked.
    if (!b) continue;
    EXPECT_EQ(b->Horizontal, *c.horizontal) << c.style;
    EXPECT_EQ(b->TopLeft, c.top_left) << c.style;
  }
  EXPECT_EQ(BorderSetForStyle("rounded", theme)->TopTee, U'┬') << "rounded keeps the single tees";
}

TEST(TerminalPalette, FromTheme) {
  config::ThemeConfig t = Resolved();
  t.Terminal.Yellow = "yellow";
  auto p = BuildTerminalPalette(t, {});
  EXPECT_EQ(p.Fg, (term::DirectColor{0xfa, 0xfa, 0xfa, true}));
  EXPECT_EQ(p.Bg, (term::DirectColor{0x1f, 0x1f, 0x1f, true}));
  EXPECT_EQ(p.SelectionBg, (term::DirectColor{0x43, 0x43, 0x43, true}));
  EXPECT_FALSE(p.ANSI[3].Set) << "a colour name is not understood here";
  EXPECT_EQ(p.ANSI[1], (term::DirectColor{0xf4, 0x47, 0x47, true}));
  // The first 16 entries of the 256-colour table follow the theme, while entry 16 keeps its
  // built-in black.
  EXPECT_EQ(p.Color256[1], p.ANSI[1]);
  EXPECT_EQ(p.Color256[16], (term::DirectColor{0, 0, 0, true}));

  auto inv = BuildTerminalPalette(t, {WithTransparentBackground(true), WithTerminalSelectionStyle("invert")});
  EXPECT_FALSE(inv.Bg.Set);
  EXPECT_FALSE(inv.SelectionBg.Set);
  EXPECT_EQ(inv.SelectionStyle, "invert");
  // An explicit terminal background wins over transparency, in contrast to the fallback that was
  // dropped just above.
  t.Terminal.Background = "#000000";
  EXPECT_TRUE(BuildTerminalPalette(t, {WithTransparentBackground(true)}).Bg.Set);
}

// RGB of a screen colour, with the terminal default standing for the theme's default
// colours and palette colours for their standard names.
config::RGB RGBOf(Color c, const config::ThemeConfig& t, bool fg) {
  if (c.IsRGB()) return {double(c.R()), double(c.G()), double(c.B())};
  if (c.IsPalette())
    for (const auto& n : config::ColorNames())
      if (n.Palette == c.Index()) return {double(n.R), double(n.G), double(n.B)};
  // Reached for the terminal default and for palette colours without a name; which default applies
  // depends on the side asked for.
  return *config::ParseThemeRGB(fg ? t.Default.Fg : t.Default.Bg);
}

TEST(BuiltInThemes, TextSlotsAreReadable) {
  for (const auto& f : config::EmbeddedThemes()) {
    SCOPED_TRACE(std::string(f.name));
    config::ThemeConfig t = config::DefaultTheme();
    // Decoding goes into a copy of the default theme and must finish before colours are resolved.
    // A returned error stops the test.
    ASSERT_FALSE(config::DecodeTheme(f.data, t));
    t.ResolveColors();
    auto s = BuildThemeStyles(t, {});
    for (int slot = 0; slot < term::kStyleCount; ++slot) {
      // Slots 99 to 103 are solid cells with equal foreground and background, so they can have no
      // contrast. Slots 21 and 22 hold scrollbar colours, not text.
      if (slot == 21 || slot == 22 || (slot >= 99 && slot <= 103) || slot == 107) continue;
      const auto& st = Slot(s, slot);
      auto fg = RGBOf(st.fg, t, true), bg = RGBOf(st.bg, t, false);
      double ratio = config::ThemeContrast(fg, bg);
      // The base text has to reach 4.5, every other checked slot 3.0. Diagnostic slots set neither
      // colour and are therefore measured with the theme's defaults.
      EXPECT_GE(ratio, slot == 0 ? 4.5 : 3.0) << "slot " << slot;
    }
  }
}

}  // namespace
}  // namespace zuv::app
