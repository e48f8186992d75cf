/*
 * Translates between the style names plugins use and the numeric styles of the theme, in both
 * directions. Both lookups scan one constant table from the top and stop at the first match.
 * Nothing is allocated or changed for a name lookup, while the reverse lookup returns its own copy
 * of the name.
 */
#include "plugin/styles.h"

#include <array>

namespace zuv::plugin {

namespace {

struct NamedStyle {
  std::string_view name;
  term::Style style;
};

// The size must follow the number of rows: an extra row fails to compile, but a missing one leaves
// an empty-named entry that a lookup of "" would match. Style numbers are distinct, so each name
// survives a round trip.
constexpr std::array<NamedStyle, 52> kNamedStyles{{
    {"default", 0},
    {"muted", 58},
    {"border", 11},
    {"success", 60},
    {"danger", 61},
    {"warning", 62},
    {"selected", 5},
    {"item", 6},
    {"line", 8},
    {"input", 72},
    {"bold", 75},
    {"italic", 76},
    {"code", 77},
    {"bookmark", 87},
    {"highlight", 104},
    {"highlight_strong", 105},
    {"reverse", 106},
    {"hide", 107},
    {"note", 108},
    {"syntax_comment", 24},
    {"syntax_string", 25},
    {"syntax_keyword", 26},
    {"syntax_number", 27},
    {"syntax_operator", 28},
    {"syntax_function", 29},
    {"syntax_type", 30},
    {"syntax_builtin", 31},
    {"syntax_variable", 32},
    {"syntax_tag", 34},
    {"syntax_attribute", 35},
    {"syntax_regexp", 36},
    {"syntax_heading", 37},
    {"syntax_bold", 38},
    {"syntax_italic", 39},
    {"syntax_quote", 40},
    {"syntax_inserted", 41},
    {"syntax_deleted", 42},
    {"syntax_invalid", 43},
    {"syntax_control", 44},
    {"syntax_storage", 45},
    {"syntax_constant", 46},
    {"syntax_escape", 47},
    {"syntax_parameter", 48},
    {"syntax_property", 49},
    {"syntax_self", 50},
    {"syntax_namespace", 51},
    {"syntax_decorator", 52},
    {"syntax_link", 53},
    {"syntax_code", 54},
    {"syntax_interpolation", 55},
    {"syntax_selector", 56},
    {"syntax_readonly_variable", 57},
}};

}  // namespace

std::pair<term::Style, bool> StyleByName(std::string_view name) {
  for (const auto& n : kNamedStyles)
    if (n.name == name) return {n.style, true};
  return {term::StyleDefault, false};
}

std::string NameByStyle(term::Style s) {
  for (const auto& n : kNamedStyles)
    if (n.style == s) return std::string(n.name);
  // A style without a row, such as 33, also ends here, so turning the result back into a style
  // gives 0, not 33.
  return "default";
}

}  // namespace zuv::plugin
