/*
 * Opens a pseudo-terminal pair and holds both ends until destruction. Output is polled from the
 * master and typed input is written to it, while a spawned child gets the slave. Because the slave
 * stays open here, a child's exit does not hang up the master, so reads end by time or text.
 */
#include "tui/testing/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "base/file.h"

namespace zuv::tui::testing {

Pty::Pty(int cols, int rows) {
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  // Cells count as 8 by 16 pixels: the default 20 by 5 reports 160 by 80.
  ws.ws_xpixel = static_cast<unsigned short>(cols * 8);
  ws.ws_ypixel = static_cast<unsigned short>(rows * 16);
  if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty failed");
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
}

Pty::~Pty() {
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

int Pty::DupSlave() const { return fcntl(slave_, F_DUPFD_CLOEXEC, 0); }

std::string Pty::ReadOutput(std::chrono::milliseconds quiet) {
  std::string out;
  char buf[4096];
  for (;;) {
    pollfd p{master_, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(quiet.count()));
    // An interrupted poll starts the whole quiet period again.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

std::string Pty::ReadUntil(std::string_view want, std::chrono::milliseconds timeout) {
  std::string out;
  auto end = std::chrono::steady_clock::now() + timeout;
  char buf[4096];
  // Searching all of the output finds text split across two reads; bytes read after it are
  // returned too.
  while (out.find(want) == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd p{master_, POLLIN, 0};
    int r = poll(&p, 1, 50);
    if (r <= 0) continue;
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) {
      if (n < 0 && errno == EAGAIN) continue;
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

void Pty::Type(std::string_view bytes) {
  if (base::WriteAll(master_, bytes)) throw std::runtime_error("pty write failed");
}

void Pty::Resize(int cols, int rows) {
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  ioctl(master_, TIOCSWINSZ, &ws);
}

pid_t Pty::Spawn(const char* const* argv) const {
  pid_t pid = fork();
  if (pid == 0) {
    // Only a session leader can take a controlling terminal, so this precedes TIOCSCTTY.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    // Copies made by dup2 lack close-on-exec, so they survive execv while the original descriptors
    // close.
    dup2(slave_, 0);
    dup2(slave_, 1);
    dup2(slave_, 2);
    execv(argv[0], const_cast<char* const*>(argv));
    // Skips the exit handlers and buffered output copied from the parent.
    _exit(127);
  }
  return pid;
}

termios Pty::Mode() const {
  termios t{};
  tcgetattr(slave_, &t);
  return t;
}

}  // namespace zuv::tui::testing
