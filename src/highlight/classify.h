// The default scope-to-style choice when no token theme is current: scope names map to
// the theme's syntax slots (24–57), finer slots by prefix first, then the coarse token
// category. Pure functions.
#pragma once

#include <span>
#include <string>

#include "term/style.h"

namespace zuv::highlight {

// Scope names outermost first; 0 when nothing applies (the default text style).
term::Style classifyScopes(std::span<const std::string> scopes);

// Whether s, the innermost scope of scopes, names a CSS selector part.
bool isCSSSelector(std::span<const std::string> scopes, const std::string& s);

}  // namespace zuv::highlight
