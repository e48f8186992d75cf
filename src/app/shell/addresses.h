// The product's addresses shown inside the window (About, help notes). Start-up's own
// constants sit above the application and cannot be included from here.
#pragma once

namespace zuv::app {

inline constexpr const char* kWebsiteURL = "https://zuv.example.org";
inline constexpr const char* kRepositoryURL = "https://github.com/zuv-editor/zuv";
inline constexpr const char* kPluginGuideURL = "https://zuv.example.org/docs/plugins";

}  // namespace zuv::app
