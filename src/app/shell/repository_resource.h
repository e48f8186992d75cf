// What a repository invalidation marks out of date, as bits: the working-tree status of
// every repository (with the active file's branch), the commit history, the
// current-changes document.
#pragma once

#include <cstdint>

namespace zuv::app {

using RepositoryResource = std::uint8_t;
inline constexpr RepositoryResource RepositoryResourceStatus = 1;
inline constexpr RepositoryResource RepositoryResourceHistory = 2;
inline constexpr RepositoryResource RepositoryResourceCurrentChanges = 4;

}  // namespace zuv::app
