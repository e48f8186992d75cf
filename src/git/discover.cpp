#include "git/discover.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "base/filepath.h"

namespace zuv::git {

bool NoRepositoryAbove(const std::string& dir) {
  // git takes the repository, or what makes a folder one, from these instead of looking.
  for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_COMMON_DIR", "GIT_OBJECT_DIRECTORY"})
    if (::getenv(name)) return false;
  char* real = ::realpath(dir.c_str(), nullptr);
  if (!real) return false;
  std::string p = real;
  ::free(real);
  // git stops earlier at ceilings and mount points, which can only find less.
  for (;;) {
    for (const char* mark : {".git", "HEAD"}) {
      struct stat st;
      const std::string path = p == "/" ? std::string("/") + mark : p + "/" + mark;
      if (::lstat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) return false;
    }
    if (p == "/") return true;
    p = base::Dir(p);
  }
}

}  // namespace zuv::git
