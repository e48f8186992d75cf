/*
 * Runs a shell on a pseudo-terminal and feeds its output to an emulator while other threads read
 * the screen, send input and resize. Run starts two workers: readLoop moves bytes both ways, and
 * waitLoop waits for the child, lets late output drain and has the master closed. mu_ guards the
 * emulator and the child's state, wmu_ the write queue and the master, and cbMu_ the callbacks.
 * Where locks nest, cbMu_ is taken before mu_ and mu_ before wmu_; keep that order to avoid a
 * deadlock.
 */
#include "terminal/terminal.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>

namespace zuv::terminal {

using namespace std::chrono_literals;

namespace {

void reapChild(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

base::Result<std::unique_ptr<Terminal>> Terminal::New(std::string_view shell, int cols, int rows,
                                                      int scrollback, const std::vector<std::string>& env,
                                                      const std::string& dir,
                                                      const std::vector<std::string>& args) {
  auto path = resolveShell(shell);
  if (!path.ok()) return path.error();
  cols = std::max(cols, 2);
  rows = std::max(rows, 1);
  if (scrollback <= 0) scrollback = 1000;

  PtyCommand cmd;
  cmd.Path = *path;
  cmd.Argv.push_back(*path);
  cmd.Argv.insert(cmd.Argv.end(), args.begin(), args.end());
  cmd.Env = childEnvironment(env);
  struct stat st;
  // A folder that cannot be found leaves Dir empty, and the child starts in ours.
  if (!dir.empty() && ::stat(dir.c_str(), &st) == 0) cmd.Dir = dir;
  cmd.Cols = cols;
  cmd.Rows = rows;
  auto child = startOnPty(cmd);
  if (!child.ok()) return child.error();

  std::unique_ptr<Terminal> t(new Terminal());
  // makePtyPollable has closed the master if it fails, which leaves only the child to kill and
  // reap.
  if (auto ok = pollablePty::makePtyPollable(child->Master, t->pt_); !ok.ok()) {
    signalProcessGroup(child->Pid, SIGKILL);
    reapChild(child->Pid);
    return ok.error();
  }
  t->pid_ = child->Pid;
  t->cols_ = cols;
  t->rows_ = rows;
  t->term_ = xterm::New(xterm::WithCols(cols), xterm::WithRows(rows), xterm::WithScrollback(scrollback));
  t->marks_ = std::make_unique<PromptMarks>(*t->term_);
  Terminal* self = t.get();
  // Runs inside Write, with mu_ held: collected and sent once the lock is released.
  t->dataSub_ = t->term_->OnData([self](std::string_view d) { self->replies_.append(d); });
  std::tie(t->done_, t->closeDone_) = base::WithCancel(base::Context::Background());
  std::tie(t->waited_, t->closeWaited_) = base::WithCancel(base::Context::Background());
  return t;
}

Terminal::~Terminal() {
  // Close comes first because it makes both loops end; waiting for the workers before it could
  // block for as long as the shell runs.
  Close();
  workers_.Wait();
  bool started;
  {
    std::lock_guard l(mu_);
    started = started_;
  }
  // Nobody waits for a child that never ran; Close has sent it SIGKILL.
  if (!started && pid_ > 0) reapChild(pid_);
}

base::Error Terminal::Run() {
  {
    std::lock_guard l(mu_);
    if (started_ || closed_) return {};
    started_ = true;
  }
  {
    // Set before the reader starts, so that a Close in between leaves the master for the reader to
    // close rather than closing it under a coming poll.
    std::lock_guard l(wmu_);
    readerPolling_ = true;
  }
  // The waiter starts first. If only the reader then fails to start, started_ stays true and Close
  // can rely on waitLoop to reap the child.
  base::Error err = workers_.TryGo([this] { waitLoop(); });
  if (err) {
    // Nothing runs: Close kills and the destructor reaps the child as if never started.
    std::lock_guard l(mu_);
    started_ = false;
  } else if (!(err = workers_.TryGo([this] { readLoop(); }))) {
    return {};
  }
  {
    std::lock_guard l(wmu_);
    readerPolling_ = false;  // no reader: Close closes the master itself
  }
  // No reader will ever report the end of output, so this is done here; otherwise waitForDrain and
  // Close would sit out their time limits.
  closeDone_.Cancel();
  Close();
  return err;
}

void Terminal::flushWritesLocked() {
  int err = queue_.Flush([this](const char* p, size_t n) { return pt_.Write(p, n); });
  // The program's side is gone: nobody will ever take these bytes.
  if (err) queue_.Clear();
}

void Terminal::WriteString(std::string_view text) {
  if (text.empty()) return;
  std::lock_guard l(wmu_);
  if (closeRequested_ || pt_.closed()) return;
  // Bytes already queued mean that the descriptor was full, and readLoop sends them when there is
  // room. The new text just joins the end, which keeps the order.
  bool wasEmpty = queue_.Empty();
  queue_.Append(text);
  if (wasEmpty) flushWritesLocked();
  // The reader may be in a poll that was set up without POLLOUT; waking it makes it build the set
  // again.
  if (!queue_.Empty() && readerPolling_) pt_.Signal();
}

void Terminal::appendRawTail(const char* data, size_t n) {
  if (n > kRawTailMax) {
    data += n - kRawTailMax;
    n = kRawTailMax;
  }
  // Drops just enough from the front: with a limit of 10, 8 bytes held and 5 arriving, 3 are
  // erased and the result is exactly 10.
  if (rawTail_.size() + n > kRawTailMax) rawTail_.erase(0, rawTail_.size() + n - kRawTailMax);
  rawTail_.append(data, n);
}

void Terminal::readLoop() {
  char buf[kReadSize];
  std::string replies;
  for (;;) {
    struct pollfd fds[2];
    {
      std::lock_guard l(wmu_);
      if (closeRequested_) break;
      // POLLOUT is asked for only while bytes are queued, since a writable master would otherwise
      // make poll return at once, over and over.
      fds[0] = {pt_.Master(), static_cast<short>(POLLIN | (queue_.Empty() ? 0 : POLLOUT)), 0};
      fds[1] = {pt_.Wake(), POLLIN, 0};
    }
    int r = ::poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) pt_.Drain();
    if (fds[0].revents & POLLNVAL) break;
    if (fds[0].revents & POLLOUT) {
      std::lock_guard l(wmu_);
      flushWritesLocked();
    }
    // A hang-up also leads to a read, so output still buffered is taken before the loop ends.
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    ssize_t n = pt_.Read(buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) break;  // end of output (EIO once no process holds the other side)
    {
      std::lock_guard l(mu_);
      // After Close the output is still read, so that the program does not block on a full
      // terminal, but it is thrown away.
      if (!closed_) {
        term_->Write(std::string_view(buf, static_cast<size_t>(n)));
        appendRawTail(buf, static_cast<size_t>(n));
      }
      lastRead_ = Clock::now();
      replies.swap(replies_);
    }
    if (!replies.empty()) {
      std::lock_guard l(wmu_);
      if (!closeRequested_ && !queue_.AppendReply(replies)) ++droppedReplies_;
      if (!closeRequested_) flushWritesLocked();
      replies.clear();
    }
    // exchange returns the old flag, so further chunks cause no second OnUpdate while one is still
    // pending.
    std::lock_guard cl(cbMu_);
    // closed_ is only set with both locks held, so cbMu_ alone reads it safely.
    if (!closed_ && OnUpdate && !updatePending_.exchange(true)) OnUpdate();
  }
  {
    std::lock_guard l(mu_);
    exited_ = true;
  }
  {
    // Clearing readerPolling_ and testing closeRequested_ under one lock settles who closes the
    // master: this thread if the request has come, closePty if it comes later.
    std::lock_guard l(wmu_);
    readerPolling_ = false;
    queue_.Clear();
    if (closeRequested_) (void)pt_.Close();
  }
  closeDone_.Cancel();
}

void Terminal::waitLoop() {
  if (pid_ <= 0) {
    closeWaited_.Cancel();
    return;
  }
  // Wait without reaping, so the pid stays ours while it is marked gone.
  siginfo_t info;
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  {
    std::lock_guard l(mu_);
    childGone_ = true;
    exited_ = true;
    lastRead_ = Clock::now();
  }
  reapChild(pid_);
  closeWaited_.Cancel();
  // This side holds no slave descriptor, so output may go on from other processes
  // that inherited it: read it until it ends or has been quiet for a second.
  waitForDrain();
  closePty();
  std::lock_guard cl(cbMu_);
  if (!closed_ && OnExit) OnExit();
}

void Terminal::waitForDrain() {
  // If output last came 0.3 s ago at the first check, the next wait is 0.7 s. waitLoop sets
  // lastRead_ when the child exits, so the quiet second starts no earlier than that.
  Clock::duration wait = 1s;
  for (;;) {
    if (done_.Wait(wait)) return;
    Clock::duration since;
    {
      std::lock_guard l(mu_);
      since = Clock::now() - lastRead_;
    }
    if (since >= 1s) return;
    wait = 1s - since;
  }
}

void Terminal::closePty() {
  {
    std::lock_guard l(mu_);
    // waitLoop and Close both come here; the second caller finds the work done.
    if (ptyClosed_) return;
    ptyClosed_ = true;
  }
  std::lock_guard l(wmu_);
  closeRequested_ = true;
  queue_.Clear();
  // The master is closed only once no thread polls it.
  if (readerPolling_) {
    pt_.Signal();
  } else {
    (void)pt_.Close();
  }
}

void Terminal::signalShell(int sig, bool onlyIfRunning) {
  std::lock_guard l(mu_);
  // childGone_ is set under this lock before the child is reaped, so the signal cannot reach a
  // process that got the same id later.
  if (pid_ <= 0 || childGone_) return;
  if (onlyIfRunning && waited_.Done()) return;
  signalProcessGroup(pid_, sig);
}

// Escalates in steps: SIGHUP, up to 500 ms, closing the terminal, up to 500 ms more, then SIGKILL.
// Taking cbMu_ first waits for a callback running on another thread, and no new one starts once
// closed_ is set.
void Terminal::Close() {
  bool started;
  {
    std::lock_guard cl(cbMu_);
    std::lock_guard l(mu_);
    if (closed_) return;
    closed_ = true;
    started = started_;
  }
  signalShell(SIGHUP, started);
  if (started) waited_.Wait(500ms);
  closePty();
  if (started) waited_.Wait(500ms);
  signalShell(SIGKILL, started);
  if (started) {
    // This wait needs no limit, because a process cannot catch or ignore SIGKILL. The reader gets
    // at most one second more.
    waited_.Wait();
    done_.Wait(1s);
  }
}

void Terminal::Resize(int cols, int rows) {
  cols = std::max(cols, 2);
  rows = std::max(rows, 1);
  std::lock_guard l(mu_);
  // An unchanged size brings no SIGWINCH, so a prompt blanked here might never be redrawn.
  if (cols == cols_ && rows == rows_) return;
  // Must come before the emulator's resize and still use the old row count, as the marker and
  // column describe the screen before reflow.
  marks_->clearPromptForRedraw(rows_);
  cols_ = cols;
  rows_ = rows;
  term_->Resize(cols, rows);
  // Only now does the program learn the size, so it redraws on the reflowed screen.
  std::lock_guard wl(wmu_);
  if (!pt_.closed()) (void)pt_.Resize(cols, rows);
}

void Terminal::Snapshot(const std::function<void(xterm::Terminal&)>& fn) {
  // fn runs under the lock, so it should be brief and not keep the reference: readLoop changes the
  // emulator as soon as the lock is free.
  std::lock_guard l(mu_);
  fn(*term_);
}

std::pair<int, int> Terminal::CursorPos() {
  std::lock_guard l(mu_);
  return {term_->Buffer()->X, term_->Buffer()->Y};
}

std::pair<int, int> Terminal::Size() {
  std::lock_guard l(mu_);
  return {cols_, rows_};
}

int Terminal::ScrollbackLen() {
  std::lock_guard l(mu_);
  // YBase is the index of the first screen line, which equals the number of lines scrolled off
  // above it.
  return term_->Buffer()->YBase;
}

xterm::DecPrivateModes Terminal::DecPrivateModes() {
  std::lock_guard l(mu_);
  return term_->DecPrivateModes();
}

std::string Terminal::RawTail() {
  std::lock_guard l(mu_);
  return rawTail_;
}

std::string Terminal::ScreenText() {
  std::lock_guard l(mu_);
  const xterm::Buffer* b = term_->Buffer();
  std::string out;
  bool first = true;
  for (int row = 0; row < rows_; ++row) {
    const xterm::BufferLine* line = b->Lines->Get(b->YBase + row);
    if (!line) continue;
    // The separator goes before each line but the first, so 24 lines give 23 newlines and none at
    // the end.
    if (!first) out += '\n';
    first = false;
    out += line->TranslateToString(true);
  }
  return out;
}

bool Terminal::Exited() {
  std::lock_guard l(mu_);
  // Becomes true when the child exits or the output ends, whichever comes first.
  return exited_;
}

WriteStats Terminal::QueuedBytes() {
  std::lock_guard l(wmu_);
  return {queue_.Bytes(), queue_.ReplyBytes(), droppedReplies_};
}

}  // namespace zuv::terminal
