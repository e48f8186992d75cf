// The flat list of the workspace's files that quick open offers: from `rg`, else from
// git's file list, else from a walk of the folders. Runs on a worker; shares nothing
// with the screen.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"

namespace zuv::workspace {

struct File {
  std::string Rel;  // relative to its root; "<root name>/…" when there are several roots
  std::string Abs;  // the root joined with the relative path
  friend bool operator==(const File&, const File&) = default;
};

struct FileVisibility {
  bool ShowHidden = false;      // names beginning with "."
  bool ShowGitIgnored = false;  // files git's ignore rules exclude
};

// The walk stops at this many files per root.
inline constexpr size_t kMaxWalkFiles = 100000;

// Every root in order, in the order its strategy produced them. A root that cannot be
// listed gives nothing; a cancelled context gives an empty list, never part of one.
std::vector<File> ListFiles(const base::Context& ctx, const std::vector<std::string>& roots, FileVisibility vis);

// No ".git" segment ever; no segment beginning with "." unless hidden files are shown.
bool visiblePath(std::string_view rel, FileVisibility vis);

// The fall-back walk of one root: depth first, names in byte order, links to folders
// never entered, at most `limit` files.
std::vector<File> listFilesWalkDir(const base::Context& ctx, const std::string& root, const std::string& prefix,
                                   FileVisibility vis, size_t limit = kMaxWalkFiles);

}  // namespace zuv::workspace
