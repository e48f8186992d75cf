// Themes: the theme record, the built-in default theme every theme file is laid
// over, the themes built into the program, finding and listing themes by name, and
// filling the styles a theme leaves out.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/embed.h"
#include "base/error.h"
#include "config/paths.h"

namespace zuv::config {

namespace json {
class Fields;
}

// One style. Empty text means not given. Colours written "#rrggbb" take part in the
// derivations; other text (a colour name) is carried through unchanged.
struct StyleDef {
  std::string Fg;
  std::string Bg;
  bool Bold = false;
  bool Italic = false;

  bool IsEmpty() const { return Fg.empty() && Bg.empty() && !Bold && !Italic; }
  friend bool operator==(const StyleDef&, const StyleDef&) = default;
};

struct TabStyles {
  StyleDef Active, Inactive, Selected;
};
struct SidebarStyles {
  StyleDef Header, Item, Selected;
};
struct DialogStyles {
  StyleDef Input, Item, Selected, Muted;
};
struct DiagnosticStyles {
  StyleDef Error, Warning, Info, Hint;
};
struct EditorStyles {
  StyleDef LineNumber, IndentGuide, ActiveLine, Selection, SearchMatch, SearchActive, BracketMatch;
  std::vector<std::string> BracketColors;  // colours or palette colour names
  DiagnosticStyles Diagnostics;
  StyleDef Highlight, HighlightStrong, Note;
};
struct MenuStyles {
  StyleDef Item, Active;
};
struct InputStyles {
  StyleDef Item, Placeholder, Action;
};
struct ButtonStyles {
  StyleDef Item, Focused, Filled, Inverse;
};
struct HoverStyles {
  StyleDef Bold, Italic, Code;
};
struct DiffStyles {
  StyleDef Added, Deleted, Modified, CollapsedEmphasis, CollapsedHover, Collapsed, GutterAdded, GutterDeleted,
      GutterModified, GutterBookmark;
};
struct SyntaxStyles {
  StyleDef Comment, String, Keyword, Number, Operator, Function, Type, Builtin, Variable, Punctuation, Tag,
      Attribute;
  StyleDef Regexp, Heading, Bold, Italic, Quote, Inserted, Deleted, Invalid, Control, Storage, Constant,
      Escape, Parameter, Property, Self, Namespace, Decorator, Link, Code, Interpolation, Selector,
      ReadonlyVariable;
};

// The theme's syntax class keys in style-table order ("comment" first).
const std::vector<std::string>& SyntaxClassNames();
// The style of a class by its index in SyntaxClassNames().
StyleDef& SyntaxStyleAt(SyntaxStyles& s, size_t index);
const StyleDef& SyntaxStyleAt(const SyntaxStyles& s, size_t index);

// Scope selectors of a token colour rule; in a file one comma-separated string or a
// list of strings.
struct TokenScopes {
  std::vector<std::string> Items;
};

struct TokenSettings {
  std::string Foreground;
  std::optional<std::string> FontStyle;  // absent and empty differ
};

struct TokenColor {
  std::string Name;
  TokenScopes Scope;
  TokenSettings Settings;
};

struct FileIconStyles {
  StyleDef Red, Yellow, Green, Cyan, Blue, Magenta;
};

struct BorderChars {
  std::string Horizontal, Vertical, TopLeft, TopRight, BottomLeft, BottomRight, TopTee, BottomTee, LeftTee,
      RightTee;
};

struct TerminalColors {
  std::string Foreground, Background;
  std::string Black, Red, Green, Yellow, Blue, Magenta, Cyan, White;
  std::string BrightBlack, BrightRed, BrightGreen, BrightYellow, BrightBlue, BrightMagenta, BrightCyan,
      BrightWhite;
  std::string Selection;

