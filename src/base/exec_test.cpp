/*
 * Runs real programs, mostly small shell scripts, through Run and Process::Start and checks what
 * comes back. The first tests cover Run: capture modes, large output, callbacks and input. The
 * middle ones look at what a child inherits, by having it print its environment or its /proc
 * entries. The last ones cover refused or failed starts and a Process whose pipes and waiting are
 * handled by the test itself.
 */
#include "base/exec.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

namespace zuv::base {
namespace {

Command Sh(std::string script, Capture mode = Capture::Output) {
  Command c;
  c.Program = "/bin/sh";
  c.Args = {"-c", std::move(script)};
  c.Mode = mode;
  return c;
}

std::vector<std::string> Words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> w;
  for (std::string x; in >> x;) w.push_back(x);
  return w;
}

TEST(Exec, CaptureModesAndExitTexts) {
  RunResult out = base::Run(Sh("echo out; echo err >&2; exit 3"));
  EXPECT_EQ(out.Output, "out\n");
  EXPECT_EQ(out.Err.message(), "exit status 3");
  ASSERT_NE(out.Exit(), nullptr);
  EXPECT_EQ(out.Exit()->ExitCode, 3);
  EXPECT_EQ(out.Exit()->Stderr, "err\n");

  RunResult both = base::Run(Sh("echo a; echo b >&2; echo c", Capture::Combined));
  EXPECT_EQ(both.Output, "a\nb\nc\n");
  EXPECT_FALSE(both.Err);

  RunResult status = base::Run(Sh("echo x; exit 0", Capture::Status));
  EXPECT_EQ(status.Output, "");
  EXPECT_FALSE(status.Err);

  std::string sink = "kept:";
  Command stream = Sh("printf 'abc'; echo no >&2", Capture::Stream);
  stream.Sink = &sink;
  EXPECT_FALSE(base::Run(stream).Err);
  EXPECT_EQ(sink, "kept:abc");

  // $$ is the shell's own pid, so the script ends itself by the signal.
  EXPECT_EQ(base::Run(Sh("kill -TERM $$")).Err.message(), "signal: terminated");
  EXPECT_EQ(base::Run(Sh("kill -KILL $$")).Err.message(), "signal: killed");
}

// Output larger than the widened pipe, with stderr beside it, arrives whole and in order.
TEST(Exec, LargeOutputArrivesWhole) {
  // Each number is padded to 1000 digits plus a newline, so 3000 lines make 3,003,000 bytes,
  // nearly three times the 1 MiB pipe.
  RunResult r = base::Run(Sh("i=0; while [ $i -lt 3000 ]; do printf '%01000d\\n' $i; i=$((i+1)); done; echo done >&2"));
  ASSERT_FALSE(r.Err) << r.Err.message();
  ASSERT_EQ(r.Output.size(), 3000u * 1001u);
  EXPECT_EQ(r.Output.substr(0, 4), "0000");
  EXPECT_EQ(r.Output.substr(r.Output.size() - 5), "2999\n");
  // Newlines belong at 1000, 2001, 3002 and so on; a lost or swapped piece would shift them.
  for (size_t i = 1000; i < r.Output.size(); i += 1001) ASSERT_EQ(r.Output[i], '\n') << i;
}

TEST(Exec, StreamCallbackSeesOutputAndCanStopTheChild) {
  std::string seen;
  // The pause makes two separate pieces likely, but the test relies only on their joined text.
  Command all = Sh("printf 'one'; sleep 0.05; printf 'two'", Capture::Stream);
  all.OnOutput = [&](std::string_view piece) {
    seen += piece;
    return true;
  };
  RunResult done = base::Run(all);
  EXPECT_TRUE(done.Started);
  EXPECT_FALSE(done.Err);
  EXPECT_EQ(seen, "onetwo");

  // Refusing the first piece ends the whole group: the sleep must not keep it waiting.
  Command endless = Sh("printf 'x'; sleep 30; printf 'never'", Capture::Stream);
  endless.OwnGroup = true;
  seen.clear();
  endless.OnOutput = [&](std::string_view piece) {
    seen += piece;
    return false;
  };
  RunResult stopped = base::Run(endless);
  EXPECT_EQ(seen, "x");
  // The status of the killed shell is reported, though the stop came from the callback.
  EXPECT_EQ(stopped.Err.message(), "signal: killed");

  Command missing;
  missing.Program = "/nonexistent/tool";
  EXPECT_FALSE(base::Run(missing).Started);
}

TEST(Exec, StdinTextAndEnvironment) {
  Command cat;
  cat.Program = "/bin/cat";
  cat.In = Stdin::Text;
  // 3 MiB is more than the socket and the pipe hold together, so cat only gets through if Run
  // reads output while it is still sending input.
  cat.Input = std::string(3 << 20, 'q');
  RunResult r = base::Run(cat);
  EXPECT_FALSE(r.Err);
  EXPECT_EQ(r.Output.size(), cat.Input.size());

  // A program that quits without reading its input is no failure of ours.
  Command quit = Sh("exit 0");
  quit.In = Stdin::Text;
  quit.Input = std::string(4 << 20, 'z');
  EXPECT_FALSE(base::Run(quit).Err);

  setenv("ZUV_EXEC_TEST", "old", 1);
  Command env = Sh("echo $ZUV_EXEC_TEST; env | grep -c '^ZUV_EXEC_TEST='");
  env.EnvAdd = {"ZUV_EXEC_TEST=new"};
  // The count of 1 shows that the inherited entry was replaced and not left beside the new one.
  EXPECT_EQ(base::Run(env).Output, "new\n1\n");
  env.EnvAdd = {"ZUV_EXEC_TEST"};
  // A bare name removes the variable. Here grep finds nothing and exits with 1, so the run itself
  // fails and only its output is compared.
  EXPECT_EQ(base::Run(env).Output, "\n0\n");
  unsetenv("ZUV_EXEC_TEST");
}

// The editor ignores SIGPIPE and SIGXFSZ for itself; a program it starts gets the
// default actions, so it ends as it would from a shell.
TEST(Exec, ChildrenDoNotInheritIgnoredSignals) {
  struct sigaction ign {}, oldPipe{}, oldFsize{};
  ign.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ign, &oldPipe);
  sigaction(SIGXFSZ, &ign, &oldFsize);
  RunResult r = base::Run(Sh("grep SigIgn /proc/$$/status"));
  // Restored before the first assertion, since a failing ASSERT returns from the test at once.
  sigaction(SIGPIPE, &oldPipe, nullptr);
  sigaction(SIGXFSZ, &oldFsize, nullptr);
  ASSERT_FALSE(r.Err);
  // The line is a label followed by a hexadecimal mask in which signal n is bit n-1: on Linux
  // SIGPIPE, 13, is 0x1000 and SIGXFSZ, 25, is 0x1000000.
  unsigned long long ignored = std::stoull(Words(r.Output).at(1), nullptr, 16);
  EXPECT_EQ(ignored & (1ULL << (SIGXFSZ - 1)), 0u) << r.Output;
  EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << r.Output;
}

