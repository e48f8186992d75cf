// A published release as the hosting service's API describes it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zuv::update {

inline constexpr size_t kMaxReleaseDocument = size_t{2} << 20;

struct Asset {
  std::string Name;  // "name"
  std::string URL;   // "browser_download_url"
};

struct Release {
  std::string Tag;    // "tag_name"
  std::string Notes;  // "body", Markdown
  std::vector<Asset> Assets;
};

// One JSON document; unknown keys are ignored, a wrong type or a cut document fails.
// The tag must be a version other than "dev" ("invalid release tag %q").
base::Result<Release> DecodeRelease(std::string_view json);

// The first asset of that name with an address; "release %s has no %s asset" else.
base::Result<std::string> AssetURL(const Release& r, std::string_view name);

}  // namespace zuv::update
