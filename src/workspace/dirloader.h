// The explorer's listing of one folder: folders first, then files, each in byte order,
// hidden and git-ignored entries dropped unless the settings show them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "config/settings.h"

namespace zuv::workspace {

struct DirEntry {
  std::string Name;  // as stored in the folder
  std::string Path;  // the folder joined with Name; a link's own path, never its target
  bool IsDir = false;  // also for a link whose target is a folder
  bool GitIgnored = false;
};

// Reads the folder (ShowHidden and ShowGitIgnored are the flags read). A folder that
// cannot be read gives an empty list; git failing or absent marks nothing ignored.
// The two git runs share one deadline, so a hanging git cannot hold the caller.
std::vector<DirEntry> LoadDirEntries(const std::string& path, const config::ExplorerSettings& settings);

// Lists each folder as LoadDirEntries does, keyed by the path given, with git asked once
// per repository for its root and once for what it ignores among all the folders'
// entries; every git run shares one deadline.
std::map<std::string, std::vector<DirEntry>> LoadDirEntriesBatch(const std::vector<std::string>& paths,
                                                                 const config::ExplorerSettings& settings);

}  // namespace zuv::workspace
