// Small file helpers shared by storage and install.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace zuv::plugin {

// Creates dir and its missing parents with mode 0755.
base::Error mkdirAll(const std::string& dir);
// Writes all of data to fd, retrying on EINTR; false with errno on failure.
bool writeAll(int fd, std::string_view data);

}  // namespace zuv::plugin
