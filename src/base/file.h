// Reading files the user did not pick as documents: settings, rules found beside a
// project, pictures. A path there may name a FIFO, a device or a directory planted by
// someone else; opening never blocks on it and anything but a regular file is refused,
// so such a path can neither hang the reader nor feed it without end.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#include "base/error.h"

struct dirent;

namespace zuv::base {

// A file descriptor, closed when dropped.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the held descriptor (if any) and takes fd.
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

struct RegularFile {
  UniqueFd fd;       // open for reading; reads block as usual
  struct stat info;  // as fstat gave it on the open descriptor
};

// The refusal of anything but a regular file; callers test for it with IsNotRegularFile.
struct NotRegularFileDetail : ErrorDetail {};
inline bool IsNotRegularFile(const Error& err) { return err.As<NotRegularFileDetail>() != nullptr; }
// "<path>: not a regular file", with the detail IsNotRegularFile finds.
Error NotRegularFileError(const std::string& path);

// Opens path for reading. A FIFO, device, socket or directory is refused with
// "<path>: not a regular file" (IsNotRegularFile); a failed open reads "open <path>: <reason>" and
// carries the errno (Errno()).
Result<RegularFile> OpenRegularFile(const std::string& path);

// Whether an entry read from the folder open as dirFd is itself a folder (a link to one
// is not): the type the listing gives, and only where it gives none the entry's status,
// so a folder of 100,000 files is not looked at file by file.
bool IsFolderEntry(int dirFd, const ::dirent& e);

// Reads a chunk from fd into buf, retrying on EINTR; -1 with errno on failure.
long ReadSome(int fd, char* buf, size_t len);

// Writes all of data to fd, through interrupted and partial writes; on a non-blocking
// fd it waits until the fd takes more. A failure reads "write: <reason>" and carries
// the errno (Errno()); a write that takes nothing counts as EIO.
Error WriteAll(int fd, std::string_view data);

// The bytes of the regular file at path, at most max_bytes of them: a caller that must
// tell a file over its cap passes the cap + 1 and compares. Read failures read
// "read <path>: <reason>".
Result<std::string> ReadRegularFile(const std::string& path,
                                    size_t max_bytes = std::numeric_limits<size_t>::max());

// fd (opened with O_NONBLOCK) as a regular file for blocking reads; anything else is
// refused as OpenRegularFile refuses it, naming path.
Result<RegularFile> RegularFileFrom(UniqueFd fd, const std::string& path);

// The bytes of f from its offset, at most max_bytes; failures name path.
Result<std::string> ReadAllFrom(RegularFile& f, const std::string& path, size_t max_bytes);

}  // namespace zuv::base
