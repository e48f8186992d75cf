// Job control of the demo program on a pseudo-terminal, with a child in the part of
// the shell: it leads the terminal's session and runs the demo as a job in a process
// group of its own.
#include "tui/job_control.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "tui/testing/pty.h"

namespace zuv::tui {
namespace {

using namespace std::chrono_literals;
using testing::Pty;

// The shell answers one request at a time with the job's wait status (0 when it did
// not wait). Its code runs between fork and exec of a threaded process, so it keeps
// to async-signal-safe calls.
class JobShell {
 public:
  JobShell(Pty& pty, const char* mode) {
    if (pipe(cmd_) != 0 || pipe(reply_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) Serve(pty.Slave(), mode);
    close(cmd_[0]);
    close(reply_[1]);
  }
  ~JobShell() {
    if (pid_ <= 0) return;
    Ask(kKill);
    waitpid(pid_, nullptr, 0);
    close(cmd_[1]);
    close(reply_[0]);
  }

  static constexpr char kStop = 'z';        // SIGTSTP, then the shell takes the terminal
  static constexpr char kBackground = 'b';  // SIGCONT, the shell keeps the terminal
  static constexpr char kForeground = 'f';  // the job gets the terminal, then SIGCONT
  static constexpr char kContinue = 'c';    // SIGCONT alone
  static constexpr char kStorm = 's';       // SIGTSTP and SIGCONT, many times over, SIGCONT last
  static constexpr char kWaitExit = 'w';
  static constexpr char kKill = 'k';

  int Ask(char what) {
    int st = -1;
    if (write(cmd_[1], &what, 1) != 1 || read(reply_[0], &st, sizeof st) != sizeof st) return -1;
    return st;
  }

 private:
  // Up to 10 s for the job to stop or end; -1 when it does neither.
  static int WaitJob(pid_t job, int flags) {
    for (int i = 0; i < 1000; ++i) {
      int st = 0;
      if (waitpid(job, &st, flags | WNOHANG) == job) return st;
      timespec ts{0, 10'000'000};
      nanosleep(&ts, nullptr);
    }
    return -1;
  }

  [[noreturn]] void Serve(int slave, const char* mode) {
    close(cmd_[1]);
    close(reply_[0]);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    signal(SIGTTOU, SIG_IGN);  // a shell hands the terminal over from the background too
    int go[2];
    if (pipe(go) != 0) _exit(126);
    pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      char b;
      if (read(go[0], &b, 1) != 1) _exit(126);  // until the job owns the terminal
      signal(SIGTTOU, SIG_DFL);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      execl(ZUV_TUI_DEMO, ZUV_TUI_DEMO, mode, static_cast<char*>(nullptr));
      _exit(127);
    }
    setpgid(job, job);
    tcsetpgrp(slave, job);
    if (write(go[1], "g", 1) != 1) _exit(126);
    for (;;) {
      char c = kKill;
      if (read(cmd_[0], &c, 1) != 1) c = kKill;
      int st = 0;
      switch (c) {
        case kStop:
          kill(job, SIGTSTP);
          st = WaitJob(job, WUNTRACED);
          tcsetpgrp(slave, getpgrp());
          break;
        case kBackground:
          kill(job, SIGCONT);
          st = WaitJob(job, WUNTRACED);
          break;
        case kForeground:
          tcsetpgrp(slave, job);
          kill(job, SIGCONT);
          break;
        case kContinue: kill(job, SIGCONT); break;
        case kStorm:
          for (int i = 0; i < 200; ++i) {
            kill(job, SIGTSTP);
            kill(job, SIGCONT);
          }
          break;
        case kWaitExit: st = WaitJob(job, 0); break;
        default:
          kill(job, SIGKILL);
          kill(job, SIGCONT);
          waitpid(job, nullptr, 0);
          _exit(0);
      }
      if (write(reply_[1], &st, sizeof st) != sizeof st) _exit(126);
    }
  }

