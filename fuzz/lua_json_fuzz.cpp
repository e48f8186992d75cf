// JSON text from storage files and peers reaches plugins through zuv.json: any bytes
// must decode to a value or a message, and a decoded value must encode, decode and
// encode again to the same text, with nesting capped and no sanitizer report.
#include <cstdint>
#include <cstdlib>
#include <lua.hpp>
#include <memory>
#include <string>

#include "plugin/plugin.h"

namespace {

lua_State* state() {
  static std::shared_ptr<zuv::plugin::Plugin> p = [] {
    auto p = std::make_shared<zuv::plugin::Plugin>();
    p->Name = "fuzz";
    auto err = p->InitFromSource(R"(
      local json = require("zuv.json")
      function roundtrip(s)
        local v = json.decode(s)
        if v == nil then return "", "" end
        local e1, err = json.encode(v)
        if e1 == nil then return nil, err end
        local e2, err2 = json.encode(json.decode(e1))
        return e1, e2 or err2
      end
    )");
    if (err) abort();
    return p;
  }();
  return p->State();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lua_State* L = state();
  lua_getglobal(L, "roundtrip");
  lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
  if (lua_pcall(L, 1, 2, 0) != 0) abort();
  size_t n1 = 0, n2 = 0;
  const char* e1 = lua_tolstring(L, -2, &n1);
  const char* e2 = lua_tolstring(L, -1, &n2);
  if (!e1 || !e2 || std::string(e1, n1) != std::string(e2, n2)) abort();
  lua_pop(L, 2);
  lua_gc(L, LUA_GCSTEP, 100);
  return 0;
}
