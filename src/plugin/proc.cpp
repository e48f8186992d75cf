/*
 * Moves bytes between a spawned program and a plugin's Lua callbacks. Writes pass through enqueue
 * to writeLoop, while two pumps turn output into steps that deliver queues and drain runs on the
 * UI loop. The second pump to finish sets off reap, which waits for the exit and queues the exit
 * callback behind the last output. One mutex, mu, guards both queues and the flags, and is
 * released before Lua, the process calls or the process table's lock.
 */
#include "plugin/proc.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <lua.hpp>

#include "base/file.h"
#include "base/timer.h"
#include "plugin/plugin.h"

namespace zuv::plugin {

namespace {

// Nothing here signals cv when ctx ends, so waits and polls wake this often to look.
constexpr auto kTick = std::chrono::milliseconds(50);

}  // namespace

// A close travels as a queued message, so writes accepted earlier go out first. It counts against
// the limits too: if refused, closed stays false and a later close can succeed.
base::Error pluginProc::enqueue(std::string data, bool close) {
  std::lock_guard lock(mu);
  if (closed) return base::Error::New("process closed");
  // Bounded in messages and in bytes, so a plugin cannot pile up memory here.
  if (queue.size() >= kProcWriteQueue || queuedBytes + data.size() > kProcMaxQueuedBytes)
    return base::Error::New("process write queue full");
  queuedBytes += data.size();
  queue.push_back({std::move(data), close});
  if (close) closed = true;
  cv.notify_all();
  return {};
}

void pluginProc::writeLoop() {
  for (;;) {
    procWriteMsg m;
    {
      std::unique_lock lock(mu);
      while (queue.empty() && !queueClosed && !ctx.Done()) cv.wait_for(lock, kTick);
      // Once queueClosed is set, messages still queued are dropped.
      if (queue.empty() || queueClosed || ctx.Done()) return;
      m = std::move(queue.front());
      queue.pop_front();
      queuedBytes -= m.data.size();
    }
    if (m.close) {
      (void)proc->CloseStdin();
      continue;
    }
    if (auto err = proc->Write(m.data, ctx)) {
      if (auto q = p.lock()) {
        std::weak_ptr<Plugin> w = q;
        q->SafePostAsync({q, [w, err] {
                            auto q = w.lock();
                            if (q && q->State()) q->logError("proc write", err);
                          }});
      }
      return;
    }
  }
}

// The limit is checked before reading, so it can be overshot by one chunk per reader: with
// pendingBytes at exactly 32 MiB both readers pass, and 64 KiB more may be queued.
void pluginProc::pump(int fd, const std::string& stream, const std::shared_ptr<LuaRef>& fn) {
  char buf[kProcReadChunk];
  std::string label = "proc " + stream + " callback";
  for (;;) {
    {
      // While the UI loop lags, the bytes wait in the pipe rather than in memory.
      std::unique_lock lock(mu);
      while (pendingBytes > kProcMaxQueuedBytes && !ctx.Done()) cv.wait_for(lock, kTick);
    }
    if (ctx.Done()) break;
    pollfd pf{fd, POLLIN, 0};
    int r = ::poll(&pf, 1, static_cast<int>(kTick.count()));
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) continue;
    long n = base::ReadSome(fd, buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) break;
    std::string chunk(buf, static_cast<size_t>(n));
    std::weak_ptr<Plugin> w = p;
    deliver(
        [w, fn, label, chunk] {
          auto q = w.lock();
          if (!q || !q->State() || !fn) return;
          (void)q->CallLuaFunc(fn, {chunk}, label);
        },
        chunk.size());
  }
  // End of file, a read error and a stopped plugin all count here, since reap waits for both
  // readers.
  streamEOF();
}

void pluginProc::streamEOF() {
  bool both = false;
  {
    std::lock_guard lock(mu);
    both = ++eofs == 2;
  }
  if (!both) return;
  auto q = p.lock();
  auto self = shared_from_this();
  // Without a worker to spare, the reap runs here.
  if (!q || !q->Workers || q->Workers->TryGo([self] { self->reap(); })) reap();
}

