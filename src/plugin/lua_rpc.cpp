// zuv.rpc: JSON-RPC connections to the local services the plugin's network.rpc grant
// lists; the machinery behind them is rpc_conn.
#include <lua.hpp>

#include "base/timer.h"
#include "plugin/lua_host_modules.h"
#include "plugin/lua_json.h"
#include "plugin/lua_read.h"
#include "plugin/plugin.h"
#include "plugin/rpc_conn.h"

namespace zuv::plugin {
namespace {

// Gives Lua plugins JSON-RPC connections as userdata, each holding a shared handle to an rpcConn.
// Connecting registers the connection and dials on a worker; a request also waits on a worker, and
// its reply comes back to the Lua callback as a step queued on the connection. Notifications
// answer the caller directly. Wrong argument types raise Lua errors, while failures to start or
// carry out a request go to its callback as nil and a message.
constexpr const char* kConnType = "zuv.rpc.conn";
// Each waiting request holds a worker until its reply comes.
constexpr std::string_view kRpcRequestKind = "rpc requests";

using connHandle = std::shared_ptr<rpcConn>;

// Compares the metatable itself, since only userdata carrying it is known to hold a connHandle and
// the cast would misread other memory. The reference returned is borrowed from that userdata, so
// work that outlives the call needs its own shared pointer.
rpcConn& checkConn(lua_State* L) {
  luaL_checktype(L, 1, LUA_TUSERDATA);
  bool ours = false;
  if (lua_getmetatable(L, 1)) {
    luaL_getmetatable(L, kConnType);
    ours = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
  }
  if (!ours) luaL_argerror(L, 1, "rpc connection expected");
  return **static_cast<connHandle*>(lua_touserdata(L, 1));
}

// The value at idx as JSON text; none (or nil) is no params.
base::Result<jsonrpc::RawMessage> paramsAt(lua_State* L, int idx) {
  if (lua_isnoneornil(L, idx)) return jsonrpc::RawMessage{};
  auto v = luaToGo(L, idx);
  if (!v) return v.error();
  auto text = encodeJSON(*v);
  if (!text) return text.error();
  return jsonrpc::RawMessage(std::move(*text));
}

std::shared_ptr<LuaRef> optHandler(lua_State* L, Plugin& p, int t, const char* key) {
  lua_getfield(L, t, key);
  std::shared_ptr<LuaRef> ref = lua_isfunction(L, -1) ? p.Ref(L, lua_gettop(L)) : nullptr;
  lua_pop(L, 1);
  return ref;
}

// Calls cb with nil and msg as an internal step of c.
void failLater(rpcConn& c, const std::shared_ptr<LuaRef>& cb, std::string msg) {
  if (!cb) return;
  c.enqueue([w = c.p, cb, msg = std::move(msg)] {
    // The step runs later, when the plugin may be gone or its Lua state closed; the callback is
    // then dropped.
    auto q = w.lock();
    if (!q || !q->State()) return;
    (void)q->CallLuaFuncWith(cb, [&](lua_State* L) {
      lua_pushnil(L);
      lua_pushlstring(L, msg.data(), msg.size());
      return 2;
    });
  });
}

int rpcConnect(lua_State* L) {
  Plugin& p = upPlugin(L);
  std::string endpoint = luaCheckString(L, 1);
  luaL_checktype(L, 2, LUA_TTABLE);
  luaL_checktype(L, 3, LUA_TFUNCTION);
  if (auto err = p.Granted.CheckRPCEndpoint(endpoint)) luaL_argerror(L, 1, err.message().c_str());
  auto dialFn = p.DialRPC;
  if (!dialFn) luaL_error(L, "rpc API not available");
  auto c = std::make_shared<rpcConn>();
  c->p = p.weak_from_this();
  c->endpoint = endpoint;
  c->writeTimeout = p.rpcTable->writeTimeout;
  // Derived from the plugin's context, so cancelling that one cancels the connection too.
  std::tie(c->ctx, c->cancel) = base::WithCancel(p.Context());
  c->onRequest = optHandler(L, p, 2, "on_request");
  c->onNotification = optHandler(L, p, 2, "on_notification");
  c->onClose = optHandler(L, p, 2, "on_close");
  auto cb = p.Ref(L, 3);
  // Registration comes before dialing, so a refused connection never starts a worker; if no worker
  // can be had, the registration is undone below.
  base::Error refused = p.Workers ? registerRPCConn(p, c) : base::Error::New("rpc API not available");
  if (refused) {
    failLater(*c, cb, refused.message());
    return 0;
  }
  if (auto err = p.Workers->TryGo([c, cb, dialFn = std::move(dialFn)] { c->dial(cb, dialFn); })) {
    unregisterRPCConn(p, c);
    failLater(*c, cb, err.message());
  }
  return 0;
}

int rpcRequest(lua_State* L) {
  rpcConn& c = checkConn(L);
  Plugin& p = upPlugin(L);
  std::string method = luaCheckString(L, 2);
  auto params = paramsAt(L, 3);
  std::shared_ptr<LuaRef> cb;
  if (!lua_isnoneornil(L, 4)) {
    luaL_checktype(L, 4, LUA_TFUNCTION);
    cb = p.Ref(L, 4);
  }
  // Reported only now because the message goes to cb, which is read after the params.
  if (!params) {
    failLater(c, cb, params.error().message());
    return 0;
  }
  auto conn = c.openConn();
  if (!conn) {
    failLater(c, cb, jsonrpc::ErrClosed().message());
    return 0;
  }
  // From here the job is counted, and each path must end it exactly once: the worker after Call
  // returns, or the branch below when no worker starts.
  if (auto err = p.StartJob(kRpcRequestKind)) {
    failLater(c, cb, err.message());
    return 0;
  }
  // The userdata may be collected and the plugin released while the worker waits, so it holds both
  // strongly.
  auto self = c.shared_from_this();
  auto q = p.shared_from_this();
  base::Error notStarted = p.Workers->TryGo([q, self, conn, method = std::move(method), params = std::move(*params), cb] {
    auto r = conn->Call(self->ctx, method, params);
    q->EndJob(kRpcRequestKind);
    if (!cb) return;
    std::string msg = r ? std::string() : rpcCallError(r.error(), self->ctx);
    // On a cancelled connection even a reply that did arrive is reported as closed.
    if (self->ctx.Done() || (!r && r.error().Is(jsonrpc::ErrClosed()))) {
      failLater(*self, cb, jsonrpc::ErrClosed().message());
      return;
    }
    jsonrpc::RawMessage result = r ? std::move(*r) : jsonrpc::RawMessage{};
    // Bytes the queued step carries: a reply of {"a":1} with no error counts 0 + 7 = 7.
    size_t size = msg.size() + result.data.size();
    self->enqueueMessage(size, [w = self->p, cb, msg, result] {
      auto q = w.lock();
      if (!q || !q->State()) return;
      (void)q->CallLuaFuncWith(cb, [&](lua_State* L) {
        if (!msg.empty()) {
          lua_pushnil(L);
          lua_pushlstring(L, msg.data(), msg.size());
          return 2;
        }
        // On success goToLua, called inside the condition, pushes the value itself, so only the
        // other branches push nil. An empty result thus gives nil, nil, and the second value tells
        // it from a failure.
        if (result.empty()) {
          lua_pushnil(L);
        } else if (auto v = decodeJSON(result.data); !v || goToLua(L, *v)) {
          lua_pushnil(L);
        }
        lua_pushnil(L);
        return 2;
      });
    });
  });
  if (notStarted) {
    p.EndJob(kRpcRequestKind);
    failLater(c, cb, notStarted.message());
  }
  return 0;
}

int pushFalse(lua_State* L, const std::string& msg) {
  lua_pushboolean(L, 0);
  lua_pushlstring(L, msg.data(), msg.size());
  return 2;
}

// Sends on the calling thread and returns true, or false and a message; there is no callback.
int rpcNotify(lua_State* L) {
  rpcConn& c = checkConn(L);
  std::string method = luaCheckString(L, 2);
  auto params = paramsAt(L, 3);
  if (!params) return pushFalse(L, params.error().message());
  auto conn = c.openConn();
  if (!conn) return pushFalse(L, jsonrpc::ErrClosed().message());
  if (auto err = conn->Notify(method, *params)) return pushFalse(L, err.message());
  lua_pushboolean(L, 1);
  return 1;
}

int rpcClose(lua_State* L) {
  checkConn(L).close();
  return 0;
}

// The handle was built by placement new, so its destructor must be called by hand; Lua frees the
// memory itself. Other holders keep the connection alive.
int connGC(lua_State* L) {
  static_cast<connHandle*>(lua_touserdata(L, 1))->~connHandle();
  return 0;
}

void registerConnType(lua_State* L, Plugin& p) {
  // The type already exists in this state; the metatable found was pushed all the same and must be
  // popped.
  if (!luaL_newmetatable(L, kConnType)) {
    lua_pop(L, 1);
    return;
  }
  lua_newtable(L);
  const std::pair<const char*, int (*)(lua_State*)> methods[] = {
      {"request", guarded<rpcRequest>}, {"notify", guarded<rpcNotify>}, {"close", guarded<rpcClose>}};
  for (const auto& m : methods) {
    setPluginFunction(L, p, m.first, m.second);
  }
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, connGC);
  lua_setfield(L, -2, "__gc");
  lockMetatable(L);
  lua_pop(L, 1);
}

int rpcLoader(lua_State* L) {
  Plugin& p = upPlugin(L);
  lua_newtable(L);
  // Without the grant the module still loads, but as an empty table with no connect.
  if (p.Granted.Check("network.rpc")) return 1;
  registerConnType(L, p);
  setPluginFunction(L, p, "connect", guarded<rpcConnect>);
  return 1;
}

}  // namespace

void pushRPCConn(lua_State* L, const std::shared_ptr<rpcConn>& c) {
  void* mem = lua_newuserdata(L, sizeof(connHandle));
  // The handle must exist before the metatable is set, or __gc could destroy memory that was never
  // constructed.
  new (mem) connHandle(c);
  luaL_getmetatable(L, kConnType);
  lua_setmetatable(L, -2);
}

void setupRPCModule(lua_State* L, Plugin& p) {
  preloadPluginModule(L, p, "zuv.rpc", guarded<rpcLoader>);
}

}  // namespace zuv::plugin
