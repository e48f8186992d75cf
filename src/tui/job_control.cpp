#include "tui/job_control.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace zuv::tui {
namespace {

constexpr char kStop = 'T';
constexpr char kCont = 'C';

struct Hooks {
  std::function<void()> stop;
  std::function<void()> cont;
};

std::once_flag g_install_once;
std::atomic<int> g_notify_fd{-1};  // write end of the self-pipe
std::atomic<int> g_count{0};       // registrations, read by the handlers
struct sigaction g_old_cont;

// Never destroyed: the thread outlives the static objects at exit.
struct State {
  std::mutex mu;  // everything below
  std::condition_variable idle;
  std::map<uint64_t, Hooks> hooks;
  uint64_t next = 1;
  bool calling = false;
  std::thread::id thread;
};
State& S() {
  static State* s = new State;
  return *s;
}

// Drops the notices waiting in the pipe; true when a continue was among them.
bool DropNotices(int fd) {
  pollfd p{fd, POLLIN, 0};
  char buf[64];
  bool cont = false;
  ssize_t n;
  while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN) && (n = read(fd, buf, sizeof buf)) > 0)
    cont = cont || std::memchr(buf, kCont, static_cast<size_t>(n)) != nullptr;
  return cont;
}

// Stops the process as sig's default action would; returns once it continues, at once
// when the stop cannot happen (an orphaned process group). Async-signal-safe. The stop
// is raised blocked, so a continue sent from then on discards it (the kernel drops
// pending stops on SIGCONT). Given the notice pipe, a continue that came before it (its
// notice is there by then: the handlers run on this thread) takes it back: a stop
// before the last continue would leave the process stopped though the last word was to
// go on.
void DefaultStop(int sig, int notices = -1) {
  struct sigaction dfl{}, old{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, &old);
  sigset_t set, prev;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_BLOCK, &set, &prev);
  raise(sig);
  if (notices >= 0 && DropNotices(notices)) {
    const timespec none{0, 0};
    while (sigtimedwait(&set, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);  // the stop, unless taken back or discarded
  pthread_sigmask(SIG_SETMASK, &prev, nullptr);
  sigaction(sig, &old, nullptr);
}

// Stops unless a continue came first; the stops sent before the one that just ended are
// over then, and every hook runs after this.
void StopUnlessContinued(int fd, int sig) {
  DefaultStop(sig, fd);
  DropNotices(fd);
}

bool Notify(char what) {
  int fd = g_notify_fd.load();
  return fd >= 0 && write(fd, &what, 1) == 1;
}

void OnTstp(int) {
  int saved = errno;
  // Nobody to give a terminal back: stop as usual.
  if (g_count.load() == 0 || !Notify(kStop)) DefaultStop(SIGTSTP);
  errno = saved;
}

void OnCont(int sig) {
  int saved = errno;
  if (g_count.load() > 0) Notify(kCont);
  if (!(g_old_cont.sa_flags & SA_SIGINFO) && g_old_cont.sa_handler != SIG_DFL && g_old_cont.sa_handler != SIG_IGN &&
      g_old_cont.sa_handler)
    g_old_cont.sa_handler(sig);
  errno = saved;
}

// Whether this process may use its controlling terminal (true without one).
bool InForeground() {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return true;
  pid_t fg = tcgetpgrp(fd);
  close(fd);
  return fg < 0 || fg == getpgrp();
}

void RunHooks(int fd, bool stop) {
  State& st = S();
  std::vector<Hooks> hooks;
  {
    std::lock_guard lock(st.mu);
    st.calling = true;
    for (const auto& [id, h] : st.hooks) hooks.push_back(h);
  }
  if (stop) {
    for (const Hooks& h : hooks)
      if (h.stop) h.stop();
    // A continue that came too wins: it goes on, and the next stop stops it.
    StopUnlessContinued(fd, SIGTSTP);
  }
  // Continued in the background, a program that wants the terminal stops until the
  // shell puts it in the foreground (and continues it again).
  bool fg = hooks.empty() || InForeground();
  if (!fg) {
    StopUnlessContinued(fd, SIGTTOU);
    fg = InForeground();
  }
  if (fg) {
    for (const Hooks& h : hooks)
      if (h.cont) h.cont();
  }
  {
    std::lock_guard lock(st.mu);
    st.calling = false;
  }
  st.idle.notify_all();
}

sigset_t JobSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigaddset(&set, SIGCONT);
  return set;
}

void Loop(int fd) {
  const sigset_t job = JobSignals();
  pthread_sigmask(SIG_UNBLOCK, &job, nullptr);
  {
    std::lock_guard lock(S().mu);
    S().thread = std::this_thread::get_id();
  }
  for (;;) {
    char buf[64];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    // Signals that came together are one event, a stop only when no continue is among
    // them (see RunHooks).
    const std::string_view got(buf, static_cast<size_t>(n));
    RunHooks(fd, got.find(kStop) != got.npos && got.find(kCont) == got.npos);
  }
}

void Install() {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return;
  int fl = fcntl(p[1], F_GETFL);
  fcntl(p[1], F_SETFL, fl | O_NONBLOCK);  // a handler never waits on a full pipe
  g_notify_fd.store(p[1]);
  // This thread alone takes the stop and the continue: on several threads a handler
  // could write its notice after a later signal's, a stop read after the continue
  // that followed it. Threads started here from now on leave them to it too.
  const sigset_t job = JobSignals();
  pthread_sigmask(SIG_BLOCK, &job, nullptr);
  std::thread(Loop, p[0]).detach();

  struct sigaction sa{};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  struct sigaction old{};
  // A stop the parent chose to ignore (or another handler owns) stays theirs.
  sigaction(SIGTSTP, nullptr, &old);
  if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL) {
    sa.sa_handler = OnTstp;
    sigaction(SIGTSTP, &sa, nullptr);
  }
  sa.sa_handler = OnCont;
  sigaction(SIGCONT, &sa, &g_old_cont);
}

}  // namespace

uint64_t AddJobControl(std::function<void()> stop, std::function<void()> cont) {
  std::call_once(g_install_once, Install);
  State& st = S();
  std::lock_guard lock(st.mu);
  uint64_t id = st.next++;
  st.hooks[id] = Hooks{std::move(stop), std::move(cont)};
  g_count.store(static_cast<int>(st.hooks.size()));
  return id;
}

void RemoveJobControl(uint64_t id) {
  State& st = S();
  std::unique_lock lock(st.mu);
  st.hooks.erase(id);
  g_count.store(static_cast<int>(st.hooks.size()));
  if (std::this_thread::get_id() == st.thread) return;
  st.idle.wait(lock, [&] { return !st.calling; });
}

}  // namespace zuv::tui
