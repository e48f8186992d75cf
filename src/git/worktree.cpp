#include "git/worktree.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "base/filepath.h"
#include "base/oserror.h"
#include "base/text.h"
#include "scm/scm.h"

namespace zuv::git {

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
constexpr size_t kReserveLimit = 8u << 20;
constexpr size_t kChunk = 65536;
constexpr size_t kMaxLink = 65536;

std::atomic<ReadlinkAtFunc> g_readlinkat{nullptr};

base::Error PathRefusal(std::string path, std::string kind, base::Error cause = {}) {
  auto d = std::make_shared<WorkingTreePathError>();
  d->Path = std::move(path);
  d->Kind = std::move(kind);
  d->Err = cause;
  std::string msg = "unsupported working tree " + d->Kind + " " + base::Quote(d->Path);
  if (cause) msg += ": " + cause.message();
  return base::Error::WithDetail(std::move(msg), std::move(d), std::move(cause));
}

struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // Closes and reports a failing close.
  int Close() {
    int r = fd >= 0 ? ::close(fd) : 0;
    fd = -1;
    return r;
  }
};

int OpenAt(int dir, const char* name, int flags) {
  int fd;
  do {
    fd = ::openat(dir, name, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

base::Error Classify(int code, const std::string& op, const std::string& path, const std::string& kind) {
  base::Error osErr = base::PathError(op, path, code);
  if (code == ELOOP || code == ENOTDIR) return PathRefusal(path, kind, osErr);
  return osErr;
}

// Replaces `cur` with `next`; a failing close of `cur` closes `next` too.
base::Error Swap(Fd& cur, int next, const std::string& name) {
  if (cur.Close() != 0) {
    int code = errno;
    ::close(next);
    return base::PathError("close", name, code);
  }
  cur.fd = next;
  return {};
}

base::Error OpenAbsoluteDirectoryNoFollow(const base::Context& ctx, const std::string& dir,
                                          const std::string& root, Fd& out) {
  Fd cur(OpenAt(AT_FDCWD, "/", kDirFlags));
  if (cur.fd < 0) return base::PathError("open", "/", errno);
  std::string clean = base::Clean(dir);
  size_t i = 1;
  while (i <= clean.size()) {
    size_t j = clean.find('/', i);
    if (j == std::string::npos) j = clean.size();
    std::string comp = clean.substr(i, j - i);
    i = j + 1;
    if (comp.empty() || comp == ".") continue;
    if (ctx.Done()) return ctx.Err();
    int next = OpenAt(cur.fd, comp.c_str(), kDirFlags);
    if (next < 0) return Classify(errno, "openat", root, "symlink component");
    if (auto e = Swap(cur, next, comp)) return e;
  }
  out.fd = cur.fd;
  cur.fd = -1;
  return {};
}

base::Error OpenDirectoryPathNoFollow(const base::Context& ctx, const std::string& root, Fd& out) {
  auto abs = base::Abs(root);
  if (!abs.ok()) return PathRefusal(root, "unverified path", abs.error());
  if (*abs == "/") {
    out.fd = OpenAt(AT_FDCWD, "/", kDirFlags);
    if (out.fd < 0) return base::PathError("open", "/", errno);
    return {};
  }
  std::string parent = base::Dir(*abs);
  char resolved[PATH_MAX];
  if (::realpath(parent.c_str(), resolved) == nullptr)
    return PathRefusal(root, "unverified path", base::PathError("lstat", parent, errno));
  Fd p;
  if (auto e = OpenAbsoluteDirectoryNoFollow(ctx, resolved, root, p)) return e;
  std::string name = base::Base(*abs);
  int fd = OpenAt(p.fd, name.c_str(), kDirFlags);
  if (fd < 0) return Classify(errno, "openat", root, "symlink component");
  if (p.Close() != 0) {
    int code = errno;
    ::close(fd);
    return base::PathError("close", parent, code);
  }
  out.fd = fd;
  return {};
}

// With a limit, a file longer than it is read only to its head; *cut then holds its size.
base::Result<std::string> ReadRegularFileContext(const base::Context& ctx, int fd, const std::string& full,
                                                 uint64_t limit = 0, uint64_t* cut = nullptr) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return base::PathError("stat", full, errno);
  if (!S_ISREG(st.st_mode))
    return PathRefusal(full, "special file", base::Error::New("opened object is not a regular file"));
  // A file past the limit gives its head only; otherwise the text is read straight into
  // place. The size is a hint (what arrives is what is kept); one byte over it lets the
  // end show in the second read.
  const bool head = limit > 0 && cut && st.st_size > 0 && static_cast<uint64_t>(st.st_size) > limit;
  std::string content;
  if (head)
    content.resize(std::min<size_t>(scm::kSideHeadBytes, static_cast<size_t>(limit)));
  else if (st.st_size >= 1 && static_cast<size_t>(st.st_size) <= kReserveLimit)
    content.resize(static_cast<size_t>(st.st_size) + 1);
  size_t used = 0;
  for (;;) {
    if (ctx.Done()) return ctx.Err();
    if (used == content.size()) {
      if (head) break;
      content.resize(used + std::max(used, kChunk));
    }
    ssize_t n = ::read(fd, content.data() + used, content.size() - used);
    if (n > 0) {
      used += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR || errno == EAGAIN) continue;
    return base::PathError("read", full, errno);
  }
  content.resize(used);
  if (head) *cut = static_cast<uint64_t>(st.st_size);
  return content;
}

// Target text; error code in `code` (0 for success or a refusal in the result).
base::Result<std::string> ReadlinkAtContext(const base::Context& ctx, int dir, const std::string& name,
                                            const std::string& full, int& code) {
  code = 0;
  ReadlinkAtFunc fn = g_readlinkat.load();
  if (!fn) fn = ::readlinkat;
  for (size_t size = 256; size <= kMaxLink; size *= 2) {
    if (ctx.Done()) return ctx.Err();
    std::vector<char> buf(size);
    ssize_t n = fn(dir, name.c_str(), buf.data(), buf.size());
    if (n < 0) {
      code = errno;
      return base::PathError("readlinkat", full, code);
    }
    if (static_cast<size_t>(n) < size) return std::string(buf.data(), static_cast<size_t>(n));
  }
  return PathRefusal(full, "unverified path", base::Error::New("symlink target is too long"));
}

base::Result<WorkingTreeFile> ReadWorkingTreeFinalAt(const base::Context& ctx, int dir, const std::string& name,
                                                     const std::string& full, uint64_t limit) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (ctx.Done()) return ctx.Err();
    struct stat st;
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return WorkingTreeFile{};
      return base::PathError("fstatat", full, errno);
    }
    switch (st.st_mode & S_IFMT) {
      case S_IFREG: {
        Fd f(OpenAt(dir, name.c_str(), kFileFlags));
        if (f.fd < 0) {
          if (errno == ELOOP || errno == ENOENT) continue;
          return base::PathError("openat", full, errno);
        }
        uint64_t cut = 0;
        auto content = ReadRegularFileContext(ctx, f.fd, full, limit, &cut);
        if (!content.ok()) return content.error();
        if (f.Close() != 0) return base::PathError("close", full, errno);
        return WorkingTreeFile{std::move(*content), true, 1, cut > 0, cut};
      }
      case S_IFLNK: {
        int code = 0;
        auto target = ReadlinkAtContext(ctx, dir, name, full, code);
        if (!target.ok()) {
          if (code == EINVAL || code == ENOENT) continue;
          return target.error();
        }
        return WorkingTreeFile{std::move(*target), true, 2};
      }
      case S_IFSOCK: return PathRefusal(full, "socket");
      case S_IFCHR:
      case S_IFBLK: return PathRefusal(full, "device");
      case S_IFIFO: return PathRefusal(full, "FIFO");
      case S_IFDIR: return PathRefusal(full, "directory");
      default: return PathRefusal(full, "special file");
    }
  }
  return PathRefusal(full, "unverified path", base::Error::New("path identity changed during read"));
}

