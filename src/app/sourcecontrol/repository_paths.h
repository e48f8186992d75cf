// Paths as source control compares them: absolute, lexically clean and free of
// symbolic links, also for files and folders that do not exist yet, so an edit under a
// linked folder still finds the repository of the real one.
#pragma once

#include <functional>
#include <string>

#include "base/error.h"

namespace zuv::app {

// Empty for an empty path or when no absolute form can be made; else absolute, with no
// "." or ".." elements, repeated or trailing separators.
std::string cleanAbsolutePath(const std::string& path);

// The root itself counts; a sibling such as /repo-old is not within /repo.
bool pathWithin(const std::string& root, const std::string& path);

// The link status of a path: empty when it exists, else the error (errno as detail).
using linkStatusFunc = std::function<base::Error(const std::string& path)>;
// The path with every symbolic link resolved; fails when it does not exist.
using evalSymlinksFunc = std::function<base::Result<std::string>(const std::string& path)>;

base::Error systemLinkStatus(const std::string& path);
base::Result<std::string> systemEvalSymlinks(const std::string& path);

// Two evaluations that must agree ("repository path changed while resolving").
base::Result<std::string> stableSymlinkIdentityWith(const std::string& path, const evalSymlinksFunc& evaluate);

// The link-free identity of a path that may not exist yet: its nearest existing
// ancestor resolved, the rest joined lexically. Retried while the file system moves
// under it, 8 times at most.
base::Result<std::string> resolveRepositoryPathIdentityWith(const std::string& path, const linkStatusFunc& status,
                                                            const evalSymlinksFunc& evaluate);
base::Result<std::string> resolveRepositoryPathIdentity(const std::string& path);

// "repository path identity is transiently unstable": wrapped after the last attempt.
const base::Error& ErrPathIdentityUnstable();

// The folder to discover a file's repository from: its nearest existing ancestor, so an
// unsaved file in folders not made yet still finds its repository.
base::Result<std::string> repositoryDiscoveryDirectory(const std::string& file);

}  // namespace zuv::app
