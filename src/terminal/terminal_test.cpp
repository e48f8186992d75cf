/*
 * Runs real programs, for the most part /bin/sh scripts, on pseudo-terminals and checks the
 * session through its public methods. A typical test creates the session, sets its callbacks,
 * calls Run, waits for a marker such as "ready" in the raw tail and then acts. The marker matters
 * because the child runs at its own pace: it shows that the traps or terminal modes set up before
 * it are in force. Callbacks come from the session's own threads, so what they share with the test
 * thread is atomic or published by an atomic store.
 */
#include "terminal/terminal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "base/tempdir.h"
#include "base/testing/env.h"
#include "base/timer.h"
#include "terminal/integration.h"

namespace zuv::terminal {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: the machine running the tests may be busy.
constexpr auto kPatience = 60s;

// Polls every 10 ms on the calling thread, so pred may read plain locals of the test. The last
// call after the deadline gives a condition that came true during the final sleep, or while the
// thread was not scheduled, one more chance.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = kPatience) {
  auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return pred();
}

// Leaves Run to the caller, since OnUpdate and OnExit have to be set before the threads start. A
// failed New is recorded as a test failure and gives a null pointer.
std::unique_ptr<Terminal> start(const std::string& script, std::vector<std::string> env = {}, int cols = 80,
                                int rows = 24) {
  auto t = Terminal::New("/bin/sh", cols, rows, 1000, env, "", {"-c", script});
  EXPECT_TRUE(t.ok()) << t.error().message();
  if (!t.ok()) return nullptr;
  return std::move(*t);
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// waitpid fails with ECHILD once the pid is no longer a child of this process. A running child
// gives 0 and a zombie gives its own pid, so both count as not reaped; the zombie is collected by
// this very call.
bool reaped(pid_t pid) {
  errno = 0;
  return ::waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

using ::zuv::testing::ScopedEnv;

TEST(SessionTest, ResolveShell) {
  ScopedEnv noShell("SHELL", nullptr);
  EXPECT_EQ(*resolveShell(""), "/bin/sh");
  {
    ScopedEnv shell("SHELL", "/bin/bash");
    EXPECT_EQ(*resolveShell(""), "/bin/bash");
  }
  // A bare name is looked up and comes back as an absolute path, while the names with a slash or
  // backslash below are returned unchanged.
  auto sh = resolveShell("sh");
  ASSERT_TRUE(sh.ok()) << sh.error().message();
  EXPECT_TRUE(sh->starts_with("/") && sh->ends_with("/sh")) << *sh;
  EXPECT_FALSE(resolveShell("zuv-no-such-shell").ok());
  EXPECT_EQ(*resolveShell("bin/myshell"), "bin/myshell");
  EXPECT_EQ(*resolveShell("a\\b"), "a\\b");
}

// TERM is set in the process and in the caller's entries, yet one TERM entry may remain, the fixed
// one at the end. For a repeated key such as ZUV_A the later entry wins.
TEST(SessionTest, EnvironmentEndsWithTerm) {
  ScopedEnv term("TERM", "screen");
  auto env = childEnvironment({"TERM=vt100", "ZUV_A=1", "ZUV_A=2"});
  ASSERT_FALSE(env.empty());
  EXPECT_EQ(env.back(), "TERM=xterm-256color");
  EXPECT_EQ(std::count_if(env.begin(), env.end(), [](auto& e) { return e.starts_with("TERM="); }), 1);
  EXPECT_NE(std::find(env.begin(), env.end(), "ZUV_A=2"), env.end());
  EXPECT_EQ(std::find(env.begin(), env.end(), "ZUV_A=1"), env.end());
}

// With no thread to spare for the waiter or the reader, Run says so and the terminal
// closes at once, its shell killed and reaped.
TEST(SessionTest, RunWithoutAThreadFailsAndLeavesNoShell) {
  // With 0 the first thread start fails; with 1 the first succeeds and the second fails, so Run
  // also has to deal with a thread that is already going.
  for (int failAt : {0, 1}) {
    SCOPED_TRACE(failAt);
    auto t = Terminal::New("/bin/sh", 80, 24, 0, {}, "", {"-c", "sleep 30"});
    ASSERT_TRUE(t.ok()) << t.error().message();
    const pid_t pid = (*t)->Pid();
    int starts = 0;
    base::FailThreadStartsForTesting([&] { return starts++ == failAt; });
    base::Error err = (*t)->Run();
    // The hook refers to the local counter, so it is removed before the loop body ends.
    base::FailThreadStartsForTesting(nullptr);
    EXPECT_EQ(err.message(), "cannot start a thread: Resource temporarily unavailable");
    t->reset();
    // Signal 0 only probes for the process. A zombie would still be found, so ESRCH shows that the
    // shell was reaped as well as killed.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
  }
}

TEST(SessionTest, CreationCases) {
  base::TempDir dir("zuv-session");
  ASSERT_EQ(::mkdir(dir.Join("bin").c_str(), 0700), 0);
  std::string script = dir.WriteFile("bin/myshell", "#!/bin/sh\necho ran-relative\n");
  ::chmod(script.c_str(), 0700);
  // This file exists but has no execute bit, so the error comes from starting it, not from looking
  // it up.
  std::string plain = dir.WriteFile("notexec", "#!/bin/sh\n");
  ::chmod(plain.c_str(), 0600);

  {
    ScopedEnv noShell("SHELL", nullptr);
    // With -c and no further arguments, $0 is the name the shell was started under, which shows
    // the fallback that was chosen.
    auto t = Terminal::New("", 80, 24, 0, {}, "", {"-c", "echo \"shell=$0\""});
    ASSERT_TRUE(t.ok()) << t.error().message();
    (*t)->Run();
    EXPECT_TRUE(eventually([&] { return (*t)->ScreenText().find("shell=/bin/sh") != std::string::npos; }))
        << (*t)->ScreenText();
  }
  EXPECT_FALSE(Terminal::New("zuv-no-such-shell", 80, 24, 0, {}, "", {}).ok());
  {
    auto t = Terminal::New(plain, 80, 24, 0, {}, "", {});
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error().message(), "fork/exec " + plain + ": permission denied");
  }
  {
    char old[4096];
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);
    // The relative shell path is resolved against the working directory of the process. The old
    // directory is restored before t is checked, so a failed New does not leave later tests inside
    // the temporary directory.
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    auto t = Terminal::New("bin/myshell", 80, 24, 0, {}, "", {});
    ASSERT_EQ(::chdir(old), 0);
    ASSERT_TRUE(t.ok()) << t.error().message();
    (*t)->Run();
    EXPECT_TRUE(eventually([&] { return (*t)->ScreenText().find("ran-relative") != std::string::npos; }));
  }
  {
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // The 200 columns keep a long path on one row; ScreenText would put a line break into a
    // wrapped one. Both pwd -P and realpath resolve symbolic links, so the two paths can be
    // compared.
    auto t = Terminal::New("/bin/sh", 200, 24, 0, {}, dir.Join("missing"), {"-c", "echo \"at=$(pwd -P)\""});
    ASSERT_TRUE(t.ok()) << t.error().message();
    (*t)->Run();
    char real[4096];
    ASSERT_NE(::realpath(cwd, real), nullptr);
    EXPECT_TRUE(eventually([&] {
      return (*t)->ScreenText().find(std::string("at=") + real) != std::string::npos;
    })) << (*t)->ScreenText();
  }
  for (int scrollback : {0, -5}) {
    auto t = Terminal::New("/bin/sh", 80, 24, scrollback, {}, "", {"-c", "true"});
    ASSERT_TRUE(t.ok());
    int got = 0;
    (*t)->Snapshot([&](xterm::Terminal& term) { got = term.Options().Scrollback; });
    EXPECT_EQ(got, 1000) << scrollback;
  }
}

