/*
 * Gives blocking reads and writes over non-blocking descriptors that another thread can interrupt.
 * Read and Write share one loop: poll the data descriptor together with an eventfd, make one
 * system call, and poll again if it was interrupted or would block. Close only signals the
 * eventfd, and the descriptors stay open until the destructor, so a running call never sees its
 * descriptor number reused.
 */
#include "jsonrpc/stream.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "base/oserror.h"

namespace zuv::jsonrpc {

const base::Error& ErrEOF() {
  static const base::Error e = base::Error::New("EOF");
  return e;
}

const base::Error& ErrUnexpectedEOF() {
  static const base::Error e = base::Error::WithCause("unexpected EOF", ErrEOF());
  return e;
}

const base::Error& ErrStreamClosed() {
  static const base::Error e = base::Error::New("stream closed");
  return e;
}

namespace {

base::Error SysError(std::string_view op, int code) {
  return base::Error::WithDetail(std::string(op) + ": " + base::ErrnoText(code),
                                 std::make_shared<base::ErrnoDetail>(code));
}

void SetNonBlocking(int fd) {
  // Readiness can be stale, and a blocking write larger than the free pipe space would sleep where
  // the eventfd cannot wake it.
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}

// Waits until fd is ready for `events` or the wake descriptor fires. False when woken.
bool WaitReady(int fd, short events, int wake) {
  for (;;) {
    pollfd p[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
    int n = ::poll(p, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return true;  // let the system call report the problem
    }
    // Checked first, so closing wins even when data is ready.
    if (p[1].revents) return false;
    // Hang-up and error bits count as ready too; the following read or write turns them into a
    // result.
    if (p[0].revents) return true;
  }
}

// write() on a pipe whose reader is gone raises SIGPIPE; keep it from this thread and
// take the pending signal back so the process never sees it.
ssize_t WriteNoSigpipe(int fd, const char* p, size_t n) {
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  // A SIGPIPE already pending belongs to someone else and must not be consumed below.
  bool was_pending = sigismember(&pending, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  ssize_t r = ::write(fd, p, n);
  int saved = errno;
  if (r < 0 && saved == EPIPE && !was_pending) {
    timespec zero{0, 0};
    // The zero timeout takes the signal without waiting. This must precede restoring the mask,
    // which would otherwise deliver it.
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return r;
}

}  // namespace

FdStream::FdStream(int rfd, int wfd, int wake) : rfd_(rfd), wfd_(wfd), wake_(wake) {
  if (wfd_ >= 0) {
    struct stat st{};
    // Sockets can suppress SIGPIPE per call with MSG_NOSIGNAL; other descriptors, or a failed
    // fstat, use the signal-mask route.
    wsock_ = ::fstat(wfd_, &st) == 0 && S_ISSOCK(st.st_mode);
  }
}

base::Result<std::shared_ptr<FdStream>> FdStream::Make(int read_fd, int write_fd) {
  int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    // Ownership passed in with the call, so failure closes both descriptors, once if equal; errno
    // is saved before close can change it.
    int e = errno;
    if (read_fd >= 0) ::close(read_fd);
    if (write_fd >= 0 && write_fd != read_fd) ::close(write_fd);
    return SysError("eventfd", e);
  }
  if (read_fd >= 0) SetNonBlocking(read_fd);
  if (write_fd >= 0) SetNonBlocking(write_fd);
  return std::shared_ptr<FdStream>(new FdStream(read_fd, write_fd, wake));
}

FdStream::~FdStream() {
  if (rfd_ >= 0) ::close(rfd_);
  if (wfd_ >= 0 && wfd_ != rfd_) ::close(wfd_);
  ::close(wake_);
}

void FdStream::Close() {
  uint64_t one = 1;
  // Nothing ever reads the counter back, so the eventfd stays readable and later waits end at once
  // too.
  ssize_t r = ::write(wake_, &one, sizeof one);
  (void)r;
}

// n must be above zero, since a zero-byte read returns 0 and would count as the end.
base::Result<size_t> FdStream::Read(char* buf, size_t n) {
  if (rfd_ < 0) return ErrEOF();
  for (;;) {
    if (!WaitReady(rfd_, POLLIN, wake_)) return ErrStreamClosed();
    ssize_t got = ::read(rfd_, buf, n);
    if (got > 0) return static_cast<size_t>(got);
    if (got == 0) return ErrEOF();
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    return SysError("read", errno);
  }
}

base::Error FdStream::Write(std::string_view data) {
  if (wfd_ < 0) return SysError("write", EBADF);
  // Held for the whole message, waits included. Close does not take it, so it can still wake a
  // blocked writer.
  std::lock_guard<std::mutex> lock(write_mu_);
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    if (!WaitReady(wfd_, POLLOUT, wake_)) return ErrStreamClosed();
    ssize_t n = wsock_ ? ::send(wfd_, p, left, MSG_NOSIGNAL) : WriteNoSigpipe(wfd_, p, left);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return SysError("write", errno);
    }
    // A write may be partial: if 65536 of 100000 bytes are taken, the loop goes on with 34464. An
    // error midway leaves the earlier part sent.
    p += n;
    left -= static_cast<size_t>(n);
  }
  return {};
}

}  // namespace zuv::jsonrpc
