// Helpers shared by the test binaries.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace zuv::testing {

// A file below the module's testdata folder (ZUV_TESTDATA_DIR of the test binary).
std::string ReadFile(const std::string& path);

// Writes data to path, creating the folders above it.
inline void WriteFile(const std::string& path, std::string_view data) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::ofstream(path, std::ios::binary) << data;
}

}  // namespace zuv::testing
