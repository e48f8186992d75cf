// Loading and saving a document's file.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/oserror.h"
#include "core/buffer/buffer.h"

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

// Writes through a 4096-byte buffer.
class BufferedWriter {
 public:
  explicit BufferedWriter(int fd) : fd_(fd) {}
  bool Write(std::string_view s) {
    while (!s.empty()) {
      if (n_ == sizeof buf_ && !Flush()) return false;
      size_t k = std::min(s.size(), sizeof buf_ - n_);
      std::copy_n(s.data(), k, buf_ + n_);
      n_ += k;
      s.remove_prefix(k);
    }
    return true;
  }
  bool Flush() {
    if (auto err = base::WriteAll(fd_, std::string_view(buf_, n_))) {
      errno = base::Errno(err);  // the callers word the failure from errno
      return false;
    }
    n_ = 0;
    return true;
  }

 private:
  int fd_;
  char buf_[4096];
  size_t n_ = 0;
};

// The list of a large file's lines is written once from end to end: whole huge pages
// where they fit inside it (advice only).
void AdviseHugePages(void* p, size_t bytes) {
  constexpr uintptr_t kHuge = uintptr_t(2) << 20;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHuge - 1);
  if (end > start) (void)::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace

void Buffer::RecordDiskInfo(std::chrono::nanoseconds mtime, int64_t size, unsigned mode) {
  diskModTime_ = mtime;
  diskSize_ = size;
  diskInfoSet_ = true;
  ReadOnlyOnDisk = (mode & 0222) == 0;
}

// Files this large are read in chunks with their lines packed as they are found, so
// the text is never held twice and a line costs no allocation of its own.
constexpr off_t kPackedLoadBytes = off_t(1) << 20;
// A chunk stays in the processor's cache between the read and the packing; it is left
// uninitialised, as zeroing it would only add first touches.
constexpr size_t kReadChunk = size_t(128) << 10;

base::Error Buffer::loadPacked(int fd, const std::string& path) {
  auto chunk = std::make_unique_for_overwrite<char[]>(kReadChunk);
  // A first pass counts the lines, so the list is allocated once at its size.
  size_t newlines = 0;
  for (;;) {
    long n = base::ReadSome(fd, chunk.get(), kReadChunk);
    if (n < 0) return base::PathError("read", path, errno);
    if (n == 0) break;
    newlines += static_cast<size_t>(std::count(chunk.get(), chunk.get() + n, '\n'));
  }
  if (::lseek(fd, 0, SEEK_SET) < 0) return base::PathError("seek", path, errno);
  LinePacker packer;
  std::vector<Line> lines;
  lines.reserve(newlines + 2);  // the last line without an end, and one the settings may add
  AdviseHugePages(lines.data(), lines.capacity() * sizeof(Line));
  std::string head;   // the bytes the line ending is detected from
  std::string carry;  // a line cut by the end of a chunk
  char last = 0;
  for (;;) {
    long n = base::ReadSome(fd, chunk.get(), kReadChunk);
    if (n < 0) return base::PathError("read", path, errno);
    if (n == 0) break;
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
  LineEnding = DetectLineEnding(head);
  adoptLines(LineList(std::move(lines)), last == '\n');
  return {};
}

base::Error Buffer::LoadFile(const std::string& path) {
  auto f = base::OpenRegularFile(path);
  if (!f) return f.error();
  const struct stat& st = f->info;
  if (st.st_size >= kPackedLoadBytes) {
    if (auto err = loadPacked(f->fd.get(), path)) return err;
    RecordDiskInfo(ModTime(st), st.st_size, st.st_mode);
    return {};
  }
  std::string text;
  if (st.st_size > 0) text.reserve(static_cast<size_t>(st.st_size));
  char chunk[65536];
  for (;;) {
    long n = base::ReadSome(f->fd.get(), chunk, sizeof chunk);
    if (n < 0) return base::PathError("read", path, errno);
    if (n == 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  SetText(text);
  RecordDiskInfo(ModTime(st), st.st_size, st.st_mode);
  return {};
}

bool Buffer::DiskChanged(const std::string& path) const {
  if (!diskInfoSet_) return false;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  return ModTime(st) != diskModTime_ || st.st_size != diskSize_;
}

base::Error Buffer::SaveFile(const std::string& path) {
  LineList lines = CleanedLines();
  std::string target = path;
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    target = real;
    ::free(real);
  }
  struct stat old;
  bool existed = ::stat(target.c_str(), &old) == 0;
  mode_t mode = existed ? (old.st_mode & 0777) : 0644;

  std::string dir = DirOf(target);
  std::random_device seed;
  std::mt19937 rng(seed());
  std::string tmp;
  int raw = -1;
  for (int attempt = 0; attempt < 10000; ++attempt) {
    tmp = dir + "/.zuv-" + std::to_string(rng()) + ".tmp";
    raw = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (raw >= 0 || errno != EEXIST) break;
  }
  if (raw < 0) return base::PathError("open", tmp, errno);
  Fd fd(raw);
  // Every way out before the rename removes the temporary file.
  struct Remove {
    const std::string& p;
    bool armed = true;
    ~Remove() {
      if (armed) ::unlink(p.c_str());
    }
  } remove{tmp};

  BufferedWriter w(fd.get());
  std::string_view eol = LineEnding.empty() ? std::string_view("\n") : std::string_view(LineEnding);
  for (size_t i = 0; i < lines.size(); ++i) {
    if ((i > 0 && !w.Write(eol)) || !w.Write(lines[i].view())) return base::PathError("write", tmp, errno);
  }
  if (!w.Flush()) return base::PathError("write", tmp, errno);
  if (::fsync(fd.get()) != 0) return base::PathError("sync", tmp, errno);
  // A save run as root must not hand the file to root.
  if (existed && ::fchown(fd.get(), old.st_uid, old.st_gid) != 0 && errno != EPERM)
    return base::PathError("chown", tmp, errno);
  if (fd.Close() != 0) return base::PathError("close", tmp, errno);
  if (::chmod(tmp.c_str(), mode) != 0) return base::PathError("chmod", tmp, errno);
  if (::rename(tmp.c_str(), target.c_str()) != 0) return base::LinkError("rename", tmp, target, errno);
  remove.armed = false;
  // The rename itself must survive a power loss; a folder that cannot be synced does
  // not undo a completed save.
  if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  Dirty = false;
  savedLineEnding_ = LineEnding;
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) RecordDiskInfo(ModTime(st), st.st_size, st.st_mode);
  return {};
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
