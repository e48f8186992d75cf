/*
 * Runs a plugin's Lua code in a sandboxed state and manages that state from loading to teardown.
 * Init or InitFromSource builds the state, installs the host modules and runs the plugin's chunk;
 * later calls from the host go through callProtected, which sets the time and instruction limits,
 * catches errors and writes storage back. Host code holds Lua values through LuaRef, which keeps
 * working as an empty handle once the state is closed. Results of background work are queued and
 * handed to the host loop one at a time. Destroy may come in the middle of a Lua call, in which
 * case the state is closed when the outermost call ends.
 */
#include "plugin/plugin.h"

#include <cstdio>
#include <tuple>
#include <lua.hpp>

#include "base/file.h"
#include "base/filepath.h"
#include "base/log.h"
#include "base/text.h"
#include "base/timer.h"
#include "plugin/exec_run.h"
#include "plugin/lua_automation.h"
#include "plugin/lua_host_modules.h"
#include "plugin/lua_json.h"
#include "plugin/lua_regex.h"
#include "plugin/lua_text.h"
#include "plugin/proc.h"
#include "plugin/rpc_conn.h"
#include "plugin/panel_host.h"
#include "plugin/sandbox.h"
#include "plugin/storage.h"

namespace zuv::plugin {

// Counts the Lua calls in progress; the outermost one closes a state whose Destroy
// came from inside a call.
class CallScope {
 public:
  // The lock gives null for a record that no shared pointer owns, and the scope then works without
  // holding it.
  explicit CallScope(Plugin& p) : p_(p), keep_(p.weak_from_this().lock()) { ++p_.callDepth_; }
  ~CallScope() {
    // Runs before keep_ is released, so the record is still there. The flag is cleared first, and
    // a nested call, which only brings the depth from 2 to 1, leaves the state open for the Lua
    // code still running in it.
    if (--p_.callDepth_ == 0 && p_.closePending_) {
      p_.closePending_ = false;
      p_.closeState();
    }
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  Plugin& p_;
  std::shared_ptr<Plugin> keep_;  // a callback may drop the last owner of the record
};

// Gives back the registry slots of dropped references. ~LuaRef only queues its slot, because it
// may run where the state must not be touched; callProtected calls this at a point where it may
// be.
void LuaStateOwner::FreeReleased() {
  std::vector<int> refs;
  {
    std::lock_guard lock(mu);
    refs.swap(released);
  }
  // A closed state has taken its registry with it, so there is nothing left to give back.
  if (!L) return;
  for (int r : refs) luaL_unref(L, LUA_REGISTRYINDEX, r);
}

// Takes the value on top of the given thread's stack, or of the main one, and removes it. A nil
// value gets no slot of its own, which the destructor checks for.
std::shared_ptr<LuaRef> LuaRef::Pop(const std::shared_ptr<LuaStateOwner>& owner, lua_State* from) {
  auto r = std::make_shared<LuaRef>();
  r->owner_ = owner;
  // The registry is shared by every thread of the state.
  r->ref_ = luaL_ref(from ? from : owner->L, LUA_REGISTRYINDEX);
  return r;
}

LuaRef::~LuaRef() {
  if (ref_ == LUA_NOREF || ref_ == LUA_REFNIL) return;
  auto o = owner_.lock();
  if (!o) return;
  std::lock_guard lock(o->mu);
  // Checked under the lock because closeOwned clears L and the list under the same one. A slot
  // cannot be queued for a state that is already closed.
  if (o->L) o->released.push_back(ref_);
}

// On false nothing has been pushed, and a caller that counts stack values has to push something in
// its place, as pushValue does with nil.
bool LuaRef::Push() const {
  auto o = owner_.lock();
  if (!o || !o->L) return false;
  lua_rawgeti(o->L, LUA_REGISTRYINDEX, ref_);
  return true;
}

// Gives the main thread of the state, even for a reference that was taken from a coroutine, so
// callers compare it with Plugin::State().
lua_State* LuaRef::State() const {
  auto o = owner_.lock();
  return o ? o->L : nullptr;
}

namespace {

// The text of the value at idx: strings as they are, numbers as the interpreter
// prints them (formatted here: converting in place would allocate).
std::string valueText(lua_State* L, int idx) {
  switch (lua_type(L, idx)) {
    case LUA_TSTRING: {
      size_t n = 0;
      // The length is taken as well, so a text with a zero byte in it is not cut short.
      const char* s = lua_tolstring(L, idx, &n);
      return std::string(s, n);
    }
    case LUA_TNUMBER: {
      char buf[64];
      std::snprintf(buf, sizeof buf, LUA_NUMBER_FMT, lua_tonumber(L, idx));
      return buf;
    }
    default:
      // No __tostring here: it is plugin code and would run outside any protected call.
      return std::string("(error object is a ") + luaL_typename(L, idx) + " value)";
  }
}

// Lives in the frame of runProtected and is reached by pointer, so the exception text outlasts the
// jump that a Lua error makes.
struct ProtectedBody {
  const std::function<void(lua_State*)>* body;
  std::string exception;
};

int runBody(lua_State* L) {
  auto* pb = static_cast<ProtectedBody*>(lua_touserdata(L, 1));
  // Takes the pointer off again, so that the body starts with an empty stack.
  lua_pop(L, 1);
  bool failed = false;
  try {
    (*pb->body)(L);
  } catch (const std::exception& e) {
    pb->exception = e.what();
    failed = true;
  }
  // Raised only after the catch block has ended. A Lua error may leave by a long jump, and from
  // inside the handler that would skip the end of the exception.
  if (failed) return luaL_error(L, "%s", pb->exception.c_str());
  return 0;
}

}  // namespace

// Takes the error value off the stack and keeps its text twice, as the message and in the detail,
// where hookError finds it again even if the message has been wrapped since.
base::Error luaError(lua_State* L) {
  std::string text = valueText(L, -1);
  lua_pop(L, 1);
  auto d = std::make_shared<LuaErrorDetail>();
  d->value = text;
  return base::Error::WithDetail(text, d);
}

// The body runs in a C frame of its own. It cannot see the caller's stack values, and what it
// leaves on the stack is dropped, so arguments and results have to pass through its captures.
base::Error runProtected(lua_State* L, const std::function<void(lua_State*)>& body) {
  ProtectedBody pb{&body, {}};
  if (lua_cpcall(L, runBody, &pb) != 0) return luaError(L);
  return {};
}

// Reduces a Lua error to the bare value that the plugin raised. Other errors, and no error, pass
// unchanged.
base::Error hookError(const base::Error& err) {
  if (!err) return err;
  if (auto* d = err.As<LuaErrorDetail>()) return base::Error::New(d->value);
  return err;
}

// Ties each group of event names to the permission key it belongs to. The table is built on first
// use and lives as long as the process, so references to it stay valid.
const std::vector<EventTable>& EventTables() {
  static const std::vector<EventTable> tables = {
      {{"file.open", "file.close", "file.save"}, "events.file"},
      {{"editor.change", "cursor.change", "tab.change"}, "events.editor"},
      {{"key.press"}, "keybindings"},
      {{"bookmark.change", "gutter.click"}, "editor.bookmarks"},
  };
  return tables;
}

Plugin::Plugin()
    : execRuns(std::make_shared<ExecRuns>()),
      procTable(std::make_shared<ProcTable>()),
      rpcTable(std::make_shared<RPCTable>()) {
  std::tie(ctx_, cancel_) = base::WithCancel(base::Context::Background());
}

// Counts a running job of this kind. Each success needs one EndJob. A refusal leaves the count as
// it was and must not be followed by one.
base::Error Plugin::StartJob(std::string_view kind) {
  std::lock_guard lock(mu_);
  auto it = jobs_.find(kind);
  if (it == jobs_.end()) it = jobs_.emplace(std::string(kind), 0).first;
  if (it->second >= kMaxJobsPerKind) return base::Errorf("too many {} (limit {})", kind, kMaxJobsPerKind);
  ++it->second;
  return {};
}

void Plugin::EndJob(std::string_view kind) {
  std::lock_guard lock(mu_);
  auto it = jobs_.find(kind);
  // An unknown kind or a count of zero is ignored, so the count cannot go below zero.
  if (it != jobs_.end() && it->second > 0) --it->second;
}

Plugin::~Plugin() {
  // Does nothing after Destroy, which has already written the storage and set destroyed_.
  if (auto err = flushStorage()) logError("storage", err);
  {
    std::lock_guard lock(mu_);
    stopTimersLocked();
    postAsync_ = nullptr;
  }
  EventListeners.clear();
  InstallFunc.reset();
  UninstallFunc.reset();
  closeState();
}

// Null also while a close is pending. After a Destroy from inside a call, the running Lua code
// goes on but new calls into the plugin are refused.
lua_State* Plugin::State() const {
  std::lock_guard lock(mu_);
  return state_ && !closePending_ ? state_->L : nullptr;
}

std::shared_ptr<LuaStateOwner> Plugin::StateOwner() const {
  std::lock_guard lock(mu_);
  return state_ && !closePending_ && state_->L ? state_ : nullptr;
}

// Does not return: the Lua error leaves the calling function. The "%s" keeps percent signs in the
// message from being read as a format.
int raiseLuaError(lua_State* L, const std::string& msg) { return luaL_error(L, "%s", msg.c_str()); }

// Expects the metatable on top of the stack and leaves it there. With this field set, getmetatable
// gives Lua code false instead of the table, and setmetatable raises an error.
void lockMetatable(lua_State* L) {
  lua_pushboolean(L, 0);
  lua_setfield(L, -2, "__metatable");
}

// Valid only inside a function made by pushPluginClosure, which stores the record as the first
// upvalue.
Plugin& upPlugin(lua_State* L) { return *static_cast<Plugin*>(lua_touserdata(L, lua_upvalueindex(1))); }

void pushPluginClosure(lua_State* L, Plugin& p, int (*fn)(lua_State*)) {
  // A bare pointer that keeps nothing alive. The destructor closes the state, so these functions
  // do not outlast their record.
  lua_pushlightuserdata(L, &p);
  lua_pushcclosure(L, fn, 1);
}

bool Plugin::Loaded() const { return State() != nullptr; }

// Makes a reference to the value at idx and leaves the stack as it was. The result is null without
// an open state or when L belongs to another one.
std::shared_ptr<LuaRef> Plugin::Ref(lua_State* L, int idx) {
  auto owner = StateOwner();
  if (!owner) return nullptr;
  // A coroutine shares its state's registry; one of another state does not.
  if (L != owner->L && lua_topointer(L, LUA_REGISTRYINDEX) != lua_topointer(owner->L, LUA_REGISTRYINDEX))
    return nullptr;
  lua_pushvalue(L, idx);
  return LuaRef::Pop(owner, L);
}

namespace {

// Closes the state; references dropped afterwards find L null and touch nothing.
void closeOwned(const std::shared_ptr<LuaStateOwner>& st) {
  // A second call finds L null and does nothing.
  if (!st || !st->L) return;
  // Done before the lock is taken: a finalizer may drop a LuaRef, whose destructor takes the same
  // lock. Slots queued that way are cleared below, as their registry is gone.
  CloseSandbox(st->L);
  std::lock_guard lock(st->mu);
  st->L = nullptr;
  st->released.clear();
}

}  // namespace

// Replaces any earlier state with a fresh sandbox that has the limits and host modules, but has
// run no plugin code yet.
base::Error Plugin::initCommon() {
  closeState();
  EventListeners.clear();
  auto L = NewSandbox(MemoryLimit);
  lua_State* raw = L.get();
  if (CallBudget* b = stateBudget(raw)) {
    b->limit = InstructionLimit;
    b->timeLimit = CallTimeLimit;
    b->wallLimit = CallWallLimit;
    b->clock = &clock();
  }
  {
    std::lock_guard lock(mu_);
    state_ = std::make_shared<LuaStateOwner>();
    // Ownership passes from the local pointer to state_ here; raw stays usable for the setup
    // below.
    state_->L = L.release();
  }
  ++stateGeneration_;
  // Goes through runProtected and not callProtected, so setup counts as no call: the depth stays
  // as it is and storage is not written.
  auto err = runProtected(raw, [this](lua_State* L) {
    setupZUVModule(L, *this);
    setupEditorModule(L, *this);
    setupAnnotationModules(L, *this);
    setupFsModule(L, *this);
    setupSystemModule(L, *this);
    setupNetModule(L, *this);
    setupRPCModule(L, *this);
    setupSettingsModule(L, *this);
    setupTerminalModule(L, *this);
    setupEventsModule(L, *this);
    setupJSONModule(L, *this);
    setupTextModule(L, *this);
    setupRegexModule(L, *this);
    setupStorageModule(L, *this);
    setupAutomationModule(L, *this);
    if (Panels) Panels->RegisterPanelType(L);
  });
  if (err) closeState();
  return err;
}

void Plugin::closeState() {
  std::shared_ptr<LuaStateOwner> st;
  {
    std::lock_guard lock(mu_);
    // Taken out first, so State() already answers null while finalizers run.
    st = std::move(state_);
  }
  closeOwned(st);  // outside the lock: host finalizers may reach functions that take it
}

// The way into Lua for the plugin's chunk, its callbacks and its event listeners. A nested call
// runs under the limits and the clock of the outermost one, so calling back and forth gains a
// plugin no extra time.
base::Error Plugin::callProtected(lua_State* L, const std::function<void(lua_State*)>& body) {
  // Declared first and so destroyed last: if the body destroys the plugin, L stays open until this
  // function is done with it.
  CallScope scope(*this);
  bool outermost = callDepth_ == 1;
  CallBudget* budget = outermost ? stateBudget(L) : nullptr;
  if (budget) budget->Restart();
  if (outermost) RearmInstructionLimit(L);
  if (auto owner = StateOwner()) owner->FreeReleased();
  // The stack is brought back to this height afterwards, whatever the body left there. Results
  // therefore have to be read inside the body.
  int top = lua_gettop(L);
  auto err = runProtected(L, body);
  lua_settop(L, top);
  if (!outermost) return err;
  // Between calls nothing is charged: host code may read the state unprotected.
  if (budget) budget->Idle();
  RearmInstructionLimit(L);
  // The call's storage changes reach the file now, once; a failed write is the call's.
  if (auto werr = flushStorage()) {
    if (!err) return werr;
    // The call's own error is the one returned, so the failed write is logged or it would be lost.
    logError("storage", werr);
  }
  return err;
}

base::Error Plugin::flushStorage() {
  // Once destroyed_ is set changes are dropped without an error, which is why Destroy flushes
  // before setting it.
  if (!store || destroyed_) return {};
  return store->flush();
}

// Loads and runs the plugin's code in the state that initCommon has just made. A failure closes
// that state again, so a plugin is not left half loaded.
base::Error Plugin::runChunk(std::string_view code, const std::string& chunkName) {
  lua_State* L = State();
  auto err = callProtected(L, [&](lua_State* L) {
    // A chunk name with "@" in front stands for a file, one with "=" for a plain name; the last
    // argument tells LoadChunk which it is.
    if (LoadChunk(L, code, chunkName.c_str(), chunkName[0] == '@') != 0) lua_error(L);
    lua_call(L, 0, 0);
  });
  if (err) {
    LastError = err;
    closeState();
    logError("init", err);
    return err;
  }
  // The chunk may have destroyed its own plugin. It is then no longer loaded and must not be
  // enabled again.
  if (Loaded()) Enabled = true;
  return {};
}

base::Error Plugin::Init() {
  if (auto err = initCommon()) return err;
  // A plugin without an entry has no code to run, but it still gets its state and counts as
  // enabled.
  if (Manifest.Entry.empty()) {
    Enabled = true;
    return {};
  }
  // An absolute entry is joined below the folder like a relative one.
  std::string joined = base::Join(Dir, Manifest.Entry);
  auto abs = base::Abs(joined);
  if (!abs) {
    closeState();
    return base::Error::Wrap("invalid entry path", abs.error());
  }
  auto dirAbs = base::Abs(Dir);
  std::string prefix = dirAbs ? *dirAbs : Dir;
  // The slash makes the comparison stop at a whole folder name. For a plugin in /p/a the prefix is
  // /p/a/, so /p/ab/x.lua does not pass as being inside it.
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  if (abs->rfind(prefix, 0) != 0) {
    closeState();
    return base::Errorf("entry path {} escapes plugin directory", base::Quote(Manifest.Entry));
  }
  auto code = base::ReadRegularFile(joined);
  if (!code) {
    LastError = code.error();
    closeState();
    logError("init", code.error());
    return code.error();
  }
  return runChunk(*code, "@" + joined);
}

// Runs code that is already in memory. The "=" makes Lua show the name as it is in error messages,
// with "plugin" for a nameless one.
base::Error Plugin::InitFromSource(std::string_view source) {
  if (auto err = initCommon()) return err;
  return runChunk(source, "=" + (Name.empty() ? std::string("plugin") : Name));
}

// Ends the plugin while others may still hold the record. It may be called from the plugin's own
// Lua code, so it does not rely on being able to close the state itself.
void Plugin::Destroy() {
  cancel_.Cancel();
  // Changes made outside a call (none reach the file otherwise); later ones are dropped.
  if (auto err = flushStorage()) logError("storage", err);
  std::shared_ptr<LuaStateOwner> st;
  // Dropping a callback may release references or even a plugin, whose destructors take locks of
  // their own; under mu_ that could block forever.
  std::vector<std::function<void()>> early;  // released outside the lock
  {
    std::lock_guard lock(mu_);
    destroyed_ = true;
    stopTimersLocked();
    postAsync_ = nullptr;
    early = std::move(earlyPosts_);
    earlyPosts_.clear();
    for (auto& cb : waitingPosts_) early.push_back(std::move(cb));
    waitingPosts_.clear();
    postInLoop_ = false;
    // Inside a call the Lua stack is still in use. The state stays, marked as pending, and
    // CallScope closes it when the depth is back at zero. Otherwise it is taken out here and
    // closed further down.
    if (callDepth_ > 0) {
      closePending_ = state_ != nullptr;
    } else {
      st = std::move(state_);
    }
  }
  Enabled = false;
  // Dropped one by one so that what these functions capture is released now, even if the record
  // itself is held for longer.
  RequestRedraw = nullptr;
  Log = nullptr;
  Notify = nullptr;
  SetStatusItem = nullptr;
  RemoveStatusItem = nullptr;
  SetEcho = nullptr;
  ExecCommand = nullptr;
  ListCommands = nullptr;
  ClipboardWrite = nullptr;
  ClipboardRead = nullptr;
  ShowInfoDialog = nullptr;
  ShowConfirmDialog = nullptr;
  QuitApp = nullptr;
  Graphics = nullptr;
  RequestExecPath = nullptr;
  DialRPC = nullptr;
  RenderMarkdown = nullptr;
  OpenDrawer = nullptr;
  CloseDrawer = nullptr;
  ShowPanel = nullptr;
  OpenTab = nullptr;
  FocusTab = nullptr;
  CloseTab = nullptr;
  SimulateClick = nullptr;
  SimulateDrag = nullptr;
  SimulateKeys = nullptr;
  SimulateText = nullptr;
  ScreenText = nullptr;
  DebugState = nullptr;
  OpenFile = nullptr;
  OpenDiff = nullptr;
  OpenReadOnly = nullptr;
  OpenChanges = nullptr;
  RunAutomation = nullptr;
  ShowCommandLine = nullptr;
  HideCommandLine = nullptr;
  SetCommandLineText = nullptr;
  CommandLineActive = nullptr;
  EditorContextProvider = nullptr;
  PublishDiagnostics = nullptr;
  ClearDiagnostics = nullptr;
  SetDecorations = nullptr;
  ClearDecorations = nullptr;
  SetBookmark = nullptr;
  GetBookmark = nullptr;
  RemoveBookmark = nullptr;
  SetAllBookmarks = nullptr;
  GetAllBookmarks = nullptr;
  ClearBookmarks = nullptr;
  // The pending panel holds this record: keeping it would keep both alive.
  pendingDrawer.reset();
  Commands.clear();
  PluginKeybindings.clear();
  FileHandlers.clear();
  RenderFunc = EventFunc = sidebarMenuFunc = BottomRenderFunc = BottomEventFunc = nullptr;
  InstallFunc = UninstallFunc = nullptr;
  // Moved out first, so the member is already empty while the references are released.
  auto listeners = std::move(EventListeners);
  EventListeners.clear();
  listeners.clear();
  closeOwned(st);
  // Done whether or not the state could be closed above; with a call in progress it is still open
  // at this point.
  killExecs(*execRuns);
  killProcs(*procTable);
  closeRPCConns(*rpcTable);
}

// Opens a drawer that was asked for before the host had set OpenDrawer. Until both are there it
// does nothing and the request stays.
void Plugin::FlushPendingDrawer() {
  if (!pendingDrawer || !OpenDrawer) return;
  pendingDrawerCall d = std::move(*pendingDrawer);
  // Cleared before the call, so that a second flush from inside OpenDrawer does not open the panel
  // twice.
  pendingDrawer.reset();
  OpenDrawer(std::move(d.panel), d.width, d.minWidth, d.side);
}

// Sets how callbacks reach the host loop and sends on what has gathered so far. With an empty
// function later callbacks gather again.
void Plugin::SetPostAsync(std::function<void(PluginAsyncResult)> post) {
  std::lock_guard lock(mu_);
  postAsync_ = std::move(post);
  // What waited for a callback posted the old way goes the new way.
  postInLoop_ = false;
  if (!postAsync_ || destroyed_) return;
  auto early = std::move(earlyPosts_);
  earlyPosts_.clear();
  // Early callbacks keep their order and go ahead of those already waiting.
  waitingPosts_.insert(waitingPosts_.begin(), std::make_move_iterator(early.begin()),
                       std::make_move_iterator(early.end()));
  postFirstWaiting();
}

// Keeps at most one callback of this plugin in the host loop. Of three posted in a row, the first
// is handed over and the others wait, each going out when the one before it ends. Without a way to
// post, up to kMaxEarlyPosts are kept and further ones dropped; after Destroy all are.
void Plugin::SafePostAsync(PluginAsyncResult r) {
  std::lock_guard lock(mu_);
  if (postAsync_) {
    if (postInLoop_) {
      waitingPosts_.push_back(std::move(r.Callback));
      return;
    }
    postInLoop_ = true;
    // Called with mu_ held. The host has to queue the result and not run it on the spot, since the
    // end of a callback takes mu_ again.
    postAsync_(inTurn(std::move(r.Callback)));
  } else if (!destroyed_ && earlyPosts_.size() < kMaxEarlyPosts) {
    earlyPosts_.push_back(std::move(r.Callback));
  }
}

// Wraps a callback so that its end sends the next one. It holds the plugin weakly, so a waiting
// wrapper does not keep it alive through its own capture.
PluginAsyncResult Plugin::inTurn(std::function<void()> cb) {
  std::weak_ptr<Plugin> w = weak_from_this();
  return {w.lock(), [w, cb = std::move(cb)] {
            // The next one goes even when this one stops early or destroys its plugin.
            struct next {
              std::weak_ptr<Plugin> w;
              ~next() {
                if (auto p = w.lock()) p->postNextInTurn();
              }
            } after{w};
            if (cb) cb();
          }};
}

void Plugin::postNextInTurn() {
  std::lock_guard lock(mu_);
  postFirstWaiting();
}

// The caller holds mu_. The flag is worked out anew here: with nothing waiting it turns false, and
// the next callback is posted directly.
void Plugin::postFirstWaiting() {
  postInLoop_ = postAsync_ && !waitingPosts_.empty();
  if (!postInLoop_) return;
  auto cb = std::move(waitingPosts_.front());
  waitingPosts_.pop_front();
  postAsync_(inTurn(std::move(cb)));
}

// Counts errors over the life of the record, with no reset here. The tenth turns the plugin off,
// and any later one repeats the message about it.
void Plugin::logError(std::string_view context, const base::Error& err) {
  ++errorCount_;
  std::string text = err ? err.message() : std::string("<nil>");
  base::LogError("plugin error", {{"plugin", Name}, {"context", std::string(context)}, {"error", text}});
  if (Log) Log("error", std::string(context) + ": " + text);
  if (errorCount_ >= 10) {
    Enabled = false;
    if (Log) Log("error", fmt::format("plugin {} disabled after {} errors", base::Quote(Name), errorCount_));
  }
}

namespace {
// Pushes exactly one value in every case, so the argument count stays right. A reference that is
// null, closed or of another state becomes nil.
void pushValue(lua_State* L, const LuaValue& v) {
  struct {
    lua_State* L;
    void operator()(std::monostate) const { lua_pushnil(L); }
    void operator()(bool b) const { lua_pushboolean(L, b); }
    // Lua numbers are usually doubles, so an integer beyond 2^53 may lose its last digits.
    void operator()(int64_t i) const { lua_pushnumber(L, static_cast<lua_Number>(i)); }
    void operator()(double d) const { lua_pushnumber(L, d); }
    void operator()(const std::string& s) const { lua_pushlstring(L, s.data(), s.size()); }
    void operator()(const std::shared_ptr<LuaRef>& r) const {
      if (!r || r->State() != L || !r->Push()) lua_pushnil(L);
    }
  } visitor{L};
  std::visit(visitor, v);
}
}  // namespace

base::Error Plugin::CallLuaFunc(const std::shared_ptr<LuaRef>& fn, const std::vector<LuaValue>& args,
                                std::string_view context) {
  return CallLuaFuncWith(
      fn,
      [&](lua_State* L) {
        // Capping the count first keeps it within an int. More than the stack can take raises a
        // Lua error, which the protected call turns into a returned one.
        luaL_checkstack(L, static_cast<int>(std::min<size_t>(args.size(), 1 << 20)) + 2, "too many arguments");
        for (const auto& a : args) pushValue(L, a);
        return static_cast<int>(args.size());
      },
      context);
}

base::Error Plugin::CallLuaFuncWith(const std::shared_ptr<LuaRef>& fn,
                                    const std::function<int(lua_State*)>& pushArgs,
                                    std::string_view context) {
  lua_State* L = State();
  // Having nothing to call counts as success, so an unset callback needs no check by the caller.
  if (!L || !fn || fn->State() != L) return {};
  auto err = callProtected(L, [&](lua_State* L) {
    fn->Push();
    int n = pushArgs(L);
    lua_call(L, n, 0);
  });
  if (err) {
    LastError = err;
    logError(context, err);
  }
  return err;
}

// Calls a function for one result, which take reads from the top of the stack while the call is
// still running. Errors are returned but neither logged nor stored, and a missing function is an
// error here, unlike in CallLuaFuncWith.
base::Error Plugin::CallLuaFuncTaking(const std::shared_ptr<LuaRef>& fn,
                                      const std::function<int(lua_State*)>& pushArgs,
                                      const std::function<void(lua_State*)>& take) {
  lua_State* L = State();
  if (!L || !fn || fn->State() != L) return base::Error::New("plugin has no Lua state");
  return callProtected(L, [&](lua_State* L) {
    fn->Push();
    int n = pushArgs(L);
    lua_call(L, n, 1);
    take(L);
  });
}

// False stands for no function as well as for an error. A failed storage write at the end of the
// call counts as an error too, even if the function answered true.
bool Plugin::CallLuaPredicate(const std::shared_ptr<LuaRef>& fn, const std::function<int(lua_State*)>& pushArgs,
                              std::string_view context) {
  lua_State* L = State();
  if (!L || !fn || fn->State() != L) return false;
  bool yes = false;
  auto err = callProtected(L, [&](lua_State* L) {
    fn->Push();
    int n = pushArgs(L);
    lua_call(L, n, 1);
    // By Lua's rules only nil and false are false; 0 and an empty text count as true.
    yes = lua_toboolean(L, -1) != 0;
  });
  if (err) {
    LastError = err;
    logError(context, err);
    return false;
  }
  return yes;
}

base::Error Plugin::CallRenderWith(const std::shared_ptr<LuaRef>& fn,
                                   const std::function<void(lua_State*)>& pushProxy) {
  return CallLuaFuncWith(
      fn,
      [&](lua_State* L) {
        pushProxy(L);
        // Passed on as the argument count, so pushProxy has to push exactly one value.
        return 1;
      },
      "render");
}

// A plugin without an install function succeeds. An error comes back as the bare text that the
// plugin raised, ready to be shown.
base::Error Plugin::CallOnInstall() { return hookError(CallLuaFunc(InstallFunc)); }

// Calls each listener in turn inside one call into the plugin, so all of them share
// that call's time: a thousand listeners of one event hold the loop no longer than one.
// A listener's error is logged and the next one runs, unless the call is out of time;
// call (pushes the function's arguments, then takes its result) says whether to stop.
void Plugin::callListeners(const std::vector<std::shared_ptr<LuaRef>>& listeners, std::string_view context,
                           const std::function<int(lua_State*)>& pushArgs,
                           const std::function<bool(lua_State*)>& stopAfter) {
  lua_State* L = State();
  if (!L) return;
  // Gathered during the call and logged after it, so reporting takes no time from the listeners
  // and cannot disable the plugin between two of them.
  std::vector<base::Error> failed;
  bool outOfTime = false;
  auto err = callProtected(L, [&](lua_State* L) {
    for (const auto& fn : listeners) {
      // A listener may have closed the state or disabled the plugin.
      if (State() != L || !Loaded()) return;
      if (!fn || fn->State() != L) continue;
      int top = lua_gettop(L);
      fn->Push();
      int n = pushArgs(L);
      // A protected call per listener, inside the one around the loop, lets the next run after an
      // error.
      if (lua_pcall(L, n, 1, 0) != 0) {
        failed.push_back(luaError(L));
        // A call out of time is known by its text. Going on would start listeners that have no
        // time left.
        outOfTime = failed.back().message().find(kRanTooLong) != std::string::npos;
        lua_settop(L, top);
        if (outOfTime) return;
        continue;
      }
      // The result has to be read before the stack is cut back on the next line.
      bool stop = stopAfter && stopAfter(L);
      lua_settop(L, top);
      if (stop) return;
    }
  });
  // This is an error from outside the listeners themselves, such as arguments that could not be
  // pushed or storage that could not be written.
  if (err) failed.push_back(err);
  for (const auto& e : failed) {
    LastError = e;
    logError(context, e);
  }
}

void Plugin::DispatchEvent(std::string_view name, const std::vector<LuaValue>& args) {
  auto it = EventListeners.find(name);
  if (it == EventListeners.end() || !Loaded()) return;
  auto listeners = it->second;  // a listener may subscribe others or destroy the plugin
  // Errors are logged after the call has ended, when CallScope has let go of the record, so it is
  // held here until then.
  auto keep = weak_from_this().lock();
  callListeners(listeners, "event " + std::string(name), [&](lua_State* L) {
    luaL_checkstack(L, static_cast<int>(std::min<size_t>(args.size(), 1 << 20)) + 2, "too many arguments");
    for (const auto& a : args) pushValue(L, a);
    return static_cast<int>(args.size());
  }, nullptr);
}

// Offers a key to the listeners in order until one returns a true value. That one has consumed the
// key, and those after it do not see it.
bool Plugin::DispatchKeyEvent(const std::shared_ptr<LuaRef>& keyTable) {
  auto it = EventListeners.find(std::string_view("key.press"));
  if (it == EventListeners.end() || !Loaded()) return false;
  auto listeners = it->second;
  auto keep = weak_from_this().lock();
  bool consumed = false;
  callListeners(
      listeners, "event key.press",
      [&](lua_State* L) {
        luaL_checkstack(L, 3, "too many arguments");
        pushValue(L, keyTable);
        return 1;
      },
      [&](lua_State* L) {
        consumed = lua_toboolean(L, -1) != 0;
        return consumed;
      });
  return consumed;
}

}  // namespace zuv::plugin