void pluginProc::reap() {
  auto [code, err] = proc->Wait();
  {
    std::lock_guard lock(mu);
    if (reaped) return;
    // Setting queueClosed and notifying lets an idle writer leave.
    reaped = closed = queueClosed = true;
    cv.notify_all();
  }
  auto q = p.lock();
  if (!q) return;
  {
    std::lock_guard lock(q->procTable->mu);
    q->procTable->procs.erase(shared_from_this());
  }
  q->EndJob(kProcKind);
  if (!onExit) return;
  std::weak_ptr<Plugin> w = q;
  deliver(
      [w, fn = onExit, code = code, err = err] {
        auto q = w.lock();
        if (!q || !q->State()) return;
        (void)q->CallLuaFuncWith(
            fn,
            [&](lua_State* L) {
              // The callback gets two values, such as 3 and nil for exit code 3 without an error.
              lua_pushinteger(L, code);
              if (err) {
                lua_pushstring(L, err.message().c_str());
              } else {
                lua_pushnil(L);
              }
              return 2;
            },
            "proc exit callback");
      },
      0);
}

// At most one drain is outstanding: three chunks arriving before it runs cause one post, and steps
// keep their order.
void pluginProc::deliver(std::function<void()> fn, size_t bytes) {
  bool post = false;
  {
    std::lock_guard lock(mu);
    pending.push_back({std::move(fn), bytes});
    pendingBytes += bytes;
    post = !draining;
    draining = true;
  }
  if (!post) return;
  if (auto q = p.lock()) {
    auto self = shared_from_this();
    q->SafePostAsync({q, [self] { self->drain(); }});
  }
}

void pluginProc::drain() {
  std::vector<step> steps;
  {
    std::lock_guard lock(mu);
    steps.swap(pending);
    pendingBytes = 0;
    cv.notify_all();
  }
  // Runs without mu, because a callback may write to the program and enqueue takes that lock.
  for (auto& s : steps) s.run();
  bool again = false;
  {
    std::lock_guard lock(mu);
    // Steps added meanwhile get a new post, so other loop work can run in between.
    again = draining = !pending.empty();
  }
  if (!again) return;
  if (auto q = p.lock()) {
    auto self = shared_from_this();
    q->SafePostAsync({q, [self] { self->drain(); }});
  }
}

base::Error pluginProc::kill() {
  {
    std::lock_guard lock(mu);
    closed = true;
  }
  return proc->Kill();
}

base::Error startProc(Plugin& p, const std::shared_ptr<pluginProc>& pp) {
  if (!p.Workers) return base::Error::New("system API not available");
  {
    std::lock_guard lock(p.procTable->mu);
    if (p.procTable->closed) return base::Error::New("plugin stopped");
    // Registered before the workers start, so reap cannot erase the entry before it exists.
    p.procTable->procs.insert(pp);
  }
  base::Error err = p.Workers->TryGo([pp] { pp->writeLoop(); });
  if (!err) err = p.Workers->TryGo([pp] { pp->pump(pp->proc->Stdout(), "stdout", pp->onStdout); });
  if (!err) err = p.Workers->TryGo([pp] { pp->pump(pp->proc->Stderr(), "stderr", pp->onStderr); });
  if (!err) return {};
  // The caller kills the program: the workers that did start see its end, and the last
  // of them takes the process with it.
  {
    std::lock_guard lock(pp->mu);
    pp->queueClosed = pp->closed = true;
  }
  pp->cv.notify_all();
  std::lock_guard lock(p.procTable->mu);
  p.procTable->procs.erase(pp);
  return err;
}

// Takes the table's lock and then each process's mu; taking them in the opposite order elsewhere
// could deadlock. Setting closed under the same lock makes later starts fail.
void killProcs(ProcTable& t) {
  std::lock_guard lock(t.mu);
  for (const auto& pp : t.procs) (void)pp->kill();
  t.procs.clear();
  t.closed = true;
}

}  // namespace zuv::plugin
