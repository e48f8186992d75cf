// Keys of the theme file.
#include <nlohmann/json.hpp>

#include "config/json_bind.h"
#include "config/text.h"
#include "config/theme.h"

namespace zuv::config {

namespace json {

// A comma-separated string or a list of strings; either replaces the list.
template <>
struct CodecOf<TokenScopes> {
  // Handles TokenScopes through three functions: decode, encode and an emptiness test. The codec
  // is a function-local static, so it is built on the first call and the returned pointer stays
  // valid afterwards. Encoding uses the list form, so a scope read as "a, b" is written back as a
  // list of "a" and "b".
  static const Codec* Get() {
    static const Codec c{
        [](void* o, const Value& v, Decoder& d) {
          auto& items = static_cast<TokenScopes*>(o)->Items;
          if (v.is_string()) {
            std::string_view s = v.get_ref<const std::string&>();
            items.clear();
            // Each turn takes the text before the next comma. When none is left, comma is npos,
            // substr() yields the whole rest, and the loop ends after using it. " a.b ,c,, d "
            // gives "a.b", "c" and "d": the empty part between the two commas is dropped. An empty
            // string clears the list and still counts as decoded.
            for (;;) {
              size_t comma = s.find(',');
              std::string_view part = TrimSpace(s.substr(0, comma));
              if (!part.empty()) items.emplace_back(part);
              if (comma == std::string_view::npos) break;
              s.remove_prefix(comma + 1);
            }
            return true;
          }
          // Decoding goes into a local list first, so a value that fails, such as a number,
          // returns false with the old Items still in place. Elements are trimmed but not split at
          // commas: "x, y" stays one selector.
          std::vector<std::string> list;
          if (!CodecOf<std::vector<std::string>>::Get()->decode(&list, v, d)) return false;
          items.clear();
          for (const auto& e : list)
            if (auto t = TrimSpace(e); !t.empty()) items.emplace_back(t);
          return true;
        },
        [](const void* o, Value& out) {
          CodecOf<std::vector<std::string>>::Get()->encode(&static_cast<const TokenScopes*>(o)->Items, out);
        },
        [](const void* o) { return static_cast<const TokenScopes*>(o)->Items.empty(); },
    };
    return &c;
  }
};

}  // namespace json

using json::Fields;

// Setting a single key here is enough to make IsEmpty() false. A heading style with just "bold"
// set therefore keeps its empty foreground through ResolveColors() instead of getting a derived
// one.
void BindFields(Fields& f, StyleDef& s) {
  f.Add("fg", s.Fg).Add("bg", s.Bg).Add("bold", s.Bold).Add("italic", s.Italic);
}
void BindFields(Fields& f, TabStyles& s) {
  f.Add("active", s.Active).Add("inactive", s.Inactive).Add("selected", s.Selected);
}
void BindFields(Fields& f, SidebarStyles& s) {
  f.Add("header", s.Header).Add("item", s.Item).Add("selected", s.Selected);
}
void BindFields(Fields& f, DialogStyles& s) {
  f.Add("input", s.Input).Add("item", s.Item).Add("selected", s.Selected).Add("muted", s.Muted);
}
void BindFields(Fields& f, DiagnosticStyles& s) {
  f.Add("error", s.Error).Add("warning", s.Warning).Add("info", s.Info).Add("hint", s.Hint);
}
// Two keys differ from the plain styles around them: "bracketColors" is a list of strings, and
// "diagnostics" is a nested record with its own BindFields.
void BindFields(Fields& f, EditorStyles& s) {
  f.Add("lineNumber", s.LineNumber)
      .Add("indentGuide", s.IndentGuide)
      .Add("activeLine", s.ActiveLine)
      .Add("selection", s.Selection)
      .Add("searchMatch", s.SearchMatch)
      .Add("searchActive", s.SearchActive)
      .Add("bracketMatch", s.BracketMatch)
      .Add("bracketColors", s.BracketColors)
      .Add("diagnostics", s.Diagnostics)
      .Add("highlight", s.Highlight)
      .Add("highlightStrong", s.HighlightStrong)
      .Add("note", s.Note);
}
void BindFields(Fields& f, MenuStyles& s) { f.Add("item", s.Item).Add("active", s.Active); }
void BindFields(Fields& f, InputStyles& s) {
  f.Add("item", s.Item).Add("placeholder", s.Placeholder).Add("action", s.Action);
}
void BindFields(Fields& f, ButtonStyles& s) {
  f.Add("item", s.Item).Add("focused", s.Focused).Add("filled", s.Filled).Add("inverse", s.Inverse);
}
// "bold" and "italic" name whole styles here, not the flags of StyleDef, so each takes an object
// that can carry its own flags.
void BindFields(Fields& f, HoverStyles& s) {
  f.Add("bold", s.Bold).Add("italic", s.Italic).Add("code", s.Code);
}
void BindFields(Fields& f, DiffStyles& s) {
  f.Add("added", s.Added)
      .Add("deleted", s.Deleted)
      .Add("modified", s.Modified)
      .Add("collapsedEmphasis", s.CollapsedEmphasis)
      .Add("collapsedHover", s.CollapsedHover)
      .Add("collapsed", s.Collapsed)
      .Add("gutterAdded", s.GutterAdded)
      .Add("gutterDeleted", s.GutterDeleted)
      .Add("gutterModified", s.GutterModified)
      .Add("gutterBookmark", s.GutterBookmark);
}
// Key and style are paired by index, so SyntaxClassNames() and SyntaxStyleAt() must keep the same
// order; a shift in one would load colours into the wrong class. The names are held by reference,
// so the c_str() pointers point into the shared vector and not into a local copy.
void BindFields(Fields& f, SyntaxStyles& s) {
  const auto& names = SyntaxClassNames();
  for (size_t i = 0; i < names.size(); ++i) f.Add(names[i].c_str(), SyntaxStyleAt(s, i));
}
// FontStyle is optional and bound with kWhenSet because a missing key and an empty string mean
// different things: a rule without the key decodes to no value, "fontStyle": "" to a set but empty
// one.
void BindFields(Fields& f, TokenSettings& s) {
  f.Add("foreground", s.Foreground).Add("fontStyle", s.FontStyle, json::Write::kWhenSet);
}
void BindFields(Fields& f, TokenColor& s) {
  f.Add("name", s.Name).Add("scope", s.Scope).Add("settings", s.Settings);
}
// The keys look like those of the terminal palette, but the values are style objects, not colour
// strings.
void BindFields(Fields& f, FileIconStyles& s) {
  f.Add("red", s.Red)
      .Add("yellow", s.Yellow)
      .Add("green", s.Green)
      .Add("cyan", s.Cyan)
      .Add("blue", s.Blue)
      .Add("magenta", s.Magenta);
}
// The tests require exactly these ten entries in the "borders" record of each built-in theme, so a
// key added here has to be added to those files and to that count.
void BindFields(Fields& f, BorderChars& s) {
  f.Add("horizontal", s.Horizontal)
      .Add("vertical", s.Vertical)
      .Add("topLeft", s.TopLeft)
      .Add("topRight", s.TopRight)
      .Add("bottomLeft", s.BottomLeft)
      .Add("bottomRight", s.BottomRight)
      .Add("topTee", s.TopTee)
      .Add("bottomTee", s.BottomTee)
      .Add("leftTee", s.LeftTee)
      .Add("rightTee", s.RightTee);
}
// The sixteen colour keys are spelled like the palette names ColorByName() takes. "foreground",
// "background" and "selection" are keys too, but ColorByName() answers "" for them.
void BindFields(Fields& f, TerminalColors& s) {
  f.Add("foreground", s.Foreground)
      .Add("background", s.Background)
      .Add("black", s.Black)
      .Add("red", s.Red)
      .Add("green", s.Green)
      .Add("yellow", s.Yellow)
      .Add("blue", s.Blue)
      .Add("magenta", s.Magenta)
      .Add("cyan", s.Cyan)
      .Add("white", s.White)
      .Add("brightBlack", s.BrightBlack)
      .Add("brightRed", s.BrightRed)
      .Add("brightGreen", s.BrightGreen)
      .Add("brightYellow", s.BrightYellow)
      .Add("brightBlue", s.BrightBlue)
      .Add("brightMagenta", s.BrightMagenta)
      .Add("brightCyan", s.BrightCyan)
      .Add("brightWhite", s.BrightWhite)
      .Add("selection", s.Selection);
}
void BindFields(Fields& f, ThemeConfig& s) {
  // The staged styles are derived only, so they have no key.
  f.Add("default", s.Default)
      .Add("muted", s.Muted)
      .Add("success", s.Success)
      .Add("danger", s.Danger)
      .Add("warning", s.Warning)
      .Add("conflict", s.Conflict)
      .Add("statusBar", s.StatusBar)
      .Add("commitHeader", s.CommitHeader)
      .Add("tabs", s.Tabs)
      .Add("sidebar", s.Sidebar)
      .Add("dialog", s.Dialog)
      .Add("editor", s.Editor)
      .Add("menu", s.Menu)
      .Add("input", s.Input)
      .Add("button", s.Button)
      .Add("hover", s.Hover)
      .Add("border", s.Border)
      .Add("borderActive", s.BorderActive)
      .Add("diff", s.Diff)
      .Add("scrollbar", s.Scrollbar)
      .Add("syntax", s.Syntax)
      .Add("tokenColors", s.TokenColors)
      .Add("fileIcons", s.FileIcons)
      .Add("borders", s.Borders)
      .Add("terminal", s.Terminal);
}

// Lays the data over what the theme already holds, so the caller fills it first, usually from
// DefaultTheme(). A file that sets just default.fg keeps the default background "#1f1f1f". Nothing
// is derived here: ResolveColors() has to run afterwards, once the file's own styles are in place.
base::Error DecodeTheme(std::string_view data, ThemeConfig& theme) { return json::Unmarshal(data, theme); }

}  // namespace zuv::config