  // The colour of a palette name ("red", "brightBlack"); exact case; "" otherwise.
  std::string ColorByName(std::string_view name) const;
};

struct ThemeConfig {
  StyleDef Default, Muted, Success, Danger, Warning, Conflict;
  StyleDef SuccessStaged, DangerStaged, WarningStaged, ConflictStaged;  // derived, never read
  StyleDef StatusBar, CommitHeader;
  TabStyles Tabs;
  SidebarStyles Sidebar;
  DialogStyles Dialog;
  EditorStyles Editor;
  MenuStyles Menu;
  InputStyles Input;
  ButtonStyles Button;
  HoverStyles Hover;
  StyleDef Border, BorderActive;
  DiffStyles Diff;
  StyleDef Scrollbar;
  SyntaxStyles Syntax;
  std::vector<TokenColor> TokenColors;
  FileIconStyles FileIcons;
  BorderChars Borders;
  TerminalColors Terminal;

  // Fills the styles the theme leaves out from the ones it sets; meant to run once.
  void ResolveColors();
  void ResolveSyntax();
};

void BindFields(json::Fields& f, StyleDef& s);
void BindFields(json::Fields& f, TabStyles& s);
void BindFields(json::Fields& f, SidebarStyles& s);
void BindFields(json::Fields& f, DialogStyles& s);
void BindFields(json::Fields& f, DiagnosticStyles& s);
void BindFields(json::Fields& f, EditorStyles& s);
void BindFields(json::Fields& f, MenuStyles& s);
void BindFields(json::Fields& f, InputStyles& s);
void BindFields(json::Fields& f, ButtonStyles& s);
void BindFields(json::Fields& f, HoverStyles& s);
void BindFields(json::Fields& f, DiffStyles& s);
void BindFields(json::Fields& f, SyntaxStyles& s);
void BindFields(json::Fields& f, TokenSettings& s);
void BindFields(json::Fields& f, TokenColor& s);
void BindFields(json::Fields& f, FileIconStyles& s);
void BindFields(json::Fields& f, BorderChars& s);
void BindFields(json::Fields& f, TerminalColors& s);
void BindFields(json::Fields& f, ThemeConfig& s);

// The built-in default theme, not resolved.
ThemeConfig DefaultTheme();

// The theme files built into the program ("aurora.json", ...).
std::span<const base::EmbeddedFile> EmbeddedThemes();

// Decodes theme JSON over `theme`.
base::Error DecodeTheme(std::string_view data, ThemeConfig& theme);

// Whether a theme name may be used as a file name: not empty or absolute, no NUL,
// control character or backslash, no empty, "." or ".." segment, and "/" only below
// a leading "plugins/".
bool IsValidThemeName(std::string_view name);

// The bytes of theme `name`: the "themes" folder of the read path first, then the
// built-in set. A name that is not valid is not found.
base::Result<std::string> ReadThemeFile(std::string_view name);
// The same with where the bytes came from (a built-in theme by its file name). When
// nothing can be read, a file on the read path that exists gives its error.
base::Result<FoundFile> FindThemeFile(std::string_view name);

// The named theme laid over the default theme and resolved. On error the theme is
// not to be used (not found, or the decoding error).
struct ThemeLoad {
  ThemeConfig theme;
  base::Error error;
};
ThemeLoad LoadTheme(std::string_view name);

// Theme names from the "themes" folders (plugin themes as "plugins/<dir>/<id>") and
// the built-in set, sorted, each once.
std::vector<std::string> ListThemes();

// Colour helpers of the resolution, exposed for the style table and tests.
struct RGB {
  double R = 0, G = 0, B = 0;
};
std::optional<RGB> ParseThemeRGB(std::string_view color);
std::string FormatThemeRGB(const RGB& c);
double ThemeRelativeLuminance(const RGB& c);
double ThemeContrast(const RGB& a, const RGB& b);
std::string MixThemeColor(std::string_view a, std::string_view b, double t, std::string_view fallback);
StyleDef FadeStyleDef(const StyleDef& s, std::string_view bg);
std::string ContrastSafeForeground(std::string_view fg, std::string_view bg, std::string_view fallback);

}  // namespace zuv::config
