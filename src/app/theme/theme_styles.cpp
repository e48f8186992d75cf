/*
 * Turns a theme into a table of screen styles indexed by slot number, a border set and a terminal
 * palette. Option closures are first folded into one options struct, which decides transparency
 * and how selections are drawn. The table starts with the base style in every slot, then theme
 * entries are laid over it, and a field the theme leaves empty keeps what the slot already had.
 * Order matters: bracket slots may copy finished syntax slots, and token styles are written last.
 * The terminal palette takes a separate path that accepts hex colours but no colour names.
 */
#include "app/theme/theme_styles.h"

#include "base/text.h"
#include "colornames/color_names.h"
#include "config/theme.h"

namespace zuv::app {

namespace {

using config::StyleDef;

// Options run in list order, so a later one wins over an earlier one for the same field. Empty
// functions are skipped because calling one would throw.
StyleMapOptions Resolve(const std::vector<StyleOption>& options) {
  StyleMapOptions o;
  for (const auto& opt : options)
    if (opt) opt(o);
  return o;
}

// Overlays an entry on what the slot holds. Empty colours leave the old ones, and bold or italic
// can be added but not removed: an entry with just a background of "#222222" keeps the slot's
// foreground and attributes. Slots are not range-checked here, so callers must pass a valid one.
void Apply(term::StyleMap& m, int slot, const StyleDef& d) {
  if (d.IsEmpty()) return;
  tui::Style& st = m[static_cast<size_t>(slot)];
  if (!d.Fg.empty()) st.fg = ThemeColor(d.Fg);
  if (!d.Bg.empty()) st.bg = ThemeColor(d.Bg);
  if (d.Bold) st.Set(tui::AttrBold);
  if (d.Italic) st.Set(tui::AttrItalic);
}

// Replaces the slot instead of overlaying it, starting from a blank style and not the theme's
// base. The entry's foreground becomes the underline colour, with palette colour 9 when it is
// empty; its background, bold and italic are ignored.
void ApplyDiag(term::StyleMap& m, int slot, const StyleDef& d) {
  tui::Style st;
  st.underline = tui::Underline::Curly;
  st.ul_color = d.Fg.empty() ? tui::Color::Palette(9) : ThemeColor(d.Fg);
  m[static_cast<size_t>(slot)] = st;
}

// Only real hex colours count for the terminal: a colour name of six letters would
// otherwise read as a near-black hex colour.
term::DirectColor TerminalColor(const std::string& text) {
  if (!config::ParseThemeRGB(text)) return {};
  return ui::ParseHexColor(text);
}

StyleDef FgOnly(const std::string& c) { return StyleDef{c, "", false, false}; }
// Foreground and background are the same, so the cell is a solid block whatever character is drawn
// in it.
StyleDef Bar(const std::string& c) { return StyleDef{c, c, false, false}; }

// A syntax class has slot 24 plus its index in SyntaxClassNames(), so the class at index 2 is
// drawn with slot 26.
constexpr int kSyntaxBase = 24;
// First of six bracket slots, 78 to 83; slot 84 already belongs to the diff gutter.
constexpr int kBracketBase = 78;

}  // namespace

StyleOption WithTransparentBackground(bool on) {
  return [on](StyleMapOptions& o) { o.transparentBg = on; };
}
StyleOption WithEditorSelectionStyle(std::string style) {
  // The closure owns the string and copies it out on each call, so one option can be applied many
  // times.
  return [s = std::move(style)](StyleMapOptions& o) { o.editorSelectionStyle = s; };
}
StyleOption WithTerminalSelectionStyle(std::string style) {
  return [s = std::move(style)](StyleMapOptions& o) { o.terminalSelectionStyle = s; };
}
StyleOption WithPluginSelectionStyle(std::string style) {
  return [s = std::move(style)](StyleMapOptions& o) { o.pluginSelectionStyle = s; };
}

tui::Color ThemeColor(std::string_view text) {
  if (const auto* named = config::LookupColorName(text)) {
    // A name with a palette index stays an index, which leaves the exact shade to the terminal;
    // other names become fixed RGB values.
    if (named->Palette >= 0) return tui::Color::Palette(static_cast<uint8_t>(named->Palette));
    return tui::Color::RGB(named->R, named->G, named->B);
  }
  // Requires the full "#rrggbb" form: "#abc" and "a0b0c0" fail this test, "#zzzzzz" passes it but
  // fails to parse, and all three end as the terminal default.
  if (text.size() == 7 && text[0] == '#') {
    if (auto rgb = config::ParseThemeRGB(text))
      return tui::Color::RGB(static_cast<uint8_t>(rgb->R), static_cast<uint8_t>(rgb->G),
                             static_cast<uint8_t>(rgb->B));
  }
  return tui::Color::Default();
}

std::shared_ptr<const highlight::TokenTheme> NewTokenTheme(const config::ThemeConfig& theme) {
  std::vector<highlight::TokenRule> rules;
  for (const auto& tc : theme.TokenColors)
    for (const auto& scope : tc.Scope.Items)
      rules.push_back(highlight::TokenRule{scope, tc.Settings.Foreground, tc.Settings.FontStyle});
  return highlight::NewTokenTheme(rules);
}

ThemeStyles BuildThemeStyles(const config::ThemeConfig& theme_in, const std::vector<StyleOption>& options) {
  StyleMapOptions o = Resolve(options);
  // A working copy, because the transparent case below clears some of its backgrounds.
  config::ThemeConfig t = theme_in;

  tui::Style base;
  if (!t.Default.Fg.empty()) base.fg = ThemeColor(t.Default.Fg);
  if (!t.Default.Bg.empty() && !o.transparentBg) base.bg = ThemeColor(t.Default.Bg);
  ThemeStyles out;
  auto& m = out.styles;
  m.fill(base);
  // Reverse video is the starting look of these slots. It stays unless the selection step below
  // resets the slot, which can happen to 13 and 109 but not to 106.
  for (int slot : {13, 106, 109}) m[static_cast<size_t>(slot)].Set(tui::AttrReverse);

  // An entry that repeats the default background would paint an opaque patch on a transparent
  // screen, so it is cleared and the slot keeps the base background. An entry with a different
  // background is meant to stand out and stays.
  if (o.transparentBg) {
    if (t.CommitHeader.Bg == t.Default.Bg) t.CommitHeader.Bg.clear();
    if (t.Input.Item.Bg == t.Default.Bg) t.Input.Item.Bg.clear();
  }

  // A selection background resets the slot to the base style first, since reverse video would
  // otherwise swap the theme's colours. Without a background the reverse stays and a foreground,
  // if given, is laid over it.
  auto selection = [&](int slot) {
    if (!t.Editor.Selection.Bg.empty()) m[static_cast<size_t>(slot)] = base;
    Apply(m, slot, t.Editor.Selection);
  };

  Apply(m, 1, t.StatusBar);
  Apply(m, 2, t.CommitHeader);
  Apply(m, 3, t.Tabs.Active);
  Apply(m, 4, t.Tabs.Inactive);
  // Bold or italic alone does not count as a selected-tab style; without a colour the whole
  // sidebar selection entry is used instead.
  bool tab_selected = !t.Tabs.Selected.Fg.empty() || !t.Tabs.Selected.Bg.empty();
  Apply(m, 92, tab_selected ? t.Tabs.Selected : t.Sidebar.Selected);
  Apply(m, 5, t.Sidebar.Selected);
  Apply(m, 6, t.Dialog.Item);
  Apply(m, 7, t.Dialog.Selected);
  Apply(m, 8, t.Editor.LineNumber);
  // Just the colour is borrowed from the line numbers; bold and italic remain the guide's own.
  StyleDef guide = t.Editor.IndentGuide;
  if (guide.Fg.empty()) guide.Fg = t.Editor.LineNumber.Fg;
  Apply(m, 110, guide);
  Apply(m, 9, t.Menu.Item);
  Apply(m, 10, t.Menu.Active);
  Apply(m, 11, t.Border);
  Apply(m, 12, t.BorderActive);
  // The two settings have opposite defaults: plugins must ask for "background" to get the theme's
  // selection, while the editor gets it unless it asks for "invert". With no options, slot 13 is
  // themed and slot 109 stays reversed.
  if (o.pluginSelectionStyle == "background") selection(109);
  if (o.editorSelectionStyle != "invert") selection(13);
  Apply(m, 14, t.Editor.SearchMatch);
  Apply(m, 15, t.Editor.SearchActive);
  Apply(m, 59, t.Editor.BracketMatch);
  Apply(m, 16, t.Diff.Added);
  Apply(m, 17, t.Diff.Deleted);
  Apply(m, 18, t.Diff.Modified);
  Apply(m, 19, t.Diff.CollapsedEmphasis);
  StyleDef hover = t.Diff.CollapsedHover;
  if (hover.Bg.empty()) hover.Bg = t.Editor.ActiveLine.Bg;
  Apply(m, 20, hover);
  Apply(m, 84, t.Diff.GutterAdded);
  Apply(m, 86, t.Diff.GutterDeleted);
  Apply(m, 85, t.Diff.GutterModified);
  Apply(m, 87, t.Diff.GutterBookmark);
  Apply(m, 104, t.Editor.Highlight);
  Apply(m, 105, t.Editor.HighlightStrong);
  Apply(m, 108, t.Editor.Note);
  Apply(m, 23, t.Editor.ActiveLine);
  // The scrollbar colours are stored twice: as a foreground over the base background in 21 and 22,
  // and as solid cells in 102 and 103.
  Apply(m, 21, FgOnly(t.Scrollbar.Bg));
  Apply(m, 22, FgOnly(t.Scrollbar.Fg));
  Apply(m, 102, Bar(t.Scrollbar.Bg));
  Apply(m, 103, Bar(t.Scrollbar.Fg));
  Apply(m, 99, Bar(t.Diff.GutterAdded.Fg));
  Apply(m, 100, Bar(t.Diff.GutterModified.Fg));
  Apply(m, 101, Bar(t.Diff.GutterDeleted.Fg));
  for (size_t i = 0; i < config::SyntaxClassNames().size(); ++i)
    Apply(m, kSyntaxBase + static_cast<int>(i), config::SyntaxStyleAt(t.Syntax, i));
  Apply(m, 72, t.Input.Item);
  Apply(m, 73, t.Input.Placeholder);
  Apply(m, 74, t.Input.Action);
  Apply(m, 88, t.Button.Item);
  Apply(m, 89, t.Button.Focused);
  Apply(m, 90, t.Button.Filled);
  Apply(m, 91, t.Button.Inverse);
  Apply(m, 75, t.Hover.Bold);
  Apply(m, 76, t.Hover.Italic);
  Apply(m, 77, t.Hover.Code);
  Apply(m, 58, t.Muted);
  Apply(m, 60, t.Success);
  Apply(m, 61, t.Danger);
  Apply(m, 62, t.Warning);
  Apply(m, 63, t.Conflict);
  Apply(m, 64, t.SuccessStaged);
  Apply(m, 65, t.DangerStaged);
  Apply(m, 66, t.WarningStaged);
  Apply(m, 67, t.ConflictStaged);
  Apply(m, 93, t.FileIcons.Red);
  Apply(m, 94, t.FileIcons.Yellow);
  Apply(m, 95, t.FileIcons.Green);
  Apply(m, 96, t.FileIcons.Cyan);
  Apply(m, 97, t.FileIcons.Blue);
  Apply(m, 98, t.FileIcons.Magenta);
  ApplyDiag(m, 68, t.Editor.Diagnostics.Error);
  ApplyDiag(m, 69, t.Editor.Diagnostics.Warning);
  ApplyDiag(m, 70, t.Editor.Diagnostics.Info);
  ApplyDiag(m, 71, t.Editor.Diagnostics.Hint);

  const auto& classes = config::SyntaxClassNames();
  // The limit of six protects slot 84, filled above, from a seventh entry. Each entry is tried as
  // a hex colour, then as a syntax class, then as a terminal colour name; an entry that matches
  // none leaves the base style.
  for (size_t i = 0; i < t.Editor.BracketColors.size() && i < 6; ++i) {
    const std::string& entry = t.Editor.BracketColors[i];
    auto slot = static_cast<size_t>(kBracketBase) + i;
    if (!entry.empty() && entry[0] == '#') {
      m[slot].fg = ThemeColor(entry);
    } else if (auto it = std::find(classes.begin(), classes.end(), entry); it != classes.end()) {
      // Copies the finished style, attributes included, so this block has to run after the syntax
      // loop. The other two branches change the foreground alone.
      m[slot] = m[static_cast<size_t>(kSyntaxBase + (it - classes.begin()))];
    } else if (std::string c = t.Terminal.ColorByName(entry); !c.empty()) {
      m[slot].fg = ThemeColor(c);
    }
  }

  out.tokens = NewTokenTheme(t);
  // The token theme can be null, and the token slots then keep the base style. Otherwise the loop
  // ends at the last token style or the end of the table, whichever comes first, and a style
  // without a colour gets the default foreground.
  if (out.tokens) {
    const auto& styles = out.tokens->Styles;
    for (size_t k = 0; k < styles.size() && term::TokenStyle(static_cast<int>(k)) < term::kStyleCount; ++k)
      Apply(
          m, static_cast<int>(term::TokenStyle(static_cast<int>(k))),
          StyleDef{styles[k].Fg.empty() ? t.Default.Fg : styles[k].Fg, "", styles[k].Bold, styles[k].Italic});
  }
  return out;
}

void ApplyThemeStyles(term::TcellScreen& screen, const config::ThemeConfig& theme,
                      const std::vector<StyleOption>& options) {
  ThemeStyles built = BuildThemeStyles(theme, options);
  // The table goes first, so the slots are filled before the highlighter can refer to them through
  // the new token theme.
  screen.SetStyleMap(built.styles);
  highlight::SetTokenTheme(std::move(built.tokens));
}

term::BorderSet BuildBorderSet(const config::BorderChars& c) {
  term::BorderSet b = term::SingleBorderSet;
  // Takes the first code point and drops the rest, so "=~" gives "=". Empty text keeps the
  // single-line character, and bytes that do not decode become U+FFFD.
  auto take = [](char32_t& slot, const std::string& text) {
    if (text.empty()) return;
    int len = 0;
    int32_t r = base::DecodeRune(text, 0, &len);
    slot = r < 0 ? U'\uFFFD' : static_cast<char32_t>(r);
  };
  take(b.Horizontal, c.Horizontal);
  take(b.Vertical, c.Vertical);
  take(b.TopLeft, c.TopLeft);
  take(b.TopRight, c.TopRight);
  take(b.BottomLeft, c.BottomLeft);
  take(b.BottomRight, c.BottomRight);
  take(b.TopTee, c.TopTee);
  take(b.BottomTee, c.BottomTee);
  take(b.LeftTee, c.LeftTee);
  take(b.RightTee, c.RightTee);
  return b;
}

std::optional<term::BorderSet> BorderSetForStyle(std::string_view style,
                                                 const config::BorderChars& theme_chars) {
  if (style == "sharp") return term::SingleBorderSet;
  if (style == "rounded") return term::RoundedBorderSet;
  if (style == "double") return term::DoubleBorderSet;
  if (style == "bold") return term::BoldBorderSet;
  if (style == "ascii") return term::AsciiBorderSet;
  if (style == "none") return term::NoneBorderSet;
  if (style == "theme" || style == "default" || style.empty()) return BuildBorderSet(theme_chars);
  return std::nullopt;
}

ui::TerminalColorPalette BuildTerminalPalette(const config::ThemeConfig& t,
                                              const std::vector<StyleOption>& options) {
  StyleMapOptions o = Resolve(options);
  std::string fg = t.Terminal.Foreground.empty() ? t.Default.Fg : t.Terminal.Foreground;
  std::string bg = t.Terminal.Background;
  // Transparency suppresses just the fallback: a background the theme sets for the terminal itself
  // is still used.
  if (bg.empty() && !o.transparentBg) bg = t.Default.Bg;
  // With "invert" the selection colour is left unset, and the style name passed on below tells the
  // palette's user how to draw it.
  std::string sel = o.terminalSelectionStyle == "invert" ? "" : t.Terminal.Selection;

  ui::TerminalColorPalette p;
  p.Fg = TerminalColor(fg);
  p.Bg = TerminalColor(bg);
  p.SelectionBg = TerminalColor(sel);
  p.SelectionStyle = o.terminalSelectionStyle;
  // The order is the ANSI index: 0 to 7 normal, 8 to 15 bright.
  const std::string* ansi[16] = {
      &t.Terminal.Black,       &t.Terminal.Red,           &t.Terminal.Green,       &t.Terminal.Yellow,
      &t.Terminal.Blue,        &t.Terminal.Magenta,       &t.Terminal.Cyan,        &t.Terminal.White,
      &t.Terminal.BrightBlack, &t.Terminal.BrightRed,     &t.Terminal.BrightGreen, &t.Terminal.BrightYellow,
      &t.Terminal.BrightBlue,  &t.Terminal.BrightMagenta, &t.Terminal.BrightCyan,  &t.Terminal.BrightWhite};
  // The full table is built before its first 16 entries are replaced by the theme's, so both
  // arrays agree on them. An entry that is not a hex colour ends up unset in both.
  p.Color256 = ui::Build256Palette();
  for (size_t i = 0; i < 16; ++i) {
    p.ANSI[i] = TerminalColor(*ansi[i]);
    p.Color256[i] = p.ANSI[i];
  }
  return p;
}

}  // namespace zuv::app
