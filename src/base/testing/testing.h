// Helpers shared by the test binaries.
#pragma once

#include <string>
#include <string_view>

namespace zuv::testing {

// A file below the module's testdata folder (ZUV_TESTDATA_DIR of the test binary).
std::string ReadFile(const std::string& path);

}  // namespace zuv::testing
