/*
 * Runs programs for plugins, either to their end with the output collected (Exec) or as a live
 * process handed to the caller (Spawn). Both build the command through pluginCommand, which
 * screens git, set up the watch for planted repositories before the start, and make the program
 * the leader of its own group. Exec then feeds and drains it from helper threads, while Spawn
 * wraps the descriptors in an object that its owner reads, writes and waits on. Both keep one
 * order at the end: wait without reaping, rule out further kills, then reap, because a reaped id
 * can be given to a new process.
 */
#include "app/plugins/system_api.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "app/plugins/git_grants.h"
#include "base/exec.h"
#include "base/file.h"
#include "base/oserror.h"
#include "base/text.h"
#include "base/timer.h"
#include "git/guard.h"
#include "plugin/exec_run.h"

namespace zuv::app {
namespace {

using Clock = std::chrono::steady_clock;

// One output pipe of a run: read until end of file, or until a second of silence
// after the program exited (time spent in a slow destination not counted).
struct pipeDrain {
  int fd = -1;
  // Where the output goes: to w if it is set, otherwise to buf.
  plugin::OutputSink* w = nullptr;
  std::string* buf = nullptr;
  std::chrono::milliseconds grace{1000};
  // Guards exitedAt and deadline, which the thread in Exec sets while the reader looks at them.
  std::mutex mu;
  std::optional<Clock::time_point> exitedAt;
  Clock::time_point deadline;

  void run() {
    char chunk[32768];
    for (;;) {
      // Before the exit the wait is cut into 50 ms steps, so that a reader on a quiet pipe soon
      // notices that childExited has set a deadline.
      int timeout = 50;
      {
        std::lock_guard lock(mu);
        if (exitedAt) {
          auto now = Clock::now();
          // Needed when a background child still holds the pipe open: end of file would not come
          // until that child ends.
          if (now >= deadline) return;
          // Rounded up, since a remainder below one millisecond would become 0 and make the loop
          // spin until the deadline.
          timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
        }
      }
      pollfd p{fd, POLLIN, 0};
      int r = ::poll(&p, 1, timeout);
      if (r < 0 && errno != EINTR) return;
      if (r <= 0) continue;
      long n = base::ReadSome(fd, chunk, sizeof chunk);
      // 0 is end of file, reached once every holder of the write end has closed it; a negative
      // count is a read error and ends the drain too.
      if (n <= 0) return;
      auto start = Clock::now();
      if (w) {
        w->Write(std::string_view(chunk, static_cast<size_t>(n)));
      } else {
        buf->append(chunk, static_cast<size_t>(n));
      }
      creditWrite(start);
    }
  }

  void childExited() {
    std::lock_guard lock(mu);
    exitedAt = Clock::now();
    deadline = *exitedAt + grace;
  }

