#include "plugin/plugin.h"

#include <lua.hpp>

#include "base/filepath.h"
#include "base/log.h"
#include "base/text.h"
#include "base/timer.h"
#include "plugin/lua_json.h"
#include "plugin/lua_regex.h"
#include "plugin/lua_text.h"
#include "plugin/sandbox.h"
#include "plugin/storage.h"

namespace zuv::plugin {

// Counts the Lua calls in progress; the outermost one closes a state whose Destroy
// came from inside a call.
class CallScope {
 public:
  explicit CallScope(Plugin& p) : p_(p), keep_(p.weak_from_this().lock()) { ++p_.callDepth_; }
  ~CallScope() {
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

std::shared_ptr<LuaRef> LuaRef::Pop(const std::shared_ptr<LuaStateOwner>& owner) {
  auto r = std::make_shared<LuaRef>();
  r->owner_ = owner;
  r->ref_ = luaL_ref(owner->L, LUA_REGISTRYINDEX);
  return r;
}

LuaRef::~LuaRef() {
  if (auto o = owner_.lock(); o && o->L && ref_ != LUA_NOREF) luaL_unref(o->L, LUA_REGISTRYINDEX, ref_);
}

bool LuaRef::Push() const {
  auto o = owner_.lock();
  if (!o || !o->L) return false;
  lua_rawgeti(o->L, LUA_REGISTRYINDEX, ref_);
  return true;
}

lua_State* LuaRef::State() const {
  auto o = owner_.lock();
  return o ? o->L : nullptr;
}

base::Error luaError(lua_State* L) {
  std::string text;
  if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
    size_t n = 0;
    const char* s = lua_tolstring(L, -1, &n);
    text.assign(s, n);
  } else {
    // No __tostring here: it is plugin code and would run outside any protected call.
    text = std::string("(error object is a ") + luaL_typename(L, -1) + " value)";
  }
  lua_pop(L, 1);
  auto d = std::make_shared<LuaErrorDetail>();
  d->value = text;
  return base::Error::WithDetail(text, d);
}

base::Error hookError(const base::Error& err) {
  if (!err) return err;
  if (auto* d = err.As<LuaErrorDetail>()) return base::Error::New(d->value);
  return err;
}

const std::vector<EventTable>& EventTables() {
  static const std::vector<EventTable> tables = {
      {{"file.open", "file.close", "file.save"}, "events.file"},
      {{"editor.change", "cursor.change", "tab.change"}, "events.editor"},
      {{"key.press"}, "keybindings"},
      {{"bookmark.change", "gutter.click"}, "editor.bookmarks"},
  };
  return tables;
}

Plugin::~Plugin() {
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

lua_State* Plugin::State() const {
  std::lock_guard lock(mu_);
  return state_ && !closePending_ ? state_->L : nullptr;
}

std::shared_ptr<LuaStateOwner> Plugin::StateOwner() const {
  std::lock_guard lock(mu_);
  return state_ && !closePending_ && state_->L ? state_ : nullptr;
}

int raiseLuaError(lua_State* L, const std::string& msg) { return luaL_error(L, "%s", msg.c_str()); }

Plugin& upPlugin(lua_State* L) { return *static_cast<Plugin*>(lua_touserdata(L, lua_upvalueindex(1))); }

void pushPluginClosure(lua_State* L, Plugin& p, int (*fn)(lua_State*)) {
  lua_pushlightuserdata(L, &p);
  lua_pushcclosure(L, fn, 1);
}

bool Plugin::Loaded() const { return State() != nullptr; }

base::Error Plugin::initCommon() {
  closeState();
  EventListeners.clear();
  auto L = NewSandbox();
  lua_State* raw = L.get();
  {
    std::lock_guard lock(mu_);
    state_ = std::make_shared<LuaStateOwner>();
    state_->L = L.release();
  }
  setupZUVModule(raw, *this);
  setupEventsModule(raw, *this);
  setupJSONModule(raw, *this);
  setupTextModule(raw, *this);
  setupRegexModule(raw, *this);
  setupStorageModule(raw, *this);
  return {};
}

void Plugin::closeState() {
  std::shared_ptr<LuaStateOwner> st;
  {
    std::lock_guard lock(mu_);
    st = std::move(state_);
  }
  // Outside the lock: finalizers are plugin code and may reach functions that take it.
  if (st && st->L) {
    lua_State* L = st->L;
    lua_close(L);
    st->L = nullptr;
  }
}

base::Error Plugin::runChunk(std::string_view code, std::string_view chunkName, bool isFile) {
  lua_State* L = State();
  base::Error err;
  {
    CallScope scope(*this);
    int top = lua_gettop(L);
    std::string name(chunkName);
    int rc = isFile ? luaL_loadfile(L, name.c_str())
                    : luaL_loadbuffer(L, code.data(), code.size(), name.c_str());
    if (rc == 0) rc = lua_pcall(L, 0, 0, 0);
    if (rc != 0) err = luaError(L);
    lua_settop(L, top);
  }
  if (err) {
    LastError = err;
    closeState();
    logError("init", err);
    return err;
  }
  if (Loaded()) Enabled = true;
  return {};
}

base::Error Plugin::Init() {
  if (auto err = initCommon()) return err;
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
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  if (abs->rfind(prefix, 0) != 0) {
    closeState();
    return base::Errorf("entry path {} escapes plugin directory", base::Quote(Manifest.Entry));
  }
  return runChunk({}, joined, true);
}

base::Error Plugin::InitFromSource(std::string_view source) {
  if (auto err = initCommon()) return err;
  return runChunk(source, "=" + (Name.empty() ? std::string("plugin") : Name), false);
}

void Plugin::Destroy() {
  std::shared_ptr<LuaStateOwner> st;
  {
    std::lock_guard lock(mu_);
    destroyed_ = true;
    stopTimersLocked();
    postAsync_ = nullptr;
    if (callDepth_ > 0) {
      closePending_ = state_ != nullptr;
    } else {
      st = std::move(state_);
    }
  }
  Enabled = false;
  RequestRedraw = nullptr;
  Log = nullptr;
  auto listeners = std::move(EventListeners);
  EventListeners.clear();
  listeners.clear();
  if (st && st->L) {
    lua_State* L = st->L;
    lua_close(L);
    st->L = nullptr;
  }
}

void Plugin::SetPostAsync(std::function<void(PluginAsyncResult)> post) {
  std::lock_guard lock(mu_);
  postAsync_ = std::move(post);
}

void Plugin::SafePostAsync(PluginAsyncResult r) {
  std::lock_guard lock(mu_);
  if (postAsync_) postAsync_(std::move(r));
}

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
void pushValue(lua_State* L, const LuaValue& v) {
  struct {
    lua_State* L;
    void operator()(std::monostate) const { lua_pushnil(L); }
    void operator()(bool b) const { lua_pushboolean(L, b); }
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

base::Error Plugin::CallLuaFunc(const std::shared_ptr<LuaRef>& fn, const std::vector<LuaValue>& args) {
  lua_State* L = State();
  if (!L || !fn || fn->State() != L) return {};
  base::Error err;
  {
    CallScope scope(*this);
    int top = lua_gettop(L);
    if (!lua_checkstack(L, static_cast<int>(args.size()) + 2)) return base::Error::New("lua stack overflow");
    fn->Push();
    for (const auto& a : args) pushValue(L, a);
    if (lua_pcall(L, static_cast<int>(args.size()), 0, 0) != 0) err = luaError(L);
    lua_settop(L, top);
  }
  if (err) {
    LastError = err;
    logError("callback", err);
  }
  return err;
}

base::Error Plugin::CallOnInstall() { return hookError(CallLuaFunc(InstallFunc)); }

void Plugin::DispatchEvent(std::string_view name, const std::vector<LuaValue>& args) {
  auto it = EventListeners.find(name);
  if (it == EventListeners.end() || !Loaded()) return;
  auto listeners = it->second;  // a listener may subscribe others or destroy the plugin
  auto keep = weak_from_this().lock();
  std::string context = "event " + std::string(name);
  for (const auto& fn : listeners) {
    if (auto err = CallLuaFunc(fn, args)) logError(context, err);
  }
}

bool Plugin::DispatchKeyEvent(const std::shared_ptr<LuaRef>& keyTable) {
  auto it = EventListeners.find(std::string_view("key.press"));
  if (it == EventListeners.end() || !Loaded()) return false;
  auto listeners = it->second;
  auto keep = weak_from_this().lock();
  for (const auto& fn : listeners) {
    lua_State* L = State();
    if (!L) return false;
    if (!fn || fn->State() != L) continue;
    base::Error err;
    bool consumed = false;
    {
      CallScope scope(*this);
      int top = lua_gettop(L);
      fn->Push();
      pushValue(L, keyTable);
      if (lua_pcall(L, 1, 1, 0) != 0) {
        err = luaError(L);
      } else {
        consumed = lua_toboolean(L, -1) != 0;
      }
      lua_settop(L, top);
    }
    if (err) {
      logError("event key.press", err);
      continue;
    }
    if (consumed) return true;
  }
  return false;
}

}  // namespace zuv::plugin