// The file at the cleaned relative path below the opened root; the root's descriptor
// stays open. With a folder kept (lastFd, lastPath), a file in that folder is read from
// it, and the folder walked to is kept in its place.
base::Result<WorkingTreeFile> ReadBelowRoot(const base::Context& ctx, int rootFd, const std::string& root,
                                            const std::string& clean, uint64_t limit = 0, int* lastFd = nullptr,
                                            std::string* lastPath = nullptr) {
  const std::string full = base::Join(root, clean);
  const size_t slash = clean.rfind('/');
  if (lastFd && *lastFd >= 0 && slash != std::string::npos && *lastPath == std::string_view(clean).substr(0, slash))
    return ReadWorkingTreeFinalAt(ctx, *lastFd, clean.substr(slash + 1), full, limit);
  std::vector<std::string> comps;
  size_t i = 0;
  while (i <= clean.size()) {
    size_t j = clean.find('/', i);
    if (j == std::string::npos) j = clean.size();
    comps.push_back(clean.substr(i, j - i));
    i = j + 1;
  }
  Fd owned;  // the directory walked into; none while at the root
  int cur = rootFd;
  for (size_t k = 0; k + 1 < comps.size(); ++k) {
    if (ctx.Done()) return ctx.Err();
    int next = OpenAt(cur, comps[k].c_str(), kDirFlags);
    if (next < 0) {
      int code = errno;
      if (code == ENOENT) return WorkingTreeFile{};
      if (code == ENOTDIR) {
        struct stat st;
        if (::fstatat(cur, comps[k].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
          return WorkingTreeFile{};
      }
      return Classify(code, "openat", full, "symlink component");
    }
    if (auto e = Swap(owned, next, comps[k])) return e;
    cur = owned.fd;
  }
  if (lastFd && owned.fd >= 0) {
    if (*lastFd >= 0) ::close(*lastFd);
    *lastFd = std::exchange(owned.fd, -1);
    *lastPath = clean.substr(0, slash);
  }
  return ReadWorkingTreeFinalAt(ctx, cur, comps.back(), full, limit);
}

// The path as a read below the root may take it: relative, cleaned, inside.
base::Result<std::string> CleanRelative(const std::string& path) {
  std::string clean = base::Clean(path);
  if (path.empty() || path[0] == '/' || clean == "." || clean == ".." || clean.rfind("../", 0) == 0)
    return PathRefusal(path, "unverified path", base::Error::New("path escapes repository root"));
  return clean;
}

}  // namespace

base::Result<WorkingTreeFile> ReadWorkingTreeFileContext(const base::Context& ctx, const std::string& root,
                                                         const std::string& path) {
  if (ctx.Done()) return ctx.Err();
  auto clean = CleanRelative(path);
  if (!clean.ok()) return clean.error();
  Fd rootFd;
  if (auto e = OpenDirectoryPathNoFollow(ctx, root, rootFd)) return e;
  return ReadBelowRoot(ctx, rootFd.fd, root, *clean);
}

WorkingTreeRoot::WorkingTreeRoot(const base::Context& ctx, std::string root) : root_(std::move(root)) {
  Fd fd;
  err_ = OpenDirectoryPathNoFollow(ctx, root_, fd);
  fd_ = fd.fd;
  fd.fd = -1;
}

WorkingTreeRoot::~WorkingTreeRoot() {
  if (fd_ >= 0) ::close(fd_);
}

WorkingTreeRoot::LastFolder::~LastFolder() {
  if (fd_ >= 0) ::close(fd_);
}

base::Result<WorkingTreeFile> WorkingTreeRoot::Read(const base::Context& ctx, const std::string& path,
                                                    uint64_t limit, LastFolder* last) const {
  if (ctx.Done()) return ctx.Err();
  auto clean = CleanRelative(path);
  if (!clean.ok()) return clean.error();
  if (err_) return err_;
  return ReadBelowRoot(ctx, fd_, root_, *clean, limit, last ? &last->fd_ : nullptr, last ? &last->path_ : nullptr);
}

void SetReadlinkAtForTesting(ReadlinkAtFunc fn) { g_readlinkat.store(fn); }

}  // namespace zuv::git
