#include "core/buffer/save_copies.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/file.h"
#include "base/filepath.h"
#include "base/oserror.h"
#include "base/termination_hold.h"
#include "core/buffer/file_io.h"

namespace zuv::buffer {
namespace {

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ".zuv-<n>.tmp": a save's temporary file.
bool IsSaveTemporary(std::string_view name) {
  return name.size() > 9 && name.starts_with(".zuv-") && name.ends_with(".tmp") &&
         AllDigits(name.substr(5, name.size() - 9));
}

// The stem of the file whose copy ".<stem>.zuv-<n>.bak" is (CopyStem); empty for any other name.
std::string_view CopiedFile(std::string_view name) {
  if (!name.starts_with(".") || !name.ends_with(".bak")) return {};
  name.remove_suffix(4);
  const size_t at = name.rfind(".zuv-");
  if (at == std::string_view::npos || at < 2 || !AllDigits(name.substr(at + 5))) return {};
  return name.substr(1, at - 1);
}

// A regular file of the folder, opened without following a link or blocking.
base::UniqueFd OpenEntry(int dirfd, const char* name, struct stat& st) {
  base::UniqueFd fd(::openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd && (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))) fd.reset();
  return fd;
}

// Takes a lock that a running save would hold; false while one holds it, or when the
// file system has no locks (nothing can then be told apart).
bool TakeUnheld(int fd, int how) {
  int r;
  while ((r = ::flock(fd, how | LOCK_NB)) != 0 && errno == EINTR) {
  }
  return r == 0;
}

bool StillNamed(int dirfd, const char* name, const struct stat& st) {
  struct stat there;
  return ::fstatat(dirfd, name, &there, AT_SYMLINK_NOFOLLOW) == 0 && fileio::SameIdentity(there, st);
}

// Removes a temporary file of this user's that no running save holds; true when it went.
bool SweepTemporary(int dirfd, const char* name) {
  struct stat st;
  base::UniqueFd fd = OpenEntry(dirfd, name, st);
  if (!fd || st.st_uid != ::geteuid() || !TakeUnheld(fd.get(), LOCK_EX) || !StillNamed(dirfd, name, st)) return false;
  return ::unlinkat(dirfd, name, 0) == 0;
}

// A copy a save of this user's made: its own, or the file's owner's (root gives the copy
// to the owner), and writable by nobody else. Anything else may have been put there by
// someone who wants their text restored into the file.
bool MadeBySave(const struct stat& copy, const struct stat& file) {
  const uid_t me = ::geteuid();
  return (copy.st_uid == me || copy.st_uid == file.st_uid) && (copy.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

struct CopyName {
  std::string file;   // the stem of the file it copies
  std::string entry;  // its own name
};

// What a folder held when it was last listed, known by its identity and time.
struct Listing {
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime {};
  std::vector<CopyName> copies;
};

std::mutex g_mu;
std::unordered_map<std::string, Listing> g_listings;
constexpr size_t kMaxListings = 4096;

bool SameListing(const Listing& l, const struct stat& st) {
  return l.dev == st.st_dev && l.ino == st.st_ino && l.mtime.tv_sec == st.st_mtim.tv_sec &&
         l.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

// A folder changed this recently may change again within the same tick of the file
// system's clock (a few milliseconds) and keep its time: its listing is not kept.
bool ChangedRecently(const struct timespec& mtime) {
  struct timespec now;
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return true;
  constexpr long long kTick = 20'000'000;  // nanoseconds, above any clock tick
  const long long since = (static_cast<long long>(now.tv_sec) - mtime.tv_sec) * 1'000'000'000LL +
                          (now.tv_nsec - mtime.tv_nsec);
  return since < kTick;
}

// The copies named in the folder. Opening thousands of files of one folder lists it
// once: only a change of the folder's time lists it again.
std::vector<CopyName> CopiesNamedIn(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return {};
  {
    std::lock_guard<std::mutex> lock(g_mu);
    if (auto it = g_listings.find(dir); it != g_listings.end() && SameListing(it->second, st)) return it->second.copies;
  }
  base::UniqueFd dirfdHolder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const int dirfd = dirfdHolder.get();
  if (dirfd < 0 || ::fstat(dirfd, &st) != 0) return {};
  Listing l;
  bool swept = false;
  if (int listfd = ::dup(dirfd); listfd >= 0) {
    if (DIR* d = ::fdopendir(listfd)) {
      while (dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (IsSaveTemporary(name)) {
          swept = SweepTemporary(dirfd, e->d_name) || swept;
        } else if (std::string_view file = CopiedFile(name); !file.empty()) {
          l.copies.push_back({std::string(file), std::string(name)});
        }
      }
      ::closedir(d);
    } else {
      ::close(listfd);
    }
  }
  // Removing changed the folder's time: the listing is of the folder as left.
  if (swept) (void)::fstat(dirfd, &st);
  l.dev = st.st_dev;
  l.ino = st.st_ino;
  l.mtime = st.st_mtim;
  std::lock_guard<std::mutex> lock(g_mu);
  if (ChangedRecently(l.mtime)) {
    g_listings.erase(dir);
    return l.copies;
  }
  if (g_listings.size() >= kMaxListings) g_listings.clear();
  g_listings[dir] = l;
  return l.copies;
}

std::string Resolved(const std::string& path) {
  std::string out = path;
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    out = real;
    ::free(real);
  }
  return out;
}

// The folder and name the save of path writes: where the path's own last element is a
// link, where it leads (links among the folders lead to the same folder anyway).
std::pair<std::string, std::string> SavedAs(const std::string& path) {
  struct stat st;
  const std::string target = ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) ? Resolved(path) : path;
  return {base::Dir(target), base::Base(target)};
}

// The copy, open, regular and locked against every save; an error when a save holds it.
base::Result<base::UniqueFd> TakeCopy(const std::string& copy, struct stat& st) {
  base::UniqueFd fd(::open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return base::PathError("open", copy, errno);
  if (::fstat(fd.get(), &st) != 0) return base::PathError("stat", copy, errno);
  if (!S_ISREG(st.st_mode)) return base::NotRegularFileError(copy);
  if (!TakeUnheld(fd.get(), LOCK_EX)) return base::Errorf("{}: a running save holds it", copy);
  return fd;
}

}  // namespace

std::vector<std::string> InterruptedSaveCopies(const std::string& path) {
  const auto saved = SavedAs(path);
  const std::string& dir = saved.first;
  const std::string& file = saved.second;
  std::vector<CopyName> named = CopiesNamedIn(dir);
  const std::string stem = fileio::CopyStem(dir, file);
  std::erase_if(named, [&](const CopyName& c) { return c.file != stem; });
  if (named.empty()) return {};
  base::UniqueFd dirfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat fileSt;
  if (!dirfd || ::fstatat(dirfd.get(), file.c_str(), &fileSt, 0) != 0) return {};
  std::vector<std::pair<struct timespec, std::string>> found;
  for (const CopyName& c : named) {
    struct stat st;
    base::UniqueFd fd = OpenEntry(dirfd.get(), c.entry.c_str(), st);
    if (fd && MadeBySave(st, fileSt) && TakeUnheld(fd.get(), LOCK_SH))
      found.emplace_back(st.st_mtim, base::Join(dir, c.entry));
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    if (a.first.tv_sec != b.first.tv_sec) return a.first.tv_sec > b.first.tv_sec;
    if (a.first.tv_nsec != b.first.tv_nsec) return a.first.tv_nsec > b.first.tv_nsec;
    return a.second < b.second;
  });
  std::vector<std::string> out;
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

base::Error RestoreSaveCopy(const std::string& copy, const std::string& path) {
  // Cut off halfway, the restore would leave the file as broken as it found it.
  base::TerminationHold hold;
  struct stat cst;
  auto c = TakeCopy(copy, cst);
  if (!c) return c.error();
  const std::string target = Resolved(path);
  struct stat old;
  if (::stat(target.c_str(), &old) != 0) return base::PathError("stat", target, errno);
  if (!S_ISREG(old.st_mode)) return base::NotRegularFileError(target);
  if (!MadeBySave(cst, old)) return base::Errorf("{}: not a copy a save made", copy);
  const bool lend = ::access(target.c_str(), W_OK) != 0 && old.st_uid == ::geteuid();
  base::UniqueFd fd(fileio::OpenInPlace(target, old, lend));
  if (!fd) return base::PathError("open", target, errno);
  if (auto err = fileio::LockForWriting(fd.get(), target)) return err;
  if (cst.st_size > old.st_size && ::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, cst.st_size) != 0 &&
      (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
    return base::PathError("write", target, errno);
  if (!fileio::CopyOver(c->get(), fd.get(), SaveStep::Writing)) return base::PathError("write", target, errno);
  if (::fsync(fd.get()) != 0) return base::PathError("sync", target, errno);
  if (::unlink(copy.c_str()) != 0) return base::PathError("remove", copy, errno);
  fileio::SyncDir(base::Dir(copy));
  return {};
}

base::Error DeleteSaveCopy(const std::string& copy) {
  struct stat st;
  auto c = TakeCopy(copy, st);
  if (!c) return c.error();
  struct stat there;
  if (::lstat(copy.c_str(), &there) != 0 || !fileio::SameIdentity(there, st))
    return base::PathError("remove", copy, ENOENT);
  if (::unlink(copy.c_str()) != 0) return base::PathError("remove", copy, errno);
  return {};
}

}  // namespace zuv::buffer
