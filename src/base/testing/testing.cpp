/*
 * Reads a whole file as raw bytes; an unopenable path gives an empty string.
 */
#include "base/testing/testing.h"

#include <fstream>
#include <sstream>

namespace zuv::testing {

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace zuv::testing