// The program env prints its variables in order, so the last line of output is the last entry it
// was given. Waiting for OnExit makes sure the output has been read to its end.
TEST(SessionTest, ChildEnvironmentEndsWithTerm) {
  auto t = Terminal::New("/usr/bin/env", 200, 24, 0, {"TERM=vt100", "ZUV_SEEN=yes"}, "", {});
  ASSERT_TRUE(t.ok()) << t.error().message();
  std::atomic<bool> ended{false};
  (*t)->OnExit = [&] { ended = true; };
  (*t)->Run();
  ASSERT_TRUE(eventually([&] { return ended.load(); }));
  std::string out = (*t)->RawTail();
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  // The leading line break ties the match to a whole line; a variable whose name merely ends in
  // TERM would not pass.
  EXPECT_TRUE(out.ends_with("\nTERM=xterm-256color")) << out;
  EXPECT_EQ(out.find("TERM=vt100"), std::string::npos);
  EXPECT_NE(out.find("ZUV_SEEN=yes"), std::string::npos);
}

// Ten writes 20 ms apart must cause one update, because the pending flag stays set until AckUpdate
// clears it. The script's read holds back the y until the test has acknowledged.
TEST(SessionTest, UpdatesCoalesceUntilAcknowledged) {
  auto t = start(
      "i=0; while [ $i -lt 10 ]; do printf x; sleep 0.02; i=$((i+1)); done; read l; printf y; sleep 30");
  std::atomic<int> updates{0};
  t->OnUpdate = [&] { ++updates; };
  t->Run();
  // The output lands in the tail before the update is posted: wait for both.
  ASSERT_TRUE(eventually([&] { return t->RawTail().find("xxxxxxxxxx") != std::string::npos; }));
  ASSERT_TRUE(eventually([&] { return updates.load() >= 1; }));
  EXPECT_EQ(updates.load(), 1);
  // Acknowledge before writing: output caused by the typed line could otherwise arrive while the
  // flag is still set and bring no second update.
  t->AckUpdate();
  t->WriteString("go\n");
  ASSERT_TRUE(eventually([&] { return t->RawTail().find('y') != std::string::npos; }));
  ASSERT_TRUE(eventually([&] { return updates.load() >= 2; }));
  EXPECT_EQ(updates.load(), 2);
}

