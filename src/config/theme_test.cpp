/*
 * Checks themes from the colour arithmetic up to the files on disk. The plain tests start from
 * DefaultTheme(), change a field or decode JSON over it, and compare exact colours, where needed
 * after ResolveColors(). The file tests run in a fixture that points HOME and the executable
 * directory at temporary folders, since both are process-wide and steer where themes are looked
 * for. The last test takes each built-in theme through the same decode and resolve steps and holds
 * it to contrast and colour-count limits.
 */
#include "config/theme.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "base/tempdir.h"
#include "config/fileio.h"
#include "config/paths.h"

namespace zuv::config {
namespace {

TEST(Theme, DefaultThemeResolves) {
  ThemeConfig t = DefaultTheme();
  t.ResolveColors();
  // The got strings are copies, so the table has to be built after ResolveColors(). GutterDeleted
  // expects "#f14f4f", the same value the ContrastSafeForeground test wants for "#f14c4c" on
  // "#2e1e1e".
  struct Case {
    const char* what;
    std::string got;
    const char* want;
  } cases[] = {
      {"Button.Filled.Bg", t.Button.Filled.Bg, "#282828"},
      {"Button.Inverse.Bg", t.Button.Inverse.Bg, "#fafafa"},
      {"Button.Inverse.Fg", t.Button.Inverse.Fg, "#1f1f1f"},
      {"Diff.Added.Bg", t.Diff.Added.Bg, "#1e2e1e"},
      {"Diff.GutterAdded.Fg", t.Diff.GutterAdded.Fg, "#73c991"},
      {"Diff.GutterDeleted.Fg", t.Diff.GutterDeleted.Fg, "#f14f4f"},
      {"Diff.GutterModified.Fg", t.Diff.GutterModified.Fg, "#e2c08d"},
      {"Editor.Highlight.Bg", t.Editor.Highlight.Bg, "#233141"},
      {"Editor.HighlightStrong.Bg", t.Editor.HighlightStrong.Bg, "#264262"},
      {"Editor.Note.Bg", t.Editor.Note.Bg, "#212b35"},
      {"SuccessStaged.Fg", t.SuccessStaged.Fg, "#4d7d5e"},
      {"DangerStaged.Fg", t.DangerStaged.Fg, "#933838"},
      {"WarningStaged.Fg", t.WarningStaged.Fg, "#8a785c"},
      {"ConflictStaged.Fg", t.ConflictStaged.Fg, "#7a5878"},
      {"Terminal.Selection", t.Terminal.Selection, "#434343"},
      {"FileIcons.Red.Fg", t.FileIcons.Red.Fg, "#f44747"},
      {"Syntax.Heading.Fg", t.Syntax.Heading.Fg, "#569cd6"},
      {"Syntax.Inserted.Bg", t.Syntax.Inserted.Bg, "#1e2e1e"},
      {"Syntax.Invalid.Fg", t.Syntax.Invalid.Fg, "#f14c4c"},
      {"Syntax.Namespace.Fg", t.Syntax.Namespace.Fg, "#4ec9b0"},
      {"Hover.Code.Fg", t.Hover.Code.Fg, "#ce9178"},
      {"Input.Placeholder.Fg", t.Input.Placeholder.Fg, "#888888"},
      {"Diff.CollapsedHover.Bg", t.Diff.CollapsedHover.Bg, "#282828"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_TRUE(t.Syntax.Heading.Bold);
  EXPECT_TRUE(t.Hover.Bold.Bold);
  EXPECT_TRUE(t.Hover.Italic.Italic);

  // Running again changes nothing: staged styles come from unchanged bases.
  ThemeConfig again = t;
  // A fade that started from its own result would darken further here: the red part 77 would drop
  // to about 56.
  again.ResolveColors();
  EXPECT_EQ(again.SuccessStaged, t.SuccessStaged);
  EXPECT_EQ(again.Diff.GutterDeleted, t.Diff.GutterDeleted);
}

// "black" cannot be parsed as a colour, so nothing can be mixed with it: the staged green stays at
// full strength and the mixed backgrounds come out empty. Plain copying still works, as
// Input.Item.Bg shows.
TEST(Theme, ColourNamesAreCarriedThrough) {
  ThemeConfig t = DefaultTheme();
  t.Default.Bg = "black";
  t.Editor.ActiveLine.Bg.clear();
  t.ResolveColors();
  EXPECT_EQ(t.SuccessStaged.Fg, "#73c991");
  EXPECT_EQ(t.Button.Filled.Bg, "");
  EXPECT_EQ(t.Editor.Highlight.Bg, "");
  EXPECT_EQ(t.Input.Item.Bg, "black");

  // With nothing set, the heading would get "#569cd6", as in DefaultThemeResolves; the bold flag
  // alone stops that.
  ThemeConfig h = DefaultTheme();
  h.Syntax.Heading.Bold = true;
  h.ResolveColors();
  EXPECT_EQ(h.Syntax.Heading.Fg, "") << "a style with any field set is kept";
}

// The grey cases sit right at a contrast of 4.5. On white, "#777777" reaches about 4.48 and is
// darkened one step to "#767676"; on the dark background "#444444" is lightened until it passes. A
// foreground that cannot be parsed gives way to the fallback if that can be parsed, else it is
// kept. "#FFFFFF" keeps its capitals because a colour that passes is returned as written.
TEST(Theme, ContrastSafeForeground) {
  struct Case {
    const char* fg;
    const char* bg;
    const char* fallback;
    const char* want;
  } cases[] = {
      {"#444444", "#1f1f1f", "", "#868686"},       {"#777777", "#ffffff", "", "#767676"},
      {"#73c991", "#1e2e1e", "", "#73c991"},       {"#f14c4c", "#2e1e1e", "", "#f14f4f"},
      {"yellow", "#1f1f1f", "#fafafa", "#fafafa"}, {"yellow", "#1f1f1f", "white", "yellow"},
      {"#444444", "black", "", "#444444"},         {"#FFFFFF", "#000000", "", "#FFFFFF"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ContrastSafeForeground(c.fg, c.bg, c.fallback), c.want) << c.fg << " on " << c.bg;
}

TEST(Theme, ParseThemeRGB) {
  EXPECT_TRUE(ParseThemeRGB("#a0B0c0"));
  EXPECT_TRUE(ParseThemeRGB("a0b0c0"));
  // Exactly six hex digits are accepted, with at most one "#" in front. The short form "#abc" is
  // refused as well.
  for (const char* bad : {"#abc", "#a0b0c0ff", "", "#", "#g0b0c0", "##a0b0c0", "yellow"})
    EXPECT_FALSE(ParseThemeRGB(bad)) << bad;
  auto c = ParseThemeRGB("#102030");
  EXPECT_EQ(FormatThemeRGB(*c), "#102030");
  // Halves round up: 0.5 becomes 01, 1.49 also 01, and 254.5 becomes ff. The even mix below is
  // 127.5 and so gives 80.
  EXPECT_EQ(FormatThemeRGB(RGB{0.5, 1.49, 254.5}), "#0101ff");
  EXPECT_EQ(MixThemeColor("#000000", "#ffffff", 0.5, "x"), "#808080");
  EXPECT_EQ(MixThemeColor("#000000", "red", 0.5, "x"), "x");
}

TEST(Theme, TokenScopesAndDecodingOverTheDefault) {
  ThemeConfig t = DefaultTheme();
  // base::Error tests true on failure, so ASSERT_FALSE asks for success here and the EXPECT_TRUE
  // lines at the end ask for a refusal.
  ASSERT_FALSE(DecodeTheme(R"({"default": {"fg": "#000000"}, "tokenColors": [
      {"scope": " a.b ,c,, d ", "settings": {"foreground": "#112233"}},
      {"scope": ["x, y", " z ", ""], "settings": {"fontStyle": ""}},
      {"scope": "q"}]})",
                           t));
  ASSERT_EQ(t.TokenColors.size(), 3u);
  EXPECT_EQ(t.TokenColors[0].Scope.Items, (std::vector<std::string>{"a.b", "c", "d"}));
  EXPECT_EQ(t.TokenColors[1].Scope.Items, (std::vector<std::string>{"x, y", "z"}));
  EXPECT_EQ(t.TokenColors[1].Settings.FontStyle, std::optional<std::string>(""));
  EXPECT_FALSE(t.TokenColors[2].Settings.FontStyle);
  EXPECT_EQ(t.Default.Fg, "#000000");
  EXPECT_EQ(t.Default.Bg, "#1f1f1f") << "records merge";
  EXPECT_EQ(t.Borders.TopLeft, "╭");
  EXPECT_EQ(t.Terminal.Red, "#f44747");

  // A number is neither a string nor a list of strings, and a list cannot stand for the "default"
  // record; both are errors, not skipped values.
  EXPECT_TRUE(DecodeTheme(R"({"tokenColors": [{"scope": 3}]})", t));
  EXPECT_TRUE(DecodeTheme(R"({"default": []})", t));
}

TEST(Theme, ColorByName) {
  ThemeConfig t = DefaultTheme();
  EXPECT_EQ(t.Terminal.ColorByName("red"), "#f44747");
  EXPECT_EQ(t.Terminal.ColorByName("brightWhite"), "#e5e5e5");
  for (const char* none : {"Red", "foreground", "background", "selection", "", "purple"})
    EXPECT_EQ(t.Terminal.ColorByName(none), "") << none;
}

// ".." is refused as a whole segment, so "a..b" passes. "plugins" without a slash is an ordinary
// name, while "plugins/" ends in an empty segment.
TEST(Theme, NamesThatCannotBeFiles) {
  for (const char* bad : {"", "/etc/passwd", "../x", "a/../b", "x/y", "plugins/", "plugins//x",
                          "plugins/a/./b", "plugins/../x", "a\\b", "a\tb", "a\nb", "."})
    EXPECT_FALSE(IsValidThemeName(bad)) << bad;
  // The explicit length keeps the NUL in the view; built from the literal alone, it would stop at
  // "a" and be valid.
  EXPECT_FALSE(IsValidThemeName(std::string_view("a\0b", 3)));
  for (const char* good :
       {"nord", "my theme", "th\xC3\xA8me", "plugins/p/t", "plugins/p/sub/t", "a..b", "plugins"})
    EXPECT_TRUE(IsValidThemeName(good)) << good;
}

// The temporary folders are members, so they exist before SetUp() and are removed after TearDown()
// has put HOME back.
class ThemeFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // HOME is copied before setenv(), because the pointer from getenv() may not survive the
    // change.
    if (const char* h = getenv("HOME")) saved_home_ = h;
    setenv("HOME", home_.path().c_str(), 1);
    SetExecutableDirForTesting(exe_.path());
  }
  void TearDown() override {
    setenv("HOME", saved_home_.c_str(), 1);
    SetExecutableDirForTesting("");
  }
  std::string UserThemes() const { return home_.Join(".config/zuv/themes"); }
  base::TempDir home_{"zuv-home"};
  base::TempDir exe_{"zuv-exe"};
  std::string saved_home_;
};

