/*
 * Creates, renames, deletes and counts entries on disk; the operations that change something
 * report failure through base::Error, whose empty value means success. Creating a file and
 * renaming look at the target name first and then pass the kernel a flag that refuses a name taken
 * in between. Deleting and counting walk folders with a stack of their own instead of recursion:
 * deleting keeps a descriptor open for each level it is in, counting opens one folder at a time.
 */
#include "workspace/fileops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "base/file.h"
#include "base/filepath.h"
#include "base/oserror.h"

namespace zuv::workspace {

// stat follows links, so a link to a folder is returned as it stands. Whatever is not a folder, a
// missing path included, gives its parent.
std::string ContainingFolder(const std::string& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return target;
  return base::Dir(target);
}

const base::Error& ErrExists() {
  static const base::Error err = base::Error::New("already exists");
  return err;
}

base::Error MkdirAll(const std::string& path) {
  // Walk up to the first existing ancestor, then create downwards.
  std::vector<std::string> missing;
  std::string p = base::Clean(path);
  for (;;) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return base::PathError("mkdir", p, ENOTDIR);
      break;
    }
    missing.push_back(p);
    std::string parent = base::Dir(p);
    if (parent == p) break;
    p = std::move(parent);
  }
  // The deepest path was pushed first, so going backwards makes parents before children: with only
  // /a present, /a/b/c is collected as /a/b/c, /a/b and created as /a/b, /a/b/c.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0755) == 0) continue;
    int e = errno;
    struct stat st {};
    // Made meanwhile by someone else: fine as long as it is a folder.
    if (e == EEXIST && ::stat(it->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return base::PathError("mkdir", *it, e);
  }
  return {};
}

base::Error CreateEmptyFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return ErrExists();
  if (auto err = MkdirAll(base::Dir(path))) return err;
  // O_EXCL never writes through a link that appeared at the name.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    int e = errno;
    return e == EEXIST ? ErrExists() : base::PathError("open", path, e);
  }
  ::close(fd);
  return {};
}

// Links are not followed, so a link and its target differ, while two hard links match. The device
// is compared too because inode numbers repeat between file systems.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::lstat(a.c_str(), &sa) != 0 || ::lstat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

base::Error RenameEntry(const std::string& from, const std::string& to,
                        const std::function<bool(const std::string&, const std::string&)>& same) {
  struct stat st {};
  bool occupied = ::lstat(to.c_str(), &st) == 0;
  if (occupied && !same(from, to)) return ErrExists();
  if (occupied) {
    // One file under two spellings: the plain rename changes the stored name.
    if (::rename(from.c_str(), to.c_str()) != 0) return base::LinkError("rename", from, to, errno);
    return {};
  }
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  int e = errno;
  if (e == EEXIST) return ErrExists();
  // File systems without the flag: the check above is all there is.
  if (e == EINVAL || e == ENOSYS) {
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    e = errno;
  }
  return base::LinkError("rename", from, to, e);
}

namespace {

// One open folder of the walk: its entries read before any is removed.
struct Frame {
  // Popping or destroying a frame does not close this; the walk must do so.
  int fd = -1;
  std::string path;
  std::vector<std::string> names;
  size_t next = 0;
};

base::Error readNames(Frame& f) {
  // closedir closes the descriptor handed to fdopendir, and the walk still needs f.fd for its
  // later calls, so the stream gets a duplicate.
  int dup = ::dup(f.fd);
  if (dup < 0) return base::PathError("open", f.path, errno);
  DIR* d = ::fdopendir(dup);
  if (!d) {
    int e = errno;
    ::close(dup);
    return base::PathError("open", f.path, e);
  }
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") f.names.push_back(std::move(n));
  }
  ::closedir(d);
  return {};
}

}  // namespace

base::Error RemoveTree(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? base::Error() : base::PathError("lstat", path, errno);
  if (!S_ISDIR(st.st_mode)) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return base::PathError("unlink", path, errno);
    return {};
  }
  std::vector<Frame> stack;
  auto closeAll = [&stack] {
    for (auto& f : stack) ::close(f.fd);
    stack.clear();
  };
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return base::PathError("open", path, errno);
  stack.push_back(Frame{fd, path, {}, 0});
  if (auto err = readNames(stack.back())) {
    closeAll();
    return err;
  }
  while (!stack.empty()) {
    // Taken afresh each round: push_back below may move the frames, and pop_back destroys this
    // one.
    Frame& f = stack.back();
    if (f.next == f.names.size()) {
      ::close(f.fd);
      std::string done = std::move(f.path);
      stack.pop_back();
      // The top of the stack is now the parent, so the folder is removed by name within the
      // parent's descriptor. In t/a/f, f is unlinked, then a through t's descriptor, and t itself,
      // with no parent frame, by its path.
      int rc = stack.empty() ? ::rmdir(done.c_str())
                             : ::unlinkat(stack.back().fd, base::Base(done).c_str(), AT_REMOVEDIR);
      if (rc != 0 && errno != ENOENT) {
        // Saved first, since the closes in closeAll can overwrite errno.
        int e = errno;
        closeAll();
        return base::PathError("unlinkat", done, e);
      }
      continue;
    }
    const std::string name = f.names[f.next++];
    const std::string full = base::Join(f.path, name);
    struct stat cs {};
    // The link itself is examined, so a link to a folder is unlinked below and its target left
    // alone.
    if (::fstatat(f.fd, name.c_str(), &cs, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      int e = errno;
      closeAll();
      return base::PathError("lstat", full, e);
    }
    if (!S_ISDIR(cs.st_mode)) {
      if (::unlinkat(f.fd, name.c_str(), 0) != 0 && errno != ENOENT) {
        int e = errno;
        closeAll();
        return base::PathError("unlinkat", full, e);
      }
      continue;
    }
    // O_NOFOLLOW: a folder swapped for a link meanwhile is not entered.
    int cfd = ::openat(f.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (cfd < 0) {
      int e = errno;
      closeAll();
      return base::PathError("open", full, e);
    }
    stack.push_back(Frame{cfd, full, {}, 0});
    if (auto err = readNames(stack.back())) {
      closeAll();
      return err;
    }
  }
  return {};
}

// Counts what lies below folder, not folder itself, and stops at limit: a tree of 10 entries with
// a limit of 3 gives 3, meaning at least that many. A subfolder that cannot be opened counts as
// one entry, and a missing folder gives 0.
size_t CountEntries(const std::string& folder, size_t limit) {
  size_t n = 0;
  std::vector<std::string> todo{folder};  // an explicit stack: any depth on disk is fine
  while (!todo.empty() && n < limit) {
    const std::string dir = std::move(todo.back());
    todo.pop_back();
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    DIR* d = ::fdopendir(fd);
    if (!d) {
      ::close(fd);
      continue;
    }
    while (dirent* e = ::readdir(d)) {
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      // Leaves the inner loop only, so the stream is still closed before the outer condition ends
      // the walk.
      if (++n >= limit) break;
      if (base::IsFolderEntry(fd, *e)) todo.push_back(base::Join(dir, std::string(name)));
    }
    ::closedir(d);
  }
  return n;
}

}  // namespace zuv::workspace