TEST(SessionTest, RawTailKeepsTheLast64KiB) {
  base::TempDir dir("zuv-session");
  std::string data;
  std::mt19937 rng(7);
  // Codes 33 to 122 contain no control characters, so neither line break translation nor an escape
  // sequence alters the bytes. The file has 204,800 of them, and the tail must equal those from
  // offset 139,264 on.
  for (int i = 0; i < 200 * 1024; ++i) data += static_cast<char>('!' + rng() % 90);
  std::string file = dir.WriteFile("data", data);
  auto t = start("cat '" + file + "'");
  std::atomic<bool> ended{false};
  t->OnExit = [&] { ended = true; };
  t->Run();
  ASSERT_TRUE(eventually([&] { return ended.load(); }));
  std::string tail = t->RawTail();
  ASSERT_EQ(tail.size(), 65536u);
  EXPECT_TRUE(tail == data.substr(data.size() - 65536));
}

// The script puts the cursor at row 3, column 5 and asks for its position; the answer ESC[3;5R is
// six bytes, hence count=6. Without -icanon, dd gets them with no line end, and tr turns ESC into
// a visible E.
TEST(SessionTest, CursorReportReachesTheChild) {
  // The reply comes back on the child's input while it waits for it.
  auto t = start(
      "stty -echo -icanon min 1; printf '\\033[3;5H\\033[6n'; a=$(dd bs=1 count=6 2>/dev/null); "
      "printf '\\033[10;1Hgot:%s.' \"$a\" | tr '\\033' E; sleep 30");
  t->Run();
  EXPECT_TRUE(eventually([&] { return t->ScreenText().find("got:E[3;5R.") != std::string::npos; }))
      << t->ScreenText();
}

// Raw mode has to be on before the data goes out, as the random bytes include control characters
// that the line discipline would otherwise act on. Two writes, 1,000 bytes and the rest, also
// check that order is kept across calls.
TEST(SessionTest, MegabyteReachesCatByteForByte) {
  base::TempDir dir("zuv-session");
  std::string out = dir.Join("out");
  auto t = start("stty raw -echo; echo ready; cat > '" + out + "'");
  t->Run();
  ASSERT_TRUE(eventually([&] { return t->RawTail().find("ready") != std::string::npos; }));
  std::string data(1 << 20, '\0');
  std::mt19937 rng(11);
  for (char& c : data) c = static_cast<char>(rng());
  t->WriteString(data.substr(0, 1000));
  t->WriteString(data.substr(1000));
  ASSERT_TRUE(eventually([&] {
    struct stat st;
    return ::stat(out.c_str(), &st) == 0 && st.st_size == static_cast<off_t>(data.size());
  }));
  EXPECT_TRUE(slurp(out) == data);
}

