// The one conversion between Lua values and plain data (nlohmann::json: null,
// booleans, 64-bit integers, floats, strings, lists and string-keyed objects), and the
// JSON text of the `zuv.json` module, storage files and RPC payloads. Outside input
// (plugin tables, JSON text) may nest without bound or contain itself: every walk
// stops at kMaxNesting levels.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/error.h"

struct lua_State;

namespace zuv::plugin {

class Plugin;

inline constexpr int kMaxNesting = 512;

// Whether the table at idx becomes a list: its raw length is positive and element 1
// is set, or its length is 0 and no key is a string (so {} is a list).
bool isArray(lua_State* L, int idx);

// The value at idx as plain data. Functions, userdata and threads become null; a
// table nested deeper than kMaxNesting or containing itself is an error.
base::Result<nlohmann::json> luaToGo(lua_State* L, int idx);

// Pushes v as a Lua value (one slot; nil for null). Nesting deeper than kMaxNesting
// pushes nothing and fails.
base::Error goToLua(lua_State* L, const nlohmann::json& v);

// Compact JSON: keys in byte order, <, >, &, U+2028 and U+2029 escaped, invalid UTF-8
// as \ufffd, integers as digits, floats in their shortest form; NaN and infinities
// are refused.
base::Result<std::string> encodeJSON(const nlohmann::json& v);

// Exactly one JSON value (trailing data is an error); every number becomes a float,
// invalid UTF-8 reads as U+FFFD, nesting is capped.
base::Result<nlohmann::json> decodeJSON(std::string_view text);

// Preloads "zuv.json" ({encode, decode}; no permission needed).
void setupJSONModule(lua_State* L, Plugin& p);

}  // namespace zuv::plugin
