// Telling without running git that it would find no repository.
#pragma once

#include <string>

namespace zuv::git {

// True only when git, run in dir, certainly finds no repository: nothing in the
// environment points git at one, and neither dir nor any folder above it (links
// resolved, as git walks them) holds a ".git" of any kind or a "HEAD", the mark of a
// bare repository. Whatever cannot be examined answers false: git decides.
bool NoRepositoryAbove(const std::string& dir);

// The same for a folder directly inside one NoRepositoryAbove answered true for: only
// the folder's own marks are looked at, not those of the folders above it again.
bool NoRepositoryMarkIn(const std::string& dir);

// True when dir or a folder above it (links resolved) holds an entry named ".git" of
// any kind: where git then finds no repository, the repository is broken rather than
// absent (a ".git" file naming a folder that is gone).
bool GitEntryAbove(const std::string& dir);

}  // namespace zuv::git