TEST(Exec, GroupsAndSessions) {
  // Fields after the name in /proc/<pid>/stat: state ppid pgrp session tty_nr ...
  Command group = Sh("echo $$; cat /proc/$$/stat");
  group.OwnGroup = true;
  RunResult g = base::Run(group);
  ASSERT_FALSE(g.Err);
  std::string pid = g.Output.substr(0, g.Output.find('\n'));
  // Splits after the last parenthesis, because the program name inside may hold spaces. Index 0 is
  // then the state, 2 the group, 3 the session and 4 the terminal.
  auto after = Words(g.Output.substr(g.Output.rfind(')') + 1));
  EXPECT_EQ(after[2], pid);  // its own group

  Command detached = Sh("echo $$; cat /proc/$$/stat");
  detached.Detach = true;
  RunResult d = base::Run(detached);
  ASSERT_FALSE(d.Err);
  pid = d.Output.substr(0, d.Output.find('\n'));
  after = Words(d.Output.substr(d.Output.rfind(')') + 1));
  EXPECT_EQ(after[3], pid);  // its own session
  EXPECT_EQ(after[4], "0");  // no controlling terminal
}

TEST(Exec, StartFailures) {
  int starts = 0;
  Command missing;
  missing.Program = "zuv-no-such-program";
  missing.OnStarted = [&] { ++starts; };
  EXPECT_EQ(base::Run(missing).Err.message(), "exec: \"zuv-no-such-program\": executable file not found in $PATH");
  EXPECT_EQ(starts, 0);
  // A started child is reported once, before its output is read.
  Command echo = Sh("echo hi");
  std::string outputAtStart = "unset";
  echo.OnStarted = [&] {
    ++starts;
    outputAtStart = "";
  };
  EXPECT_EQ(base::Run(echo).Output, "hi\n");
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(outputAtStart, "");
  auto [ctx, cancel] = WithCancel(Context::Background());
  // Canceled before the start, so both entry points must return the context's error without
  // spawning.
  cancel();
  Command c = Sh("exit 0");
  c.Ctx = ctx;
  EXPECT_EQ(base::Run(c).Err.message(), "context canceled");
  EXPECT_FALSE(Process::Start(c).ok());

  // A refused command starts nothing, not even a child that would leave a trace.
  std::string mark = ::testing::TempDir() + "/zuv-exec-refused";
  ::unlink(mark.c_str());
  // The script would create the file, so its absence at the end shows that neither call ran it.
  Command refused = Sh("touch " + mark);
  refused.Refused = Error::New("not this one");
  EXPECT_EQ(base::Run(refused).Err.message(), "not this one");
  auto started = Process::Start(refused);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().message(), "not this one");
  EXPECT_NE(::access(mark.c_str(), F_OK), 0);
}

