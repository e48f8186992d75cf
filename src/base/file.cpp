/*
 * Opens paths as regular files, reads them up to a cap, and writes whole buffers to a descriptor.
 * A path goes through OpenRegularFile, which hands its descriptor to RegularFileFrom for the type
 * check; ReadRegularFile passes the result to ReadAllFrom, which loops over ReadSome. The
 * descriptor moves along in a UniqueFd, so an early error return closes it.
 */
#include "base/file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include "base/oserror.h"

namespace zuv::base {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Error NotRegularFileError(const std::string& path) {
  return Error::WithDetail(path + ": not a regular file", std::make_shared<NotRegularFileDetail>());
}

Result<RegularFile> OpenRegularFile(const std::string& path) {
  // Non-blocking so a FIFO without a writer cannot hang the open before it is refused.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) return PathError("open", path, errno);
  return RegularFileFrom(std::move(fd), path);
}

Result<RegularFile> RegularFileFrom(UniqueFd fd, const std::string& path) {
  RegularFile f;
  // The status comes from the open descriptor, not the path, so the type checked is that of the
  // file later read, even if the path is renamed meanwhile.
  if (::fstat(fd.get(), &f.info) != 0) return PathError("stat", path, errno);
  if (!S_ISREG(f.info.st_mode)) return NotRegularFileError(path);
  int flags = ::fcntl(fd.get(), F_GETFL);
  // F_SETFL replaces the status flags as a set, so they are read first and only O_NONBLOCK is
  // taken out.
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) < 0) return PathError("fcntl", path, errno);
  f.fd = std::move(fd);
  return f;
}

long ReadSome(int fd, char* buf, size_t len) {
  for (;;) {
    ssize_t n = ::read(fd, buf, len);
    if (n >= 0 || errno != EINTR) return static_cast<long>(n);
  }
}

Error WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The poll's own result is not looked at: the next write reports whatever went wrong.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    int code = n < 0 ? errno : EIO;
    return Error::WithDetail("write: " + ErrnoText(code), std::make_shared<ErrnoDetail>(code));
  }
  return {};
}

Result<std::string> ReadRegularFile(const std::string& path, size_t max_bytes) {
  auto f = OpenRegularFile(path);
  if (!f) return f.error();
  return ReadAllFrom(*f, path, max_bytes);
}

Result<std::string> ReadAllFrom(RegularFile& f, const std::string& path, size_t max_bytes) {
  std::string out;
  // The size is a hint only: the file may grow or shrink while it is read.
  if (f.info.st_size > 0) out.reserve(std::min(static_cast<size_t>(f.info.st_size), max_bytes));
  char chunk[65536];
  while (out.size() < max_bytes) {
    // The last read asks only for what the cap leaves: with max_bytes 70000 and full reads, 65536
    // and then 4464.
    long n = ReadSome(f.fd.get(), chunk, std::min(sizeof chunk, max_bytes - out.size()));
    if (n < 0) return PathError("read", path, errno);
    if (n == 0) break;
    out.append(chunk, static_cast<size_t>(n));
  }
  return out;
}

bool IsFolderEntry(int dirFd, const ::dirent& e) {
  if (e.d_type != DT_UNKNOWN) return e.d_type == DT_DIR;
  struct stat st;
  // An entry that vanished since the listing fails here and counts as no folder.
  return ::fstatat(dirFd, e.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace zuv::base
