// Program runs of zuv.system: the parsed request, the two output sinks with their
// shared cap and line-sized streaming, one run through the host, and the plugin's
// table of background runs. Lua is touched only in callbacks posted to the UI loop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "plugin/host.h"

struct lua_State;

namespace zuv::plugin {

class Plugin;
class LuaRef;

// A run keeps at most this much captured output when the plugin set no cap.
inline constexpr int64_t kMaxCapturedOutput = int64_t{64} << 20;
// Lines are streamed in chunks of at most this many bytes.
inline constexpr size_t kStreamChunk = 65536;

// The cap both sinks of a run share.
struct outputLimit {
  std::mutex mu;
  int64_t left = 0;
  bool hit = false;
  bool capturedOnly = false;  // the default cap: streamed bytes do not count
  std::function<void()> kill;

  size_t take(size_t n);
  bool exceeded();
};

// One stream of a run: captured into buf, or delivered to Lua line by line.
struct execOutput : OutputSink {
  std::shared_ptr<outputLimit> limit;
  std::string buf;
  std::function<void(std::string)> deliver;
  std::string pending;

  void Write(std::string_view data) override;
  void send(size_t n);
  const std::string& captured() const { return buf; }
};

struct execRequest {
  std::vector<std::string> args;
  ExecOptions opts;
  std::chrono::nanoseconds timeout{0};
  int64_t maxOutput = 0;
  std::shared_ptr<LuaRef> onStdout, onStderr;
};

struct execResult {
  std::string stdout_, stderr_;
  int exitCode = 0;
  base::Error err;
  bool timedOut = false, cancelled = false, truncated = false;
};

// Set on the UI loop when a run's completion callback ran; streamed chunks arriving
// later are dropped.
using completionFlag = std::shared_ptr<bool>;

// The run of one request through sys; blocks until it ends. Streamed chunks go to p's
// Lua functions through its posting function.
execResult runExec(const base::Context& parent, Plugin& p, SystemAPI& sys, const std::string& cmd,
                   const execRequest& req, const completionFlag& done);

// The environment entries of the table at idx ("K=V", sorted), or the first failure.
// For git only the language and display variables (LANG, LC_*, TZ, NO_COLOR, TERM).
base::Result<std::vector<std::string>> parseExecEnv(lua_State* L, int idx, const std::string& cmd);
// The program's base name, lower-cased and without ".exe", is "git".
bool IsGitBinary(std::string_view path);

// A closable one-shot signal.
struct doneSignal {
  std::mutex mu;
  std::condition_variable cv;
  bool closed = false;
  void Close();
  // False when timeout passed first.
  bool WaitFor(std::chrono::nanoseconds timeout);
};

// The plugin's background runs: ids from 1, never reused.
struct ExecRuns {
  struct running {
    std::shared_ptr<base::CancelHandle> cancel;
    std::shared_ptr<doneSignal> done;
  };
  std::mutex mu;
  std::map<int64_t, running> runs;
  int64_t nextID = 0;
  bool closed = false;  // the plugin is gone: nothing new starts
};

// Cancels every run and waits for them, one second in total.
void killExecs(ExecRuns& runs);

}  // namespace zuv::plugin
