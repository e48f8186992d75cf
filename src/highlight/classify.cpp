/*
 * Turns a stack of scope names into one style number by trying rules from the most specific to the
 * most general. classifyScopes first drops innermost entity names that themes leave uncoloured,
 * then tests for a CSS selector, then walks the fine prefix table, and last maps the coarse
 * category of the remaining stack. The tables are constant and nothing is kept between calls, so
 * the result depends on the scopes alone.
 */
#include "highlight/classify.h"

#include <array>
#include <string_view>
#include <utility>

#include "highlight/token_theme.h"
#include "textmate/selectors.h"

namespace zuv::highlight {
namespace {

// Entity names colour themes style themselves; any other entity name is looked
// through to its parents.
constexpr std::array<std::string_view, 12> kThemedEntityNames = {
    "entity.name.class",    "entity.name.function", "entity.name.label",
    "entity.name.module",   "entity.name.namespace", "entity.name.operator",
    "entity.name.scope-resolution", "entity.name.section", "entity.name.selector",
    "entity.name.tag",      "entity.name.type",     "entity.name.variable"};

// First match wins.
constexpr std::array<std::pair<std::string_view, term::Style>, 21> kFineSlots = {{
    {"keyword.control", 44},
    {"storage.type.annotation", 52},
    {"storage", 45},
    {"constant.language", 46},
    {"constant.character.escape", 47},
    {"variable.parameter", 48},
    {"variable.other.constant", 57},
    {"variable.other.enummember", 57},
    {"variable.other.property", 49},
    {"variable.other.object.property", 49},
    {"variable.language", 50},
    {"entity.name.namespace", 51},
    {"entity.name.module", 51},
    {"entity.name.function.decorator", 52},
    {"punctuation.decorator", 52},
    {"markup.underline.link", 53},
    {"string.other.link", 53},
    {"markup.inline.raw", 54},
    {"punctuation.definition.template-expression", 55},
    {"punctuation.definition.inserted", 41},
    {"punctuation.definition.deleted", 42},
}};

// These count as selectors only inside a source.css scope; in HTML the same class attribute name
// gets the attribute style, 35.
constexpr std::array<std::string_view, 7> kCSSAttributeNames = {
    "entity.other.attribute-name.class",          "entity.other.attribute-name.id",
    "entity.other.attribute-name.pseudo-class",   "entity.other.attribute-name.pseudo-element",
    "entity.other.attribute-name.parent-selector", "entity.other.attribute-name.parent",
    "entity.other.attribute-name.scss"};

term::Style CategoryStyle(textmate::TokenCategory c) {
  using namespace textmate;
  switch (c) {
    case CategoryNone: return 0;
    case CategoryComment: return 24;
    case CategoryString: return 25;
    case CategoryRegexp: return 36;
    case CategoryConstant: return 27;
    case CategoryKeyword: return 26;
    case CategoryOperator: return 28;
    case CategoryFunction: return 29;
    case CategoryTag: return 34;
    case CategoryAttribute: return 35;
    case CategoryType: return 30;
    case CategorySupport: return 31;
    case CategoryVariable: return 32;
    case CategoryHeading: return 37;
    case CategoryBold: return 38;
    case CategoryItalic: return 39;
    case CategoryQuote: return 40;
    case CategoryInserted: return 41;
    case CategoryDeleted: return 42;
    case CategoryPunctuation: return 33;
    case CategoryInvalid: return 43;
  }
  // Reached only by a value outside the cases above; it falls back to the default text style.
  return 0;
}

// True for entity.name.constant.rust, which is in no themed group, and false for
// entity.name.function.rust, which keeps its own style.
bool LookedThrough(std::string_view last) {
  if (!hasScopePrefix(last, "entity.name")) return false;
  for (auto p : kThemedEntityNames)
    if (hasScopePrefix(last, p)) return false;
  return true;
}

}  // namespace

bool isCSSSelector(std::span<const std::string> scopes, const std::string& s) {
  // Loops rather than recursing: a stack may be as deep as a file's nesting.
  const std::string* cur = &s;
  // The mark before a name, such as the dot of a class selector, is judged by its parent scope.
  // This relies on s being the last element of scopes; the size test keeps one scope in the span,
  // so back() stays valid.
  while (hasScopePrefix(*cur, "punctuation.definition.entity") && scopes.size() >= 2) {
    scopes = scopes.first(scopes.size() - 1);
    cur = &scopes.back();
  }
  // Tag names need no source.css around them: the scope itself names the language, so a stylesheet
  // embedded in text.html.basic matches too.
  if (hasScopePrefix(*cur, "entity.name.tag.css") || hasScopePrefix(*cur, "entity.name.tag.less")) return true;
  for (const auto& scope : scopes) {
    if (!hasScopePrefix(scope, "source.css")) continue;
    for (auto p : kCSSAttributeNames)
      if (hasScopePrefix(*cur, p)) return true;
    // One stylesheet scope settles it, since further ones would test the same name against the
    // same list.
    return false;
  }
  return false;
}

term::Style classifyScopes(std::span<const std::string> scopes) {
  while (!scopes.empty() && LookedThrough(scopes.back())) scopes = scopes.first(scopes.size() - 1);
  // Entity names alone can empty the stack, and back() below needs an element.
  if (scopes.empty()) return 0;
  const std::string& last = scopes.back();
  // Must come before the coarse category, which would style a class selector as a plain attribute.
  if (isCSSSelector(scopes, last)) return 56;
  // Table order decides overlaps: storage.type.annotation.java takes 52 because its row stands
  // before the one for storage, 45.
  for (const auto& [prefix, style] : kFineSlots)
    if (hasScopePrefix(last, prefix)) return style;
  // Gets the shortened stack, so an uncoloured entity name inside comment.block ends up with the
  // comment style, 24.
  return CategoryStyle(textmate::ClassifyScopes(scopes));
}

}  // namespace zuv::highlight
