/*
 * Starts child processes with posix_spawn and either runs them to their end or hands them to the
 * caller. Run and Process::Start share one path: the refusal and context checks, OpenPipes, then
 * Spawn, which closes the child's ends in this process. Run then drives a poll loop that feeds
 * input, collects output and watches for exit, cancellation and the wait delay, while Process
 * leaves reading and waiting to its caller. Reaping comes after any signal, because until then the
 * zombie keeps its pid from being reused. Reap, Failed and StatusError turn the raw wait status
 * into an Error.
 */
#include "base/exec.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "base/oserror.h"
#include "base/process.h"

extern char** environ;

namespace zuv::base {

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kMaxStderr = 1 << 20;
// The pipe a run's output comes through: with the default 64 KiB a child writing megabytes
// (a batch of blobs) stops at every 64 KiB until this thread is scheduled to read, and on
// a busy machine those waits are most of the run. Only a limit: pages are taken as
// written.
constexpr int kRunPipeBytes = 1 << 20;

// Owns one descriptor. Close resets it to -1, so closing twice is harmless and fd >= 0 means
// "still open" throughout Run. Take gives the descriptor up, which is how Process::Start keeps one
// beyond the life of Pipes.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int Take() {
    int f = fd;
    fd = -1;
    return f;
  }
};

// Pairs init with destroy, so the early returns in Spawn release both objects.
struct SpawnAttr {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnAttr() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnAttr() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

void SetNonBlock(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Our end and the child's end of each standard stream the child gets.
struct Pipes {
  Fd inOurs, inChild, outOurs, outChild, errOurs, errChild;
};

// On failure, whatever was opened so far stays in p and is closed by the caller's Pipes. Streams
// left at -1 are pointed at the null device by Spawn.
Error OpenPipes(const Command& cmd, bool forProcess, Pipes& p) {
  if (cmd.In != Stdin::Null) {
    // A socket, so that writing to a child that quit gives EPIPE from
    // send(MSG_NOSIGNAL) rather than a SIGPIPE.
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return PathError("socketpair", "", errno);
    p.inOurs.fd = sv[0];
    p.inChild.fd = sv[1];
    ::shutdown(p.inOurs.fd, SHUT_RD);
  }
  bool wantOut = cmd.Mode == Capture::Output || cmd.Mode == Capture::Combined || cmd.Mode == Capture::Stream;
  if (wantOut) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return PathError("pipe", "", errno);
    p.outOurs.fd = fds[0];
    p.outChild.fd = fds[1];
  }
  // Run collects stderr apart in Output mode alone; a Process gets this pipe on request through
  // StderrPipe.
  if ((cmd.Mode == Capture::Output && !forProcess) || (forProcess && cmd.StderrPipe)) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return PathError("pipe", "", errno);
    p.errOurs.fd = fds[0];
    p.errChild.fd = fds[1];
  }
  return {};
}

// Applies the additions in order to a copy of our environment. With A=1 and B=2 inherited, adding
// "A=3" and "B" leaves just A=3: the first erases A=1 and is appended, the second erases B=2 and
// appends nothing.
std::vector<std::string> BuildEnv(const std::vector<std::string>& add) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  for (const std::string& kv : add) {
    size_t eq = kv.find('=');
    // The "=" belongs to the key, so that A does not also erase AB=1. Without "=" in kv, substr
    // takes the whole text.
    std::string key = kv.substr(0, eq) + "=";
    std::erase_if(env, [&](const std::string& e) { return e == kv || std::string_view(e).substr(0, key.size()) == key; });
    if (eq != std::string::npos) env.push_back(kv);
  }
  return env;
}

