// Starting external programs: the one way the program runs another. Arguments go as a
// vector (never through a shell), the program is found on the absolute PATH entries,
// and every child is reaped by its own pid, so no other child of the process (the
// terminals', the clipboard's) is ever waited for by accident.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace zuv::base {

enum class Capture {
  Output,    // stdout collected; stderr collected apart and kept with a failure
  Combined,  // stdout and stderr into one buffer, in arrival order
  Status,    // both to the null device; only success counts
  Stream,    // stdout appended to Command::Sink (or handed to OnOutput); stderr to the null device
};

enum class Stdin {
  Null,  // the null device
  Text,  // Command::Input, then end of file
  Pipe,  // a pipe the caller keeps writing (Process::Start only)
};

struct Command {
  std::string Program;              // looked up on PATH unless it holds "/"
  std::vector<std::string> Args;    // after the program name
  // "K=V", appended last: each replaces an earlier K; a bare "K" removes K.
  std::vector<std::string> EnvAdd;
  Stdin In = Stdin::Null;
  std::string Input;  // for Stdin::Text
  Capture Mode = Capture::Output;
  std::string* Sink = nullptr;  // for Capture::Stream
  // Run with Capture::Stream: each piece of stdout as it arrives, instead of Sink. An
  // answer of false kills the child (its group with OwnGroup) and reads no more.
  std::function<bool(std::string_view)> OnOutput;
  // Run: called once the child has started (not when it could not be started), before
  // any of its output is read.
  std::function<void()> OnStarted;
  // Cancellation: when Ctx ends before the child has ended, CancelSignal goes to the
  // child (its whole group with OwnGroup; a group already gone counts as finished).
  Context Ctx = Context::Background();
  int CancelSignal = SIGKILL;
  bool OwnGroup = false;  // the child leads a process group of its own
  bool Detach = false;    // setsid(): no controlling terminal, a session of its own
  std::string Dir;        // working folder of the child; empty: ours
  bool StderrPipe = false;  // Process::Start only: stderr to a pipe (StderrFd)
  // Counted from the end of Ctx or the exit of the child, whichever comes first: then a
  // still running child gets SIGKILL (the leader alone) and the output pipes are closed
  // ("exec: WaitDelay expired before I/O complete"). Zero waits for ever.
  std::chrono::milliseconds WaitDelay{0};
  // Set when the command must not run after all: Run and Process::Start start nothing
  // and fail with it.
  Error Refused;
};

// A failed run of a program that did start: its exit code or signal and, in output
// mode, what it wrote to stderr. The message is "exit status N" or "signal: killed".
struct ExitError : ErrorDetail {
  int ExitCode = -1;  // -1 when ended by a signal
  int Signal = 0;
  std::string Stderr;
};

struct RunResult {
  std::string Output;  // stdout, or both streams in combined mode
  Error Err;
  bool Started = false;  // the child was started (Err is then about how it ended)
  // The exit detail of Err when the program ran and failed, else nullptr.
  const ExitError* Exit() const { return Err.As<ExitError>(); }
};

// Runs the command to its end (see Command for cancellation and the wait delay). An
// ended context starts nothing and gives the context's error.
RunResult Run(const Command& cmd);

// "exec: WaitDelay expired before I/O complete".
const Error& ErrWaitDelay();

// "killed" for SIGKILL, "terminated" for SIGTERM, "signal N" when unnamed.
std::string SignalName(int sig);

// A started child the caller talks to through pipes (Stdin::Pipe; Capture::Stream
// gives a stdout pipe) and waits for itself. Destroying a process that was not waited
// for kills it (its group with OwnGroup) and reaps it.
class Process {
 public:
  static Result<Process> Start(const Command& cmd);
  Process() = default;
  Process(Process&& o) noexcept;
  Process& operator=(Process&& o) noexcept;
  ~Process();

  pid_t Pid() const { return pid_; }
  int StdinFd() const { return in_; }    // -1 unless Stdin::Pipe
  int StdoutFd() const { return out_; }  // -1 unless Capture::Stream
  int StderrFd() const { return err_; }  // -1 unless StderrPipe
  // Hand a pipe over to the caller, who closes it from then on.
  int TakeStdin() { return std::exchange(in_, -1); }
  int TakeStdout() { return std::exchange(out_, -1); }
  int TakeStderr() { return std::exchange(err_, -1); }
  void CloseStdin();
  // Signals the child (its group with OwnGroup); false when it is already gone.
  bool Signal(int sig) const;
  // Waits for the exit; the error is "exit status N" / "signal: …" as for Run.
  Error Wait();
  // Gives up ownership; the caller reaps the pid with WaitPid.
  pid_t Release();

 private:
  void Reset();
  pid_t pid_ = -1;
  bool group_ = false;
  int in_ = -1, out_ = -1, err_ = -1;
};

// Waits for the given child and turns its status into an error as Run does.
Error WaitPid(pid_t pid);

}  // namespace zuv::base
