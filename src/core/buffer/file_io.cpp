/*
 * Low-level steps for putting a buffer's text on disk: creating a locked side file, streaming
 * lines or another descriptor's bytes, opening an existing file for overwriting, and working out
 * names and size limits. Failures come back as -1 or false with errno set, except that the write
 * lock answers with a base::Error. Both ways of writing run the test hook at most once, after
 * their first successful write, so a failure can be staged when bytes are already on disk. The
 * hook pointer is the state the functions share; the rest lives in arguments and locals.
 */
#include "core/buffer/file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <random>

#include "base/file.h"
#include "base/oserror.h"
#include "base/sha256.h"

namespace zuv::buffer {

namespace {

std::atomic<SaveStepHook> g_stepHook{nullptr};

// Writes through a buffer of a fixed size.
class BufferedWriter {
 public:
  // The size must be above 0: Write makes progress only by the room left in the buffer.
  BufferedWriter(int fd, size_t bytes, SaveStep step)
      : fd_(fd), cap_(bytes), buf_(std::make_unique_for_overwrite<char[]>(bytes)), step_(step) {}
  bool Write(std::string_view s) {
    while (!s.empty()) {
      // A full buffer waits for more input before it is flushed, so the caller must end with
      // Flush. With room for 4, "abcdef" writes "abcd" here and leaves "ef" pending.
      if (n_ == cap_ && !Flush()) return false;
      size_t k = std::min(s.size(), cap_ - n_);
      std::copy_n(s.data(), k, buf_.get() + n_);
      n_ += k;
      s.remove_prefix(k);
    }
    return true;
  }
  bool Flush() {
    if (auto err = base::WriteAll(fd_, std::string_view(buf_.get(), n_))) {
      errno = base::Errno(err);  // the callers word the failure from errno
      return false;
    }
    n_ = 0;
    // Even a flush of nothing counts as the first one, so an empty text reaches the step too. The
    // flag is set before the call, so a failed step is not run again.
    if (!stepped_) {
      stepped_ = true;
      if (int e = fileio::Step(step_)) {
        errno = e;
        return false;
      }
    }
    return true;
  }

