// A pseudo-terminal pair for tests that drive a screen: the test plays the terminal on
// the master side, the code under test owns the slave.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <string_view>

namespace zuv::tui::testing {

class Pty {
 public:
  explicit Pty(int cols = 20, int rows = 5);
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int Master() const { return master_; }
  int Slave() const { return slave_; }
  // A new descriptor of the slave, for a device that closes what it is given.
  int DupSlave() const;

  // What the program wrote, read until nothing more arrives for `quiet`.
  std::string ReadOutput(std::chrono::milliseconds quiet = std::chrono::milliseconds(100));
  // Reads until `want` was written (or the time-out); returns everything read.
  std::string ReadUntil(std::string_view want, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Bytes the user "types".
  void Type(std::string_view bytes);
  void Resize(int cols, int rows);
  termios Mode() const;
  // Runs argv (ended by a null) in a session of its own, with this terminal as its
  // controlling terminal and standard streams; its process id, -1 when fork failed.
  pid_t Spawn(const char* const* argv) const;

 private:
  int master_ = -1;
  int slave_ = -1;
};

}  // namespace zuv::tui::testing