TEST_F(ThemeFilesTest, BuiltInListIsSorted) {
  auto names = ListThemes();
  ASSERT_EQ(names.size(), 19u);
  EXPECT_EQ(names.front(), "aurora");
  EXPECT_EQ(names.back(), "zenith");
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

// Of the three themes that count on disk, "default-dark" shares its name with a built-in one, so
// the list grows from 19 to 21. Left out are a file with nothing before ".json", other extensions,
// a directory and a symbolic link.
TEST_F(ThemeFilesTest, DiskThemesJoinTheList) {
  home_.WriteFile(".config/zuv/themes/default-dark.json", R"({"default": {"fg": "#010203"}})");
  home_.WriteFile(".config/zuv/themes/My Theme.json", R"({"muted": {"fg": "#123456"}})");
  home_.WriteFile(".config/zuv/themes/.json", "{}");
  home_.WriteFile(".config/zuv/themes/notes.txt", "x");
  mkdir((UserThemes() + "/dir.json").c_str(), 0755);
  home_.WriteFile(".config/zuv/themes/plugins/pkg/ocean.json", "{}");
  home_.WriteFile(".config/zuv/themes/plugins/pkg/readme.md", "x");
  // The link's target is relative to its own folder and exists, so it is passed over for being a
  // link, not for being broken.
  ASSERT_EQ(symlink("ocean.json", (UserThemes() + "/plugins/pkg/link.json").c_str()), 0);

  auto names = ListThemes();
  EXPECT_EQ(names.size(), 21u);
  EXPECT_EQ(std::count(names.begin(), names.end(), "default-dark"), 1);
  EXPECT_NE(std::find(names.begin(), names.end(), "My Theme"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "plugins/pkg/ocean"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "plugins/pkg/link"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "dir"), names.end());
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  for (const auto& n : names) EXPECT_FALSE(LoadTheme(n).error) << n << " is listed, so it loads";

  auto user = LoadTheme("default-dark");
  ASSERT_FALSE(user.error);
  EXPECT_EQ(user.theme.Default.Fg, "#010203");
  EXPECT_EQ(user.theme.Default.Bg, "#1f1f1f") << "laid over the default theme";
  EXPECT_EQ(LoadTheme("My Theme").theme.Muted.Fg, "#123456");
}

// From the themes folder, "../../../secret" leads to the secret.json just written in the home
// folder. The file exists, so not found proves that the name itself was refused. A theme with
// cut-off JSON must give a different error from a missing one.
TEST_F(ThemeFilesTest, ErrorsOfLoadTheme) {
  auto missing = LoadTheme("no-such-theme");
  EXPECT_TRUE(IsNotExist(missing.error));
  auto outside = home_.WriteFile("secret.json", "{}");
  auto escape = LoadTheme("../../../secret");
  EXPECT_TRUE(IsNotExist(escape.error));
  home_.WriteFile(".config/zuv/themes/broken.json", "{\"default\": ");
  EXPECT_TRUE(LoadTheme("broken").error);
  EXPECT_FALSE(IsNotExist(LoadTheme("broken").error));
}

// Contrast of a text style against what it is drawn on (its own background, else the
// default background).
double TextContrast(const ThemeConfig& t, const StyleDef& s) {
  auto fg = ParseThemeRGB(s.Fg.empty() ? t.Default.Fg : s.Fg);
  auto bg = ParseThemeRGB(s.Bg.empty() ? t.Default.Bg : s.Bg);
  // 21 is the highest contrast there is, (1 + 0.05) / 0.05, so a colour that cannot be parsed
  // passes any limit.
  if (!fg || !bg) return 21;
  return ThemeContrast(*fg, *bg);
}

TEST(BuiltInThemes, DecodeResolveAndStayWithinLimits) {
  std::set<std::pair<std::string, std::string>> defaults;
  for (const auto& f : EmbeddedThemes()) {
    SCOPED_TRACE(std::string(f.name));
    // The raw JSON is checked because after decoding over the default theme a missing key would be
    // hidden by the default's value.
    auto raw = nlohmann::json::parse(f.data);
    for (const char* key : {"default", "success", "danger", "warning", "border", "statusBar", "tabs",
                            "sidebar", "dialog", "editor", "menu", "diff", "scrollbar", "syntax", "borders"})
      EXPECT_TRUE(raw.contains(key)) << key;
    EXPECT_EQ(raw["borders"].size(), 10u);

    ThemeConfig t = DefaultTheme();
    ASSERT_FALSE(DecodeTheme(f.data, t));
    t.ResolveColors();
    // The colours are dereferenced below without another check, so this has to be an ASSERT.
    ASSERT_TRUE(ParseThemeRGB(t.Default.Fg) && ParseThemeRGB(t.Default.Bg));
    EXPECT_GE(TextContrast(t, t.Default), 4.5);
    // The first twelve classes in SyntaxClassNames() order are held to 3.0, a looser limit than
    // the 4.5 for default text.
    for (size_t i = 0; i < 12; ++i) EXPECT_GE(TextContrast(t, SyntaxStyleAt(t.Syntax, i)), 3.0) << i;

    double lf = ThemeRelativeLuminance(*ParseThemeRGB(t.Default.Fg));
    double lb = ThemeRelativeLuminance(*ParseThemeRGB(t.Default.Bg));
    std::string name(f.name);
    if (name.find("-dark") != std::string::npos) {
      EXPECT_LT(lb, lf);
    }
    if (name.find("-light") != std::string::npos) {
      EXPECT_GT(lb, lf);
    }
    // The set lives outside the loop, so insert() reports false when an earlier theme already had
    // the same foreground and background pair.
    EXPECT_TRUE(defaults.insert({t.Default.Fg, t.Default.Bg}).second) << "default colours shared";

    // Colours as the token theme counts them: lower case, "#abc" doubled, cut to 7.
    std::set<std::string> colours{""};
    // The set starts with "", so rules without a foreground add nothing to it. "#ABC" counts as
    // "#aabbcc", and "#a0b0c0ff" loses its last two digits.
    for (const auto& tc : t.TokenColors) {
      std::string c = tc.Settings.Foreground;
      std::transform(c.begin(), c.end(), c.begin(), ::tolower);
      if (c.size() == 4 && c[0] == '#') c = {'#', c[1], c[1], c[2], c[2], c[3], c[3]};
      colours.insert(c.substr(0, 7));
    }
    EXPECT_LE(colours.size(), 128u);
  }
  // A new built-in theme changes this count and also those in BuiltInListIsSorted and
  // DiskThemesJoinTheList.
  EXPECT_EQ(EmbeddedThemes().size(), 19u);
}

}  // namespace
}  // namespace zuv::config
