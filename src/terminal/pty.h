// The pseudo-terminal side of a session: finding the shell, starting a child on a new
// pseudo-terminal, and the master file the reader polls.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zuv::terminal {

// Empty: SHELL, else "/bin/sh". A name holding "/" or "\" is used as it is; any other
// is looked up on the absolute PATH entries.
base::Result<std::string> resolveShell(std::string_view shell);

// The process environment, then `add`, then "TERM=xterm-256color"; a later entry
// replaces an earlier one with the same name, so the child sees the last value.
std::vector<std::string> childEnvironment(const std::vector<std::string>& add);

// What startOnPty needs; everything is copied into plain arrays before the fork.
struct PtyCommand {
  std::string Path;               // program to execute
  std::vector<std::string> Argv;  // argv[0] first
  std::vector<std::string> Env;   // full environment
  std::string Dir;                // empty: ours
  int Cols = 80, Rows = 24;
};

struct PtyChild {
  pid_t Pid = -1;
  int Master = -1;  // close-on-exec
};

// Starts the command as the leader of a new session on a new pseudo-terminal of the
// given size. The child gets default signal dispositions, an empty mask and no
// descriptor beyond its standard streams. An exec failure is the error (the child is
// reaped and the master closed).
base::Result<PtyChild> startOnPty(const PtyCommand& cmd);

// The signal to the child's process group, else to the child alone. The caller makes
// sure the child is not yet reaped, so the id cannot belong to anyone else.
void signalProcessGroup(pid_t pid, int sig);

// The master side as the reader sees it: a non-blocking close-on-exec duplicate, and
// an event descriptor that wakes a reader waiting in poll. Not thread-safe by itself:
// the session decides who may touch it when.
class pollablePty {
 public:
  pollablePty() = default;
  ~pollablePty();
  pollablePty(const pollablePty&) = delete;
  pollablePty& operator=(const pollablePty&) = delete;

  // Takes the library master descriptor (closed on every way out).
  static base::Result<bool> makePtyPollable(int masterFd, pollablePty& out);

  int Master() const { return master_; }
  int Wake() const { return wake_; }
  bool closed() const { return closed_; }
  // Non-blocking; -1 with errno as read(2)/write(2).
  ssize_t Read(char* buf, size_t n) const;
  ssize_t Write(const char* buf, size_t n) const;
  // Sets the window size; the error of the call, if any.
  base::Error Resize(int cols, int rows) const;
  // Makes a reader's poll return.
  void Signal() const;
  // Reads away pending wake-ups.
  void Drain() const;
  // The first call closes the duplicate and the library master; later calls do nothing.
  // The wake descriptor stays until destruction.
  base::Error Close();

 private:
  int ptyFd_ = -1;   // the library's master
  int master_ = -1;  // non-blocking duplicate
  int wake_ = -1;    // eventfd
  bool closed_ = false;
};

}  // namespace zuv::terminal
