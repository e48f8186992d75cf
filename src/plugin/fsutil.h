// Small file helpers shared by storage and install.
#pragma once

#include <string>

#include "base/error.h"

namespace zuv::plugin {

// Creates dir and its missing parents with mode 0755.
base::Error mkdirAll(const std::string& dir);

}  // namespace zuv::plugin
