#include "git/discover.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "base/filepath.h"

namespace zuv::git {

namespace {

// dir with its links resolved; "" when that fails.
std::string physical(const std::string& dir) {
  char* real = ::realpath(dir.c_str(), nullptr);
  if (!real) return "";
  std::string p = real;
  ::free(real);
  return p;
}

std::string below(const std::string& folder, const char* name) {
  return folder == "/" ? std::string("/") + name : folder + "/" + name;
}

}  // namespace

bool GitEntryAbove(const std::string& dir) {
  std::string p = physical(dir);
  if (p.empty()) return false;
  for (;;) {
    struct stat st;
    if (::lstat(below(p, ".git").c_str(), &st) == 0) return true;
    if (p == "/") return false;
    p = base::Dir(p);
  }
}

bool NoRepositoryMarkIn(const std::string& dir) {
  for (const char* mark : {".git", "HEAD"}) {
    struct stat st;
    if (::lstat(below(dir, mark).c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) return false;
  }
  return true;
}

bool NoRepositoryAbove(const std::string& dir) {
  // git takes the repository, or what makes a folder one, from these instead of looking.
  for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_COMMON_DIR", "GIT_OBJECT_DIRECTORY"})
    if (::getenv(name)) return false;
  std::string p = physical(dir);
  if (p.empty()) return false;
  // git stops earlier at ceilings and mount points, which can only find less.
  for (;;) {
    if (!NoRepositoryMarkIn(p)) return false;
    if (p == "/") return true;
    p = base::Dir(p);
  }
}

}  // namespace zuv::git
