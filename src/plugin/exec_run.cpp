/*
 * Runs external programs for plugins and carries their output back. runExec puts a cancellable
 * context on top of the caller's, gives the host two sinks with one shared cap, and turns the
 * outcome into a single result. A sink either collects bytes or cuts them into chunks, which are
 * posted to the UI loop while the writing thread waits for each. The rest checks the environment a
 * plugin asks for and, when the plugin goes, cancels its background runs and waits briefly for
 * them.
 */
#include "plugin/exec_run.h"

#include <algorithm>
#include <lua.hpp>

#include "base/filepath.h"
#include "base/text.h"
#include "plugin/plugin.h"

namespace zuv::plugin {

// Returns how many of n bytes still fit, counted over both streams: with 10 left, a take of 8
// gives 8, and the next take of 8 gives 2 and kills the run. Using up the cap exactly is no hit.
size_t outputLimit::take(size_t n) {
  std::lock_guard lock(mu);
  if (n <= static_cast<uint64_t>(left)) {
    left -= static_cast<int64_t>(n);
    return n;
  }
  size_t keep = static_cast<size_t>(left);
  left = 0;
  // kill is called once and with mu held, so it must not call back into this object.
  if (!hit) {
    hit = true;
    if (kill) kill();
  }
  return keep;
}

bool outputLimit::exceeded() {
  std::lock_guard lock(mu);
  return hit;
}

void execOutput::Write(std::string_view data) {
  // The default cap bounds memory, so streamed bytes (never kept) pass it.
  if (limit && !(deliver && limit->capturedOnly)) data = data.substr(0, limit->take(data.size()));
  if (!deliver) {
    buf.append(data);
    return;
  }
  pending.append(data);
  for (;;) {
    // The window is one byte longer than a chunk, so a line of exactly kStreamChunk bytes leaves
    // together with its newline. rfind takes the last newline, so several short lines go out as
    // one chunk.
    size_t window = std::min(pending.size(), kStreamChunk + 1);
    size_t nl = std::string_view(pending).substr(0, window).rfind('\n');
    if (nl != std::string_view::npos) {
      send(nl + 1);
      continue;
    }
    // An unfinished line stays in pending for the next Write, or for the flush at the end of
    // runExec.
    if (pending.size() <= kStreamChunk) break;
    // Never end a chunk inside a UTF-8 character.
    size_t len = kStreamChunk;
    // Steps back over at most three continuation bytes: if a character starts at 65535 and runs on
    // into 65536, the cut falls at 65535. When no start turns up, as in binary data, the cut stays
    // at kStreamChunk.
    for (size_t c = kStreamChunk; c + 3 >= kStreamChunk; --c) {
      if ((static_cast<unsigned char>(pending[c]) & 0xC0) != 0x80) {
        len = c;
        break;
      }
    }
    send(len);
  }
}

void execOutput::send(size_t n) {
  std::string chunk = pending.substr(0, n);
  pending.erase(0, n);
  deliver(std::move(chunk));
}

void doneSignal::Close() {
  {
    std::lock_guard lock(mu);
    closed = true;
  }
  cv.notify_all();
}

bool doneSignal::WaitFor(std::chrono::nanoseconds timeout) {
  std::unique_lock lock(mu);
  // The predicate covers a Close that came before the wait as well as spurious wakeups.
  return cv.wait_for(lock, timeout, [this] { return closed; });
}

namespace {

// Closes the signal when the last copy of the posted callback goes, run or dropped.
struct closeOnDrop {
  std::shared_ptr<doneSignal> s;
  explicit closeOnDrop(std::shared_ptr<doneSignal> sig) : s(std::move(sig)) {}
  ~closeOnDrop() { s->Close(); }
  closeOnDrop(const closeOnDrop&) = delete;
  closeOnDrop& operator=(const closeOnDrop&) = delete;
};

// A deliver function for a streaming sink: each chunk is handed to fn on the UI loop,
// and the writing thread waits for it (or for the run's end).
std::function<void(std::string)> streamTo(Plugin& p, const base::Context& timeCtx, const completionFlag& done,
                                          const std::shared_ptr<LuaRef>& fn, std::string label) {
  std::weak_ptr<Plugin> w = p.weak_from_this();
  return [w, timeCtx, done, fn, label](std::string chunk) {
    if (timeCtx.Done()) return;
    auto sig = std::make_shared<doneSignal>();
    {
      auto q = w.lock();
      if (!q) return;
      // This copy must go before the wait below, hence the inner block: while it lives, the signal
      // stays open even if the callback has run or was dropped.
      auto closer = std::make_shared<closeOnDrop>(sig);
      q->SafePostAsync({q, [w, timeCtx, done, fn, label, closer, chunk = std::move(chunk)] {
                          auto q = w.lock();
                          if (!q || !q->State() || *done || timeCtx.Done()) return;
                          (void)q->CallLuaFunc(fn, {chunk}, label);
                        }});
    }
    // Holding the writing thread keeps a stream from queueing more than one chunk at a time. The
    // 20 ms steps let it notice that timeCtx has ended.
    while (!sig->WaitFor(std::chrono::milliseconds(20)))
      if (timeCtx.Done()) return;
  };
}

}  // namespace

execResult runExec(const base::Context& parent, Plugin& p, SystemAPI& sys, const std::string& cmd,
                   const execRequest& req, const completionFlag& done) {
  base::Context timeCtx = parent;
  base::CancelHandle timeCancel;
  if (req.timeout.count() > 0) {
    auto timed = base::WithTimeout(parent, req.timeout);
    timeCtx = timed.first;
    timeCancel = std::move(timed.second);
  }
  // timeCtx ends through the caller or the timeout, the inner context also when the cap is hit.
  // Cancelling the inner one leaves timeCtx alive, so chunks still within the cap are delivered
  // and the stop is not taken for a timeout.
  auto run = base::WithCancel(timeCtx);
  const base::CancelHandle& runCancel = run.second;
  auto limit = std::make_shared<outputLimit>();
  if (req.maxOutput > 0) {
    limit->left = req.maxOutput;
  } else {
    limit->left = kMaxCapturedOutput;
    limit->capturedOnly = true;
  }
  limit->kill = [&runCancel] { runCancel.Cancel(); };
  execOutput out, errOut;
  out.limit = errOut.limit = limit;
  if (req.onStdout) out.deliver = streamTo(p, timeCtx, done, req.onStdout, "exec on_stdout");
  if (req.onStderr) errOut.deliver = streamTo(p, timeCtx, done, req.onStderr, "exec on_stderr");
  ExecOptions opts = req.opts;
  opts.Stdout = &out;
  opts.Stderr = &errOut;
  ExecOutcome o = sys.Exec(run.first, cmd, req.args, opts);
  // A last line without a newline is still in pending once the program has ended.
  if (out.deliver && !out.pending.empty()) out.send(out.pending.size());
  if (errOut.deliver && !errOut.pending.empty()) errOut.send(errOut.pending.size());

  execResult r;
  r.stdout_ = std::move(out.buf);
  r.stderr_ = std::move(errOut.buf);
  r.exitCode = o.ExitCode;
  r.err = o.Err;
  // The cap comes first, since the kill it causes would otherwise be reported as a failure of the
  // program; truncated stands in for the error.
  if (limit->exceeded()) {
    r.truncated = true;
    r.exitCode = -1;
    r.err = {};
  } else if (timeCtx.Done() && (r.err || r.exitCode != 0)) {
    // Reached only by a failed run: a program that exits with 0 just as its time runs out keeps
    // its success.
    if (timeCtx.Err().Is(base::ErrDeadlineExceeded())) {
      r.timedOut = true;
      r.err = base::Errorf("timed out after {}", base::FormatDuration(req.timeout));
    } else {
      r.cancelled = true;
      r.err = base::Error::New("cancelled");
    }
  }
  runCancel.Cancel();
  timeCancel.Cancel();
  return r;
}

bool IsGitBinary(std::string_view path) {
  std::string name = base::Base(path);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  // "/usr/bin/Git.EXE" ends up as "git"; the size test leaves a file named just ".exe" whole.
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
  return name == "git";
}

namespace {

// git finds programs and configuration through many variables (HOME, EDITOR, GIT_*,
// XDG_CONFIG_HOME, ...); a plugin may only set the ones about language and display.
bool gitMayTake(std::string_view key) {
  // The comparison is exact, so "lang" is refused, and "LC_" needs at least one more character.
  return key == "LANG" || key == "TZ" || key == "NO_COLOR" || key == "TERM" ||
         (key.size() > 3 && key.substr(0, 3) == "LC_");
}

}  // namespace

base::Result<std::vector<std::string>> parseExecEnv(lua_State* L, int idx, const std::string& cmd) {
  // Made absolute because the keys and values pushed below would shift a relative index: with
  // three values on the stack, -1 becomes 3.
  idx = idx < 0 ? lua_gettop(L) + idx + 1 : idx;
  std::vector<std::string> out;
  base::Error failure;
  bool git = IsGitBinary(cmd);
  lua_pushnil(L);
  while (lua_next(L, idx) != 0) {
    // After a failure the remaining entries are only popped, so lua_next runs to its end and the
    // stack is left as it was.
    if (failure) {
      lua_pop(L, 1);
      continue;
    }
    // Tested before lua_tolstring, which would turn a number key into a string in place and
    // confuse lua_next.
    if (lua_type(L, -2) != LUA_TSTRING) {
      failure = base::Error::New("env keys must be strings");
      lua_pop(L, 1);
      continue;
    }
    size_t kn = 0;
    const char* k = lua_tolstring(L, -2, &kn);
    std::string key(k, kn);
    int vt = lua_type(L, -1);
    if (vt != LUA_TSTRING && vt != LUA_TNUMBER) {
      failure = base::Errorf("env value for {} must be a string", base::Quote(key));
      lua_pop(L, 1);
      continue;
    }
    size_t vn = 0;
    const char* v = lua_tolstring(L, -1, &vn);  // the value is popped below, so converting it in place is safe
    std::string value(v, vn);
    lua_pop(L, 1);
    // Upper case is for the comparison only: "Path" is refused like "PATH", while an accepted key
    // keeps its spelling.
    std::string upper = key;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    if (key.empty() || key.find('=') != std::string::npos || key.find('\0') != std::string::npos) {
      failure = base::Errorf("env key {} must be non-empty and contain no '=' or NUL", base::Quote(key));
    } else if (value.find('\0') != std::string::npos) {
      failure = base::Errorf("env value for {} contains NUL", base::Quote(key));
    } else if (upper == "PATH" || upper.rfind("LD_", 0) == 0 || upper.rfind("DYLD_", 0) == 0 ||
               (git && !gitMayTake(key))) {
      failure = base::Errorf("env key {} is not allowed", base::Quote(key));
    } else {
      out.push_back(key + "=" + value);
    }
  }
  if (failure) return failure;
  // lua_next follows no fixed order, so sorting gives equal tables equal results.
  std::sort(out.begin(), out.end());
  return out;
}

void killExecs(ExecRuns& r) {
  std::map<int64_t, ExecRuns::running> runs;
  {
    std::lock_guard lock(r.mu);
    runs = std::move(r.runs);
    r.runs.clear();
    r.closed = true;
  }
  // All runs are cancelled before the first wait, so they wind down side by side. They share one
  // deadline: if the first takes 700 ms, the next has 300 ms left. mu is free meanwhile.
  for (auto& entry : runs) entry.second.cancel->Cancel();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (auto& entry : runs) {
    auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds::zero()) break;
    entry.second.done->WaitFor(left);
  }
}

}  // namespace zuv::plugin
