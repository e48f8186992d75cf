// Addresses and example names the program prints.
#pragma once

namespace zuv::cmd::zuv {

inline constexpr const char* kExampleFiles = "main.cpp notes.md";
inline constexpr const char* kExampleFileAt = "src/app.cpp";
inline constexpr const char* kExamplePRURL = "https://github.com/org/repo/pull/42";
inline constexpr const char* kDocsURL = "https://zuv.example.org/docs";

}  // namespace zuv::cmd::zuv
