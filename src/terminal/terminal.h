// One integrated-terminal session: a program on a pseudo-terminal whose output a
// reader thread feeds into an emulator, and a waiter thread that notices its end.
// Every public method is meant for the UI loop; OnUpdate runs on the reader and OnExit
// on the waiter, and both may only hand work over to the UI loop.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/timer.h"
#include "terminal/prompt_marks.h"
#include "terminal/pty.h"
#include "terminal/write_queue.h"
#include "xterm/terminal.h"

namespace zuv::terminal {

// What waits for the program: all bytes, the replies among them, and the replies
// dropped so far because too many were waiting.
struct WriteStats {
  size_t Queued = 0, Replies = 0, DroppedReplies = 0;
};

class Terminal {
 public:
  // Starts `shell` (empty: SHELL, else /bin/sh) with `args` on a pseudo-terminal of
  // cols × rows. scrollback ≤ 0 means 1,000 lines; env entries ("K=V") are added to
  // the process environment and TERM=xterm-256color comes last; a dir that does not
  // exist is ignored. Nothing is read before Run.
  static base::Result<std::unique_ptr<Terminal>> New(std::string_view shell, int cols, int rows,
                                                     int scrollback, const std::vector<std::string>& env,
                                                     const std::string& dir,
                                                     const std::vector<std::string>& args);
  // Closes the session first when it was not closed; joins both threads.
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Set after New and before Run.
  std::function<void()> OnUpdate;
  std::function<void()> OnExit;

  // Starts the waiter and the reader. Once; nothing after Close. An error when the
  // system has no thread to spare: the terminal is then as good as closed.
  base::Error Run();
  // Queues the bytes for the program and returns at once; dropped once the
  // pseudo-terminal is closed.
  void WriteString(std::string_view text);
  // Runs fn with the emulator under the session lock: every read of the emulator.
  void Snapshot(const std::function<void(xterm::Terminal&)>& fn);
  std::pair<int, int> CursorPos();
  std::pair<int, int> Size();
  int ScrollbackLen();
  xterm::DecPrivateModes DecPrivateModes();
  std::string RawTail();
  // The live screen, trailing blanks trimmed per row, rows joined with "\n".
  std::string ScreenText();
  bool Exited();
  // cols < 2 becomes 2, rows < 1 becomes 1. The prompt is blanked and the emulator
  // reflowed before the program learns the new size; the same size does nothing.
  void Resize(int cols, int rows);
  // Lets the next output call OnUpdate again.
  void AckUpdate() { updatePending_.store(false); }
  // Ends the program: SIGHUP, hang-up of the pseudo-terminal, SIGKILL about 1 s later
  // if it is still there. Blocks until the child has ended (not before Run). No
  // OnUpdate or OnExit starts after it.
  void Close();

  static constexpr size_t kRawTailMax = 65536;
  static constexpr size_t kReadSize = 4096;

  WriteStats QueuedBytes();
  pid_t Pid() const { return pid_; }

 private:
  Terminal() = default;
  using Clock = std::chrono::steady_clock;

  void readLoop();
  void waitLoop();
  void waitForDrain();
  void closePty();
  void signalShell(int sig, bool onlyIfRunning);
  void appendRawTail(const char* data, size_t n);
  void flushWritesLocked();

  std::mutex cbMu_;  // held while a callback runs, and by Close while it sets closed_
  std::mutex mu_;    // the emulator and the fields below it
  std::unique_ptr<xterm::Terminal> term_;
  std::unique_ptr<PromptMarks> marks_;
  xterm::DisposablePtr dataSub_;
  pid_t pid_ = -1;
  int cols_ = 0, rows_ = 0;
  bool started_ = false, closed_ = false, exited_ = false, ptyClosed_ = false;
  bool childGone_ = false;  // marked before the child is reaped: no signal after it
  std::string rawTail_;
  Clock::time_point lastRead_ = Clock::now();
  std::string replies_;  // produced by the current Write, sent once mu_ is released

  // wmu_ guards the pseudo-terminal's descriptors and the write queue. Order: mu_, then
  // wmu_; nothing takes mu_ while holding wmu_.
  std::mutex wmu_;
  pollablePty pt_;
  WriteQueue queue_;
  size_t droppedReplies_ = 0;
  bool readerPolling_ = false;  // the reader owns closing the descriptors
  bool closeRequested_ = false;

  base::Context done_ = base::Context::Background(), waited_ = base::Context::Background();
  base::CancelHandle closeDone_, closeWaited_;
  std::atomic<bool> updatePending_{false};
  base::WorkerGroup workers_;
};

}  // namespace zuv::terminal
