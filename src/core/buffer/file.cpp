// Loading and saving a document's file.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/oserror.h"
#include "base/termination_hold.h"
#include "base/text.h"
#include "core/buffer/buffer.h"
#include "core/buffer/file_io.h"

namespace zuv::buffer {

namespace {

std::chrono::nanoseconds ModTime(const struct stat& st) {
  return std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting the error.
  int Close() {
    int r = ::close(fd_);
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

std::string DirOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The list of a large file's lines is written once from end to end: whole huge pages
// where they fit inside it (advice only).
void AdviseHugePages(void* p, size_t bytes) {
  constexpr uintptr_t kHuge = uintptr_t(2) << 20;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHuge - 1);
  if (end > start) (void)::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace

namespace {

bool RealWritable(const char* path) { return ::access(path, W_OK) == 0; }

bool RealMayOwn(unsigned uid, unsigned gid) {
  const uid_t me = ::geteuid();
  if (me == 0) return true;
  if (uid != me) return false;
  if (gid == ::getegid()) return true;
  int n = ::getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(n));
  n = ::getgroups(n, groups.data());
  return n > 0 && std::find(groups.begin(), groups.begin() + n, gid) != groups.begin() + n;
}

bool RealMine(unsigned uid) { return uid == ::geteuid(); }

DiskAccess g_access;

bool Writable(const std::string& path) { return (g_access.Writable ? g_access.Writable : RealWritable)(path.c_str()); }
bool MayOwn(const struct stat& st) { return (g_access.MayOwn ? g_access.MayOwn : RealMayOwn)(st.st_uid, st.st_gid); }
bool Mine(const struct stat& st) { return (g_access.Mine ? g_access.Mine : RealMine)(st.st_uid); }

}  // namespace

void SetDiskAccessForTesting(DiskAccess access) { g_access = access; }

void Buffer::RecordDiskInfo(const std::string& path, const struct stat& st) {
  diskModTime_ = ModTime(st);
  diskSize_ = st.st_size;
  diskInfoSet_ = true;
  ReadOnlyOnDisk = (st.st_mode & 0222) == 0 || !Writable(path);
  // The process's own file keeps its owner in every way of saving (a group it is not in
  // makes the save write in place).
  ForeignOwnerOnDisk = !MayOwn(st) && !Mine(st);
}

namespace {

// A ceiling whatever the memory: a text this long is no document anyone edits.
constexpr int64_t kMaxLoadBytes = int64_t(1) << 30;
// What a loaded file may cost in memory for each of its bytes: its lines, a line cut
// by a chunk held while it grows, and the copies the editor makes of a document (its
// folds, the language server's text).
constexpr int64_t kLoadCost = 4;

std::atomic<int64_t> g_loadLimitForTesting{0};

// "Name:   1234 kB" of /proc/meminfo, in bytes; -1 when absent.
int64_t memInfo(const char* name) {
  FILE* f = ::fopen("/proc/meminfo", "re");
  if (!f) return -1;
  char key[64];
  long long kb = 0;
  int64_t out = -1;
  while (::fscanf(f, "%63s %lld kB", key, &kb) == 2) {
    if (std::string_view(key) == name) {
      out = static_cast<int64_t>(kb) * 1024;
      break;
    }
  }
  ::fclose(f);
  return out;
}

// The address space and data segment the process uses now, in bytes.
std::pair<int64_t, int64_t> usedMemory() {
  FILE* f = ::fopen("/proc/self/statm", "re");
  if (!f) return {0, 0};
  long long size = 0, resident = 0, shared = 0, text = 0, lib = 0, data = 0;
  const int n = ::fscanf(f, "%lld %lld %lld %lld %lld %lld", &size, &resident, &shared, &text, &lib, &data);
  ::fclose(f);
  if (n != 6) return {0, 0};
  const int64_t page = ::sysconf(_SC_PAGESIZE);
  return {static_cast<int64_t>(size) * page, static_cast<int64_t>(data) * page};
}

int64_t leftUnder(int resource, int64_t used) {
  struct rlimit rl;
  if (::getrlimit(resource, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return INT64_MAX;
  const auto cur = static_cast<int64_t>(std::min<rlim_t>(rl.rlim_cur, INT64_MAX));
  return std::max<int64_t>(0, cur - used);
}

base::Error tooLarge(const std::string& path, int64_t size, int64_t limit) {
  std::string message = limit > 0 ? fmt::format("{}: too large to load: {} bytes, more than {}", path, size, limit)
                                  : fmt::format("{}: not enough memory to load {} bytes", path, size);
  return base::Error::WithDetail(std::move(message), std::make_shared<TooLargeToLoad>(size, limit));
}

// The limit for a file of this size: one this small needs no look at the memory, which
// costs two reads of /proc on every open.
int64_t limitFor(int64_t size) {
  constexpr int64_t kSmallFile = int64_t(16) << 20;
  if (g_loadLimitForTesting.load() == 0 && size <= kSmallFile) return kMaxLoadBytes;
  return LoadLimit();
}

}  // namespace

int64_t LoadLimit() {
  if (const int64_t forced = g_loadLimitForTesting.load()) return forced;
  int64_t available = INT64_MAX;
  if (const int64_t sys = memInfo("MemAvailable:"); sys >= 0) available = sys;
  const auto [space, data] = usedMemory();
  available = std::min({available, leftUnder(RLIMIT_AS, space), leftUnder(RLIMIT_DATA, data)});
  return std::min(kMaxLoadBytes, available / kLoadCost);
}

void SetLoadLimitForTesting(int64_t bytes) { g_loadLimitForTesting.store(bytes); }

base::Result<std::string> ReadWithinLoadLimit(const std::string& path) {
  auto f = base::OpenRegularFile(path);
  if (!f) return f.error();
  const int64_t limit = limitFor(f->info.st_size);
  if (f->info.st_size > limit) return tooLarge(path, f->info.st_size, limit);
  try {
    auto data = base::ReadAllFrom(*f, path, static_cast<size_t>(limit) + 1);
    if (data && static_cast<int64_t>(data->size()) > limit)
      return tooLarge(path, static_cast<int64_t>(data->size()), limit);
    return data;
  } catch (const std::bad_alloc&) {
    return tooLarge(path, f->info.st_size, 0);
  }
}

// Files this large are read in chunks with their lines packed as they are found, so
// the text is never held twice and a line costs no allocation of its own.
constexpr off_t kPackedLoadBytes = off_t(1) << 20;
// A chunk stays in the processor's cache between the read and the packing; it is left
// uninitialised, as zeroing it would only add first touches.
constexpr size_t kReadChunk = size_t(128) << 10;

base::Error Buffer::loadPacked(int fd, const std::string& path, int64_t limit) {
  auto chunk = std::make_unique_for_overwrite<char[]>(kReadChunk);
  // A first pass counts the lines, so the list is allocated once at its size. A file
  // that grew past the limit since it was measured is not read on.
  size_t newlines = 0;
  int64_t total = 0;
  for (;;) {
    long n = base::ReadSome(fd, chunk.get(), kReadChunk);
    if (n < 0) return base::PathError("read", path, errno);
    if (n == 0) break;
    total += n;
    if (total > limit) return tooLarge(path, total, limit);
    newlines += base::CountByte(std::string_view(chunk.get(), static_cast<size_t>(n)), '\n');
  }
  if (::lseek(fd, 0, SEEK_SET) < 0) return base::PathError("seek", path, errno);
  LinePacker packer;
  std::vector<Line> lines;
  lines.reserve(newlines + 2);  // the last line without an end, and one the settings may add
  AdviseHugePages(lines.data(), lines.capacity() * sizeof(Line));
  std::string head;   // the bytes the line ending is detected from
  std::string carry;  // a line cut by the end of a chunk
  char last = 0;
  int64_t read = 0;
  for (;;) {
    long n = base::ReadSome(fd, chunk.get(), kReadChunk);
    if (n < 0) return base::PathError("read", path, errno);
    if (n == 0) break;
    read += n;
    if (read > limit) return tooLarge(path, read, limit);
    std::string_view text(chunk.get(), static_cast<size_t>(n));
    if (head.size() < 65536) head.append(text.substr(0, 65536 - head.size()));
    last = text.back();
    for (size_t pos = 0;;) {
      size_t nl = text.find('\n', pos);
      if (nl == std::string_view::npos) {
        carry.append(text.substr(pos));
        break;
      }
      std::string_view piece = text.substr(pos, nl - pos);
      if (!carry.empty()) piece = carry.append(piece);
      if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
      lines.push_back(packer.Add(piece));
      carry.clear();
      pos = nl + 1;
    }
  }
  if (!carry.empty()) lines.push_back(packer.Add(carry));
  LineList list(std::move(lines));
  LineEnding = DetectLineEnding(head);
  adoptLines(std::move(list), last == '\n');
  return {};
}

base::Error Buffer::LoadFile(const std::string& path) {
  auto f = base::OpenRegularFile(path);
  if (!f) return f.error();
  const struct stat& st = f->info;
  // Measured before anything is read: a sparse file of gigabytes behind a short text
  // head costs no disk, and reading it would end the program.
  const int64_t limit = limitFor(st.st_size);
  if (st.st_size > limit) return tooLarge(path, st.st_size, limit);
  // Whatever the estimate, memory can run out while the text is read: then it is this
  // file that does not open. Nothing of the buffer changes until the lines are whole.
  try {
    if (st.st_size >= kPackedLoadBytes) {
      if (auto err = loadPacked(f->fd.get(), path, limit)) return err;
    } else {
      std::string text;
      if (st.st_size > 0) text.reserve(static_cast<size_t>(st.st_size));
      char chunk[65536];
      for (;;) {
        long n = base::ReadSome(f->fd.get(), chunk, sizeof chunk);
        if (n < 0) return base::PathError("read", path, errno);
        if (n == 0) break;
        if (static_cast<int64_t>(text.size()) + n > limit)
          return tooLarge(path, static_cast<int64_t>(text.size()) + n, limit);
        text.append(chunk, static_cast<size_t>(n));
      }
      LineList lines = SplitLines(text);
      LineEnding = DetectLineEnding(text);
      adoptLines(std::move(lines), text.ends_with('\n'));
    }
  } catch (const std::bad_alloc&) {
    return tooLarge(path, st.st_size, 0);
  }
  RecordDiskInfo(path, st);
  return {};
}

bool Buffer::DiskChanged(const std::string& path) const {
  if (!diskInfoSet_) return false;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  return ModTime(st) != diskModTime_ || st.st_size != diskSize_;
}

namespace {

// Bytes of the buffer through which a file is written in place: few writes keep the
// time the file holds neither text short.
constexpr size_t kInPlaceBuffer = size_t(1) << 20;

// Lets the file's owner read the copy where this process may give it the file's owner
// or group; the copy never grants more than the file does.
void ShareCopy(int fd, const struct stat& old) {
  mode_t mode = S_IRUSR | S_IWUSR | (old.st_mode & S_IROTH);
  if (::fchown(fd, old.st_uid, old.st_gid) == 0 || ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0)
    mode |= old.st_mode & S_IRGRP;
  (void)::fchmod(fd, mode);
}

// Names the complete copy for the file it saves, never over another name; false with
// errno on failure.
bool NameCopy(const std::string& tmp, const std::string& dir, const std::string& base, std::string& name) {
  const std::string stem = fileio::CopyStem(dir, base);
  std::random_device seed;
  std::mt19937 rng(seed());
  for (int attempt = 0; attempt < 10000; ++attempt) {
    name = dir + "/." + stem + ".zuv-" + std::to_string(rng()) + ".bak";
    if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    // A file system without the flag: a second name, then the first one goes.
    if (::link(tmp.c_str(), name.c_str()) == 0) {
      ::unlink(tmp.c_str());
      return true;
    }
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

// Keeps the failure, adding where the old text is kept.
base::Error KeptIn(const base::Error& err, const std::string& copy) {
  return base::Error::WithCause(err.message() + "; the old text is kept in " + copy, err);
}

// Writes the lines into the existing file itself, so its other names, owner and
// group stay. A complete, synced copy of the old bytes is made beside it first: written
// under a temporary name and named for the file only once complete, and locked while
// the save runs, so a copy that nobody holds is one an interrupted save left. The room
// for the new text is taken before any old byte is written over, and the text is
// written over the old bytes and the file cut only at its end. When the write fails the
// old bytes are put back (restored then tells so), and only when that fails too is the
// copy kept, named in the error. lendWrite gives the owner write permission for the
// write (the file is the process's own but has no write bit).
base::Error WriteInPlace(const std::string& target, const struct stat& old, const LineList& lines,
                         std::string_view eol, bool lendWrite, bool& restored) {
  const std::string dir = DirOf(target);
  const std::string base = target.substr(target.find_last_of('/') + 1);
  // Read through a link planted since the file was examined, never.
  Fd src(::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (src.get() < 0) return base::PathError("open", target, errno);
  if (!fileio::SameFile(src.get(), old)) return base::PathError("open", target, EAGAIN);
  // Held to the end, so another save of the same file neither copies half-written bytes
  // nor writes between them.
  if (auto err = fileio::LockForWriting(src.get(), target)) return err;

  std::string tmp;
  Fd copy(fileio::CreateLocked(dir, ".zuv-", ".tmp", tmp));
  if (copy.get() < 0) return base::PathError("open", tmp, errno);
  fileio::RemoveOnExit removeTmp{tmp};
  ShareCopy(copy.get(), old);
  if (!fileio::CopyOver(src.get(), copy.get(), SaveStep::CopyWriting)) return base::PathError("copy", tmp, errno);
  if (::fsync(copy.get()) != 0) return base::PathError("sync", tmp, errno);
  std::string backup;
  if (!NameCopy(tmp, dir, base, backup)) return base::LinkError("rename", tmp, backup, errno);
  removeTmp.armed = false;
  // Declared after the copy's descriptor: the name goes before the lock is let go.
  fileio::RemoveOnExit removeCopy{backup};
  fileio::SyncDir(dir);
  if (int e = fileio::Step(SaveStep::CopyMade)) return base::PathError("copy", backup, e);

  const size_t size = fileio::TextSize(lines, eol);
  if (static_cast<uint64_t>(size) > static_cast<uint64_t>(fileio::FileSizeLimit()))
    return base::PathError("write", target, EFBIG);
  Fd fd(fileio::OpenInPlace(target, old, lendWrite));
  if (fd.get() < 0) return base::PathError("open", target, errno);
  // A full disk or quota fails here, before the file is touched; where the file system
  // cannot reserve, the write finds out.
  if (static_cast<off_t>(size) > old.st_size &&
      ::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 && errno != EOPNOTSUPP &&
      errno != ENOSYS && errno != EINVAL && errno != EINTR)
    return base::PathError("write", target, errno);

  base::Error err;
  if (!fileio::WriteLines(fd.get(), lines, eol, kInPlaceBuffer, SaveStep::Writing)) {
    err = base::PathError("write", target, errno);
  } else if (::ftruncate(fd.get(), static_cast<off_t>(size)) != 0) {
    err = base::PathError("truncate", target, errno);
  } else if (::fsync(fd.get()) != 0) {
    err = base::PathError("sync", target, errno);
  } else if (int e = fileio::Step(SaveStep::Written)) {
    err = base::PathError("sync", target, e);
  }
  if (err) {
    if (!fileio::CopyOver(copy.get(), fd.get(), SaveStep::Writing) || ::fsync(fd.get()) != 0) {
      removeCopy.armed = false;
      return KeptIn(err, backup);
    }
    restored = true;
    return err;
  }
  if (fd.Close() != 0) {
    removeCopy.armed = false;
    return KeptIn(base::PathError("close", target, errno), backup);
  }
  return {};
}

}  // namespace

base::Error Buffer::SaveFile(const std::string& path) {
  // Killed halfway, the save would leave a half-written file: SIGTERM and SIGHUP wait.
  base::TerminationHold hold;
  LineList lines = CleanedLines();
  std::string target = path;
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    target = real;
    ::free(real);
  }
  struct stat old;
  bool existed = ::stat(target.c_str(), &old) == 0;
  // A device, FIFO or folder in the file's place is neither replaced nor written to.
  if (existed && !S_ISREG(old.st_mode)) return base::NotRegularFileError(target);
  mode_t mode = existed ? (old.st_mode & 0777) : 0644;
  std::string_view eol = LineEnding.empty() ? std::string_view("\n") : std::string_view(LineEnding);

  // A rename would split the links or hand the file to this process's user.
  if (existed && (old.st_nlink > 1 || !MayOwn(old))) {
    const bool writable = Writable(target);
    if (writable || Mine(old)) {
      bool restored = false;
      if (auto err = WriteInPlace(target, old, lines, eol, !writable, restored)) {
        // The old bytes are back with a new time: the disk holds what was recorded.
        struct stat now;
        if (restored && diskInfoSet_ && ModTime(old) == diskModTime_ && old.st_size == diskSize_ &&
            ::stat(target.c_str(), &now) == 0)
          RecordDiskInfo(target, now);
        return err;
      }
      savedTo(target);
      return {};
    }
  }

  std::string dir = DirOf(target);
  std::string tmp;
  Fd fd(fileio::CreateLocked(dir, ".zuv-", ".tmp", tmp));
  if (fd.get() < 0) return base::PathError("open", tmp, errno);
  // Every way out before the rename removes the temporary file.
  fileio::RemoveOnExit remove{tmp};
  if (!fileio::WriteLines(fd.get(), lines, eol, 4096, SaveStep::TempWriting))
    return base::PathError("write", tmp, errno);
  if (::fsync(fd.get()) != 0) return base::PathError("sync", tmp, errno);
  // A save run as root must not hand the file to root.
  if (existed && ::fchown(fd.get(), old.st_uid, old.st_gid) != 0 && errno != EPERM)
    return base::PathError("chown", tmp, errno);
  if (::fchmod(fd.get(), mode) != 0) return base::PathError("chmod", tmp, errno);
  if (int e = fileio::Step(SaveStep::TempWritten)) return base::PathError("sync", tmp, e);
  // Renamed while still open and locked: until then a sweep sees a live save's file.
  if (::rename(tmp.c_str(), target.c_str()) != 0) return base::LinkError("rename", tmp, target, errno);
  remove.armed = false;
  // The text was synced: what closing could still report does not undo the save.
  (void)fd.Close();
  // The rename itself must survive a power loss; a folder that cannot be synced does
  // not undo a completed save.
  fileio::SyncDir(dir);
  savedTo(target);
  return {};
}

void Buffer::savedTo(const std::string& target) {
  Dirty = false;
  savedLineEnding_ = LineEnding;
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) RecordDiskInfo(target, st);
}

Indent DetectIndent(const LineList& lines) {
  int prev = 0, tabs = 0, spaces = 0;
  int hist[9] = {};
  size_t n = std::min<size_t>(lines.size(), 200);
  for (size_t i = 0; i < n; ++i) {
    std::string_view l = lines[i].view();
    if (l.empty()) continue;
    int count = 0;
    bool tab = false;
    for (char c : l) {
      if (c != ' ' && c != '\t') break;
      tab = tab || c == '\t';
      ++count;
    }
    if (count == 0) {
      prev = 0;
      continue;
    }
    ++(tab ? tabs : spaces);
    int step = count > prev ? count - prev : prev - count;
    if (step >= 1 && step <= 8) ++hist[step];
    prev = count;
  }
  if (tabs > spaces) return {true, 0};
  // Ties go to the smaller step, but a step of 1 ranks after every other.
  int best = 0;
  for (int s : {2, 3, 4, 5, 6, 7, 8, 1}) {
    if (hist[s] > (best ? hist[best] : 0)) best = s;
  }
  return {false, best};
}

}  // namespace zuv::buffer