TEST(SessionTest, WritesToAChildThatNeverReadsReturnAtOnce) {
  auto t = start("stty raw -echo; echo ready; sleep 60");
  t->Run();
  ASSERT_TRUE(eventually([&] { return t->RawTail().find("ready") != std::string::npos; }));
  std::string big(1 << 20, 'a');
  t->WriteString(big);  // would never return if it waited for the child
  t->WriteString("b");
  // A mebibyte is far more than the pseudo-terminal's input buffer holds, so part of it must still
  // be waiting here.
  EXPECT_GT(t->QueuedBytes().Queued, 0u);
  std::string text;
  // Reading the emulator now shows that the stuck bytes do not keep the session lock taken.
  t->Snapshot([&](xterm::Terminal& term) { text = term.GetLine(0); });
  EXPECT_EQ(text, "ready");
}

// Each request is five bytes with its line end, so 4,000,000 bytes hold 800,000 of them. Every
// answer takes at least six bytes and the child reads none, which goes far beyond the 64 KiB cap.
TEST(SessionTest, FloodedRequestsNeverBlockNorQueueMoreThanTheCap) {
  // Raw mode, so the pseudo-terminal's input fills up instead of discarding.
  auto t = start("stty raw -echo; yes \"$(printf '\\033[6n')\" | head -c 4000000; echo flood-done; sleep 60");
  t->Run();
  size_t maxReplies = 0;
  bool done = eventually([&] {
    std::string line;
    t->Snapshot([&](xterm::Terminal& term) { line = term.GetLine(0); });
    // Sampled on each poll, so the cap is also checked while the flood is running, not just after
    // it.
    maxReplies = std::max(maxReplies, t->QueuedBytes().Replies);
    return t->RawTail().find("flood-done") != std::string::npos;
  });
  ASSERT_TRUE(done);
  WriteStats s = t->QueuedBytes();
  EXPECT_LE(maxReplies, WriteQueue::kMaxReplyBytes);
  EXPECT_LE(s.Replies, WriteQueue::kMaxReplyBytes);
  EXPECT_GT(s.DroppedReplies, 0u);
}

TEST(SessionTest, ResizeCases) {
  // A trapped signal makes read fail, hence the loop that only answers whole lines.
  auto t = start(
      "n=0; trap 'n=$((n+1))' WINCH; echo ready; "
      "while :; do if read l; then echo \"count=$n size=$(stty size)\"; fi; done");
  t->Run();
  ASSERT_TRUE(eventually([&] { return t->RawTail().find("ready") != std::string::npos; }));
  // The size is unchanged, so no WINCH may reach the shell and its count stays 0. The real change
  // below raises it to 1; stty prints rows before columns.
  t->Resize(80, 24);
  t->WriteString("a\n");
  EXPECT_TRUE(eventually([&] { return t->RawTail().find("count=0 size=24 80") != std::string::npos; }))
      << t->RawTail();
  t->Resize(100, 30);
  t->WriteString("b\n");
  EXPECT_TRUE(eventually([&] { return t->RawTail().find("count=1 size=30 100") != std::string::npos; }))
      << t->RawTail();
  t->Resize(1, 0);
  EXPECT_EQ(t->Size(), std::make_pair(2, 1));
  int cols = 0, rows = 0;
  t->Snapshot([&](xterm::Terminal& term) {
    cols = term.Cols();
    rows = term.Rows();
  });
  EXPECT_EQ(cols, 2);
  EXPECT_EQ(rows, 1);
}

// The 100 characters fill one row of 80 and 20 cells of the next. After widening to 120 they must
// be one row at once, with no polling, and sleep draws nothing, so the emulator itself must have
// joined them.
TEST(SessionTest, EmulatorReflowsBeforeTheChildLearnsTheSize) {
  std::string line(100, 'x');
  auto t = start("stty -echo; printf '" + line + "\\r\\n'; echo ready; exec sleep 60");
  t->Run();
  ASSERT_TRUE(eventually([&] { return t->RawTail().find("ready") != std::string::npos; }));
  EXPECT_EQ(t->ScreenText().substr(0, 81), std::string(80, 'x') + "\n");
  t->Resize(120, 24);
  std::string text = t->ScreenText();
  EXPECT_EQ(text.substr(0, 101), line + "\n") << text;
}

