// zuv.system: programs run through the plugin's host process access, with the time
// limit, output cap and streaming of exec_run; background runs report on the UI loop.
#include <cmath>
#include <lua.hpp>

#include "base/timer.h"
#include "plugin/exec_run.h"
#include "plugin/lua_host_modules.h"
#include "plugin/lua_read.h"
#include "plugin/permissions.h"
#include "plugin/plugin.h"
#include "plugin/proc.h"

namespace zuv::plugin {
namespace {

// Runs programs for a plugin in three ways: a blocking run, a background run on a worker, and a
// spawned process that the script holds as userdata. All three check the command against the
// grants, share the argument and environment parsing, and carry the grants from runGrants. A
// background run is listed in execRuns under its mutex so that cancelRun can find it by id, and
// its result is posted back to the Lua callback. Background runs and spawned processes also hold a
// job slot: once StartJob succeeds, each failing exit must call EndJob.
constexpr const char* kNoSystem = "system API not available";
constexpr std::string_view kProgramRunKind = "program runs";

// Takes the table's values and ignores its keys, in the order lua_next yields them; anything but a
// table gives no arguments. The index must be absolute, because the key pushed for lua_next shifts
// relative ones, so callers pass lua_gettop for a table on top of the stack.
std::vector<std::string> parseArgs(lua_State* L, int idx) {
  std::vector<std::string> out;
  if (!lua_istable(L, idx)) return out;
  lua_pushnil(L);
  while (lua_next(L, idx) != 0) {
    out.push_back(luaText(L, -1));
    // Removes the value but leaves the key, which lua_next needs to find the next entry.
    lua_pop(L, 1);
  }
  return out;
}

// A missing field gives a null reference, which callers read as "no callback"; any other value
// that is not a function raises an error.
std::shared_ptr<LuaRef> optFunction(lua_State* L, Plugin& p, int opts, const char* name) {
  lua_getfield(L, opts, name);
  std::shared_ptr<LuaRef> fn;
  if (lua_isfunction(L, -1)) {
    fn = p.Ref(L, -1);
  } else if (!lua_isnil(L, -1)) {
    luaL_argerror(L, opts, (std::string(name) + " must be a function").c_str());
  }
  lua_pop(L, 1);
  return fn;
}

// Fields that are absent leave the request's own defaults in place. A value of the wrong type
// raises an error, except for stdin, where anything but a string is ignored.
void parseOptions(lua_State* L, Plugin& p, int opts, const std::string& cmd, execRequest& req) {
  if (!lua_istable(L, opts)) return;
  lua_getfield(L, opts, "stdin");
  if (lua_type(L, -1) == LUA_TSTRING) req.opts.Stdin = luaCheckString(L, -1);
  lua_pop(L, 1);

  lua_getfield(L, opts, "timeout_ms");
  if (lua_type(L, -1) == LUA_TNUMBER) {
    double ms = lua_tonumber(L, -1);
    // Written as a negated comparison so that NaN is refused along with zero and negative numbers.
    if (!(ms > 0)) luaL_argerror(L, opts, "timeout_ms must be a positive number");
    double ns = ms * 1e6;
    // A timeout of 1500 becomes 1.5e9 nanoseconds. Converting a double beyond the int64 range is
    // undefined behaviour, so from 9.2e18 ns, about 292 years, the longest duration is used
    // instead.
    req.timeout = ns >= 9.2e18 ? std::chrono::nanoseconds::max() : std::chrono::nanoseconds(static_cast<int64_t>(ns));
  } else if (!lua_isnil(L, -1)) {
    luaL_argerror(L, opts, "timeout_ms must be a number");
  }
  lua_pop(L, 1);

  lua_getfield(L, opts, "env");
  if (lua_istable(L, -1)) {
    // lua_gettop turns the table on top of the stack into an absolute index, which stays right
    // while the callee pushes values.
    auto env = parseExecEnv(L, lua_gettop(L), cmd);
    if (!env) luaL_argerror(L, opts, env.error().message().c_str());
    req.opts.Env = std::move(*env);
  } else if (!lua_isnil(L, -1)) {
    luaL_argerror(L, opts, "env must be a table of strings");
  }
  lua_pop(L, 1);

  lua_getfield(L, opts, "max_output_bytes");
  if (lua_type(L, -1) == LUA_TNUMBER) {
    double n = lua_tonumber(L, -1);
    if (!(n >= 1)) luaL_argerror(L, opts, "max_output_bytes must be at least 1");
    // The constant is 2^63, the first double past INT64_MAX, so whatever is smaller fits the cast.
    // Fractions are cut: 1.9 becomes 1.
    req.maxOutput = n >= 9223372036854775808.0 ? INT64_MAX : static_cast<int64_t>(n);
  } else if (!lua_isnil(L, -1)) {
    luaL_argerror(L, opts, "max_output_bytes must be a number");
  }
  lua_pop(L, 1);

  req.onStdout = optFunction(L, p, opts, "on_stdout");
  req.onStderr = optFunction(L, p, opts, "on_stderr");
}

// The plugin's grants as its runs carry them; read at each check, so a later narrowing
// applies to a run still being prepared.
std::shared_ptr<const RunGrants> runGrants(Plugin& p) {
  auto g = std::make_shared<RunGrants>();
  g->Files = p.Filesystem;
  // The check holds the plugin weakly, so grants kept by a run do not keep the plugin alive; once
  // it is gone, each URL is refused.
  std::weak_ptr<Plugin> w = p.weak_from_this();
  g->CheckURL = [w](const ParsedURL& url) -> base::Error {
    auto q = w.lock();
    if (!q) return base::Error::New("plugin is gone");
    return q->Granted.CheckURL(url);
  };
  return g;
}

// Leaves one result table on the stack. If the run itself failed, stdout is empty, stderr carries
// the error message and exit_code is -1, so a script can read the same fields either way.
void pushExecResult(lua_State* L, const execResult& r) {
  lua_createtable(L, 0, 4);
  std::string_view out = r.err ? std::string_view() : std::string_view(r.stdout_);
  const std::string& err = r.err ? r.err.message() : r.stderr_;
  lua_pushlstring(L, out.data(), out.size());
  lua_setfield(L, -2, "stdout");
  lua_pushlstring(L, err.data(), err.size());
  lua_setfield(L, -2, "stderr");
  lua_pushinteger(L, r.err ? -1 : r.exitCode);
  lua_setfield(L, -2, "exit_code");
  // A flag is set only when true; otherwise the field is absent and reads as nil, which Lua treats
  // as false.
  const std::pair<bool, const char*> flags[] = {
      {r.timedOut, "timed_out"}, {r.cancelled, "cancelled"}, {r.truncated, "truncated"}};
  for (const auto& f : flags) {
    if (!f.first) continue;
    lua_pushboolean(L, 1);
    lua_setfield(L, -2, f.second);
  }
}

int sysExec(lua_State* L) {
  Plugin& p = upPlugin(L);
  auto sys = p.System;
  if (!sys) return pushNilAnd(L, kNoSystem);
  std::string cmd = luaCheckString(L, 1);
  if (auto err = p.Granted.CheckExec(cmd)) return pushNilAnd(L, err.message());
  execRequest req;
  req.args = parseArgs(L, 2);
  parseOptions(L, p, 3, cmd, req);
  // This call blocks until the program ends, so streaming callbacks are refused here rather than
  // accepted and left unused.
  if (req.onStdout || req.onStderr) luaL_argerror(L, 3, "on_stdout and on_stderr need sys.exec_async");
  req.opts.Grants = runGrants(p);
  // Zero means that the script set no timeout; a blocking run then gets the plugin's own limit.
  if (req.timeout.count() == 0) req.timeout = p.SyncExecLimit;
  CallWait wait = beginCallWait(L, p.Context());
  execResult r = runExec(wait.ctx, p, *sys, cmd, req, std::make_shared<bool>(false));
  // Checked before the result is pushed, so a wait that ends in an error does not hand out a
  // result.
  wait.Check(L);
  pushExecResult(L, r);
  return 1;
}

int cancelRun(lua_State* L) {
  Plugin& p = upPlugin(L);
  // Upvalue 2 is the run's id, stored by sysExecAsync when it built this closure.
  auto id = static_cast<int64_t>(lua_tonumber(L, lua_upvalueindex(2)));
  std::shared_ptr<base::CancelHandle> cancel;
  {
    std::lock_guard lock(p.execRuns->mu);
    auto it = p.execRuns->runs.find(id);
    // The handle is copied out so that Cancel runs after the mutex is released, not while the
    // worker may be waiting for it.
    if (it != p.execRuns->runs.end()) cancel = it->second.cancel;
  }
  // The entry stays until the run's worker ends.
  if (cancel) cancel->Cancel();
  // True means that the run was still listed, so a second cancel can also return true; after the
  // worker removes the entry the answer is false.
  lua_pushboolean(L, cancel != nullptr);
  return 1;
}

int sysExecAsync(lua_State* L) {
  Plugin& p = upPlugin(L);
  auto sys = p.System;
  if (!sys) return pushNilAnd(L, kNoSystem);
  std::string cmd = luaCheckString(L, 1);
  if (auto err = p.Granted.CheckExec(cmd)) return pushNilAnd(L, err.message());
  // Accepts (cmd, fn), (cmd, args, fn) and (cmd, args, opts, fn): the first function found at 2 or
  // 3 is the callback, otherwise argument 4 must be one.
  int cbIdx = lua_isfunction(L, 2) ? 2 : lua_isfunction(L, 3) ? 3 : 4;
  if (cbIdx == 4) luaL_checktype(L, 4, LUA_TFUNCTION);
  execRequest req;
  if (cbIdx >= 3) req.args = parseArgs(L, 2);
  if (cbIdx == 4) parseOptions(L, p, 3, cmd, req);
  req.opts.Grants = runGrants(p);
  auto cb = p.Ref(L, cbIdx);
  if (!p.Workers) return pushNilAnd(L, kNoSystem);
  // Taken after all the argument checks, since an error raised from them would leave without
  // giving the slot back.
  if (auto err = p.StartJob(kProgramRunKind)) return pushNilAnd(L, err.message());

  auto runs = p.execRuns;
  auto done = std::make_shared<doneSignal>();
  int64_t id = 0;
  base::Context ctx = base::Context::Background();
  {
    std::lock_guard lock(runs->mu);
    // The closed test and the insertion happen under one lock, so a stop that takes the same mutex
    // cannot slip in between and miss the new run.
    if (runs->closed) {
      p.EndJob(kProgramRunKind);
      return pushNilAnd(L, "plugin stopped");
    }
    id = ++runs->nextID;
    // The run's context derives from the plugin's, so it ends with either its own cancel or the
    // plugin's.
    auto c = base::WithCancel(p.Context());
    ctx = c.first;
    // Listed before the worker starts, so that even a run that ends at once finds its entry to
    // erase.
    runs->runs[id] = {std::make_shared<base::CancelHandle>(std::move(c.second)), done};
  }
  auto self = p.shared_from_this();
  // The strong reference keeps the plugin alive while the worker uses it; the callback posted
  // later locks a weak one again.
  base::Error notStarted = p.Workers->TryGo([self, sys, cmd, req = std::move(req), cb, runs, done, id, ctx] {
    // Shared between runExec and the posted callback, which sets it to true just before the final
    // result is delivered.
    auto flag = std::make_shared<bool>(false);
    execResult r = runExec(ctx, *self, *sys, cmd, req, flag);
    std::shared_ptr<base::CancelHandle> cancel;
    {
      std::lock_guard lock(runs->mu);
      auto it = runs->runs.find(id);
      if (it != runs->runs.end()) {
        cancel = it->second.cancel;
        // From here cancel returns false to the script, even though the callback may not have run
        // yet.
        runs->runs.erase(it);
      }
    }
    if (cancel) cancel->Cancel();
    self->EndJob(kProgramRunKind);
    std::weak_ptr<Plugin> w = self;
    self->SafePostAsync({self, [w, cb, flag, r = std::move(r)] {
                           *flag = true;
                           auto q = w.lock();
                           if (!q || !q->State()) return;
                           (void)q->CallLuaFuncWith(
                               cb,
                               [&](lua_State* L) {
                                 pushExecResult(L, r);
                                 return 1;
                               },
                               "async exec callback");
                         }});
    // Closed last, after the job slot is returned and the result is posted, so a waiter sees both
    // done.
    done->Close();
  });
  // The worker function will not run in this case, so its cleanup is done here: drop the entry,
  // close the signal and return the slot.
  if (notStarted) {
    {
      std::lock_guard lock(runs->mu);
      runs->runs.erase(id);
    }
    done->Close();
    p.EndJob(kProgramRunKind);
    return pushNilAnd(L, notStarted.message());
  }
  lua_createtable(L, 0, 1);
  // The order of the upvalues matters: the plugin comes first, where upPlugin expects it, and the
  // id second, where cancelRun reads it.
  lua_pushlightuserdata(L, &p);
  lua_pushnumber(L, static_cast<lua_Number>(id));
  lua_pushcclosure(L, guarded<cancelRun>, 2);
  lua_setfield(L, -2, "cancel");
  return 1;
}

int sysRequestExec(lua_State* L) {
  Plugin& p = upPlugin(L);
  std::string path = luaCheckString(L, 1);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  if (auto err = p.Granted.CheckExecPathRequest(path)) return pushNilAnd(L, err.message());
  auto cb = p.Ref(L, 2);
  std::weak_ptr<Plugin> w = p.weak_from_this();
  // Shared by both ways of answering. It does nothing if the plugin or its Lua state is gone by
  // the time the user decides.
  auto answer = [w, cb](bool allowed) {
    auto q = w.lock();
    if (!q || !q->State()) return;
    (void)q->CallLuaFunc(cb, {allowed}, "request_exec callback");
  };
  if (!p.Granted.CheckExec(path)) {
    // Already granted, so no dialog is needed. The answer is posted rather than called, so the
    // callback does not run inside this call.
    p.SafePostAsync({p.shared_from_this(), [answer] { answer(true); }});
    lua_pushboolean(L, 1);
    return 1;
  }
  if (!p.RequestExecPath) return pushNilAnd(L, "approval dialog not available");
  if (auto err = p.RequestExecPath(path, answer)) return pushNilAnd(L, err.message());
  // True says only that the request was made; the decision arrives through the callback.
  lua_pushboolean(L, 1);
  return 1;
}

int sysEnv(lua_State* L) {
  Plugin& p = upPlugin(L);
  std::string name = luaCheckString(L, 1);
  // Without a system object the script gets an empty string, not nil.
  std::string v = p.System ? p.System->Env(name) : std::string();
  lua_pushlstring(L, v.data(), v.size());
  return 1;
}

// ---- spawned processes ----

constexpr const char* kProcType = "zuv.system.proc";

using procHandle = std::shared_ptr<pluginProc>;

pluginProc& checkProc(lua_State* L) {
  luaL_checktype(L, 1, LUA_TUSERDATA);
  bool ours = false;
  if (lua_getmetatable(L, 1)) {
    luaL_getmetatable(L, kProcType);
    // Comparing the metatable by identity before the cast refuses userdata of other kinds, whose
    // memory holds no procHandle.
    ours = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
  }
  if (!ours) luaL_argerror(L, 1, "spawned process expected");
  return **static_cast<procHandle*>(lua_touserdata(L, 1));
}

// Gives true on success, or nil and the message on failure.
int pushOutcome(lua_State* L, const base::Error& err) {
  if (err) return pushNilAnd(L, err.message());
  lua_pushboolean(L, 1);
  return 1;
}

int procWrite(lua_State* L) {
  pluginProc& pp = checkProc(L);
  return pushOutcome(L, pp.enqueue(luaCheckString(L, 2), false));
}

// The flag marks the end of input: write queues its text with false, while this queues an empty
// text with true.
int procCloseStdin(lua_State* L) { return pushOutcome(L, checkProc(L).enqueue("", true)); }

int procKill(lua_State* L) { return pushOutcome(L, checkProc(L).kill()); }

int procPid(lua_State* L) {
  lua_pushinteger(L, checkProc(L).proc->PID());
  return 1;
}

int procGC(lua_State* L) {
  // Lua frees the memory block but does not run C++ destructors, so the shared_ptr built in
  // sysSpawn is destroyed here by hand.
  static_cast<procHandle*>(lua_touserdata(L, 1))->~procHandle();
  return 0;
}

void registerProcType(lua_State* L) {
  // luaL_newmetatable pushes the table even when the type exists already, so it is popped in both
  // cases.
  if (!luaL_newmetatable(L, kProcType)) {
    lua_pop(L, 1);
    return;
  }
  // Methods live in a table of their own, so __gc cannot be reached as a method of a process.
  lua_newtable(L);
  const luaL_Reg methods[] = {{"write", guarded<procWrite>},
                              {"close_stdin", guarded<procCloseStdin>},
                              {"kill", guarded<procKill>},
                              {"pid", guarded<procPid>},
                              {nullptr, nullptr}};
  luaL_register(L, nullptr, methods);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, procGC);
  lua_setfield(L, -2, "__gc");
  lockMetatable(L);
  lua_pop(L, 1);
}

int sysSpawn(lua_State* L) {
  Plugin& p = upPlugin(L);
  auto sys = p.System;
  if (!sys) return pushNilAnd(L, kNoSystem);
  std::string cmd = luaCheckString(L, 1);
  if (auto err = p.Granted.CheckExec(cmd)) return pushNilAnd(L, err.message());
  auto pp = std::make_shared<pluginProc>();
  std::vector<std::string> args;
  SpawnOptions opts;
  if (lua_istable(L, 2)) {
    lua_getfield(L, 2, "args");
    args = parseArgs(L, lua_gettop(L));
    lua_pop(L, 1);
    lua_getfield(L, 2, "env");
    if (lua_istable(L, -1)) {
      auto env = parseExecEnv(L, lua_gettop(L), cmd);
      if (!env) luaL_argerror(L, 2, env.error().message().c_str());
      opts.Env = std::move(*env);
    } else if (!lua_isnil(L, -1)) {
      luaL_argerror(L, 2, "env must be a table of strings");
    }
    lua_pop(L, 1);
    lua_getfield(L, 2, "cwd");
    if (lua_type(L, -1) == LUA_TSTRING) opts.Cwd = luaCheckString(L, -1);
    lua_pop(L, 1);
    pp->onStdout = optFunction(L, p, 2, "on_stdout");
    pp->onStderr = optFunction(L, p, 2, "on_stderr");
    pp->onExit = optFunction(L, p, 2, "on_exit");
  }
  opts.Grants = runGrants(p);
  // Comes after option parsing for the same reason as in sysExecAsync: a raised error would skip
  // EndJob.
  if (auto err = p.StartJob(kProcKind)) return pushNilAnd(L, err.message());
  auto started = sys->Spawn(cmd, args, opts);
  if (!started) {
    p.EndJob(kProcKind);
    return pushNilAnd(L, started.error().message());
  }
  // These fields must be filled before startProc, which is given the object to work on.
  pp->p = p.weak_from_this();
  pp->proc = *started;
  pp->ctx = p.Context();
  // The program is already running at this point, so a failure has to kill it as well as return
  // the slot. On success the slot stays taken when this function returns.
  if (auto err = startProc(p, pp)) {
    (void)pp->proc->Kill();
    p.EndJob(kProcKind);
    return pushNilAnd(L, err.message());
  }
  void* mem = lua_newuserdata(L, sizeof(procHandle));
  // Lua hands out raw memory, so the handle is constructed in place. This comes before the
  // metatable is set, so __gc cannot meet an unbuilt handle.
  new (mem) procHandle(pp);
  luaL_getmetatable(L, kProcType);
  lua_setmetatable(L, -2);
  return 1;
}

int systemLoader(lua_State* L) {
  Plugin& p = upPlugin(L);
  lua_newtable(L);
  // Decides only which functions exist; the run functions still check the individual command on
  // each call.
  if (!p.Granted.SystemExec.empty()) {
    setPluginFunction(L, p, "exec", guarded<sysExec>);
    setPluginFunction(L, p, "exec_async", guarded<sysExecAsync>);
    setPluginFunction(L, p, "request_exec", guarded<sysRequestExec>);
    setPluginFunction(L, p, "spawn", guarded<sysSpawn>);
  }
  if (!p.Granted.Check("system.env")) setPluginFunction(L, p, "env", guarded<sysEnv>);
  return 1;
}

}  // namespace

void setupSystemModule(lua_State* L, Plugin& p) {
  // Registered up front so that sysSpawn finds the metatable when it builds a handle.
  registerProcType(L);
  preloadPluginModule(L, p, "zuv.system", guarded<systemLoader>);
}

}  // namespace zuv::plugin
