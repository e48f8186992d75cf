// zuv.net: HTTP through the plugin's network object; every URL is checked against the
// grant first, and every outcome, failures included, is one result table.
#include <lua.hpp>

#include "base/text.h"
#include "base/timer.h"
#include "net/url.h"
#include "plugin/lua_host_modules.h"
#include "plugin/lua_read.h"
#include "plugin/plugin.h"

namespace zuv::plugin {
namespace {

constexpr const char* kNoNetwork = "network API not available";
constexpr std::string_view kNetRequestKind = "requests";

HTTPResult failure(base::Error err) {
  HTTPResult r;
  r.Err = std::move(err);
  return r;
}

// r.Err decides the shape: a failure gives status 0, an empty body, the error text and no headers,
// while a success has no error field, which is how a script tells them apart. The table is left on
// top of the stack.
void pushResult(lua_State* L, const HTTPResult& r) {
  lua_createtable(L, 0, 4);
  lua_pushinteger(L, r.Err ? 0 : r.Status);
  lua_setfield(L, -2, "status");
  // A view: a conditional with a temporary on one side would copy the whole body.
  std::string_view body = r.Err ? std::string_view() : std::string_view(r.Body);
  lua_pushlstring(L, body.data(), body.size());
  lua_setfield(L, -2, "body");
  if (r.Headers && !r.Err) {
    lua_createtable(L, 0, static_cast<int>(r.Headers->size()));
    for (const auto& [k, v] : *r.Headers) {
      lua_pushlstring(L, v.data(), v.size());
      lua_setfield(L, -2, k.c_str());
    }
    lua_setfield(L, -2, "headers");
  }
  if (r.Err) {
    lua_pushstring(L, r.Err.message().c_str());
    lua_setfield(L, -2, "error");
  }
}

// A number is converted on a pushed copy, because lua_tolstring changes the slot itself to a
// string, and doing that to a key would confuse lua_next in readOptions. A value with no text form
// gives its type name.
std::string text(lua_State* L, int idx) {
  if (lua_type(L, idx) == LUA_TSTRING || lua_type(L, idx) == LUA_TNUMBER) {
    lua_pushvalue(L, idx);
    size_t n = 0;
    const char* s = lua_tolstring(L, -1, &n);
    std::string out(s, n);
    lua_pop(L, 1);
    return out;
  }
  if (lua_type(L, idx) == LUA_TBOOLEAN) return lua_toboolean(L, idx) ? "true" : "false";
  if (lua_isnil(L, idx)) return "nil";
  return std::string(luaL_typename(L, idx));
}

base::Error checkURL(Plugin& p, const std::string& url) {
  auto u = net::ParseURL(url);
  if (!u) return base::Error::Wrap("invalid URL", u.error());
  return p.Granted.CheckURL({u->Scheme, u->Host, u->Port, u->HostPart});
}

struct request {
  std::string url;
  std::optional<HTTPHeaders> headers;
  std::string body;
  base::Error invalid;  // a header that would forge the request
};

// Headers and body of the options table at idx; a plugin cannot split a request with
// CR, LF or NUL in a header.
void readOptions(lua_State* L, int idx, bool post, request& req) {
  if (!lua_istable(L, idx)) return;
  // An options table without headers gives an empty set; no table at all leaves headers unset.
  req.headers.emplace();
  lua_getfield(L, idx, "headers");
  if (lua_istable(L, -1)) {
    int t = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, t) != 0) {
      std::string k = text(L, -2), v = text(L, -1);
      lua_pop(L, 1);
      for (const std::string* s : {&k, &v}) {
        // The explicit length 3 keeps the NUL in the searched set. Only the first bad name or
        // value is recorded; perform then fails without calling the network.
        if (!req.invalid && s->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
          req.invalid = base::Errorf("invalid header {}", base::Quote(*s));
      }
      (*req.headers)[k] = v;
    }
  }
  lua_pop(L, 1);
  // Only a POST reads a body: the number 5 becomes "5", and nil leaves it empty.
  if (post) {
    lua_getfield(L, idx, "body");
    if (!lua_isnil(L, -1)) req.body = text(L, -1);
    lua_pop(L, 1);
  }
}

HTTPResult perform(NetworkAPI& net, const base::Context& ctx, bool post, const request& req) {
  if (req.invalid) return failure(req.invalid);
  return post ? net.Post(ctx, req.url, req.headers, req.body) : net.Get(ctx, req.url, req.headers);
}

// Without a network object the script gets nil and a message instead of a result table, before its
// arguments are looked at.
int netSync(lua_State* L, bool post) {
  Plugin& p = upPlugin(L);
  auto net = p.Network;
  if (!net) {
    lua_pushnil(L);
    lua_pushstring(L, kNoNetwork);
    return 2;
  }
  request req;
  req.url = luaL_checkstring(L, 1);
  if (auto err = checkURL(p, req.url)) {
    pushResult(L, failure(err));
    return 1;
  }
  readOptions(L, 2, post, req);
  CallWait wait = beginCallWait(L, p.Context());
  HTTPResult r = perform(*net, wait.ctx, post, req);
  wait.Check(L);
  pushResult(L, r);
  return 1;
}

int netGet(lua_State* L) { return netSync(L, false); }
int netPost(lua_State* L) { return netSync(L, true); }

int netAsync(lua_State* L, bool post) {
  Plugin& p = upPlugin(L);
  auto net = p.Network;
  if (!net) {
    lua_pushnil(L);
    lua_pushstring(L, kNoNetwork);
    return 2;
  }
  request req;
  req.url = luaL_checkstring(L, 1);
  // The callback is the third argument, or the second in get_async(url, fn). A POST has no short
  // form, but its options may be nil, which readOptions skips.
  int cbIdx = 3;
  if (!post && lua_isfunction(L, 2)) {
    cbIdx = 2;
  } else {
    readOptions(L, 2, post, req);
  }
  luaL_checktype(L, cbIdx, LUA_TFUNCTION);
  auto cb = p.Ref(L, cbIdx);
  // reply holds the plugin weakly and drops the result if the plugin is gone or has no Lua state
  // by then.
  std::weak_ptr<Plugin> w = p.weak_from_this();
  std::string label = post ? "async net post callback" : "async net get callback";
  auto reply = [w, cb, label](const HTTPResult& r, bool logLabel) {
    auto q = w.lock();
    if (!q || !q->State()) return;
    (void)q->CallLuaFuncWith(
        cb,
        [&](lua_State* L) {
          pushResult(L, r);
          return 1;
        },
        logLabel ? std::string_view(label) : std::string_view("callback"));
  };
  // The URL is checked first, so a refused one starts no job. The refusal goes to the callback,
  // not to the caller.
  base::Error refused = checkURL(p, req.url);
  if (!refused) refused = p.StartJob(kNetRequestKind);
  if (refused || !p.Workers) {
    HTTPResult r = failure(refused ? refused : base::Error::New(kNoNetwork));
    p.SafePostAsync({p.shared_from_this(), [reply, r] { reply(r, false); }});
    return 0;
  }
  auto self = p.shared_from_this();
  base::Context ctx = p.Context();
  // The task makes no Lua call itself; the result becomes a table later, in reply. self keeps the
  // plugin alive until the result is posted. req is moved into the task, so nothing below may read
  // it.
  base::Error notStarted = p.Workers->TryGo([self, net, ctx, post, req = std::move(req), reply] {
    HTTPResult r = perform(*net, ctx, post, req);
    // The job ends before the reply is posted, so a callback that starts another request does not
    // find this one still counted.
    self->EndJob(kNetRequestKind);
    self->SafePostAsync({self, [reply, r = std::move(r)] { reply(r, true); }});
  });
  // A task that did not start cannot end its job, so it is ended here and the callback gets the
  // reason as a failed result.
  if (notStarted) {
    p.EndJob(kNetRequestKind);
    p.SafePostAsync({self, [reply, r = failure(notStarted)] { reply(r, false); }});
  }
  return 0;
}

int netGetAsync(lua_State* L) { return netAsync(L, false); }
int netPostAsync(lua_State* L) { return netAsync(L, true); }

int netLoader(lua_State* L) {
  Plugin& p = upPlugin(L);
  lua_newtable(L);
  // Without the permission the loader still succeeds but returns an empty table, so the functions
  // read as nil.
  if (p.Granted.Check("network.http")) return 1;
  const std::pair<const char*, int (*)(lua_State*)> fns[] = {
      {"get", guarded<netGet>}, {"post", guarded<netPost>}, {"get_async", guarded<netGetAsync>},
      {"post_async", guarded<netPostAsync>}};
  for (const auto& f : fns) {
    setPluginFunction(L, p, f.first, f.second);
  }
  return 1;
}

}  // namespace

void setupNetModule(lua_State* L, Plugin& p) {
  preloadPluginModule(L, p, "zuv.net", guarded<netLoader>);
}

}  // namespace zuv::plugin
