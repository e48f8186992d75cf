// The style names plugins use for the theme's styles.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "term/style.h"

namespace zuv::plugin {

// The style of a name (matched exactly) and whether the name is known; unknown
// names give the default style.
std::pair<term::Style, bool> StyleByName(std::string_view name);
// The name of a style; "default" for styles without one.
std::string NameByStyle(term::Style s);

}  // namespace zuv::plugin
