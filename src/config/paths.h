// Where configuration files live: the read path searched for a file and the user
// configuration folder where new files are created.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zuv::config {

// The folder that replaces every other location; set at start-up from ZUV_CONFIG_DIR
// before anything reads configuration. Empty means none.
void SetConfigDirOverride(std::string dir);
const std::string& ConfigDirOverride();

// The folder holding the running executable ("" when unknown). Tests point it at a
// temporary folder with SetExecutableDirForTesting so nothing is read or written
// beside the test binary.
std::string ExecutableDir();
void SetExecutableDirForTesting(std::string dir);

// $HOME, else the password database's entry for this user; "" when neither knows.
std::string HomeDir();

// The override when set, else ~/.config/zuv; "" when the home folder is unknown.
// Creates nothing.
std::string UserConfigDir();

// The folders searched, first one first: the override alone, or the "config" folder
// beside the executable followed by ~/.config/zuv (each when known).
std::vector<std::string> ConfigPaths();

// The bytes of the first copy of `name` on `paths` that can be read. When none can,
// the not-found error (IsNotExist).
base::Result<std::string> ReadFirst(const std::vector<std::string>& paths, std::string_view name);

// The first copy of `name` on `paths` that can be read, and where it is. When none
// can, the failure of the first one that exists (so it can be reported), else the
// not-found error.
struct FoundFile {
  std::string path;
  std::string data;
};
base::Result<FoundFile> FindFirst(const std::vector<std::string>& paths, std::string_view name);

// The path to open or write `name` at: the first existing entry on the read path,
// else a new one in the override or ~/.config/zuv (the folder is created). Fails
// with "config: cannot determine home directory" when neither is known, so that
// nothing is ever written into the current folder.
base::Result<std::string> ConfigFilePath(std::string_view name);

// Something (of any kind) is at path.
bool Exists(const std::string& path);

// When nothing exists at path, creates its parent folders (0755) and writes content
// (0644).
base::Error EnsureConfigFile(const std::string& path, std::string_view content);

}  // namespace zuv::config
