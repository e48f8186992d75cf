// The community catalogue: the list of plugins the Plugins panel offers, and the rule
// that tells a repository of the maintainers from a community one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace zuv::plugin {

struct RemoteRegistryEntry {
  std::string Name;
  std::string DisplayName;
  std::string Repo;
  std::string Description;
  std::string Author;
  std::string Version;
  std::vector<std::string> Tags;
  std::string Path;
  bool Featured = false;
  // Only an explicit false marks the plugin as maintained.
  std::optional<bool> Community;

  // DisplayName, else Name.
  std::string Title() const { return DisplayName.empty() ? Name : DisplayName; }
};

// The catalogue bytes as entries in file order: null is an empty list; anything but
// an array is "parse registry: …".
base::Result<std::vector<RemoteRegistryEntry>> ParseRemoteRegistry(std::string_view data);

inline constexpr size_t kMaxCatalogueBytes = size_t{10} << 20;

// Downloads and parses the catalogue (10 s in all, at most kMaxCatalogueBytes, at most
// 10 redirects, each to an https address; with allowHTTP, for the test endpoints, also
// to plain http on the first address's host).
base::Result<std::vector<RemoteRegistryEntry>> FetchRemoteRegistry(const std::string& url, bool allowHTTP = false,
                                                                   base::Context ctx = base::Context::Background());

// Trimmed, lower case, without one "https://", one "www.", trailing "/" and one ".git".
std::string normalizeRepo(std::string_view repo);

// A repository of the maintainers' account, or one the catalogue lists with
// "community": false.
bool IsMaintained(std::string_view repo, const std::vector<RemoteRegistryEntry>& entries);

}  // namespace zuv::plugin