Result<pid_t> Spawn(const Command& cmd, Pipes& p) {
  auto path = LookPath(cmd.Program);
  if (!path.ok()) return path.error();

  SpawnAttr sa;
  if (p.inChild.fd >= 0) {
    // The copy made by dup2 does not carry close-on-exec, so it survives into the program while
    // the original descriptor closes there.
    posix_spawn_file_actions_adddup2(&sa.actions, p.inChild.fd, 0);
  } else {
    posix_spawn_file_actions_addopen(&sa.actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (p.outChild.fd >= 0) {
    posix_spawn_file_actions_adddup2(&sa.actions, p.outChild.fd, 1);
  } else {
    posix_spawn_file_actions_addopen(&sa.actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (cmd.Mode == Capture::Combined) {
    // Sharing one pipe for both streams is what keeps their output in arrival order.
    posix_spawn_file_actions_adddup2(&sa.actions, p.outChild.fd, 2);
  } else if (p.errChild.fd >= 0) {
    posix_spawn_file_actions_adddup2(&sa.actions, p.errChild.fd, 2);
  } else {
    posix_spawn_file_actions_addopen(&sa.actions, 2, "/dev/null", O_WRONLY, 0);
  }
  sigset_t none, defaults;
  // A blocked-signal mask is inherited through exec, so the child is given an empty one whatever
  // this thread blocks.
  sigemptyset(&none);
  sigemptyset(&defaults);
  // The editor ignores SIGXFSZ to survive a file-size limit; its programs keep the default.
  for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU, SIGUSR1, SIGUSR2,
                SIGXFSZ})
    sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&sa.attr, &none);
  // Ignored signals stay ignored across exec unless they are reset here.
  posix_spawnattr_setsigdefault(&sa.attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (cmd.Detach) {
    // A new session also makes the child the leader of a new group.
    flags |= POSIX_SPAWN_SETSID;
  } else if (cmd.OwnGroup) {
    // Zero makes the child's own pid its group id, which is why the group can later be signalled
    // as -pid.
    posix_spawnattr_setpgroup(&sa.attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&sa.attr, flags);
  if (!cmd.Dir.empty()) posix_spawn_file_actions_addchdir_np(&sa.actions, cmd.Dir.c_str());

  std::vector<char*> argv;
  // The program sees its name as the command gave it, not the path LookPath found.
  argv.push_back(const_cast<char*>(cmd.Program.c_str()));
  for (const auto& a : cmd.Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env = BuildEnv(cmd.EnvAdd);
  std::vector<char*> envp;
  // Pointers are taken once env is complete, since growing the vector could move the strings; env
  // must also outlive the spawn call.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid;
  // posix_spawn returns the error number instead of setting errno.
  int rc = ::posix_spawn(&pid, path->c_str(), &sa.actions, &sa.attr, argv.data(), envp.data());
  if (rc != 0) return Errorf("fork/exec {}: {}", *path, ErrnoText(rc));
  // While we held a write end, reading the output would never reach end of file, even after the
  // child had gone.
  p.inChild.Close();
  p.outChild.Close();
  p.errChild.Close();
  return pid;
}

// "exit 3" gives ExitCode 3 and "exit status 3"; a SIGTERM gives Signal 15 and "signal:
// terminated". Reap does not ask for stopped children, so a status that is not a signal is an
// exit.
Error StatusError(int status, std::string stderrText) {
  auto d = std::make_shared<ExitError>();
  std::string msg;
  if (WIFSIGNALED(status)) {
    d->Signal = WTERMSIG(status);
    msg = "signal: " + SignalName(d->Signal);
  } else {
    d->ExitCode = WEXITSTATUS(status);
    msg = fmt::format("exit status {}", d->ExitCode);
  }
  d->Stderr = std::move(stderrText);
  return Error::WithDetail(std::move(msg), std::move(d));
}

bool Failed(int status) { return !WIFEXITED(status) || WEXITSTATUS(status) != 0; }

// True once the child has ended; it stays a zombie (so its pid and group id cannot be
// reused) until reaped.
bool Exited(pid_t pid) {
  siginfo_t info;
  // With WNOHANG, waitid also returns 0 while the child is still running; si_pid then stays zero,
  // and comparing it with pid tells the two apart.
  memset(&info, 0, sizeof info);
  int r;
  do {
    r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (r < 0 && errno == EINTR);
  // ECHILD counts as ended, since there is nothing left to wait for.
  return r == 0 ? info.si_pid == pid : errno == ECHILD;
}

// Blocks until the child ends and frees its pid, so no signal may be sent to that pid afterwards.
// Waiting is retried on EINTR; any other failure gives status 0, which Failed reads as success.
int Reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 0;
  }
  return status;
}

// Gives a descriptor that polls readable once the child ends, or -1 where the call is missing or
// fails; Run then asks Exited on every turn instead.
int PidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

}  // namespace

// Never destroyed, like the context's sentinels.
const Error& ErrWaitDelay() {
  static const Error* e = new Error(Error::New("exec: WaitDelay expired before I/O complete"));
  return *e;
}

std::string SignalName(int sig) {
  switch (sig) {
    case SIGHUP: return "hangup";
    case SIGINT: return "interrupt";
    case SIGQUIT: return "quit";
    case SIGILL: return "illegal instruction";
    case SIGTRAP: return "trace/breakpoint trap";
    case SIGABRT: return "aborted";
    case SIGBUS: return "bus error";
    case SIGFPE: return "floating point exception";
    case SIGKILL: return "killed";
    case SIGUSR1: return "user defined signal 1";
    case SIGSEGV: return "segmentation fault";
    case SIGUSR2: return "user defined signal 2";
    case SIGPIPE: return "broken pipe";
    case SIGALRM: return "alarm clock";
    case SIGTERM: return "terminated";
    // SIGXFSZ is not named above, so on Linux, where it is 25, a failed run reads "signal: signal
    // 25".
    default: return fmt::format("signal {}", sig);
  }
}

RunResult Run(const Command& cmd) {
  RunResult res;
  if (cmd.Refused) {
    res.Err = cmd.Refused;
    return res;
  }
  if (cmd.Ctx.Done()) {
    res.Err = cmd.Ctx.Err();
    return res;
  }
  Pipes p;
  if (Error e = OpenPipes(cmd, false, p)) {
    res.Err = e;
    return res;
  }
  auto spawned = Spawn(cmd, p);
  if (!spawned.ok()) {
    res.Err = spawned.error();
    return res;
  }
  const pid_t pid = *spawned;
  res.Started = true;
  if (cmd.OnStarted) cmd.OnStarted();
  Fd pidfd(PidFd(pid));
  // Affects our ends alone: the child's ends are separate open files and keep blocking as programs
  // expect.
  if (p.inOurs.fd >= 0) SetNonBlock(p.inOurs.fd);
  if (p.outOurs.fd >= 0) SetNonBlock(p.outOurs.fd);
  if (p.errOurs.fd >= 0) SetNonBlock(p.errOurs.fd);
  // Refused beyond the system's or the user's limit: the default size still works.
  if (p.outOurs.fd >= 0) (void)::fcntl(p.outOurs.fd, F_SETPIPE_SZ, kRunPipeBytes);

  std::string_view pending = cmd.In == Stdin::Text ? std::string_view(cmd.Input) : std::string_view();
  // With nothing to send, closing at once gives the child its end of file.
  if (p.inOurs.fd >= 0 && pending.empty()) p.inOurs.Close();
  std::string& out = cmd.Mode == Capture::Stream && cmd.Sink ? *cmd.Sink : res.Output;
  std::string errText;
  bool exited = false, canceled = false;
  Error watchErr, ioErr;
  std::optional<Clock::time_point> delayFrom;
  const bool useDelay = cmd.WaitDelay.count() > 0;
  // With a descriptor for the child, its exit is looked for only once that says so (or
  // a wait timed out): a look is a system call, and a read of a large output takes
  // hundreds of turns.
  bool lookForExit = true;

  for (;;) {
    if (!exited && (lookForExit || pidfd.fd < 0) && Exited(pid)) {
      exited = true;
      // Input not yet sent is dropped without an error.
      p.inOurs.Close();
      if (useDelay && !delayFrom) delayFrom = Clock::now();
    }
    // The flag makes the cancel signal go out once, not on every turn.
    if (!canceled && cmd.Ctx.Done()) {
      canceled = true;
      if (useDelay && !delayFrom) delayFrom = Clock::now();
      // The zombie keeps the group alive, so signalling it also reaches descendants
      // that are still running.
      int r = ::kill(cmd.OwnGroup || cmd.Detach ? -pid : pid, cmd.CancelSignal);
      // A child that had already ended keeps its own result; the late cancellation only reaches
      // its descendants.
      if (!exited) {
        if (r == 0) {
          watchErr = cmd.Ctx.Err();
        } else if (errno != ESRCH) {
          watchErr = Error::Wrap("exec: canceling Cmd", PathError("kill", "", errno));
        }
      }
    }
    const bool outputOpen = p.outOurs.fd >= 0 || p.errOurs.fd >= 0;
    // Exit alone is not enough: data may still sit in the pipes, or a descendant may hold them
    // open.
    if (exited && !outputOpen) break;
    Clock::time_point now = Clock::now();
    // With a WaitDelay of 50 ms, a child that exits at 100 ms while a descendant keeps stdout open
    // has its pipes closed at about 150 ms, and an otherwise successful run reports ErrWaitDelay.
    if (delayFrom && now >= *delayFrom + cmd.WaitDelay) {
      if (!exited) {
        ::kill(pid, SIGKILL);
        exited = true;
      }
      if (outputOpen) {
        p.outOurs.Close();
        p.errOurs.Close();
        ioErr = ErrWaitDelay();
      }
      p.inOurs.Close();
      break;
    }

    // Room for the most there can be: stdin, stdout, stderr and the child's descriptor.
    pollfd fds[4];
    int n = 0;
    if (p.inOurs.fd >= 0) fds[n++] = {p.inOurs.fd, POLLOUT, 0};
    if (p.outOurs.fd >= 0) fds[n++] = {p.outOurs.fd, POLLIN, 0};
    if (p.errOurs.fd >= 0) fds[n++] = {p.errOurs.fd, POLLIN, 0};
    // Left out after the exit, because it would stay readable and make every poll return at once.
    const int pidSlot = pidfd.fd >= 0 && !exited ? n : -1;
    if (pidSlot >= 0) fds[n++] = {pidfd.fd, POLLIN, 0};
    // The context has no descriptor to wait on; look at it every 20 ms.
    auto wait = std::chrono::milliseconds(20);
    if (delayFrom) {
      // Rounded up, so that 0.4 ms left waits 1 ms rather than spinning on a zero timeout.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*delayFrom + cmd.WaitDelay - now);
      wait = std::clamp(left, std::chrono::milliseconds(0), wait);
    }
    int r = ::poll(fds, static_cast<nfds_t>(n), static_cast<int>(wait.count()));
    if (r < 0 && errno != EINTR) break;
    lookForExit = r <= 0 || (pidSlot >= 0 && fds[pidSlot].revents != 0);
    for (int i = 0; i < n && r > 0; ++i) {
      if (fds[i].revents == 0) continue;
      int fd = fds[i].fd;
      if (fd == p.inOurs.fd) {
        ssize_t w = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        // The socket may take only part: of 3,000,000 bytes with 200,000 taken, 2,800,000 wait for
        // the next turn.
        if (w > 0) pending.remove_prefix(static_cast<size_t>(w));
        // Closing after the last byte is the child's end of file. A broken pipe ends the sending
        // too and is not reported, as a program may quit without reading its input.
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || pending.empty()) p.inOurs.Close();
      } else if (fd == p.outOurs.fd || fd == p.errOurs.fd) {
        char buf[65536];
        ssize_t k = ::read(fd, buf, sizeof buf);
        if (k > 0) {
          if (fd == p.outOurs.fd && cmd.OnOutput) {
            if (!cmd.OnOutput(std::string_view(buf, static_cast<size_t>(k)))) {
              ::kill(cmd.OwnGroup || cmd.Detach ? -pid : pid, SIGKILL);
              p.outOurs.Close();
            }
          } else if (fd == p.outOurs.fd) {
            out.append(buf, static_cast<size_t>(k));
          } else if (errText.size() < kMaxStderr) {
            // Keeps the first 1 MiB: at 1,040,000 bytes held, a read of 65,536 adds 8,576. Later
            // data is still read and thrown away, so the child does not block on a full pipe.
            errText.append(buf, std::min(static_cast<size_t>(k), kMaxStderr - errText.size()));
          }
        } else if (k == 0 || (errno != EAGAIN && errno != EINTR)) {
          // End of file or a lasting error closes the stream, which is what lets the loop finish.
          if (fd == p.outOurs.fd) {
            p.outOurs.Close();
          } else {
            p.errOurs.Close();
          }
        }
      }
    }
  }
  int status = Reap(pid);
  // A failing status comes first, so a canceled child that dies of the signal reports "signal:
  // killed". The context's error shows when the child took the signal and still exited with 0.
  if (Failed(status)) {
    res.Err = StatusError(status, std::move(errText));
  } else if (watchErr) {
    res.Err = watchErr;
  } else {
    res.Err = ioErr;
  }
  return res;
}

// The context is looked at before the start and not afterwards; from then on the caller signals
// the child itself. Descriptors not taken out of p are closed on return, which also ends the input
// of a Stdin::Text child.
Result<Process> Process::Start(const Command& cmd) {
  if (cmd.Refused) return cmd.Refused;
  if (cmd.Ctx.Done()) return cmd.Ctx.Err();
  Pipes p;
  if (Error e = OpenPipes(cmd, true, p)) return e;
  auto spawned = Spawn(cmd, p);
  if (!spawned.ok()) return spawned.error();
  Process proc;
  proc.pid_ = *spawned;
  proc.group_ = cmd.OwnGroup || cmd.Detach;
  if (cmd.In == Stdin::Pipe) {
    proc.in_ = p.inOurs.Take();
  } else if (cmd.In == Stdin::Text) {
    // Short texts only: the socket's buffer takes them without waiting.
    ::send(p.inOurs.fd, cmd.Input.data(), cmd.Input.size(), MSG_NOSIGNAL);
  }
  if (cmd.Mode == Capture::Stream) proc.out_ = p.outOurs.Take();
  if (cmd.StderrPipe) proc.err_ = p.errOurs.Take();
  return proc;
}

// Clearing the source matters: its destructor would otherwise close the descriptors and kill the
// child, as when Start moves proc into its Result.
Process::Process(Process&& o) noexcept : pid_(o.pid_), group_(o.group_), in_(o.in_), out_(o.out_), err_(o.err_) {
  o.pid_ = -1;
  o.in_ = o.out_ = o.err_ = -1;
}

Process& Process::operator=(Process&& o) noexcept {
  if (this != &o) {
    // Kills and reaps the child held so far before taking over the other.
    Reset();
    pid_ = o.pid_;
    group_ = o.group_;
    in_ = o.in_;
    out_ = o.out_;
    err_ = o.err_;
    o.pid_ = -1;
    o.in_ = o.out_ = o.err_ = -1;
  }
  return *this;
}

Process::~Process() { Reset(); }

void Process::Reset() {
  CloseStdin();
  if (out_ >= 0) ::close(out_);
  out_ = -1;
  if (err_ >= 0) ::close(err_);
  err_ = -1;
  // The check also guards the kill below: a pid of -1 would address every process we may signal.
  if (pid_ > 0) {
    ::kill(group_ ? -pid_ : pid_, SIGKILL);
    Reap(pid_);
  }
  pid_ = -1;
}

void Process::CloseStdin() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

bool Process::Signal(int sig) const {
  if (pid_ <= 0) return false;
  return ::kill(group_ ? -pid_ : pid_, sig) == 0;
}

// Stdin is closed first so that a child reading to end of file can finish. Stdout and stderr are
// not drained here: read them to the end beforehand, or a child blocked on a full pipe never
// exits.
Error Process::Wait() {
  if (pid_ <= 0) return Error::New("exec: Wait was already called");
  CloseStdin();
  int status = Reap(pid_);
  pid_ = -1;
  if (out_ >= 0) ::close(out_);
  out_ = -1;
  if (err_ >= 0) ::close(err_);
  err_ = -1;
  return Failed(status) ? StatusError(status, "") : Error();
}

// With pid_ cleared, the destructor leaves the child running; pipes not taken by now are closed.
pid_t Process::Release() {
  pid_t p = pid_;
  pid_ = -1;
  CloseStdin();
  if (out_ >= 0) ::close(out_);
  out_ = -1;
  if (err_ >= 0) ::close(err_);
  err_ = -1;
  return p;
}

Error WaitPid(pid_t pid) {
  int status = Reap(pid);
  return Failed(status) ? StatusError(status, "") : Error();
}

}  // namespace zuv::base
