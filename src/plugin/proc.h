// Long-running programs of zuv.system.spawn: a bounded write queue served by a writer,
// two readers and a reaper, and one ordered delivery queue per process to the UI loop.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "plugin/host.h"

namespace zuv::plugin {

// The job kind a plugin's spawned processes count under.
inline constexpr std::string_view kProcKind = "processes";

class Plugin;
class LuaRef;

inline constexpr size_t kProcWriteQueue = 64;
// Bytes of queued writes, and of output waiting for the UI loop, one process may hold.
inline constexpr size_t kProcMaxQueuedBytes = size_t{32} << 20;
inline constexpr size_t kProcReadChunk = 32768;

struct procWriteMsg {
  std::string data;
  bool close = false;
};

struct pluginProc : std::enable_shared_from_this<pluginProc> {
  std::weak_ptr<Plugin> p;
  std::shared_ptr<SpawnedProcess> proc;
  std::shared_ptr<LuaRef> onStdout, onStderr, onExit;
  base::Context ctx = base::Context::Background();  // the plugin's: ends on Destroy

  std::mutex mu;
  std::condition_variable cv;
  std::deque<procWriteMsg> queue;
  size_t queuedBytes = 0;
  bool queueClosed = false;
  bool closed = false;
  int eofs = 0;
  bool reaped = false;
  struct step {
    std::function<void()> run;
    size_t bytes = 0;
  };
  std::vector<step> pending;
  size_t pendingBytes = 0;
  bool draining = false;

  // "process closed" or "process write queue full", or queued.
  base::Error enqueue(std::string data, bool close);
  void writeLoop();
  void pump(int fd, const std::string& stream, const std::shared_ptr<LuaRef>& fn);
  void streamEOF();
  void reap();
  void deliver(std::function<void()> fn, size_t bytes);
  void drain();
  base::Error kill();
};

// A plugin's live processes.
struct ProcTable {
  std::mutex mu;
  std::set<std::shared_ptr<pluginProc>> procs;
  bool closed = false;
};

// Starts the process's writer and readers on the plugin's workers and registers it.
base::Error startProc(Plugin& p, const std::shared_ptr<pluginProc>& pp);
// Kills every live process; their readers end, and no callback reaches Lua after.
void killProcs(ProcTable& t);

}  // namespace zuv::plugin
