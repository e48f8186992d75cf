/*
 * Creates a directory path by recursion, parents first, going up only as far as the first ancestor
 * that stat finds.
 */
#include "plugin/fsutil.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/filepath.h"
#include "base/oserror.h"

namespace zuv::plugin {

base::Error mkdirAll(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return base::PathError("mkdir", dir, ENOTDIR);
  }
  std::string parent = base::Dir(dir);
  if (parent != dir) {
    if (auto err = mkdirAll(parent)) return err;
  }
  // Another process may have created dir since the stat, so EEXIST counts as success.
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return base::PathError("mkdir", dir, errno);
  return {};
}

}  // namespace zuv::plugin
