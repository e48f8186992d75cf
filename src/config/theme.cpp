/*
 * Finds, loads and lists colour themes, and completes them with derived colours. LoadTheme starts
 * from DefaultTheme, decodes the theme file over it and then runs ResolveColors, which fills what
 * is still empty from colours already known and ends with the syntax styles. The colour arithmetic
 * works on "#rrggbb" text, and a value in another form makes it fall back to a given colour.
 * FindThemeFile and ListThemes search the same configuration directories and built-in themes, and
 * share IsValidThemeName as the rule for names.
 */
#include "config/theme.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "config/fileio.h"
#include "config/paths.h"

namespace zuv::config {

namespace {

StyleDef Fg(std::string fg, bool bold = false) { return StyleDef{std::move(fg), "", bold, false}; }
StyleDef Bg(std::string bg) { return StyleDef{"", std::move(bg), false, false}; }

// Fills a gap without touching a value the theme gave. The first non-empty source wins, so the
// order of calls for one field matters, and a source must be filled before it is used.
void Take(std::string& field, const std::string& other) {
  if (field.empty()) field = other;
}

bool HasSuffix(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

// The position in this list is the index that SyntaxStyleAt takes, so both lists must keep the
// same order and length. Index 12, for example, is "regexp" here and Regexp there.
const std::vector<std::string>& SyntaxClassNames() {
  static const std::vector<std::string> names{
      "comment",   "string",        "keyword",  "number",          "operator",  "function",
      "type",      "builtin",       "variable", "punctuation",     "tag",       "attribute",
      "regexp",    "heading",       "bold",     "italic",          "quote",     "inserted",
      "deleted",   "invalid",       "control",  "storage",         "constant",  "escape",
      "parameter", "property",      "self",     "namespace",       "decorator", "link",
      "code",      "interpolation", "selector", "readonlyVariable"};
  return names;
}

// The index isn't checked: it must be below the size of SyntaxClassNames, which is 34.
StyleDef& SyntaxStyleAt(SyntaxStyles& s, size_t i) {
  StyleDef* all[] = {&s.Comment,  &s.String,        &s.Keyword,   &s.Number,          &s.Operator,
                     &s.Function, &s.Type,          &s.Builtin,   &s.Variable,        &s.Punctuation,
                     &s.Tag,      &s.Attribute,     &s.Regexp,    &s.Heading,         &s.Bold,
                     &s.Italic,   &s.Quote,         &s.Inserted,  &s.Deleted,         &s.Invalid,
                     &s.Control,  &s.Storage,       &s.Constant,  &s.Escape,          &s.Parameter,
                     &s.Property, &s.Self,          &s.Namespace, &s.Decorator,       &s.Link,
                     &s.Code,     &s.Interpolation, &s.Selector,  &s.ReadonlyVariable};
  return *all[i];
}

const StyleDef& SyntaxStyleAt(const SyntaxStyles& s, size_t i) {
  // The cast just shares the table above; nothing is written, and the result is const again.
  return SyntaxStyleAt(const_cast<SyntaxStyles&>(s), i);
}

// Names match with case, as in "brightRed"; an unknown name gives an empty string. The table holds
// pointers, so just the matching colour is copied.
std::string TerminalColors::ColorByName(std::string_view name) const {
  const std::pair<std::string_view, const std::string*> table[] = {
      {"black", &Black},
      {"red", &Red},
      {"green", &Green},
      {"yellow", &Yellow},
      {"blue", &Blue},
      {"magenta", &Magenta},
      {"cyan", &Cyan},
      {"white", &White},
      {"brightBlack", &BrightBlack},
      {"brightRed", &BrightRed},
      {"brightGreen", &BrightGreen},
      {"brightYellow", &BrightYellow},
      {"brightBlue", &BrightBlue},
      {"brightMagenta", &BrightMagenta},
      {"brightCyan", &BrightCyan},
      {"brightWhite", &BrightWhite},
  };
  for (const auto& [n, c] : table)
    if (n == name) return *c;
  return "";
}

// The base that a theme file is decoded over. Colours left empty here, such as those of buttons
// and inputs, are derived by ResolveColors, so that they follow the loaded theme instead of these
// defaults.
ThemeConfig DefaultTheme() {
  ThemeConfig t;
  t.Default = StyleDef{"#fafafa", "#1f1f1f", false, false};
  t.Muted = Fg("#888888");
  t.Tabs.Active = Fg("#ffffff", true);
  t.Tabs.Inactive = Fg("#999999");
  t.Sidebar.Header = Fg("#ffffff", true);
  t.Sidebar.Selected = StyleDef{"#ffffff", "#37373d", false, false};
  t.Dialog.Selected = t.Sidebar.Selected;
  t.Editor.LineNumber = Fg("#999999");
  t.Editor.ActiveLine = Bg("#282828");
  t.Editor.Selection = Bg("#434343");
  t.Editor.SearchMatch = Bg("#623800");
  t.Editor.SearchActive = Bg("#9e6a03");
  t.Editor.BracketMatch = Bg("#3a3a3a");
  // Names rather than hex values; all three are ones that ColorByName knows.
  t.Editor.BracketColors = {"yellow", "magenta", "blue"};
  t.Menu.Active = StyleDef{"#ffffff", "#505050", true, false};
  t.Border = Fg("#555555");
  t.Diff.CollapsedEmphasis.Bold = true;
  t.Scrollbar = StyleDef{"#999999", "#555555", false, false};
  t.Syntax.Comment = Fg("#6a9955");
  t.Syntax.String = Fg("#ce9178");
  t.Syntax.Keyword = Fg("#569cd6");
  t.Syntax.Number = Fg("#b5cea8");
  t.Syntax.Operator = Fg("#d4d4d4");
  t.Syntax.Function = Fg("#dcdcaa");
  t.Syntax.Type = Fg("#4ec9b0");
  t.Syntax.Builtin = Fg("#4ec9b0");
  t.Syntax.Variable = Fg("#9cdcfe");
  t.Syntax.Punctuation = Fg("#d4d4d4");
  t.Syntax.Tag = Fg("#569cd6");
  t.Syntax.Attribute = Fg("#9cdcfe");
  t.Borders = BorderChars{"─", "│", "╭", "╮", "╰", "╯", "┬", "┴", "├", "┤"};
  auto& p = t.Terminal;
  p.Black = "#1e1e1e", p.Red = "#f44747", p.Green = "#6a9955", p.Yellow = "#d7ba7d";
  p.Blue = "#569cd6", p.Magenta = "#c586c0", p.Cyan = "#4ec9b0", p.White = "#d4d4d4";
  p.BrightBlack = "#808080", p.BrightRed = "#f14c4c", p.BrightGreen = "#73c991", p.BrightYellow = "#e2c08d";
  p.BrightBlue = "#6cb6ff", p.BrightMagenta = "#d670d6", p.BrightCyan = "#58d1c9", p.BrightWhite = "#e5e5e5";
  return t;
}

// Accepts six hex digits in either case, with or without "#". Colour names, short forms and empty
// text give nullopt, which the mixing functions use as their signal to fall back.
std::optional<RGB> ParseThemeRGB(std::string_view c) {
  if (!c.empty() && c[0] == '#') c.remove_prefix(1);
  if (c.size() != 6) return std::nullopt;
  int v[6];
  for (size_t i = 0; i < 6; ++i) {
    char ch = c[i];
    if (ch >= '0' && ch <= '9')
      v[i] = ch - '0';
    else if (ch >= 'a' && ch <= 'f')
      v[i] = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F')
      v[i] = ch - 'A' + 10;
    else
      return std::nullopt;
  }
  // Two digits make one channel: "9e" is 9 * 16 + 14 = 158.
  return RGB{double(v[0] * 16 + v[1]), double(v[2] * 16 + v[3]), double(v[4] * 16 + v[5])};
}

// Channels must lie within 0 to 255 to keep two digits each. Rounding, rather than cutting off,
// gives the nearest colour after mixing.
std::string FormatThemeRGB(const RGB& c) {
  return fmt::format("#{:02x}{:02x}{:02x}", static_cast<int>(std::round(c.R)),
                     static_cast<int>(std::round(c.G)), static_cast<int>(std::round(c.B)));
}

double ThemeRelativeLuminance(const RGB& c) {
  auto lin = [](double v) {
    v /= 255;
    // Undoes the sRGB curve, so that the weights below apply to linear light. They add up to 1,
    // which puts black at 0 and white at 1.
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(c.R) + 0.7152 * lin(c.G) + 0.0722 * lin(c.B);
}

double ThemeContrast(const RGB& a, const RGB& b) {
  double la = ThemeRelativeLuminance(a), lb = ThemeRelativeLuminance(b);
  // Puts the lighter colour on top, so the argument order doesn't matter and the ratio is at least
  // 1. White against black gives 1.05 / 0.05 = 21.
  if (la < lb) std::swap(la, lb);
  return (la + 0.05) / (lb + 0.05);
}

// A t of 0 gives a and 1 gives b. Mixing "#1f1f1f" with "#fafafa" at 0.12 takes each channel from
// 31 to 57.28, which rounds to "#393939". The fallback is returned as written, even when empty.
std::string MixThemeColor(std::string_view a, std::string_view b, double t, std::string_view fallback) {
  auto ca = ParseThemeRGB(a), cb = ParseThemeRGB(b);
  if (!ca || !cb) return std::string(fallback);
  return FormatThemeRGB(
      RGB{ca->R + (cb->R - ca->R) * t, ca->G + (cb->G - ca->G) * t, ca->B + (cb->B - ca->B) * t});
}

StyleDef FadeStyleDef(const StyleDef& s, std::string_view bg) {
  StyleDef out = s;
  // Moves the text 45% of the way to the background: "#c586c0" on "#1f1f1f" becomes "#7a5878".
  // Colours that aren't hex stay as they are, since there is nothing to compute with.
  if (ParseThemeRGB(s.Fg) && ParseThemeRGB(bg)) out.Fg = MixThemeColor(s.Fg, bg, 0.45, s.Fg);
  return out;
}

// Returns fg if it reaches a contrast of 4.5 on bg, and otherwise the nearest step towards white
// or black that does. Without a hex background nothing can be measured, so fg comes back
// unchanged.
std::string ContrastSafeForeground(std::string_view fg, std::string_view bg, std::string_view fallback) {
  auto b = ParseThemeRGB(bg);
  if (!b) return std::string(fg);
  std::string_view base_text = fg;
  auto base = ParseThemeRGB(fg);
  // A foreground that isn't hex is replaced by the fallback, and base_text follows, so the text
  // returned belongs to the colour that was measured.
  if (!base) {
    base = ParseThemeRGB(fallback);
    base_text = fallback;
  }
  if (!base) return std::string(fg);
  if (ThemeContrast(*base, *b) >= 4.5) return std::string(base_text);
  RGB white{255, 255, 255}, black{0, 0, 0};
  // Goes towards the end that contrasts more: on "#1f1f1f" white reaches about 16.5 and black
  // about 1.3, so the text is lightened.
  RGB target = ThemeContrast(white, *b) > ThemeContrast(black, *b) ? white : black;
  // Small steps keep the result close to the original hue. At k = 255 the text is the target
  // itself.
  for (int k = 1; k <= 255; ++k) {
    double t = k / 255.0;
    std::string text =
        FormatThemeRGB(RGB{base->R + (target.R - base->R) * t, base->G + (target.G - base->G) * t,
                           base->B + (target.B - base->B) * t});
    // Measures the rounded text, not the exact mix, because rounding could push a colour just
    // below the limit.
    if (ThemeContrast(*ParseThemeRGB(text), *b) >= 4.5) return text;
  }
  return target.R > 0 ? "#ffffff" : "#000000";
}

// Derives the missing colours from the ones that are set. The steps depend on each other: later
// ones read fields that earlier ones filled, so a new line must come after its sources.
void ThemeConfig::ResolveColors() {
  Take(CommitHeader.Fg, Default.Fg);
  Take(CommitHeader.Bg, Default.Bg);
  Take(Dialog.Muted.Fg, Muted.Fg);
  Take(Input.Item.Bg, Default.Bg);
  Take(Input.Item.Fg, Default.Fg);
  Take(Input.Placeholder.Fg, Muted.Fg);
  Take(Input.Action.Fg, Muted.Fg);
  Take(Button.Item.Bg, Default.Bg);
  Take(Button.Item.Fg, Default.Fg);
  Take(Button.Focused.Bg, Sidebar.Selected.Bg);
  Take(Button.Focused.Fg, Sidebar.Selected.Fg);
  Take(Button.Filled.Bg, Editor.ActiveLine.Bg);
  // Takes effect when the active line has no background either. The empty fallback leaves the
  // field empty if the default colours aren't hex.
  Take(Button.Filled.Bg, MixThemeColor(Default.Bg, Default.Fg, 0.12, ""));
  Take(Button.Filled.Fg, Default.Fg);
  Take(Button.Inverse.Bg, Default.Fg);
  Take(Button.Inverse.Fg, Default.Bg);
  Take(BorderActive.Fg, Default.Fg);
  Take(Diff.Added.Bg, "#1e2e1e");
  Take(Diff.Deleted.Bg, "#2e1e1e");
  Take(Diff.Modified.Bg, "#2e2e1e");
  Take(Diff.CollapsedEmphasis.Fg, Default.Fg);
  // Unlike Take, this may change a colour that the theme set itself, if it is too hard to read on
  // the row's background.
  Diff.CollapsedEmphasis.Fg = ContrastSafeForeground(
      Diff.CollapsedEmphasis.Fg, Diff.CollapsedEmphasis.Bg.empty() ? Default.Bg : Diff.CollapsedEmphasis.Bg,
      Default.Fg);
  // Copies the whole style, bold and italic included. It must come before the next line, which
  // gives the hover a background and so would make it non-empty.
  if (Diff.CollapsedHover.IsEmpty() && !Diff.Collapsed.IsEmpty()) Diff.CollapsedHover = Diff.Collapsed;
  Take(Diff.CollapsedHover.Bg, Editor.ActiveLine.Bg);
  Take(Diff.GutterAdded.Fg, "#73c991");
  Take(Diff.GutterDeleted.Fg, "#f14c4c");
  Take(Diff.GutterModified.Fg, "#e2c08d");
  // Needs the row backgrounds and gutter colours filled above, since each mark is measured against
  // its own row.
  Diff.GutterAdded.Fg = ContrastSafeForeground(Diff.GutterAdded.Fg, Diff.Added.Bg, Default.Fg);
  Diff.GutterDeleted.Fg = ContrastSafeForeground(Diff.GutterDeleted.Fg, Diff.Deleted.Bg, Default.Fg);
  Take(Diff.GutterBookmark.Fg, "#3794ff");
  // The bookmark colour tints the background at three strengths: 0.1 for notes, 0.15 for
  // highlights and 0.3 for strong ones. "#3794ff" over "#1f1f1f" at 0.15 gives "#233141". Colours
  // that can't be mixed give the active line's background.
  Take(Editor.Highlight.Bg, MixThemeColor(Default.Bg, Diff.GutterBookmark.Fg, 0.15, Editor.ActiveLine.Bg));
  Take(Editor.HighlightStrong.Bg,
       MixThemeColor(Default.Bg, Diff.GutterBookmark.Fg, 0.3, Editor.ActiveLine.Bg));
  Take(Editor.Note.Bg, MixThemeColor(Default.Bg, Diff.GutterBookmark.Fg, 0.1, Editor.ActiveLine.Bg));
  Take(Editor.Note.Fg, Default.Fg);
  Take(Success.Fg, "#73c991");
  Take(Danger.Fg, "#f14c4c");
  Take(Warning.Fg, "#e2c08d");
  Take(Conflict.Fg, "#c586c0");
  // The staged styles are assigned outright from the plain ones, so these must be complete by now.
  SuccessStaged = FadeStyleDef(Success, Default.Bg);
  DangerStaged = FadeStyleDef(Danger, Default.Bg);
  WarningStaged = FadeStyleDef(Warning, Default.Bg);
  ConflictStaged = FadeStyleDef(Conflict, Default.Bg);
  // Follows the filling of Danger and Warning, so diagnostics share the theme's own colours for
  // them.
  Take(Editor.Diagnostics.Error.Fg, Danger.Fg);
  Take(Editor.Diagnostics.Warning.Fg, Warning.Fg);
  Take(Editor.Diagnostics.Info.Fg, Default.Fg);
  Take(Editor.Diagnostics.Hint.Fg, Default.Fg);
  Hover.Bold.Bold = true;
  Hover.Italic.Italic = true;
  Take(Hover.Bold.Fg, Default.Fg);
  Take(Hover.Italic.Fg, Default.Fg);
  Take(Hover.Code.Fg, Syntax.String.Fg);
  Take(FileIcons.Red.Fg, Terminal.Red);
  Take(FileIcons.Yellow.Fg, Terminal.Yellow);
  Take(FileIcons.Green.Fg, Terminal.Green);
  Take(FileIcons.Cyan.Fg, Terminal.Cyan);
  Take(FileIcons.Blue.Fg, Terminal.Blue);
  Take(FileIcons.Magenta.Fg, Terminal.Magenta);
  Take(Terminal.Selection, Editor.Selection.Bg);
  // Comes last because it reads Default, Danger and the diff styles completed above.
  ResolveSyntax();
}

void ThemeConfig::ResolveSyntax() {
  auto from = [](StyleDef& s, const StyleDef& src) {
    // Works on whole styles, unlike Take: a style that isn't empty is kept as it is, with no gaps
    // filled. The syntax classes used as sources aren't derived here themselves, so the lines
    // below can stand in any order.
    if (s.IsEmpty()) s = src;
  };
  SyntaxStyles& y = Syntax;
  from(y.Regexp, y.String);
  // A copy, so making the heading bold leaves keywords alone.
  StyleDef heading = y.Keyword;
  heading.Bold = true;
  from(y.Heading, heading);
  from(y.Bold, StyleDef{Default.Fg, "", true, false});
  from(y.Italic, StyleDef{Default.Fg, "", false, true});
  from(y.Quote, y.Comment);
  // Brings the background of added lines along, not just a text colour.
  from(y.Inserted, Diff.Added);
  from(y.Deleted, Diff.Deleted);
  from(y.Invalid, Fg(Danger.Fg));
  from(y.Control, y.Keyword);
  from(y.Storage, y.Keyword);
  from(y.Constant, y.Keyword);
  from(y.Escape, y.String);
  from(y.Parameter, y.Variable);
  from(y.Property, y.Variable);
  from(y.Self, y.Keyword);
  from(y.Namespace, y.Type);
  from(y.Decorator, y.Function);
  from(y.Link, y.String);
  from(y.Code, y.String);
  from(y.Interpolation, y.Punctuation);
  from(y.Selector, y.Tag);
  from(y.ReadonlyVariable, y.Variable);
}

// The name becomes part of a file path, so it must not lead out of the themes directory. "nord"
// and "plugins/pack/dark" pass; "pack/dark", "plugins/../x" and "plugins/" don't.
bool IsValidThemeName(std::string_view name) {
  if (name.empty() || name[0] == '/') return false;
  for (char c : name) {
    // Unsigned, so that the bytes of UTF-8 names aren't taken for negative values and refused as
    // control characters.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || c == '\\') return false;
  }
  std::string_view rest = name;
  bool plugin = name.substr(0, 8) == "plugins/";
  if (!plugin && name.find('/') != std::string_view::npos) return false;
  for (;;) {
    size_t slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    // An empty segment catches double and trailing slashes.
    if (seg.empty() || seg == "." || seg == "..") return false;
    if (slash == std::string_view::npos) return true;
    rest.remove_prefix(slash + 1);
  }
}

base::Result<FoundFile> FindThemeFile(std::string_view name) {
  std::string file = std::string(name) + ".json";
  // A refused name looks like a missing file, so callers have one case to handle.
  if (!IsValidThemeName(name)) return OsError("open", file, ENOENT);
  std::vector<std::string> dirs;
  for (const auto& d : ConfigPaths()) dirs.push_back(d + "/themes");
  auto found = FindFirst(dirs, file);
  if (found.ok()) return found;
  // Tried after the directories, so a user's file of the same name replaces the built-in theme.
  // The path is then the bare file name, with no directory.
  if (const auto* f = base::FindEmbedded(EmbeddedThemes(), file)) return FoundFile{file, std::string(f->data)};
  return found.error();
}

base::Result<std::string> ReadThemeFile(std::string_view name) {
  auto found = FindThemeFile(name);
  if (!found.ok()) return found.error();
  return std::move(found->data);
}

ThemeLoad LoadTheme(std::string_view name) {
  ThemeLoad r{DefaultTheme(), {}};
  auto found = FindThemeFile(name);
  if (!found.ok()) {
    r.error = found.error();
    return r;
  }
  // Keys missing from the file keep the values of DefaultTheme.
  if (auto err = DecodeTheme(found->data, r.theme)) {
    r.error = base::Wrapf(err, "{}", found->path);
    return r;
  }
  // Must follow decoding: run earlier, it would fill the gaps from the default colours, and they
  // would no longer follow the theme.
  r.theme.ResolveColors();
  return r;
}

namespace {

// Collects themes below the plugins folder. The ids keep their path from there, such as
// "plugins/pack/dark", which is the form FindThemeFile accepts.
void WalkPlugins(const std::string& themes, const std::string& rel, int depth, std::set<std::string>& seen,
                 std::vector<std::string>& out) {
  if (depth > 64) return;
  DIR* d = opendir((themes + "/" + rel).c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (auto* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  // Closed before descending, so the walk holds one directory open at a time, however deep it
  // goes.
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const auto& n : names) {
    std::string child = rel + "/" + n;
    struct stat st;
    // Uses lstat to see links as links. They are skipped, which keeps the walk from going round in
    // circles or leaving the folder.
    if (lstat((themes + "/" + child).c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) continue;
    if (S_ISDIR(st.st_mode)) {
      WalkPlugins(themes, child, depth + 1, seen, out);
      continue;
    }
    if (!HasSuffix(child, ".json")) continue;
    std::string id = child.substr(0, child.size() - 5);
    // A file called just ".json" leaves an id ending in a slash, which the name check refuses.
    if (IsValidThemeName(id) && seen.insert(id).second) out.push_back(id);
  }
}

}  // namespace

// The set of seen ids spans all directories and the built-in themes, so a name found in several
// places is listed once.
std::vector<std::string> ListThemes() {
  std::set<std::string> seen;
  std::vector<std::string> out;
  for (const auto& dir : ConfigPaths()) {
    std::string themes = dir + "/themes";
    DIR* d = opendir(themes.c_str());
    // A configuration directory without a themes folder is normal and is passed over.
    if (!d) continue;
    std::vector<std::string> names;
    while (auto* e = readdir(d)) names.push_back(e->d_name);
    closedir(d);
    for (const auto& n : names) {
      // A length of 5 means the name is just the suffix, which would leave an empty id.
      if (!HasSuffix(n, ".json") || n.size() == 5) continue;
      struct stat st;
      // Follows links here, unlike the plugin walk, so a linked theme file is listed and a link to
      // a folder isn't.
      if (stat((themes + "/" + n).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      std::string id = n.substr(0, n.size() - 5);
      if (IsValidThemeName(id) && seen.insert(id).second) out.push_back(id);
    }
    WalkPlugins(themes, "plugins", 0, seen, out);
  }
  for (const auto& f : EmbeddedThemes()) {
    if (!HasSuffix(f.name, ".json")) continue;
    std::string id(f.name.substr(0, f.name.size() - 5));
    if (!id.empty() && seen.insert(id).second) out.push_back(id);
  }
  // Puts the ids from all sources into one byte order, whatever order the directories gave.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace zuv::config
