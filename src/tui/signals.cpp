#include "tui/signals.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/termination_hold.h"

namespace zuv::tui {
namespace {

constexpr int kSlots = 8;
struct FdSlot {
  std::atomic<int> fd{-1};
};
std::array<FdSlot, kSlots> g_resize_fds;

struct RestoreSlot {
  std::atomic<int> fd{-1};
  termios mode{};
};
std::array<RestoreSlot, kSlots> g_restore;
// Written only between signal-safe flips of g_seq_len.
char g_seq[512];
std::atomic<size_t> g_seq_len{0};

std::once_flag g_install_once;
struct sigaction g_old_winch;
// Every signal whose default action ends the process; the real-time ones are added
// at run time, as their numbers are not constants.
constexpr int kFatal[] = {SIGTERM, SIGHUP,  SIGQUIT, SIGABRT, SIGSEGV, SIGBUS,    SIGFPE,  SIGILL,
                          SIGINT,  SIGTRAP, SIGSYS,  SIGXCPU, SIGXFSZ, SIGPIPE,   SIGALRM, SIGVTALRM,
                          SIGPROF, SIGUSR1, SIGUSR2, SIGIO,   SIGPWR,  SIGSTKFLT};
// The action each fatal signal had before ours, by signal number.
struct sigaction g_old_fatal[NSIG];

void RestoreAll() {
  size_t n = g_seq_len.load();
  for (auto& s : g_restore) {
    int fd = s.fd.exchange(-1);
    if (fd < 0) continue;
    if (n > 0) {
      ssize_t r = write(fd, g_seq, n);
      (void)r;
    }
    tcsetattr(fd, TCSANOW, &s.mode);
  }
}

void OnWinch(int sig) {
  int saved = errno;
  for (auto& f : g_resize_fds) {
    int fd = f.fd.load();
    if (fd >= 0) {
      char b = 1;
      ssize_t r = write(fd, &b, 1);
      (void)r;
    }
  }
  if (g_old_winch.sa_handler != SIG_DFL && g_old_winch.sa_handler != SIG_IGN &&
      !(g_old_winch.sa_flags & SA_SIGINFO) && g_old_winch.sa_handler)
    g_old_winch.sa_handler(sig);
  errno = saved;
}

std::atomic<CrashHook> g_crash_hook{nullptr};
std::atomic<bool> g_crashing{false};
constexpr int kCrash[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

struct sigaction FatalAction();

void OnFatal(int sig) {
  // A file is being written: the signal comes again once the write is done or undone.
  if (base::DeferTermination(sig)) {
    int saved = errno;
    struct sigaction fa = FatalAction();
    sigaction(sig, &fa, nullptr);
    errno = saved;
    return;
  }
  RestoreAll();
  CrashHook hook = g_crash_hook.load();
  bool crash = std::find(std::begin(kCrash), std::end(kCrash), sig) != std::end(kCrash);
  // Once only: a sanitizer's report may end in abort(), which comes back here.
  if (hook && crash && !g_crashing.exchange(true)) hook(sig);
  if (sig > 0 && sig < NSIG) sigaction(sig, &g_old_fatal[sig], nullptr);
  raise(sig);
}

struct sigaction FatalAction() {
  struct sigaction fa{};
  fa.sa_handler = OnFatal;
  sigemptyset(&fa.sa_mask);
  // SA_RESTART for the one way back, a kept SIGTERM or SIGHUP.
  fa.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK | SA_RESTART;
  return fa;
}

bool IsOurs(const struct sigaction& sa) {
  return !(sa.sa_flags & SA_SIGINFO) && sa.sa_handler == OnFatal;
}

// A stack overflow leaves no room to run the handler on the thread's own stack.
void EnsureAltStack() {
  stack_t cur{};
  if (sigaltstack(nullptr, &cur) == 0 && !(cur.ss_flags & SS_DISABLE)) return;
  static char mem[64 * 1024];
  stack_t st{};
  st.ss_sp = mem;
  st.ss_size = sizeof mem;
  sigaltstack(&st, nullptr);
}

void Install() {
  std::call_once(g_install_once, [] {
    struct sigaction sa{};
    sa.sa_handler = OnWinch;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, &g_old_winch);
    struct sigaction fa = FatalAction();
    auto take = [&fa](int sig) {
      sigaction(sig, nullptr, &g_old_fatal[sig]);
      // Leave signals the program (or the sanitizers) already handle, or ignore, to
      // their owner.
      bool ours = !(g_old_fatal[sig].sa_flags & SA_SIGINFO) && g_old_fatal[sig].sa_handler == SIG_DFL;
      if (ours) sigaction(sig, &fa, nullptr);
    };
    for (int sig : kFatal) take(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) take(sig);
    std::atexit(RestoreAll);
  });
}

}  // namespace

bool AddResizePipe(int write_fd) {
  Install();
  for (auto& f : g_resize_fds) {
    int expected = -1;
    if (f.fd.compare_exchange_strong(expected, write_fd)) return true;
  }
  return false;
}

void RemoveResizePipe(int write_fd) {
  for (auto& f : g_resize_fds) {
    int expected = write_fd;
    f.fd.compare_exchange_strong(expected, -1);
  }
}

void RegisterRestore(int fd, const termios& mode) {
  Install();
  for (auto& s : g_restore) {
    if (s.fd.load() == fd) return;
  }
  for (auto& s : g_restore) {
    if (s.fd.load() == -1) {
      s.mode = mode;
      int expected = -1;
      if (s.fd.compare_exchange_strong(expected, fd)) return;
    }
  }
}

void UnregisterRestore(int fd) {
  for (auto& s : g_restore) {
    int expected = fd;
    s.fd.compare_exchange_strong(expected, -1);
  }
}

void SetCrashHook(CrashHook hook) {
  Install();
  EnsureAltStack();
  g_crash_hook.store(hook);
  struct sigaction fa = FatalAction();
  for (int sig : kCrash) {
    struct sigaction cur{};
    sigaction(sig, nullptr, &cur);
    // Keep the action we replace (never our own, so the handler runs once per signal).
    if (!IsOurs(cur)) g_old_fatal[sig] = cur;
    sigaction(sig, &fa, nullptr);
  }
}

void RestoreTerminalsNow() { RestoreAll(); }

void SetExitSequence(std::string_view seq) {
  g_seq_len.store(0);
  size_t n = std::min(seq.size(), sizeof(g_seq));
  std::memcpy(g_seq, seq.data(), n);
  g_seq_len.store(n);
}

}  // namespace zuv::tui
