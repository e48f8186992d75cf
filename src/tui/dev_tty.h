// A terminal device file (normally /dev/tty): raw mode with termios, reads that Drain
// interrupts without consuming input (poll on the device and a wake descriptor), and
// SIGWINCH delivered through a self-pipe to the resize callback.
#pragma once

#include <termios.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tui/tty.h"

namespace zuv::tui {

class DevTty : public Tty {
 public:
  // Opens the path ("/dev/tty" when empty).
  static base::Result<std::shared_ptr<DevTty>> Open(const std::string& path = {});
  // Uses an open descriptor; closes it at destruction when `own`.
  static base::Result<std::shared_ptr<DevTty>> FromFd(int fd, bool own);
  ~DevTty() override;

  base::Result<size_t> Read(std::span<char> buf) override;
  base::Result<size_t> Write(std::string_view data) override;
  base::Error Start() override;
  base::Error Drain() override;
  base::Error Stop() override;
  base::Result<WinSize> WindowSize() override;
  void NotifyResize(std::function<void()> cb) override;
  base::Error Close() override;

  int Fd() const { return fd_; }

 private:
  DevTty(int fd, bool own);
  base::Error Init();
  void Wake();
  void WatchResize();

  int fd_;
  bool own_;
  int wake_fd_ = -1;    // eventfd: wakes Read
  int winch_r_ = -1;    // SIGWINCH self-pipe
  int winch_w_ = -1;
  int stop_fd_ = -1;    // eventfd: ends the resize watcher
  std::atomic<bool> drained_{false};
  std::atomic<bool> closed_{false};
  std::mutex mu_;       // mode, callback
  bool have_saved_ = false;
  bool raw_ = false;
  termios saved_{};
  std::function<void()> on_resize_;
  std::thread watcher_;
};

}  // namespace zuv::tui
