/*
 * Starts a program on a new pseudo-terminal and wraps the master side for a polling reader.
 * resolveShell and childEnvironment prepare the path and environment, startOnPty builds its arrays
 * before forking and learns of a failed exec through a pipe, and pollablePty takes over the
 * resulting master. It holds two descriptors of the same open file, one for reading and writing
 * and one for setting the size, plus an eventfd that interrupts a poll. Close gives up the first
 * two, the destructor the eventfd.
 */
#include "terminal/pty.h"

#include <errno.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base/oserror.h"
#include "base/process.h"

extern char** environ;

namespace zuv::terminal {

base::Result<std::string> resolveShell(std::string_view shell) {
  std::string s(shell);
  if (s.empty()) {
    const char* env = std::getenv("SHELL");
    s = env && *env ? env : "/bin/sh";
  }
  if (s.find_first_of("/\\") != std::string::npos) return s;
  return base::LookPath(s);
}

std::vector<std::string> childEnvironment(const std::vector<std::string>& add) {
  std::vector<std::string> all;
  for (char** e = environ; e && *e; ++e) all.emplace_back(*e);
  all.insert(all.end(), add.begin(), add.end());
  all.emplace_back("TERM=xterm-256color");
  // Keep the last entry of each name, in the order of those last entries: C programs
  // read the first match, so a duplicate would hide the value meant to win.
  auto name = [](const std::string& kv) { return std::string_view(kv).substr(0, kv.find('=')); };
  // With A=1, B=2, A=3 the first A is dropped because a later entry has its name, leaving B=2, A=3
  // and then TERM. Moving all[i] out is fine, as the inner loop reads only entries after i.
  std::vector<std::string> out;
  for (size_t i = 0; i < all.size(); ++i) {
    bool later = false;
    for (size_t j = i + 1; j < all.size() && !later; ++j) later = name(all[j]) == name(all[i]);
    if (!later) out.push_back(std::move(all[i]));
  }
  return out;
}

namespace {

// Where close_range fails, the loop stops at the descriptor limit; with hi at ~0U it would
// otherwise make billions of calls.
void closeFrom(unsigned lo, unsigned hi, long limit) {
  if (lo > hi) return;
  if (::close_range(lo, hi, 0) == 0) return;
  for (long fd = lo; fd <= static_cast<long>(hi) && fd < limit; ++fd) ::close(static_cast<int>(fd));
}

// In the forked child: only async-signal-safe calls from here to execve.
[[noreturn]] void execChild(const char* path, char* const* argv, char* const* envp, const char* dir,
                            int errFd, long fdLimit) {
  if (dir) (void)::chdir(dir);
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  // Ignored signals stay ignored across execve, so each one is reset here. SIGKILL and SIGSTOP
  // cannot be changed.
  for (int s = 1; s < NSIG; ++s) {
    if (s != SIGKILL && s != SIGSTOP) ::sigaction(s, &dfl, nullptr);
  }
  // The mask survives execve too, and startOnPty blocked all signals before the fork. It is
  // cleared only after the handlers are gone.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Spares the error pipe: with errFd at 7 this closes 3 to 6 and the next call 8 and up. The pipe
  // itself closes on a successful exec.
  if (errFd > 3) closeFrom(3, static_cast<unsigned>(errFd) - 1, fdLimit);
  closeFrom(static_cast<unsigned>(errFd) + 1, ~0U, fdLimit);
  ::execve(path, argv, envp);
  int e = errno;
  ssize_t w;
  do {
    w = ::write(errFd, &e, sizeof e);
  } while (w < 0 && errno == EINTR);
  ::_exit(127);
}

void reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

base::Result<PtyChild> startOnPty(const PtyCommand& cmd) {
  std::vector<char*> argv;
  // These pointers borrow from cmd, so its strings must stay unchanged until the fork has copied
  // them.
  for (const auto& a : cmd.Argv) argv.push_back(const_cast<char*>(a.c_str()));
  if (argv.empty()) argv.push_back(const_cast<char*>(cmd.Path.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : cmd.Env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const char* dir = cmd.Dir.empty() ? nullptr : cmd.Dir.c_str();
  struct rlimit rl;
  long fdLimit = ::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY
                     ? static_cast<long>(rl.rlim_cur)
                     : 1L << 20;

  int errPipe[2];
  if (::pipe2(errPipe, O_CLOEXEC) != 0) return base::PathError("pipe", "", errno);
  struct winsize ws;
  std::memset(&ws, 0, sizeof ws);
  ws.ws_col = static_cast<unsigned short>(cmd.Cols);
  ws.ws_row = static_cast<unsigned short>(cmd.Rows);

  // No handler of ours may run in the child before its dispositions are reset.
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) execChild(cmd.Path.c_str(), argv.data(), envp.data(), dir, errPipe[1], fdLimit);
  // Saved at once, because the calls below may overwrite errno.
  int forkErr = errno;
  if (pid > 0) ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::close(errPipe[1]);
  if (pid < 0) {
    ::close(errPipe[0]);
    return base::Error::Wrap("forkpty", base::PathError("open", "/dev/ptmx", forkErr));
  }

  // The parent's write end is closed by now, so the read returns 0 once a successful exec closes
  // the child's copy. A full int means that exec failed and holds its errno.
  int childErr = 0;
  ssize_t n;
  do {
    n = ::read(errPipe[0], &childErr, sizeof childErr);
  } while (n < 0 && errno == EINTR);
  ::close(errPipe[0]);
  if (n == static_cast<ssize_t>(sizeof childErr)) {
    reap(pid);
    ::close(master);
    return base::Errorf("fork/exec {}: {}", cmd.Path, base::ErrnoText(childErr));
  }
  return PtyChild{pid, master};
}

void signalProcessGroup(pid_t pid, int sig) {
  // A pid of 0 would make kill signal our own process group.
  if (pid <= 0) return;
  if (::kill(-pid, sig) != 0) ::kill(pid, sig);
}

pollablePty::~pollablePty() {
  Close();
  if (wake_ >= 0) ::close(wake_);
}

base::Result<bool> pollablePty::makePtyPollable(int masterFd, pollablePty& out) {
  int dup = ::fcntl(masterFd, F_DUPFD_CLOEXEC, 0);
  if (dup < 0) {
    int e = errno;
    ::close(masterFd);
    return base::PathError("dup", "/dev/ptmx", e);
  }
  // Status flags belong to the open file, not the descriptor, so masterFd becomes non-blocking
  // along with the duplicate.
  int flags = ::fcntl(dup, F_GETFL);
  int wake = -1;
  base::Error err;
  if (flags < 0 || ::fcntl(dup, F_SETFL, flags | O_NONBLOCK) != 0) {
    err = base::PathError("set nonblock", "/dev/ptmx", errno);
  } else if ((wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) < 0) {
    err = base::PathError("eventfd", "", errno);
  }
  if (err) {
    ::close(dup);
    ::close(masterFd);
    return err;
  }
  // Filled in only after each step has succeeded, so a failure leaves out without descriptors that
  // are already closed.
  out.ptyFd_ = masterFd;
  out.master_ = dup;
  out.wake_ = wake;
  return true;
}

ssize_t pollablePty::Read(char* buf, size_t n) const {
  if (master_ < 0) {
    errno = EBADF;
    return -1;
  }
  return ::read(master_, buf, n);
}

ssize_t pollablePty::Write(const char* buf, size_t n) const {
  if (master_ < 0) {
    errno = EBADF;
    return -1;
  }
  return ::write(master_, buf, n);
}

base::Error pollablePty::Resize(int cols, int rows) const {
  if (ptyFd_ < 0) return base::PathError("ioctl", "/dev/ptmx", EBADF);
  struct winsize ws;
  std::memset(&ws, 0, sizeof ws);
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  // When the size really changes, the kernel sends SIGWINCH to the terminal's foreground process
  // group.
  if (::ioctl(ptyFd_, TIOCSWINSZ, &ws) != 0) return base::PathError("ioctl", "/dev/ptmx", errno);
  return {};
}

void pollablePty::Signal() const {
  if (wake_ < 0) return;
  uint64_t one = 1;
  ssize_t w = ::write(wake_, &one, sizeof one);
  (void)w;  // a counter already at its maximum still wakes the reader
}

void pollablePty::Drain() const {
  if (wake_ < 0) return;
  // One read takes the whole count and resets it to zero, so several Signal calls cost one
  // wake-up. With nothing pending it returns at once.
  uint64_t v;
  ssize_t r = ::read(wake_, &v, sizeof v);
  (void)r;
}

base::Error pollablePty::Close() {
  if (closed_) return {};
  // Set before closing, so a failed close is not tried again on a number that may already belong
  // to another file.
  closed_ = true;
  std::vector<base::Error> errs;
  if (master_ < 0) {
    errs.push_back(base::PathError("close", "/dev/ptmx", EINVAL));
  } else if (::close(master_) != 0) {
    errs.push_back(base::PathError("close", "/dev/ptmx", errno));
  }
  if (ptyFd_ >= 0 && ::close(ptyFd_) != 0) errs.push_back(base::PathError("close", "/dev/ptmx", errno));
  // Later Read, Write and Resize calls now report EBADF instead of reaching a reused descriptor.
  master_ = ptyFd_ = -1;
  return base::Error::Join(std::move(errs));
}

}  // namespace zuv::terminal
