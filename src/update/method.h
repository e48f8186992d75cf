// How the running copy was installed, which decides how it is updated.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "update/version.h"

namespace zuv::update {

enum class Kind { Executable = 0, Homebrew = 1, Scoop = 2, GoInstall = 3, Nix = 4, Development = 5 };

struct Method {
  Kind kind = Kind::Executable;
  std::string Path;  // links resolved; empty for a development build
  friend bool operator==(const Method&, const Method&) = default;
};

// The first rule that matches: a nix store path, a Homebrew cellar, a Scoop folder, an
// executable without a build record, one in a Go binary folder, else a plain
// executable.
Method DetectMethod(std::string_view path, const std::optional<BuildInfo>& info = std::nullopt);

// A development build for a development version, else the running executable's
// resolved path classified.
base::Result<Method> CurrentMethod(std::string_view version,
                                   const std::optional<BuildInfo>& info = std::nullopt);

}  // namespace zuv::update
