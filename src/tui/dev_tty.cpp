/*
 * Wraps a terminal descriptor so that a blocked Read can be ended from another thread and the
 * original settings put back. Read polls the terminal together with an eventfd; Drain and Close
 * set a flag and then signal it, so the reader wakes and sees why. Start enters raw mode and Stop
 * leaves it. The first NotifyResize starts a watcher thread that turns pipe traffic into callbacks
 * until Close signals a second eventfd.
 */
#include "tui/dev_tty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/file.h"
#include "base/oserror.h"
#include "tui/signals.h"

namespace zuv::tui {
namespace {

// Reads errno, so it must directly follow the failing call.
base::Error Errno(std::string_view what) {
  return base::Errorf("tty: {}: {}", what, std::strerror(errno));
}

}  // namespace

const base::Error& ErrClosedPipe() {
  static const base::Error err = base::Error::New("io: read/write on closed pipe");
  return err;
}

base::Result<std::shared_ptr<DevTty>> DevTty::Open(const std::string& path) {
  std::string p = path.empty() ? "/dev/tty" : path;
  int fd = ::open(p.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  // The plain path error: start-up prints it as the whole reason it stopped.
  if (fd < 0) return base::PathError("open", p, errno);
  return FromFd(fd, true);
}

base::Result<std::shared_ptr<DevTty>> DevTty::FromFd(int fd, bool own) {
  if (!isatty(fd)) {
    // An owned descriptor is closed on failure too, so the caller must not close it again. Once
    // the object exists, its destructor does this.
    if (own) ::close(fd);
    return base::Error::New("tty: not a terminal");
  }
  std::shared_ptr<DevTty> t(new DevTty(fd, own));
  if (base::Error err = t->Init()) return err;
  return t;
}

DevTty::DevTty(int fd, bool own) : fd_(fd), own_(own) {}

base::Error DevTty::Init() {
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  int p[2];
  if (wake_fd_ < 0 || stop_fd_ < 0 || pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) return Errno("wake descriptors");
  winch_r_ = p[0];
  winch_w_ = p[1];
  int fl = fcntl(fd_, F_GETFL);
  if (fl >= 0) fcntl(fd_, F_SETFL, fl | O_NONBLOCK);
  return {};
}

DevTty::~DevTty() {
  (void)Close();
  // Close skips its join when called from the resize callback, so the thread may still be running.
  // It must end before the descriptors it polls are closed.
  if (watcher_.joinable()) watcher_.join();
  RemoveResizePipe(winch_w_);
  for (int fd : {wake_fd_, stop_fd_, winch_r_, winch_w_})
    if (fd >= 0) ::close(fd);
  if (own_) ::close(fd_);
}

void DevTty::Wake() {
  uint64_t one = 1;
  ssize_t r = ::write(wake_fd_, &one, sizeof one);
  (void)r;
}

base::Result<size_t> DevTty::Read(std::span<char> buf) {
  if (buf.empty()) return size_t{0};
  for (;;) {
    // Checked before each poll, with closed taking precedence over drained. For a non-empty
    // buffer, a result of 0 means drained; end of input is an error.
    if (closed_) return ErrClosedPipe();
    if (drained_) return size_t{0};
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    int r = ::poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return Errno("poll");
    }
    if (fds[1].revents & POLLIN) {
      // Reading resets the eventfd counter; otherwise every later poll would return at once.
      uint64_t v;
      ssize_t n = ::read(wake_fd_, &v, sizeof v);
      (void)n;
      continue;  // look at the flags again
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      // Either flag may have been set since poll returned, and input should then stay queued.
      if (closed_) return ErrClosedPipe();
      if (drained_) return size_t{0};
      ssize_t n = ::read(fd_, buf.data(), buf.size());
      if (n > 0) return static_cast<size_t>(n);
      if (n == 0) return base::Error::New("tty: end of input");
      if (errno == EAGAIN || errno == EINTR) continue;
      return Errno("read");
    }
  }
}

base::Result<size_t> DevTty::Write(std::string_view data) {
  if (closed_) return ErrClosedPipe();
  // The descriptor is non-blocking for the reader; the write waits out a full terminal.
  if (auto err = base::WriteAll(fd_, data)) {
    return base::Errorf("tty: write: {}", std::strerror(base::Errno(err)));
  }
  return data.size();
}

base::Error DevTty::Start() {
  std::lock_guard lock(mu_);
  if (closed_) return ErrClosedPipe();
  // Saved only once, so a Start after a Stop still restores the settings found the first time.
  if (!have_saved_) {
    if (tcgetattr(fd_, &saved_) != 0) return Errno("tcgetattr");
    have_saved_ = true;
  }
  termios raw = saved_;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // Without ISIG, Ctrl-C arrives as byte 3 instead of raising a signal; without ICANON, input does
  // not wait for a newline.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // TCSANOW: input typed before this point stays queued for us.
  if (tcsetattr(fd_, TCSANOW, &raw) != 0) return Errno("tcsetattr");
  raw_ = true;
  RegisterRestore(fd_, saved_);
  // Lets Read work again after an earlier Drain.
  drained_ = false;
  return {};
}

base::Error DevTty::Drain() {
  // The flag must be set before the wake-up, or the reader could find nothing changed and go back
  // to polling.
  drained_ = true;
  Wake();
  if (!closed_) tcdrain(fd_);
  return {};
}

base::Error DevTty::Stop() {
  std::lock_guard lock(mu_);
  if (!raw_) return {};
  raw_ = false;
  UnregisterRestore(fd_);
  if (tcsetattr(fd_, TCSANOW, &saved_) != 0) return Errno("tcsetattr");
  return {};
}

base::Result<WinSize> DevTty::WindowSize() {
  winsize ws{};
  if (ioctl(fd_, TIOCGWINSZ, &ws) != 0) return Errno("window size");
  return WinSize{ws.ws_col, ws.ws_row, ws.ws_xpixel, ws.ws_ypixel};
}

void DevTty::NotifyResize(std::function<void()> cb) {
  std::lock_guard lock(mu_);
  on_resize_ = std::move(cb);
  // Later calls only replace the callback; one watcher serves them all.
  if (!watcher_.joinable() && !closed_) {
    AddResizePipe(winch_w_);
    watcher_ = std::thread([this] { WatchResize(); });
  }
}

void DevTty::WatchResize() {
  for (;;) {
    pollfd fds[2] = {{winch_r_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    int r = ::poll(fds, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (fds[1].revents & POLLIN)) return;
    if (fds[0].revents & POLLIN) {
      char buf[64];
      // The pipe is non-blocking, so this ends once it is empty, and a burst of resizes gives one
      // callback.
      while (::read(winch_r_, buf, sizeof buf) > 0) {
      }
      std::function<void()> cb;
      {
        std::lock_guard lock(mu_);
        cb = on_resize_;
      }
      // Called on a copy with mu_ released, so the callback may itself call NotifyResize or Stop
      // without deadlocking.
      if (cb) cb();
    }
  }
}

base::Error DevTty::Close() {
  // Only the first call does the work; later ones return success at once.
  if (closed_.exchange(true)) return {};
  Wake();
  uint64_t one = 1;
  ssize_t r = ::write(stop_fd_, &one, sizeof one);
  (void)r;
  // A thread cannot join itself, which is what a Close from inside the callback would attempt.
  if (watcher_.joinable() && watcher_.get_id() != std::this_thread::get_id()) watcher_.join();
  return Stop();
}

}  // namespace zuv::tui