 private:
  int fd_;
  size_t cap_;
  std::unique_ptr<char[]> buf_;
  size_t n_ = 0;
  SaveStep step_;
  bool stepped_ = false;
};

}  // namespace

void SetSaveStepHookForTesting(SaveStepHook hook) { g_stepHook.store(hook); }

namespace fileio {

int Step(SaveStep step) {
  // Read once into a local: the pointer tested is the pointer called, even if another thread
  // clears the hook in between.
  SaveStepHook hook = g_stepHook.load();
  return hook ? hook(step) : 0;
}

int CreateLocked(const std::string& dir, std::string_view prefix, std::string_view suffix, std::string& name) {
  std::random_device seed;
  std::mt19937 rng(seed());
  for (int attempt = 0; attempt < 10000; ++attempt) {
    // The name is filled in before the open, so after a failure it still holds the last one tried.
    // Only a descriptor says that the file was made.
    name = dir + "/" + std::string(prefix) + std::to_string(rng()) + std::string(suffix);
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    int r;
    while ((r = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    // A folder without locks cannot tell a live save's files from a dead one's: they
    // are then never swept.
    if (r != 0) return fd;
    // A sweep of stale files may have taken this one between the open and the lock.
    struct stat there;
    // If the name is gone or leads to another inode, the lock is on a file nobody can reach by
    // that name; it is closed and a new number tried.
    if (::lstat(name.c_str(), &there) == 0 && SameFile(fd, there)) return fd;
    ::close(fd);
  }
  errno = EEXIST;
  return -1;
}

size_t TextSize(const LineList& lines, std::string_view eol) {
  // Testing for no lines first keeps size() - 1 from wrapping around. Lines "a", "b" and "" with
  // "\r\n" make 2 * 2 + 2 = 6 bytes.
  size_t n = lines.empty() ? 0 : eol.size() * (lines.size() - 1);
  for (const Line& l : lines) n += l.view().size();
  return n;
}

bool WriteLines(int fd, const LineList& lines, std::string_view eol, size_t bufBytes, SaveStep step) {
  BufferedWriter w(fd, bufBytes, step);
  for (size_t i = 0; i < lines.size(); ++i)
    if ((i > 0 && !w.Write(eol)) || !w.Write(lines[i].view())) return false;
  return w.Flush();
}

bool CopyOver(int from, int to, SaveStep step) {
  if (::lseek(from, 0, SEEK_SET) < 0 || ::lseek(to, 0, SEEK_SET) < 0) return false;
  constexpr size_t kChunk = size_t(1) << 20;
  auto chunk = std::make_unique_for_overwrite<char[]>(kChunk);
  off_t total = 0;
  for (bool first = true;; first = false) {
    long n = base::ReadSome(from, chunk.get(), kChunk);
    if (n < 0) return false;
    if (n == 0) break;
    if (auto err = base::WriteAll(to, std::string_view(chunk.get(), static_cast<size_t>(n)))) {
      errno = base::Errno(err);
      return false;
    }
    total += n;
    if (first) {
      if (int e = Step(step)) {
        errno = e;
        return false;
      }
    }
  }
  // Cutting comes last, so a longer old file keeps its tail until the new bytes are in: 10 bytes
  // over 25 are cut to 10 here.
  while (::ftruncate(to, total) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

int OpenInPlace(const std::string& path, const struct stat& old, bool lendWrite) {
  const mode_t mode = old.st_mode & 07777;
  base::UniqueFd lender;
  if (lendWrite) {
    lender.reset(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!lender) return -1;
    // Compared before the mode is touched, so a file that took this one's place is not given the
    // write bit.
    if (!SameFile(lender.get(), old)) {
      errno = EAGAIN;
      return -1;
    }
    if (::fchmod(lender.get(), mode | S_IWUSR) != 0) return -1;
  }
  base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  // Kept aside because the fchmod below may overwrite errno. The mode can go back at once: access
  // is checked at open, and the descriptor stays writable.
  const int openErr = errno;
  if (lendWrite) (void)::fchmod(lender.get(), mode);
  if (!fd) {
    errno = openErr;
    return -1;
  }
  // Not truncated on open: what was opened must first prove to be the file examined.
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (!SameFile(fd.get(), old) || flags < 0) {
    errno = EAGAIN;
    return -1;
  }
  if (::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return -1;
  return fd.release();
}

base::Error LockForWriting(int fd, const std::string& path) {
  int r;
  while ((r = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  // Only a lock held elsewhere is an error; other failures let the write go on unlocked.
  if (r != 0 && errno == EWOULDBLOCK) return base::Errorf("{}: another save is writing it", path);
  return {};
}

bool SameFile(int fd, const struct stat& old) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && SameIdentity(st, old);
}

void SyncDir(const std::string& dir) {
  if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

std::string CopyStem(const std::string& dir, std::string_view base) {
  long max = ::pathconf(dir.c_str(), _PC_NAME_MAX);
  if (max <= 0) max = NAME_MAX;
  // ".", ".zuv-", the ten digits of a 32-bit number and ".bak".
  constexpr size_t kAround = 1 + 5 + 10 + 4;
  const size_t room = static_cast<size_t>(max) > kAround ? static_cast<size_t>(max) - kAround : 0;
  if (base.size() <= room) return std::string(base);
  constexpr size_t kMark = 1 + 16;  // "~" and 16 digits of the digest
  // With a limit of 255, room is 235 and the cut starts at 218, leaving 17 bytes for the mark. It
  // then moves back over UTF-8 continuation bytes so that no character is split.
  size_t cut = room > kMark ? room - kMark : 0;
  while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
  return std::string(base.substr(0, cut)) + "~" + base::SHA256Hex(base).substr(0, 16);
}

off_t FileSizeLimit() {
  struct rlimit lim;
  // A limit beyond off_t is treated as none, which keeps the cast below from turning negative.
  if (::getrlimit(RLIMIT_FSIZE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY ||
      lim.rlim_cur > static_cast<rlim_t>(std::numeric_limits<off_t>::max()))
    return std::numeric_limits<off_t>::max();
  return static_cast<off_t>(lim.rlim_cur);
}

}  // namespace fileio
}  // namespace zuv::buffer
