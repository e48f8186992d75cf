/*
 * Tests the report's text and log file directly, and the crash paths by running this test binary
 * again as a child, so that a crash ends the child and not the test run. RunCrashChild starts
 * CrashChild.Run on a pseudo-terminal, names the kind of failure in ZUV_CRASH_CHILD, and collects
 * the screen output, the exit status and standard error. ExpectReport then checks the log and
 * standard error, while each crash test checks the terminal mode and how the child ended.
 */
#include "cmd/zuv/crash.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/tempdir.h"
#include "cmd/zuv/startup.h"
#include "config/paths.h"
#include "tui/signals.h"
#include "tui/testing/pty.h"

namespace zuv::cmd::zuv {
namespace {

std::string Slurp(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TEST(CrashReport, TimeAndHeader) {
  EXPECT_EQ(formatRFC3339(0, 0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(formatRFC3339(1797225067, 3600), "2026-12-14T06:11:07+01:00");
  // The time is midnight UTC on 29 February 2000; going back five and a half hours crosses into
  // the 28th and covers a negative offset with minutes.
  EXPECT_EQ(formatRFC3339(951782400, -5 * 3600 - 1800), "2000-02-28T18:30:00-05:30");
  EXPECT_EQ(crashHeader("T", "1.0"), "zuv crash report \xE2\x80\x94 T\nVersion: 1.0\n\n");
}

TEST(CrashReport, LogIsReplacedPrivatelyAndNeverThroughALink) {
  base::TempDir dir("zuvcrash");
  std::string path = dir.WriteFile("crash.log", "an older, longer report\n");
  // Starts with a wider mode, since open alone would leave an existing file's mode unchanged.
  chmod(path.c_str(), 0644);
  writeCrashLog(path, "new");
  EXPECT_EQ(Slurp(path), "new");
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::string target = dir.WriteFile("target", "keep");
  std::string link = dir.Join("linked.log");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  // The link is the last part of the path, so O_NOFOLLOW makes the open fail before anything is
  // truncated.
  writeCrashLog(link, "new");
  EXPECT_EQ(Slurp(target), "keep");
}

// The child half of the crash tests: a start-up on the pseudo-terminal the parent
// made our controlling terminal, then a failure after the screen is open.
TEST(CrashChild, Run) {
  const char* mode = getenv("ZUV_CRASH_CHILD");
  if (!mode) GTEST_SKIP() << "runs only as the crash tests' child";
  Startup s({"zuv"});
  s.runApp = [mode](Startup& st) {
    // Asks for a restart that the crash must override; the parent looks for the error a failed
    // restart would print.
    st.restartRequested = true;
    if (std::string(mode) == "exception") throw std::runtime_error("boom in the loop");
    // Installed twice on purpose: still one handler per signal, which chains to the
    // action before it rather than to itself.
    installCrashHandlers(st.version, *config::ConfigFilePath("crash.log"));
    raise(SIGSEGV);
  };
  // Hands Run's status straight to the parent, without the test framework turning it into its own
  // result.
  _exit(s.Run());
}

struct ChildResult {
  int status = 0;
  std::string screen;
  std::string err;
};

ChildResult RunCrashChild(tui::testing::Pty& pty, const base::TempDir& dir, const char* mode) {
  std::string err_path = dir.Join("stderr");
  pid_t pid = fork();
  if (pid == 0) {
    // Only a session leader without a controlling terminal can take one with TIOCSCTTY, so the new
    // session comes first.
    setsid();
    ioctl(pty.Slave(), TIOCSCTTY, 0);
    dup2(pty.Slave(), 0);
    dup2(pty.Slave(), 1);
    // Standard error goes to a file, which keeps the report apart from the screen bytes on the
    // terminal.
    int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(e, 2);
    setenv("ZUV_CRASH_CHILD", mode, 1);
    setenv("ZUV_CONFIG_DIR", dir.Join("config").c_str(), 1);
    // The environment set above passes through exec, and the filter limits the new process to the
    // child test.
    execl("/proc/self/exe", "crash-child", "--gtest_filter=CrashChild.Run", static_cast<char*>(nullptr));
    _exit(127);
  }
  ChildResult r;
  // Read before waiting: a child that fills the terminal's buffer would block in write, and
  // waitpid would then never return. The awaited bytes leave the alternate screen.
  r.screen = pty.ReadUntil("\x1b[?1049l", std::chrono::seconds(30));
  waitpid(pid, &r.status, 0);
  r.err = Slurp(err_path);
  return r;
}

void ExpectReport(const base::TempDir& dir, const ChildResult& r, const std::string& what) {
  std::string log_path = dir.Join("config/crash.log");
  std::string log = Slurp(log_path);
  EXPECT_EQ(log.rfind("zuv crash report \xE2\x80\x94 ", 0), 0u) << log;
  EXPECT_NE(log.find("\nVersion: " + linkedVersion() + "\n\nzuv crashed: " + what), std::string::npos) << log;
  EXPECT_EQ(log.find("older report"), std::string::npos);
  // The frames follow the message, each with its address.
  EXPECT_NE(log.find("[0x", log.find("zuv crashed: ")), std::string::npos) << log;
  std::string notice = "zuv crashed. Crash log saved to " + log_path + "\n";
  size_t at = r.err.find(notice);
  EXPECT_NE(at, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(notice, at + 1), std::string::npos) << "one report only:\n" << r.err;
}

TEST(Crash, ExceptionInTheLoopRestoresTheTerminalAndExitsOne) {
  base::TempDir dir("zuvcrash");
  dir.WriteFile("config/crash.log", "an older report\n");
  tui::testing::Pty pty(40, 10);
  termios before = pty.Mode();
  ChildResult r = RunCrashChild(pty, dir, "exception");
  ASSERT_TRUE(WIFEXITED(r.status)) << r.status << r.err;
  EXPECT_EQ(WEXITSTATUS(r.status), 1) << r.err;
  // The local flags hold echo and line mode, so equality shows that raw input was undone.
  EXPECT_EQ(pty.Mode().c_lflag, before.c_lflag);
  EXPECT_NE(r.screen.find("\x1b[?1049l"), std::string::npos);
  ExpectReport(dir, r, "boom in the loop");
  // A requested restart does not run after a crash.
  EXPECT_EQ(r.err.find("fork/exec"), std::string::npos) << r.err;
}

TEST(Crash, SignalRestoresReportsAndReachesThePreviousAction) {
  base::TempDir dir("zuvcrash");
  dir.WriteFile("config/crash.log", "an older report\n");
  tui::testing::Pty pty(40, 10);
  termios before = pty.Mode();
  ChildResult r = RunCrashChild(pty, dir, "signal");
  EXPECT_EQ(pty.Mode().c_lflag, before.c_lflag);
  ExpectReport(dir, r, "signal SIGSEGV");
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's handler was in place before ours and still reports the fault.
  EXPECT_NE(r.err.find("AddressSanitizer"), std::string::npos) << r.err;
  // The sanitizer may exit or abort, so only a successful exit is ruled out.
  EXPECT_FALSE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
#else
  ASSERT_TRUE(WIFSIGNALED(r.status)) << r.status << r.err;
  // Death by the signal itself shows that the hook returned and the default action still ran.
  EXPECT_EQ(WTERMSIG(r.status), SIGSEGV);
#endif
}

}  // namespace
}  // namespace zuv::cmd::zuv
