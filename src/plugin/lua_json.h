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

// What one conversion of a Lua value may produce, in bytes of JSON text at the least
// (strings as their bytes and quotes, punctuation, the shortest number): a table may
// hold one subtable many times, and its plain form repeats it in full, so a value of a
// few tables can stand for more text than exists. Every conversion also visits at most
// kMaxPlainVisits table entries, kept or skipped: each costs far more than a byte.
inline constexpr size_t kMaxPlainBytes = size_t{64} << 20;
inline constexpr size_t kMaxPlainVisits = size_t{1} << 20;

// The refusal of a value over its budget; its message reads
// "value too large: more than N bytes of JSON" (or "… table entries").
struct TooLargeDetail : base::ErrorDetail {};

// Whether the table at idx becomes a list: its raw length is positive and element 1
// is set, or its length is 0 and no key is a string (so {} is a list).
bool isArray(lua_State* L, int idx);

// The value at idx as plain data. Functions, userdata and threads become null; a
// table nested deeper than kMaxNesting or containing itself is an error, and so is a
// value over maxBytes (TooLargeDetail), found as soon as the conversion passes it.
base::Result<nlohmann::json> luaToGo(lua_State* L, int idx, size_t maxBytes = kMaxPlainBytes);

// Pushes v as a Lua value (one slot; nil for null). Nesting deeper than kMaxNesting
// pushes nothing and fails.
base::Error goToLua(lua_State* L, const nlohmann::json& v);

// Compact JSON: keys in byte order, <, >, &, U+2028 and U+2029 escaped, invalid UTF-8
// as \ufffd, integers as digits, floats in their shortest form; NaN and infinities
// are refused.
base::Result<std::string> encodeJSON(const nlohmann::json& v);
// The text one member of an object adds inside its braces ("key":value, as encodeJSON
// writes it), for an object that is itself the document: encodeJSON of an object is
// its members' texts in key order, joined by commas, inside {}.
base::Result<std::string> encodeJSONMember(std::string_view key, const nlohmann::json& v);

// Exactly one JSON value (trailing data is an error); every number becomes a float,
// invalid UTF-8 reads as U+FFFD, nesting is capped.
base::Result<nlohmann::json> decodeJSON(std::string_view text);

// Preloads "zuv.json" ({encode, decode}; no permission needed).
void setupJSONModule(lua_State* L, Plugin& p);

}  // namespace zuv::plugin
