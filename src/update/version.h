// Release versions: which text the program shows, whether it is a development build,
// and how two versions order.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zuv::update {

// The program's own module path, named by the go-install rules.
inline constexpr std::string_view kModulePath = "github.com/quillorbex/zuv";

// What a build records of itself. The program has none; tests pass one.
struct BuildInfo {
  std::string ModulePath;
  std::string Version;
  bool Replaced = false;
};

// The linked version unless it is "dev"; then the build's own version when the build
// record is this program's, unreplaced and not a development version.
std::string ResolveVersion(std::string_view linked, const std::optional<BuildInfo>& info = std::nullopt);

// "dev", a describe suffix ("-4-gdeadbee"), "-dirty" or anything that is not a valid
// version.
bool IsDevelopmentVersion(std::string_view v);

// -1, 0 or 1 for a older, equal or newer than b; "invalid version %q" naming the
// first side that is not a version. "dev" is older than every version.
base::Result<int> CompareVersions(std::string_view a, std::string_view b);

}  // namespace zuv::update
