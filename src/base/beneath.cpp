/*
 * Opens a path relative to a directory handle while keeping resolution below it. OpenBeneath first
 * asks the kernel through openat2; if that fails with ENOSYS or EPERM, it walks the path itself,
 * opening each directory relative to the one before. Other errors are returned as they are.
 */
#include "base/beneath.h"

#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "base/oserror.h"

namespace zuv::base {
namespace {

std::atomic<bool> forceWalk{false};

int openat2Call(int dir, const char* path, int flags, mode_t mode, bool followLinks) {
  struct open_how how {};
  how.flags = static_cast<uint64_t>(flags) | O_CLOEXEC;
  if (flags & (O_CREAT | O_TMPFILE)) how.mode = mode;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | (followLinks ? 0 : RESOLVE_NO_SYMLINKS);
  // A signal can interrupt the open, so EINTR is retried and never reaches the caller.
  for (;;) {
    long fd = ::syscall(SYS_openat2, dir, path, &how, sizeof how);
    if (fd >= 0 || errno != EINTR) return static_cast<int>(fd);
  }
}

int retryOpenat(int dir, const char* path, int flags, mode_t mode) {
  for (;;) {
    int fd = ::openat(dir, path, flags | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// One element at a time, links refused.
int walkBeneath(int dir, std::string_view rel, int flags, mode_t mode) {
  UniqueFd cur;
  int at = dir;
  size_t i = 0;
  for (;;) {
    size_t slash = rel.find('/', i);
    std::string elem(rel.substr(i, slash == std::string_view::npos ? std::string_view::npos : slash - i));
    if (elem == "..") {
      errno = EXDEV;
      return -1;
    }
    if (slash == std::string_view::npos) {
      // For "a/./b", "a" is opened as a directory, "." is skipped and "b" is opened here with the
      // caller's flags. A trailing slash leaves an empty last element, which opens the directory
      // reached.
      return retryOpenat(at, elem.empty() ? "." : elem.c_str(), flags | O_NOFOLLOW, mode);
    }
    if (!elem.empty() && elem != ".") {
      int fd = retryOpenat(at, elem.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW, 0);
      if (fd < 0) return -1;
      // Closes the previous directory only after the next was opened from it; dir stays the
      // caller's.
      cur.reset(fd);
      at = fd;
    }
    i = slash + 1;
  }
}

}  // namespace

void SetOpenBeneathWalkForTesting(bool on) { forceWalk = on; }

Result<UniqueFd> OpenBeneath(int dir, std::string_view rel, int flags, mode_t mode, bool followLinks) {
  std::string path(rel.empty() ? std::string_view(".") : rel);
  // A NUL would cut c_str() short and open a different path.
  if (path.find('\0') != std::string::npos || path[0] == '/') return PathError("open", path, EXDEV);
  int fd = -1;
  if (forceWalk.load())
    errno = ENOSYS;
  else
    fd = openat2Call(dir, path.c_str(), flags, mode, followLinks);
  // ENOSYS: an old kernel; EPERM: a seccomp filter that refuses the call outright.
  if (fd < 0 && (errno == ENOSYS || errno == EPERM)) fd = walkBeneath(dir, path, flags, mode);
  if (fd < 0) return PathError("open", path, errno);
  return UniqueFd(fd);
}

}  // namespace zuv::base
