/*
 * Reads configuration files and replaces them by writing a temporary file beside the target and
 * renaming it into place. Mode, owner and content are settled and synced before the rename, so the
 * target's name leads to either the old bytes or the complete new ones. Failures are returned as
 * errors, and those made from an errno can be tested with IsNotExist.
 */
#include "config/fileio.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "base/file.h"
#include "base/oserror.h"

namespace zuv::config {

base::Error OsError(std::string_view op, std::string_view path, int errnum) {
  return base::PathError(op, path, errnum);
}

bool IsNotExist(const base::Error& err) { return base::Errno(err) == ENOENT; }

namespace {

// Closes its descriptor on leaving scope; a negative value means there is none. A copy would close
// the same descriptor twice.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

std::string DirOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Follows symlinks of the last component so the write lands on the link's target
// and the link itself survives.
std::string ResolveLinks(std::string path) {
  // The limit ends a cycle of links; the path reached by then is returned.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    // The extra byte exposes truncation: an 18-byte link gets a 19-byte buffer, so a result of 19
    // means the link grew after lstat.
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0 || static_cast<size_t>(n) >= buf.size()) return path;
    std::string target(buf.data(), static_cast<size_t>(n));
    path = (target.empty() || target[0] == '/') ? target : DirOf(path) + "/" + target;
  }
  return path;
}

}  // namespace

base::Result<std::string> ReadFile(const std::string& path) { return base::ReadRegularFile(path); }

base::Error WriteFileAtomic(const std::string& path, std::string_view data) {
  std::string target = ResolveLinks(path);
  mode_t mode = 0644;
  struct stat st;
  bool existed = stat(target.c_str(), &st) == 0;
  if (existed) mode = st.st_mode & 07777;

  std::string dir = DirOf(target);
  std::string base = target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
  // rename cannot cross file systems, hence the target's own folder.
  std::string tmpl = dir + "/." + base + ".tmp-XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  Fd f{mkostemp(name.data(), O_CLOEXEC)};
  if (f.fd < 0) return OsError("open", target, errno);
  std::string tmp = name.data();
  // The errno arrives as an argument because unlink may overwrite it.
  auto fail = [&](std::string_view op, int e) {
    unlink(tmp.c_str());
    return OsError(op, target, e);
  };
  if (fchmod(f.fd, mode) != 0) return fail("chmod", errno);
  if (existed && (st.st_uid != geteuid() || st.st_gid != getegid())) {
    // Keep the owner when we may (running as root on a user's file); ignore refusal.
    if (fchown(f.fd, st.st_uid, st.st_gid) != 0) {
    }
  }
  if (auto err = base::WriteAll(f.fd, data)) return fail("write", base::Errno(err));
  if (fsync(f.fd) != 0) return fail("sync", errno);
  int fd = f.fd;
  // Given up before close, so the destructor cannot close the number a second time.
  f.fd = -1;
  if (close(fd) != 0) return fail("close", errno);
  if (rename(tmp.c_str(), target.c_str()) != 0) return fail("rename", errno);
  // Syncing the folder makes the rename itself durable.
  Fd d{open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd >= 0) fsync(d.fd);
  return {};
}

std::string SetAsidePath(const std::string& path) { return path + ".corrupt"; }

base::Error SetAside(const std::string& path) {
  std::string aside = SetAsidePath(path);
  if (::rename(path.c_str(), aside.c_str()) != 0 && errno != ENOENT) return base::LinkError("rename", path, aside, errno);
  return {};
}

}  // namespace zuv::config
