// What --help and --version print.
#pragma once

#include <string>
#include <string_view>

namespace zuv::cmd::zuv {

std::string usageText(std::string_view version);
// "zuv <version>\n".
std::string versionLine(std::string_view version);

}  // namespace zuv::cmd::zuv
