/*
 * Checks start-up at two levels. In-process tests build a Startup, replace its terminal opener,
 * input descriptor or application, and look at the exit status, the captured state and the files
 * left behind. Program tests fork and execute the built binary and read its redirected output. The
 * in-process runs share the environment, the configuration override, the log sink and the signal
 * dispositions, so the fixture puts back the first three after each test.
 */
#include "cmd/zuv/startup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "base/tempdir.h"
#include "core/clipboard/clipboard.h"
#include "config/paths.h"

namespace zuv::cmd::zuv {
namespace {

// A file that cannot be opened reads as an empty string.
std::string SlurpFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A private configuration folder and a quiet logger for one start-up.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    config_ = dir_.Join("config");
    mkdir(config_.c_str(), 0755);
    // startUp reads this variable and turns it into the configuration folder override.
    setenv("ZUV_CONFIG_DIR", config_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("ZUV_CONFIG_DIR");
    // startUp sets the override only when the variable is non-empty and never clears it, so
    // unsetting the variable alone would leave the next test on this folder.
    config::SetConfigDirOverride("");
    base::SetLogSink(nullptr, base::LogLevel::kError);
  }

  // Runs a start-up whose terminal cannot be opened: it stops with status 2 right
  // after the steps before the screen.
  int RunWithoutTerminal(std::vector<std::string> args, int stdin_fd = -1) {
    // With a descriptor of -1, a start-up that tried to read its input would get a read error and
    // return 1, not the expected 2.
    Startup s(std::move(args));
    s.stdinFd = stdin_fd;
    s.openTerminal = [this](bool) -> base::Result<OpenedScreen> {
      ++terminal_opens_;
      return base::Error::New("open /dev/tty: no terminal here");
    };
    return s.Run();
  }

