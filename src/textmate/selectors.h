// Scope selectors (where injections apply) and coarse token categories. Scope lists
// are always root first, innermost last.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuv::textmate {

using ScopeList = std::span<const std::string>;

using scopeMatcher = std::function<bool(ScopeList)>;

struct scopeMatcherWithPriority {
  scopeMatcher matcher;
  int64_t priority = 0;  // -1 (L:), 0 or 1 (R:)
};

// Nesting of "(" and "-" a selector may use; deeper text is ignored.
inline constexpr int kMaxSelectorDepth = 1000;

// One matcher per top-level alternative, in text order.
std::vector<scopeMatcherWithPriority> createScopeMatchers(std::string_view selector);

// identifier equals scope, or scope continues it with ".".
bool scopesMatch(std::string_view identifier, std::string_view scope);
// The identifiers match scopes in the same order, not necessarily adjacent.
bool matchScopeIdentifiers(std::span<const std::string> identifiers, ScopeList scopes);

enum TokenCategory : uint8_t {
  CategoryNone = 0,
  CategoryComment = 1,
  CategoryString = 2,
  CategoryRegexp = 3,
  CategoryConstant = 4,
  CategoryKeyword = 5,
  CategoryOperator = 6,
  CategoryFunction = 7,
  CategoryTag = 8,
  CategoryAttribute = 9,
  CategoryType = 10,
  CategorySupport = 11,
  CategoryVariable = 12,
  CategoryHeading = 13,
  CategoryBold = 14,
  CategoryItalic = 15,
  CategoryQuote = 16,
  CategoryInserted = 17,
  CategoryDeleted = 18,
  CategoryPunctuation = 19,
  CategoryInvalid = 20,
};

// The innermost scope with a known prefix decides.
TokenCategory ClassifyScopes(ScopeList scopes);

}  // namespace zuv::textmate