  // Moves the deadline by the time a write took after the exit; arriving output alone does not
  // move it. With the exit at 0 and a grace of 1000 ms, a write from 900 to 1500 moves the
  // deadline to 1600, leaving the 100 ms that were left before it. A write begun before the exit
  // counts only from the exit on.
  void creditWrite(Clock::time_point start) {
    std::lock_guard lock(mu);
    if (!exitedAt) return;
    deadline += Clock::now() - std::max(start, *exitedAt);
  }
};

// Feeds text to the program's input without ever blocking on a program that does not
// read it: gives up once the program has exited.
void feedInput(int fd, std::string_view text, const std::atomic<bool>& exited) {
  while (!text.empty() && !exited.load()) {
    pollfd p{fd, POLLOUT, 0};
    int r = ::poll(&p, 1, 50);
    if (r < 0 && errno != EINTR) return;
    if (r <= 0) continue;
    // MSG_NOSIGNAL turns a closed reader into an error instead of a SIGPIPE that would end the
    // editor. MSG_DONTWAIT sends what fits, and the rest waits for the next round.
    ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  // End of input, so a program reading to the end goes on.
  if (text.empty()) ::shutdown(fd, SHUT_WR);
}

// The group a run's program leads: killed when the run's context ends, until the run
// is over (the leader is reaped only after that, so its id stays reserved).
struct runGroup {
  std::mutex mu;
  pid_t pid = -1;
  bool over = false;
  void kill() {
    std::lock_guard lock(mu);
    // The negative id addresses the whole group, so children of the program die as well. The check
    // and the signal share the lock with the setting of over, so no signal can follow the reaping.
    if (!over && pid > 0) ::kill(-pid, SIGKILL);
  }
};

// A spawned program: its group is killed until it has been waited for, so the id is
// never one a new process could have.
class pluginSpawnedProcess : public plugin::SpawnedProcess {
 public:
  pluginSpawnedProcess(pid_t pid, base::UniqueFd in, base::UniqueFd out, base::UniqueFd err, PlantWatch watch)
      : pid_(pid), in_(std::move(in)), out_(std::move(out)), err_(std::move(err)), watch_(std::move(watch)) {}
  // Kills first, as waiting for a program that is still running could last forever. Without the
  // wait an ended program would remain a zombie.
  ~pluginSpawnedProcess() override {
    (void)Kill();
    if (!waited_) (void)Wait();
  }

  base::Error CloseStdin() override {
    // Shares its lock with Write, so closing waits for a write in progress and the descriptor
    // cannot be closed, and its number reused, in the middle of one.
    std::lock_guard lock(inMu_);
    in_.reset();
    return {};
  }
  base::Error Kill() override {
    std::lock_guard lock(mu_);
    if (reaped_) return base::Error::New("process already finished");
    // ESRCH means that nothing is left to kill, which counts as success.
    if (::kill(-pid_, SIGKILL) != 0 && errno != ESRCH) return base::PathError("kill", std::to_string(pid_), errno);
    return {};
  }
  int PID() override { return pid_; }
  // This and Stderr lend the descriptor: the object still owns it and closes it when destroyed.
  int Stdout() override { return out_.get(); }
  int Stderr() override { return err_.get(); }
  std::pair<int, base::Error> Wait() override {
    std::lock_guard once(waitMu_);
    if (waited_) return {-1, base::Error::New("exec: Wait was already called")};
    siginfo_t info{};
    // WNOWAIT leaves the ended program as a zombie, which keeps its id reserved. The wait holds
    // only waitMu_, so Kill can still end the program meanwhile.
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    {
      std::lock_guard lock(mu_);
      // Set before the reaping below and under the lock of Kill: a Kill either signals while the
      // id is still held or sees the flag and refuses.
      reaped_ = true;
    }
    waited_ = true;
    base::Error err = base::WaitPid(pid_);
    // A planted repository outweighs the exit code: even a program that ended with 0 is reported
    // as -1 with this error.
    if (auto planted = UndoPlantedRepositories(watch_)) return {-1, planted};
    if (const auto* exit = err.As<base::ExitError>()) return {exit->Signal ? -1 : exit->ExitCode, {}};
    return {err ? -1 : 0, err};
  }
  base::Error Write(std::string_view data, const base::Context& ctx) override {
    std::lock_guard lock(inMu_);
    if (!in_) return base::Error::New("write: file already closed");
    while (!data.empty()) {
      // Checked at least every 50 ms while the pipe is full, so cancelling frees a writer whose
      // program reads nothing. Part of the data may have been sent by then.
      if (ctx.Done()) return ctx.Err();
      pollfd p{in_.get(), POLLOUT, 0};
      int r = ::poll(&p, 1, 50);
      if (r < 0 && errno != EINTR) return base::PathError("poll", "stdin", errno);
      if (r <= 0) continue;
      ssize_t n = ::send(in_.get(), data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        return base::PathError("write", "stdin", errno);
      }
      data.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  }

 private:
  pid_t pid_;
  // mu_ guards reaped_, inMu_ guards in_, and waitMu_ lets one Wait run at a time. They are
  // separate so that a long Write or Wait does not hold up Kill.
  std::mutex mu_, inMu_, waitMu_;
  bool reaped_ = false;
  bool waited_ = false;
  base::UniqueFd in_, out_, err_;
  PlantWatch watch_;  // looked over once the program has ended
};

}  // namespace

base::Error validateArgs(const std::string& program, const std::vector<std::string>& args) {
  if (!plugin::IsGitBinary(program)) return {};
  return git::CheckPluginArgs(args);
}

namespace {

// The command of a run: git's arguments checked and its configuration and environment
// made safe (git::PreparePluginRun); any other program as asked.
base::Result<base::Command> pluginCommand(const base::Context& ctx, const std::string& program,
                                          const std::vector<std::string>& args,
                                          const std::vector<std::string>& env, const std::string& dir,
                                          const plugin::RunGrants* grants, std::vector<std::string>& trees) {
  // For programs other than git the trees stay as the caller passed them, here empty, so the watch
  // gets no trees from them.
  base::Command c;
  c.Program = program;
  c.Args = args;
  c.EnvAdd = env;
  c.Dir = dir;
  if (plugin::IsGitBinary(program)) {
    // git stays inside the plugin's other grants.
    git::PluginGrants within = gitGrants(grants);
    auto run = git::PreparePluginRun(ctx, program, args, env, dir, &within);
    if (!run.ok()) return run.error();
    c.Args = std::move(run->Args);
    c.EnvAdd = std::move(run->Env);
    trees = std::move(run->Trees);
  }
  return c;
}

}  // namespace

std::string PluginSystemAPI::Env(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  // An unset variable gives an empty text, so callers cannot tell it from one set to nothing; a
  // null pointer must not reach std::string.
  return v ? v : "";
}

plugin::ExecOutcome PluginSystemAPI::Exec(const base::Context& ctx, const std::string& program,
                                          const std::vector<std::string>& args, const plugin::ExecOptions& opts) {
  plugin::ExecOutcome out;
  std::vector<std::string> trees;
  auto prepared = pluginCommand(ctx, program, args, opts.Env, "", opts.Grants.get(), trees);
  if (!prepared.ok()) {
    // A refused command starts nothing, and onExec is not called for it.
    out.ExitCode = -1;
    out.Err = prepared.error();
    return out;
  }
  base::Command c = std::move(*prepared);
  // Without input the program gets the null device and reads end of file at once; inFd then stays
  // empty and no writer is started.
  c.In = opts.Stdin.empty() ? base::Stdin::Null : base::Stdin::Pipe;
  c.Mode = base::Capture::Stream;
  c.StderrPipe = true;
  // Its own group, so cancelling also ends what the program started.
  c.OwnGroup = true;
  PlantWatch watch = WatchForPlantedRepositories(std::move(trees));
  // A context that is already done starts no program.
  auto started = ctx.Done() ? base::Result<base::Process>(ctx.Err()) : base::Process::Start(c);
  if (!started) {
    // ExitCode keeps its initial value here, so a failed start is recognised by Err and not by the
    // code.
    out.Err = started.error();
    if (onExec) onExec();
    return out;
  }
  base::UniqueFd outFd(started->TakeStdout()), errFd(started->TakeStderr()), inFd(started->TakeStdin());
  pid_t pid = started->Release();
  auto group = std::make_shared<runGroup>();
  group->pid = pid;
  // The callback shares ownership of the group because it may outlive this call; once over is set
  // it does nothing.
  ctx.AfterDone([group] { group->kill(); });

  pipeDrain drains[2];
  drains[0].fd = outFd.get();
  drains[0].w = opts.Stdout;
  drains[0].buf = &out.Stdout;
  drains[1].fd = errFd.get();
  drains[1].w = opts.Stderr;
  drains[1].buf = &out.Stderr;
  std::atomic<bool> exited{false};
  std::thread readers[2];
  std::thread writer;
  base::Error notStarted;
  auto start = [&](std::thread& t, std::function<void()> fn) {
    // After one failure the remaining threads are not tried. The kill below makes the wait further
    // down end soon, and the usual clean-up then runs for the threads that did start.
    if (notStarted) return;
    auto made = base::TryStartThread(std::move(fn));
    if (made) {
      t = std::move(*made);
      return;
    }
    // No thread to spare: the program cannot be fed or read, so it ends here.
    notStarted = made.error();
    group->kill();
  };
  for (int i = 0; i < 2; ++i) {
    drains[i].grace = drainAfterExit;
    start(readers[i], [&d = drains[i]] { d.run(); });
  }
  if (inFd) start(writer, [&] { feedInput(inFd.get(), opts.Stdin, exited); });

  siginfo_t info{};
  // The program stays unreaped while the readers drain, so a cancellation in that time can still
  // kill children that hold the pipes open.
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  exited = true;
  for (auto& d : drains) d.childExited();
  // The threads use drains, exited and the descriptors of this call by reference, so they are
  // joined before any of these go away and before the output is returned.
  for (auto& t : readers)
    if (t.joinable()) t.join();
  if (writer.joinable()) writer.join();
  {
    std::lock_guard lock(group->mu);
    // From here on a late cancellation sends no signal, which makes the reaping below possible.
    group->over = true;
  }
  base::Error waited = base::WaitPid(pid);
  if (const auto* exit = waited.As<base::ExitError>()) {
    // A program ended by a signal has no exit code of its own and gives -1; "exit 3" gives 3.
    out.ExitCode = exit->Signal ? -1 : exit->ExitCode;
  } else if (waited) {
    out.Err = waited;
  }
  // Overrides what the wait reported, since that death came from the kill in start and says
  // nothing about the cause.
  if (notStarted) {
    out.ExitCode = -1;
    out.Err = notStarted;
  }
  if (auto planted = UndoPlantedRepositories(watch)) {
    out.ExitCode = -1;
    out.Err = planted;
  }
  if (onExec) onExec();
  return out;
}

base::Result<std::shared_ptr<plugin::SpawnedProcess>> PluginSystemAPI::Spawn(const std::string& program,
                                                                             const std::vector<std::string>& args,
                                                                             const plugin::SpawnOptions& opts) {
  std::vector<std::string> trees;
  auto prepared =
      pluginCommand(base::Context::Background(), program, args, opts.Env, opts.Cwd, opts.Grants.get(), trees);
  if (!prepared.ok()) return prepared.error();
  base::Command c = std::move(*prepared);
  c.In = base::Stdin::Pipe;
  c.Mode = base::Capture::Stream;
  c.StderrPipe = true;
  c.OwnGroup = true;
  PlantWatch watch = WatchForPlantedRepositories(std::move(trees));
  auto started = base::Process::Start(c);
  if (!started) return started.error();
  base::UniqueFd in(started->TakeStdin()), out(started->TakeStdout()), err(started->TakeStderr());
  // Whoever reads these descriptors gets EAGAIN when nothing is there, instead of blocking. The
  // input needs no such flag, because Write sends with MSG_DONTWAIT.
  for (int fd : {out.get(), err.get()}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  pid_t pid = started->Release();
  return std::shared_ptr<plugin::SpawnedProcess>(std::make_shared<pluginSpawnedProcess>(
      pid, std::move(in), std::move(out), std::move(err), std::move(watch)));
}

}  // namespace zuv::app