  // A pipe holding `text`, its write end closed.
  int Pipe(const std::string& text) {
    // The whole text is written before anyone reads, so it must fit in the pipe's buffer. Closing
    // the write end gives readAll its end of file; the caller closes the read end.
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    EXPECT_EQ(write(p[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(p[1]);
    return p[0];
  }

  base::TempDir dir_{"zuvstart"};
  std::string config_;
  int terminal_opens_ = 0;
};

TEST_F(StartupTest, LogFileOnlyWithDebugPrivateAndHoldingStarting) {
  std::string log = config_ + "/zuv.log";
  EXPECT_EQ(RunWithoutTerminal({"zuv", "notes.txt"}), 2);
  EXPECT_EQ(access(log.c_str(), F_OK), -1) << "no log without debug mode";

  // An older log, readable by all, is emptied and tightened.
  { std::ofstream(log) << "old run\n"; }
  // The mode is set explicitly because the umask decides what the stream above creates.
  chmod(log.c_str(), 0644);
  EXPECT_EQ(RunWithoutTerminal({"zuv", "--debug"}), 2);
  std::string text = SlurpFile(log);
  EXPECT_EQ(text.find("old run"), std::string::npos);
  EXPECT_NE(text.find("level=INFO msg=starting debugMode=true"), std::string::npos) << text;
  struct stat st{};
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // "--workspace --debug": the flag is the workspace value, debug stays off.
  { std::ofstream(log) << "kept\n"; }
  // Start-up must leave the file alone here: had debug mode been on, opening the log would have
  // emptied it, as in the run before.
  EXPECT_EQ(RunWithoutTerminal({"zuv", "--workspace", "--debug"}), 2);
  EXPECT_EQ(SlurpFile(log), "kept\n");
}

TEST_F(StartupTest, UnwritableConfigFolderLogsToStandardError) {
  // A file where the folder should be: nothing can be created below it, even by root.
  std::string blocked = dir_.WriteFile("blocked", "");
  // Overwrites the value from SetUp; TearDown still clears it.
  setenv("ZUV_CONFIG_DIR", blocked.c_str(), 1);
  std::string err_path = dir_.Join("stderr");
  // Descriptor 2 itself is redirected, which catches both the log records and printErr. It is put
  // back before the first check, so a failing check reports to the real standard error.
  int saved = dup(2);
  int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(e, 2);
  close(e);
  int code = RunWithoutTerminal({"zuv", "--debug"});
  dup2(saved, 2);
  close(saved);
  EXPECT_EQ(code, 2);
  std::string err = SlurpFile(err_path);
  EXPECT_NE(err.find("msg=starting debugMode=true"), std::string::npos) << err;
  EXPECT_NE(err.find("open /dev/tty: no terminal here\n"), std::string::npos) << err;
}

TEST_F(StartupTest, StandardInputIsReadOnlyWhenItShouldBe) {
  // Empty piped input leaves stdinText unset, but with "-" it is kept as an empty string, because
  // the flag asks for standard input whatever it holds. With --exec the pipe is ignored unless "-"
  // is given as well.
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::optional<std::string> want;
  } cases[] = {
      {{"zuv"}, "piped text\n", "piped text\n"},
      {{"zuv"}, "", std::nullopt},
      {{"zuv", "-"}, "", ""},
      {{"zuv", "--exec", "quit"}, "piped text\n", std::nullopt},
      {{"zuv", "--exec", "quit", "-"}, "piped text\n", "piped text\n"},
  };
  for (const auto& c : cases) {
    Startup s(c.args);
    s.stdinFd = Pipe(c.input);
    std::optional<std::string> got;
    bool ran = false;
    // Used by the rows without --exec; the others get their simulated screen from startUp itself.
    s.openTerminal = [](bool) -> base::Result<OpenedScreen> { return initSimulationScreen(20, 5); };
    s.runApp = [&](Startup& st) {
      ran = true;
      got = st.stdinText;
    };
    EXPECT_EQ(s.Run(), 0);
    // readAll does not close the descriptor, so the test does.
    close(s.stdinFd);
    EXPECT_TRUE(ran);
    EXPECT_EQ(got, c.want) << c.args.size() << " " << c.input;
  }
}

TEST_F(StartupTest, ScriptRunsHeadlessWithTheSystemClipboardOff) {
  // The size "100x" has no height, and the result is the full default of 80 × 25, not 100 × 25.
  Startup s({"zuv", "--exec", "quit", "--size", "100x"});
  s.stdinFd = -1;
  s.openTerminal = [this](bool) -> base::Result<OpenedScreen> {
    ++terminal_opens_;
    return base::Error::New("not wanted");
  };
  std::pair<int, int> size;
  // Starts as the opposite of the expected value, so the check below also fails if runApp is never
  // called.
  bool system = true;
  s.runApp = [&](Startup& st) {
    // A failed ASSERT leaves only this lambda; Run still goes on to the shutdown steps.
    ASSERT_TRUE(st.scr.sim);
    size = st.scr.screen->Size();
    system = clipboard::Default().SystemEnabled();
    EXPECT_EQ(st.scr.palette, nullptr);
  };
  EXPECT_EQ(s.Run(), 0);
  EXPECT_EQ(terminal_opens_, 0);
  EXPECT_EQ(size, std::make_pair(80, 25));
  EXPECT_FALSE(system);

  // "--exec" without a script starts on the real terminal.
  EXPECT_EQ(RunWithoutTerminal({"zuv", "--exec"}), 2);
  EXPECT_EQ(terminal_opens_, 1);
}

// Under a file-size limit a write past it fails with EFBIG instead of ending the
// process (a real limit, in a child that inherits what the start-up set).
TEST_F(StartupTest, AFileSizeLimitFailsWritesInsteadOfEndingTheEditor) {
  ::signal(SIGXFSZ, SIG_DFL);
  // This run sets SIGXFSZ to ignored. The default was restored just before, so an earlier test's
  // start-up cannot be what makes the child survive.
  EXPECT_EQ(RunWithoutTerminal({"zuv"}), 2);
  const std::string path = dir_.Join("big");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The first write of 8192 bytes stops short at 4096, the limit. The second starts at offset
    // 4096, can write nothing and must fail with EFBIG.
    struct rlimit lim = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &lim);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string big(8192, 'x');
    ssize_t first = write(fd, big.data(), big.size());  // up to the limit
    ssize_t past = write(fd, big.data(), big.size());
    // _exit ends the child without running the test runner's own exit work a second time.
    _exit(first == 4096 && past < 0 && errno == EFBIG ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ::signal(SIGXFSZ, SIG_DFL);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(StartupTest, ShutdownStepsRunInReverseOrderOfRegistration) {
  // The whole window, headless: the script quits at once.
  Startup s({"zuv", "--debug", "--exec", "quit", "--welcome"});
  s.stdinFd = -1;
  std::vector<std::string> ran;
  // Run empties the list, so the destructor's second Run adds no names here.
  s.shutdown.OnStep = [&](const std::string& name) { ran.push_back(name); };
  EXPECT_EQ(s.Run(), 0) << s.finalNotice;
  // startUp registers "exit code", "restart", "log file", "crash handler" and "screen" in that
  // order, and the five names ahead of "screen" come from the window built later. The screen is
  // restored before a crash report or a restart, and the log stays open until both the window and
  // the crash step are done.
  EXPECT_EQ(ran, (std::vector<std::string>{"plugins", "forwarding", "images", "language features", "language servers",
                                           "screen", "crash handler", "log file", "restart", "exit code"}));
  EXPECT_NE(SlurpFile(config_ + "/zuv.log").find("starting"), std::string::npos);
}

TEST_F(StartupTest, AFailedScriptExitsOneWithItsMessageAfterTheWindowCloses) {
  // "type a" succeeds and counts as the one action; "Click 1 2" is then the second command, which
  // gives the numbers in the message.
  Startup s({"zuv", "--exec", "type a; Click 1 2", "--welcome"});
  s.stdinFd = -1;
  EXPECT_EQ(s.Run(), 1);
  EXPECT_EQ(s.finalNotice,
            "zuv: --exec failed after 1 action(s): command 2 \"Click 1 2\": unknown action \"Click\"\n");
}

// The built program, run with its standard streams captured.
struct ProgramRun {
  // The raw waitpid status, to be decoded with WIFEXITED and WEXITSTATUS.
  int status = -1;
  std::string out, err;
};

ProgramRun RunProgram(const std::vector<std::string>& args, const base::TempDir& dir, bool no_tty) {
  std::string out_path = dir.Join("out"), err_path = dir.Join("err");
  pid_t pid = fork();
  if (pid == 0) {
    // A new session has no controlling terminal, so opening /dev/tty fails in the program.
    if (no_tty) setsid();
    // Reads as end of file at once, so the program cannot wait for input.
    int in = open("/dev/null", O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    setenv("ZUV_CONFIG_DIR", dir.Join("config").c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(ZUV_PROGRAM));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(ZUV_PROGRAM, argv.data());
    // Reached only when execv fails; 127 matches none of the statuses the tests expect.
    _exit(127);
  }
  ProgramRun r;
  waitpid(pid, &r.status, 0);
  r.out = SlurpFile(out_path);
  r.err = SlurpFile(err_path);
  return r;
}

TEST(Program, HelpAndVersion) {
  base::TempDir dir("zuvprog");
  // Whichever of the two flags comes first wins: "-v --help" prints the version. A preceding
  // --exec does not stop --help.
  struct Case {
    std::vector<std::string> args;
    bool help;
  } cases[] = {{{"--help"}, true}, {{"-h"}, true}, {{"--exec", "x", "--help"}, true},
               {{"-v"}, false},    {{"--version"}, false}, {{"-v", "--help"}, false}};
  for (const auto& c : cases) {
    ProgramRun r = RunProgram(c.args, dir, false);
    ASSERT_TRUE(WIFEXITED(r.status)) << c.args[0];
    EXPECT_EQ(WEXITSTATUS(r.status), 0) << c.args[0];
    EXPECT_EQ(r.err, "");
    if (c.help) {
      // The count covers the whole usage text, so adding or removing a line there means changing
      // it here.
      EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 45) << r.out;
      // rfind with position 0 can only match at the start, which makes this a prefix check.
      EXPECT_EQ(r.out.rfind("zuv " + linkedVersion() + " - ZUV Editor", 0), 0u) << r.out;
    } else {
      EXPECT_EQ(r.out, "zuv " + linkedVersion() + "\n");
    }
  }
}

TEST(Program, WithoutAControllingTerminalExitsTwoHavingDrawnNothing) {
  base::TempDir dir("zuvprog");
  ProgramRun plain = RunProgram({}, dir, true);
  ASSERT_TRUE(WIFEXITED(plain.status));
  EXPECT_EQ(WEXITSTATUS(plain.status), 2);
  EXPECT_EQ(plain.out, "");
  EXPECT_EQ(plain.err.rfind("open /dev/tty: ", 0), 0u) << plain.err;

  ProgramRun listen = RunProgram({"--listen"}, dir, true);
  ASSERT_TRUE(WIFEXITED(listen.status));
  EXPECT_EQ(WEXITSTATUS(listen.status), 2);
  EXPECT_EQ(listen.out, "");
  // The --listen message comes first and the cause follows it; the system's own error text after
  // the last colon is left unchecked.
  EXPECT_EQ(listen.err.rfind("--listen needs a real terminal (TTY); for headless use --exec instead: open /dev/tty: ", 0), 0u)
      << listen.err;
}

}  // namespace
}  // namespace zuv::cmd::zuv