TEST(SessionTest, CloseOfAShellThatExitsOnHangup) {
  base::TempDir dir("zuv-session");
  std::string mark = dir.Join("hup");
  auto t = start("trap 'echo hup > \"" + mark + "\"; exit 0' HUP; echo ready; while :; do sleep 1; done");
  std::atomic<int> exits{0};
  t->OnExit = [&] { ++exits; };
  t->Run();
  ASSERT_TRUE(eventually([&] { return t->RawTail().find("ready") != std::string::npos; }));
  auto begin = Clock::now();
  t->Close();
  // The kill would come a second later; a shell leaving on SIGHUP is not waited for.
  EXPECT_LT(Clock::now() - begin, 900ms);
  EXPECT_EQ(slurp(mark), "hup\n");
  t->Close();  // a second Close returns at once
  EXPECT_TRUE(t->Exited());
  t.reset();
  // The destructor has joined both threads by now, so no late callback can still change the count.
  EXPECT_EQ(exits.load(), 0);
}

// An ignored signal stays ignored across exec, so sleep does not react to SIGHUP either, and Close
// has to wait for the kill about a second later.
TEST(SessionTest, CloseKillsAChildIgnoringHangup) {
  auto t = start("trap '' HUP; echo ready; exec sleep 60");
  t->Run();
  ASSERT_TRUE(eventually([&] { return t->RawTail().find("ready") != std::string::npos; }));
  pid_t pid = t->Pid();
  auto begin = Clock::now();
  t->Close();
  EXPECT_GE(Clock::now() - begin, 900ms);
  EXPECT_TRUE(reaped(pid));
}

// Before Run there is no waiter thread, so Close must not wait for the child even when it ignores
// SIGHUP. Reaping is checked after destruction.
TEST(SessionTest, CloseBeforeRunDoesNotWaitAndLeavesNoZombie) {
  auto t = start("trap '' HUP; exec sleep 60");
  pid_t pid = t->Pid();
  auto begin = Clock::now();
  t->Close();
  EXPECT_LT(Clock::now() - begin, 900ms);
  t.reset();
  EXPECT_TRUE(reaped(pid));
}

TEST(SessionTest, DestroyingARunningSessionClosesIt) {
  auto t = start("echo ready; exec sleep 60");
  std::atomic<int> exits{0};
  t->OnExit = [&] { ++exits; };
  t->Run();
  ASSERT_TRUE(eventually([&] { return t->RawTail().find("ready") != std::string::npos; }));
  pid_t pid = t->Pid();
  t.reset();
  EXPECT_TRUE(reaped(pid));
  EXPECT_EQ(exits.load(), 0);
}

// The job ignores SIGHUP, so it outlives the shell and keeps the pseudo-terminal open. Its lines
// come about 0.5 s and 1 s after the start, and OnExit must wait for both.
TEST(SessionTest, BackgroundOutputDelaysExitUntilQuiet) {
  // The shell leaves at once; its job writes twice, then stays silent but alive.
  auto t = start(
      "trap '' HUP; (sleep 0.5; echo bg1; sleep 0.5; echo bg2; exec sleep 60) & echo \"job=$!\"; exit 0");
  std::atomic<bool> ended{false};
  std::string tailAtExit;
  std::atomic<bool> jobAlive{false};
  t->OnExit = [&] {
    // The tail is copied before the atomic flag is set, so the test thread sees the finished
    // string once it sees the flag.
    tailAtExit = t->RawTail();
    ended = true;
  };
  t->Run();
  ASSERT_TRUE(eventually([&] { return ended.load(); }));
  EXPECT_NE(tailAtExit.find("bg2"), std::string::npos) << tailAtExit;
  // The job is still running: the end came from the quiet second, not from end of output.
  size_t at = tailAtExit.find("job=");
  ASSERT_NE(at, std::string::npos);
  // Skips the four characters of "job="; atoi stops at the line end. The exec in the job keeps its
  // pid, so the number now names the silent sleep.
  pid_t job = static_cast<pid_t>(std::atoi(tailAtExit.c_str() + at + 4));
  ASSERT_GT(job, 0);
  jobAlive = ::kill(job, 0) == 0;
  EXPECT_TRUE(jobAlive.load());
  ::kill(-t->Pid(), SIGKILL);
  ::kill(job, SIGKILL);
}

