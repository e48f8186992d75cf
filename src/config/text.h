// Unicode-aware text helpers shared by the key-string and editor-configuration parsers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zuv::config {

// Simple lower-case mapping of every code point; invalid UTF-8 becomes U+FFFD.
std::string ToLower(std::string_view s);
// Without leading and trailing Unicode white space.
std::string_view TrimSpace(std::string_view s);
// The runs of text between Unicode white space.
std::vector<std::string_view> SplitFields(std::string_view s);

}  // namespace zuv::config
