// The product's addresses shown inside the window (About, help notes). Start-up's own
// constants sit above the application and cannot be included from here.
#pragma once

namespace zuv::app {

inline constexpr const char* kWebsiteURL = "https://zuv.example.org";
inline constexpr const char* kRepositoryURL = "https://github.com/zuv-editor/zuv";
// The community plugin catalogue, read from the repository's main branch, and the hosts
// its repositories live on.
inline constexpr const char* kCatalogueURL =
    "https://raw.githubusercontent.com/zuv-editor/zuv/main/community-plugins.json";
inline constexpr const char* kCodeHost = "github.com";
inline constexpr const char* kRawHost = "raw.githubusercontent.com";
inline constexpr const char* kPluginGuideURL = "https://zuv.example.org/docs/plugins";

}  // namespace zuv::app
