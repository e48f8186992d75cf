// Telling without running git that it would find no repository.
#pragma once

#include <string>

namespace zuv::git {

// True only when git, run in dir, certainly finds no repository: nothing in the
// environment points git at one, and neither dir nor any folder above it (links
// resolved, as git walks them) holds a ".git" of any kind or a "HEAD", the mark of a
// bare repository. Whatever cannot be examined answers false: git decides.
bool NoRepositoryAbove(const std::string& dir);

}  // namespace zuv::git