TEST(SessionTest, ReadsOfTheEmulator) {
  // 30 numbered lines on 10 rows, then bracketed paste on and the cursor at row 3, column 7.
  auto t = start(
      "i=1; while [ $i -le 30 ]; do echo line$i; i=$((i+1)); done; printf '\\033[?2004h\\033[3;7Hend'; sleep "
      "60",
      {}, 40, 10);
  t->Run();
  ASSERT_TRUE(eventually([&] { return t->RawTail().ends_with("end"); }));
  // Column and row count from 0: "end" starts at column index 6 of row index 2 and leaves the
  // cursor at 9.
  EXPECT_EQ(t->CursorPos(), std::make_pair(9, 2));
  // Thirty lines and the empty one after the last line break make 31; ten fit on the screen, so 21
  // have scrolled off.
  EXPECT_EQ(t->ScrollbackLen(), 21);
  EXPECT_TRUE(t->DecPrivateModes().BracketedPasteMode);
  std::string screen = t->ScreenText();
  EXPECT_TRUE(screen.starts_with("line22\nline23\nline24end\n")) << screen;
  EXPECT_EQ(std::count(screen.begin(), screen.end(), '\n'), 9);
}

TEST(SessionTest, ExitEndsTheSession) {
  auto t = start("echo bye");
  std::atomic<int> exits{0};
  t->OnExit = [&] { ++exits; };
  t->Run();
  ASSERT_TRUE(eventually([&] { return exits.load() == 1; }));
  EXPECT_TRUE(t->Exited());
  EXPECT_EQ(t->ScreenText().substr(0, 3), "bye");
  t->WriteString("ignored\n");  // the pseudo-terminal is closed: dropped
  t->Resize(40, 10);
  EXPECT_EQ(t->Size(), std::make_pair(40, 10));
}

}  // namespace
}  // namespace zuv::terminal

namespace zuv::terminal {
namespace {

// Moves on by one character after a match, so overlapping matches count too: "aa" occurs twice in
// "aaa".
size_t countOf(const std::string& text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(SessionTest, BashRedrawsOnePromptAfterNarrowingAndWidening) {
  base::TempDir home("zuv-home");
  home.WriteFile(".bashrc", "PS1='zuv$ '\n");
  ScopedEnv cache("XDG_CACHE_HOME", home.Join(".cache").c_str());
  ScopedEnv noEnv("ENV", nullptr);
  ScopedEnv noBashEnv("BASH_ENV", nullptr);
  auto [shell, args] = IntegrateShell("/bin/bash", {});
  ASSERT_EQ(args.size(), 2u);
  auto made =
      Terminal::New(shell, 80, 24, 0, {"HOME=" + home.path(), "INPUTRC=/dev/null"}, home.path(), args);
  ASSERT_TRUE(made.ok()) << made.error().message();
  auto& t = *made;
  t->Run();
  const std::string_view mark = "\x1b]133;A";
  ASSERT_TRUE(eventually([&] { return t->ScreenText().find("zuv$ ") != std::string::npos; }))
      << t->ScreenText();
  // Prompt and command take 130 cells: two rows at 80 columns, three at 50. No line end is sent,
  // so the command stays in the line editor and is redrawn with the prompt.
  std::string command = "echo " + std::string(120, 'y');
  t->WriteString(command);
  ASSERT_TRUE(eventually([&] { return countOf(t->ScreenText(), "y") == 120; })) << t->ScreenText();
  for (int cols : {50, 80}) {
    // Counted before the resize, so that a fast redraw is not missed.
    size_t marks = countOf(t->RawTail(), mark);
    t->Resize(cols, 24);
    // The shell answers the size change by drawing its prompt again.
    ASSERT_TRUE(eventually([&] { return countOf(t->RawTail(), mark) > marks; })) << cols;
  }
  // The mark precedes the rest of the redraw, so the screen is polled. A leftover copy would raise
  // one of the counts, and blanking too much would lower one.
  EXPECT_TRUE(eventually(
      [&] {
        std::string s = t->ScreenText();
        return countOf(s, "zuv$ ") == 1 && countOf(s, "y") == 120;
      },
      10s))
      << t->ScreenText();
}

}  // namespace
}  // namespace zuv::terminal
