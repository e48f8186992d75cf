// Looking up helper programs.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace zuv::base {

// Finds an executable regular file named `name` in the absolute entries of PATH (or of
// `path_list` when given). Empty and relative entries are never used, so a program in
// the current folder is never picked up by accident. A name holding "/" is returned as
// is when it names an executable file.
Result<std::string> LookPath(std::string_view name);
Result<std::string> LookPathIn(std::string_view name, std::string_view path_list);

}  // namespace zuv::base