  int cmd_[2] = {-1, -1};
  int reply_[2] = {-1, -1};
  pid_t pid_ = -1;
};

bool Has(const std::string& out, std::string_view seq) { return out.find(seq) != std::string::npos; }

// The modes the demo turns on, and where the extended keys go relative to the switch of
// screens (the kitty modes are kept per screen).
void ExpectModesOff(const std::string& out) {
  for (std::string_view m : {"\x1b[?1000l", "\x1b[?1006l", "\x1b[?2004l", "\x1b[?25h", "\x1b[?1049l"})
    EXPECT_TRUE(Has(out, m)) << m.substr(1);
  ASSERT_TRUE(Has(out, "\x1b[<u"));
  EXPECT_LT(out.find("\x1b[<u"), out.find("\x1b[?1049l"));
}

void ExpectModesOn(const std::string& out) {
  for (std::string_view m : {"\x1b[?1049h", "\x1b[?1000h", "\x1b[?1006h", "\x1b[?2004h", "zuv frame test"})
    EXPECT_TRUE(Has(out, m)) << m.substr(1);
  ASSERT_TRUE(Has(out, "\x1b[>1u"));
  EXPECT_GT(out.find("\x1b[>1u"), out.find("\x1b[?1049h"));
}

bool Raw(const Pty& pty) { return (pty.Mode().c_lflag & (ICANON | ECHO | ISIG)) == 0; }

bool SameMode(const termios& a, const termios& b) {
  return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag;
}

// Reads until the demo's frame is whole on the screen it last entered; its rows may come
// in any order.
std::string ReadFrame(Pty& pty) {
  std::string out;
  auto whole = [&] {
    size_t at = out.rfind("\x1b[?1049h");
    if (at == std::string::npos) at = 0;
    return out.find("ok", at) != std::string::npos && out.find("zuv frame test", at) != std::string::npos;
  };
  for (int i = 0; i < 100 && !whole(); ++i) out += pty.ReadUntil("zuv frame test", 100ms);
  return out;
}

// The demo in the foreground with the extended keys on.
void StartDemo(Pty& pty) {
  pty.ReadUntil("ok");
  pty.Type("\x1b[?0u\x1b[?62c");
  pty.ReadUntil("\x1b[>1u");
}

// Reads until the demo holds the terminal and has gone quiet: its frame whole after the
// last switch to its screen, no switch back after that, and raw mode (the notices of a
// burst may still be coming when the first frame is whole).
std::string ReadSettled(Pty& pty) {
  std::string out = ReadFrame(pty);
  for (int i = 0; i < 50; ++i) {
    const size_t on = out.rfind("\x1b[?1049h"), off = out.rfind("\x1b[?1049l");
    const bool held = on != std::string::npos && (off == std::string::npos || off < on) &&
                      out.find("zuv frame test", on) != std::string::npos;
    std::string more = pty.ReadOutput(200ms);
    out += more;
    if (more.empty() && held && Raw(pty)) break;
  }
  return out;
}

// The demo has the terminal again, in its modes, and a key without Enter reaches it:
// it ends on "q". The terminal is read meanwhile: one nobody reads would hold its writes.
void ExpectTakenAgainAndEnds(Pty& pty, JobShell& sh) {
  ExpectModesOn(ReadSettled(pty));
  EXPECT_TRUE(Raw(pty));
  pty.Type("q");
  std::atomic<bool> ended{false};
  std::thread drain([&] {
    while (!ended) pty.ReadOutput(20ms);
  });
  int st = sh.Ask(JobShell::kWaitExit);
  ended = true;
  drain.join();
  ASSERT_TRUE(WIFEXITED(st)) << st;
  EXPECT_EQ(WEXITSTATUS(st), 0);
}

TEST(JobControl, StopGivesTheTerminalBackAndTheForegroundTakesItAgain) {
  Pty pty(30, 6);
  const termios before = pty.Mode();
  JobShell sh(pty, "frame");
  StartDemo(pty);

  int st = sh.Ask(JobShell::kStop);
  ASSERT_TRUE(WIFSTOPPED(st)) << st;
  EXPECT_EQ(WSTOPSIG(st), SIGTSTP);
  ExpectModesOff(pty.ReadOutput());
  EXPECT_TRUE(SameMode(pty.Mode(), before));

  // Continued in the background it draws nothing and stops until it has the terminal.
  st = sh.Ask(JobShell::kBackground);
  ASSERT_TRUE(WIFSTOPPED(st)) << st;
  EXPECT_EQ(WSTOPSIG(st), SIGTTOU);
  EXPECT_EQ(pty.ReadOutput(), "");
  EXPECT_TRUE(SameMode(pty.Mode(), before));

  sh.Ask(JobShell::kForeground);
  ExpectTakenAgainAndEnds(pty, sh);
}

// The stop may have been SIGSTOP (nothing to catch), or none at all: a shell may have
// reset the terminal meanwhile.
TEST(JobControl, AContinueWithoutAStopTakesTheTerminalAgain) {
  Pty pty(30, 6);
  const termios before = pty.Mode();
  JobShell sh(pty, "frame");
  StartDemo(pty);
  ASSERT_EQ(tcsetattr(pty.Slave(), TCSANOW, &before), 0);
  sh.Ask(JobShell::kContinue);
  ExpectTakenAgainAndEnds(pty, sh);
}

// Stops and continues in a burst, a continue last, then the foreground once more (the
// handlers of one burst may run on several threads, so the order they were sent in is
// not always known): the program has the terminal in its modes and answers a key.
TEST(JobControl, ABurstOfStopsAndContinuesLeavesTheTerminalWhole) {
  Pty pty(30, 6);
  JobShell sh(pty, "frame");
  StartDemo(pty);
  sh.Ask(JobShell::kStorm);
  sh.Ask(JobShell::kForeground);
  ExpectTakenAgainAndEnds(pty, sh);
}

// A session leader that no shell watches (an orphaned process group) is not stopped by
// SIGTSTP: the terminal it gave back is taken again at once.
TEST(JobControl, AStopThatCannotHappenLeavesTheProgramRunning) {
  Pty pty(30, 6);
  const char* argv[] = {ZUV_TUI_DEMO, "frame", nullptr};
  pid_t pid = pty.Spawn(argv);
  ASSERT_GT(pid, 0);
  StartDemo(pty);
  kill(pid, SIGTSTP);
  std::string out = ReadFrame(pty);
  ExpectModesOff(out);
  ASSERT_TRUE(Has(out, "\x1b[?1049h"));
  ExpectModesOn(out.substr(out.find("\x1b[?1049l")));
  EXPECT_TRUE(Raw(pty));
  pty.Type("q");
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st)) << st;
  EXPECT_EQ(WEXITSTATUS(st), 0);
}

}  // namespace
}  // namespace zuv::tui
