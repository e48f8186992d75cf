// Whether two paths name the same file for saving: links resolved, and names that
// differ only in letter case compared on the folder's own terms.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace zuv::ui {

struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The file-system queries of the comparison; errors carry their errno (base::Errno).
class SaveFS {
 public:
  virtual ~SaveFS() = default;
  // Every link resolved; absolute.
  virtual base::Result<std::string> RealPath(const std::string& path) = 0;
  virtual base::Result<FileIdentity> Stat(const std::string& path) = 0;   // links followed
  virtual base::Result<FileIdentity> Lstat(const std::string& path) = 0;  // links not followed
  virtual base::Result<std::vector<std::string>> ListDir(const std::string& dir) = 0;  // sorted names
};

std::shared_ptr<SaveFS> RealSaveFS();

// The canonical form for comparison; empty without error when the path cannot exist
// (a missing folder, a file used as a folder).
base::Result<std::string> saveCanonicalPath(SaveFS& fs, const std::string& path);
std::pair<bool, base::Error> sameSaveTarget(SaveFS& fs, const std::string& a, const std::string& b);
std::pair<bool, base::Error> caseInsensitiveDir(SaveFS& fs, const std::string& dir);

}  // namespace zuv::ui