TEST(Exec, ProcessWithPipes) {
  Command cat;
  cat.Program = "/bin/cat";
  cat.In = Stdin::Pipe;
  cat.Mode = Capture::Stream;
  auto p = Process::Start(cat);
  ASSERT_TRUE(p.ok()) << p.error().message();
  ASSERT_EQ(::send(p->StdinFd(), "hello", 5, MSG_NOSIGNAL), 5);
  // Without this cat would wait for more input, and the read loop below would never see end of
  // file.
  p->CloseStdin();
  std::string got;
  char buf[64];
  for (ssize_t n; (n = ::read(p->StdoutFd(), buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  EXPECT_EQ(got, "hello");
  EXPECT_FALSE(p->Wait());

  // Started without waiting, reaped later by its pid.
  auto later = Process::Start(Sh("exit 5", Capture::Status));
  ASSERT_TRUE(later.ok());
  // From here the Process no longer owns the child, so its destructor will not kill it.
  pid_t pid = later->Release();
  EXPECT_EQ(WaitPid(pid).message(), "exit status 5");
}

TEST(Exec, ProcessInAFolderWithAnErrorPipe) {
  Command c = Sh("pwd; echo oops >&2", Capture::Stream);
  c.Dir = "/tmp";
  c.StderrPipe = true;
  auto p = Process::Start(c);
  ASSERT_TRUE(p.ok()) << p.error().message();
  // Closes the descriptor itself, because a taken pipe belongs to the caller.
  auto drain = [](int fd) {
    std::string got;
    char buf[64];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return got;
  };
  int err = p->TakeStderr();
  EXPECT_EQ(p->StderrFd(), -1);
  // Reading stdout to its end first is fine here: the few bytes on stderr fit in their pipe, so
  // the shell is not held up.
  EXPECT_EQ(drain(p->TakeStdout()), "/tmp\n");
  EXPECT_EQ(drain(err), "oops\n");
  EXPECT_FALSE(p->Wait());
}

}  // namespace
}  // namespace zuv::base
