#include "base/file.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include <algorithm>

#include "base/beneath.h"
#include "base/oserror.h"

namespace zuv::base {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Result<RegularFile> OpenRegularFile(const std::string& path) {
  // Non-blocking so a FIFO without a writer cannot hang the open before it is refused.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) return PathError("open", path, errno);
  return RegularFileFrom(std::move(fd), path);
}

Result<RegularFile> RegularFileFrom(UniqueFd fd, const std::string& path) {
  RegularFile f;
  if (::fstat(fd.get(), &f.info) != 0) return PathError("stat", path, errno);
  if (!S_ISREG(f.info.st_mode)) {
    return Error::WithDetail(path + ": not a regular file", std::make_shared<NotRegularFileDetail>());
  }
  int flags = ::fcntl(fd.get(), F_GETFL);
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
    long n = ReadSome(f.fd.get(), chunk, std::min(sizeof chunk, max_bytes - out.size()));
    if (n < 0) return PathError("read", path, errno);
    if (n == 0) break;
    out.append(chunk, static_cast<size_t>(n));
  }
  return out;
}

namespace {

std::atomic<bool> forceWalk{false};

// Every directory component opened without following links; the last with flags.
Result<UniqueFd> walkBeneath(int dirfd, std::string_view rel, int flags) {
  std::vector<std::string_view> parts;
  size_t at = 0;
  while (at <= rel.size()) {
    size_t slash = rel.find('/', at);
    if (slash == std::string_view::npos) slash = rel.size();
    std::string_view part = rel.substr(at, slash - at);
    if (part == "..") return PathError("open", rel, EXDEV);
    if (!part.empty() && part != ".") parts.push_back(part);
    at = slash + 1;
  }
  if (parts.empty()) return PathError("open", rel, EINVAL);
  UniqueFd cur;
  int from = dirfd;
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const int f = last ? (flags | O_NOFOLLOW | O_CLOEXEC) : (O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int fd;
    do {
      fd = ::openat(from, std::string(parts[i]).c_str(), f, 0);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return PathError("open", rel, errno);
    cur.reset(fd);
    from = cur.get();
  }
  return cur;
}

}  // namespace

void SetOpenBeneathWalkForTesting(bool on) { forceWalk = on; }

Result<UniqueFd> OpenBeneath(int dirfd, std::string_view rel, int flags) {
  if (rel.empty() || rel.front() == '/') return PathError("open", rel, EXDEV);
  if (!forceWalk.load()) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const std::string path(rel);
    long fd;
    do {
      fd = ::syscall(SYS_openat2, dirfd, path.c_str(), &how, sizeof how);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return UniqueFd(static_cast<int>(fd));
    if (errno != ENOSYS && errno != EPERM) return PathError("open", rel, errno);
  }
  return walkBeneath(dirfd, rel, flags);
}

}  // namespace zuv::base
