/*
 * Converts between Lua values, nlohmann's Json and JSON text, and offers both directions to
 * scripts as zuv.json. Encoding goes through luaToGo and then encodeJSON; decoding goes through
 * decodeJSON and then goToLua, so the Json value is the meeting point. Every stage applies the
 * same nesting limit, counting the outermost container as level 1, and the walk over Lua tables
 * also has budgets for size and entries. Failures travel as base::Error and reach a script as nil
 * and a message.
 */
#include "plugin/lua_json.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <lua.hpp>
#include <vector>

#include "base/text.h"
#include "plugin/lua_read.h"
#include "plugin/plugin.h"

namespace zuv::plugin {

using Json = nlohmann::json;

namespace {

base::Error tooDeep() { return base::Errorf("value nested deeper than {} levels", kMaxNesting); }

// An index counted from the top would point elsewhere after a push, so it is made absolute: with
// five values on the stack, -1 becomes 5. Pseudo-indices such as the registry are left alone.
int absIndex(lua_State* L, int idx) { return idx < 0 && idx > LUA_REGISTRYINDEX ? lua_gettop(L) + idx + 1 : idx; }

// Needs an absolute index, since the key pushed here would shift a relative one. An early return
// pops key and value; a finished lua_next has already popped the key, so the stack is level either
// way.
bool hasStringKey(lua_State* L, int idx) {
  lua_pushnil(L);
  while (lua_next(L, idx) != 0) {
    if (lua_type(L, -2) == LUA_TSTRING) {
      lua_pop(L, 2);
      return true;
    }
    lua_pop(L, 1);
  }
  return false;
}

// Walks a Lua value into plain data; `path` holds the tables being converted, so a
// table met again on its own path is refused instead of followed for ever. `bytes`
// counts the least JSON text the value makes and `visits` the table entries walked;
// either passing its budget stops the walk.
struct ToPlain {
  lua_State* L;
  size_t maxBytes;
  std::vector<const void*> path;
  // Set whenever convert returns false, and meaningful only then.
  base::Error err;
  size_t bytes = 0;
  size_t visits = 0;

  // Reaching the budget exactly is still allowed; only passing it fails.
  bool charge(size_t n) {
    bytes += n;
    if (bytes <= maxBytes) return true;
    err = tooLarge(fmt::format("more than {} bytes of JSON", maxBytes));
    return false;
  }

  bool visit() {
    if (++visits <= kMaxPlainVisits) return true;
    err = tooLarge(fmt::format("more than {} table entries", kMaxPlainVisits));
    return false;
  }

  // The attached detail object lets a caller tell this error from the others without reading its
  // text.
  static base::Error tooLarge(std::string what) {
    return base::Error::WithDetail("value too large: " + what, std::make_shared<TooLargeDetail>());
  }

  // The index must be absolute, as nested calls push more values. On false the output is
  // unfinished and the caller must drop it.
  bool convert(int idx, Json& out, int depth) {
    switch (lua_type(L, idx)) {
      case LUA_TBOOLEAN:
        out = lua_toboolean(L, idx) != 0;
        // The length of "true", the shorter of the two words, because the count is a lower bound.
        return charge(4);
      case LUA_TNUMBER: {
        double x = lua_tonumber(L, idx);
        // Whole numbers in the int64_t range become integers. The upper bound is strict because
        // 2^63 itself no longer fits. NaN fails the first test and the infinities fail the range,
        // so they stay floats, which writeValue later refuses.
        if (x == std::trunc(x) && x >= -9223372036854775808.0 && x < 9223372036854775808.0) {
          out = static_cast<int64_t>(x);
        } else {
          out = x;
        }
        return charge(1);
      }
      case LUA_TSTRING: {
        size_t n = 0;
        const char* s = lua_tolstring(L, idx, &n);
        // Charged before the copy, two bytes being the quotes, so a string over the budget is
        // never duplicated.
        if (!charge(n + 2)) return false;
        out = std::string(s, n);
        return true;
      }
      case LUA_TTABLE:
        return table(idx, out, depth);
      default:
        // Nil, functions, userdata and the like all become null.
        out = nullptr;
        return charge(4);
    }
  }

  bool table(int idx, Json& out, int depth) {
    if (depth > kMaxNesting) {
      err = tooDeep();
      return false;
    }
    const void* self = lua_topointer(L, idx);
    // Only the tables now being converted are compared, so one table used in two places is fine
    // and is simply converted twice.
    for (const void* t : path) {
      if (t == self) {
        err = base::Error::New("table contains itself");
        return false;
      }
    }
    // Each level keeps a key and a value on the Lua stack while its children are walked, so room
    // is claimed again per level.
    if (!lua_checkstack(L, 4)) {
      err = base::Error::New("lua stack overflow");
      return false;
    }
    if (!charge(2)) return false;  // the brackets
    path.push_back(self);
    bool list = isArray(L, idx);
    if (list) {
      out = Json::array();
      // The reported length may be far beyond the budget. An element costs at least one byte and a
      // comma, so no more than about half of maxBytes can fit: a budget of 100 reserves 51 places
      // at most.
      out.get_ref<Json::array_t&>().reserve(std::min<size_t>(lua_objlen(L, idx), maxBytes / 2 + 1));
    } else {
      out = Json::object();
    }
    bool first = true;
    lua_pushnil(L);
    while (lua_next(L, idx) != 0) {
      // Counts entries that are skipped below as well, so a huge table of unusable keys also ends
      // the walk.
      if (!visit()) {
        lua_pop(L, 2);
        return false;
      }
      int kt = lua_type(L, -2);
      // A list keeps only its number keys and an object only its string keys; the rest is dropped
      // without an error, so {1, 2, x = 3} becomes [1,2].
      if (list ? kt == LUA_TNUMBER : kt == LUA_TSTRING) {
        size_t klen = 0;
        const char* k = list ? nullptr : lua_tolstring(L, -2, &klen);  // a string key: no conversion in place
        // A comma before all but the first member; quotes and a colon around a key.
        if (!charge((first ? 0 : 1) + (list ? 0 : klen + 3))) {
          lua_pop(L, 2);
          return false;
        }
        first = false;
        Json v;
        if (!convert(lua_gettop(L), v, depth + 1)) {
          lua_pop(L, 2);
          return false;
        }
        if (list) {
          // The number of the key is not used, so holes close up: {1, nil, 3} becomes [1,3].
          out.get_ref<Json::array_t&>().push_back(std::move(v));
        } else {
          out.get_ref<Json::object_t&>()[std::string(k, klen)] = std::move(v);
        }
      }
      // Pops the value alone; lua_next needs the key to find the next entry.
      lua_pop(L, 1);
    }
    // Only reached on success. A failure leaves the path as it is, since the whole walk ends
    // there.
    path.pop_back();
    return true;
  }
};

// On success exactly one value is added to the stack; on failure the half-built tables are popped,
// so nothing is left behind.
bool pushPlain(lua_State* L, const Json& v, int depth, base::Error& err) {
  switch (v.type()) {
    case Json::value_t::boolean:
      lua_pushboolean(L, v.get<bool>());
      return true;
    case Json::value_t::number_integer:
      // Lua numbers are doubles, so integers beyond 2^53 may be rounded.
      lua_pushnumber(L, static_cast<lua_Number>(v.get<int64_t>()));
      return true;
    case Json::value_t::number_unsigned:
      lua_pushnumber(L, static_cast<lua_Number>(v.get<uint64_t>()));
      return true;
    case Json::value_t::number_float:
      lua_pushnumber(L, v.get<double>());
      return true;
    case Json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      lua_pushlstring(L, s.data(), s.size());
      return true;
    }
    case Json::value_t::array:
    case Json::value_t::object:
      break;
    default:
      lua_pushnil(L);
      return true;
  }
  if (depth > kMaxNesting) {
    err = tooDeep();
    return false;
  }
  if (!lua_checkstack(L, 4)) {
    err = base::Error::New("lua stack overflow");
    return false;
  }
  int n = static_cast<int>(std::min<size_t>(v.size(), 1 << 24));
  if (v.is_array()) {
    lua_createtable(L, n, 0);
    int i = 1;
    for (const auto& e : v.get_ref<const Json::array_t&>()) {
      if (!pushPlain(L, e, depth + 1, err)) {
        lua_pop(L, 1);
        return false;
      }
      if (lua_isnil(L, -1)) {
        lua_pop(L, 1);  // a null closes up: the next element takes its place
      } else {
        lua_rawseti(L, -2, i++);
      }
    }
    return true;
  }
  lua_createtable(L, 0, n);
  for (const auto& [k, e] : v.get_ref<const Json::object_t&>()) {
    lua_pushlstring(L, k.data(), k.size());
    if (!pushPlain(L, e, depth + 1, err)) {
      lua_pop(L, 2);
      return false;
    }
    if (lua_isnil(L, -1)) {
      // A Lua table cannot hold nil, so a null member disappears together with its key:
      // {"a":null,"b":1} becomes {b = 1}.
      lua_pop(L, 2);
    } else {
      lua_rawset(L, -3);
    }
  }
  return true;
}

// Appends the quoted string. Besides what JSON requires, it escapes <, > and & and the separators
// U+2028 and U+2029, so none of these appear raw in the output. Other valid characters are copied
// as they are.
void writeString(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<': out += "\\u003c"; break;
        case '>': out += "\\u003e"; break;
        case '&': out += "\\u0026"; break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    int len = 1;
    int32_t r = base::DecodeRune(s, i, &len);
    // Bytes that do not decode are written as the replacement character, so the output stays valid
    // UTF-8.
    if (r < 0) {
      out += "\\ufffd";
    } else if (r == 0x2028 || r == 0x2029) {
      out += r == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  out += '"';
}

// The shortest form that reads back, plainly for 1e-6 <= |x| < 1e21 and with an
// exponent otherwise ("1e+21", "1e-7").
void writeFloat(std::string& out, double x) {
  char buf[512];  // the longest plain form below 1e21 is far shorter
  double a = std::fabs(x);
  std::to_chars_result res;
  // Zero is below 1e-6 too, so it is taken out by hand and written plainly as 0.
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    // "1e-07" → "1e-7", as the two-digit exponent has a leading zero.
    size_t e = sci.find('e');
    if (e != std::string::npos && sci.size() - e == 4 && sci[e + 2] == '0') sci.erase(e + 2, 1);
    out += sci;
    return;
  }
  res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  out.append(buf, res.ptr);
}

// Appends as it goes, so after a failure the string holds a broken piece of text; the callers
// return the error in its place.
bool writeValue(std::string& out, const Json& v, int depth, base::Error& err) {
  switch (v.type()) {
    case Json::value_t::null:
      out += "null";
      return true;
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return true;
    case Json::value_t::number_integer:
      out += std::to_string(v.get<int64_t>());
      return true;
    case Json::value_t::number_unsigned:
      out += std::to_string(v.get<uint64_t>());
      return true;
    case Json::value_t::number_float: {
      double x = v.get<double>();
      // JSON has no notation for NaN or the infinities, so the whole encoding fails instead of
      // writing something else.
      if (!std::isfinite(x)) {
        err = base::Errorf("json: unsupported value: {}", std::isnan(x) ? "NaN" : (x > 0 ? "+Inf" : "-Inf"));
        return false;
      }
      writeFloat(out, x);
      return true;
    }
    case Json::value_t::string:
      writeString(out, v.get_ref<const std::string&>());
      return true;
    case Json::value_t::array:
    case Json::value_t::object:
      break;
    default:
      out += "null";
      return true;
  }
  if (depth > kMaxNesting) {
    err = tooDeep();
    return false;
  }
  if (v.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& e : v.get_ref<const Json::array_t&>()) {
      if (!first) out += ',';
      first = false;
      if (!writeValue(out, e, depth + 1, err)) return false;
    }
    out += ']';
    return true;
  }
  out += '{';
  bool first = true;
  // object_t is a std::map<std::string, …>: keys come in byte order.
  for (const auto& [k, e] : v.get_ref<const Json::object_t&>()) {
    if (!first) out += ',';
    first = false;
    writeString(out, k);
    out += ':';
    if (!writeValue(out, e, depth + 1, err)) return false;
  }
  out += '}';
  return true;
}

// Builds the document like nlohmann's own DOM parser, with every number as a float
// and a cap on nesting, so deep input stops early instead of growing.
class CappedSax {
 public:
  // The false switches off exceptions in the DOM builder, so errors come back as return values.
  explicit CappedSax(Json& result) : dom_(result, false) {}
  bool null() { return dom_.null(); }
  bool boolean(bool b) { return dom_.boolean(b); }
  // Integers are turned into doubles, as Lua would hold them, so a value such as 2^53 + 1 is
  // already rounded here.
  bool number_integer(Json::number_integer_t v) { return dom_.number_float(static_cast<double>(v), {}); }
  bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_float(static_cast<double>(v), {}); }
  bool number_float(Json::number_float_t v, const std::string& s) { return dom_.number_float(v, s); }
  bool string(std::string& s) { return dom_.string(s); }
  bool binary(Json::binary_t& b) { return dom_.binary(b); }
  // The depth check runs first; when it fails the DOM builder never sees the container, and the
  // false return stops the parser.
  bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
  bool key(std::string& k) { return dom_.key(k); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    std::string_view msg = ex.what();
    // "[json.exception.parse_error.101] parse error at …" → "parse error at …"
    if (!msg.empty() && msg[0] == '[') {
      if (auto p = msg.find("] "); p != std::string_view::npos) msg.remove_prefix(p + 2);
    }
    error_ = std::string(msg);
    return false;
  }

  bool tooDeep() const { return tooDeep_; }
  const std::string& error() const { return error_; }

 private:
  bool enter() {
    if (++depth_ > kMaxNesting) {
      tooDeep_ = true;
      return false;
    }
    return true;
  }
  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  // The number of containers open at the moment, raised by enter and lowered by the two end
  // handlers.
  int depth_ = 0;
  // Tells a stop for depth from a syntax error, as both make the parse return false.
  bool tooDeep_ = false;
  std::string error_;
};

int jsonEncode(lua_State* L) {
  // An explicit nil passes and encodes as null; only a call without an argument raises an error.
  luaL_checkany(L, 1);
  lua_settop(L, 1);
  auto v = luaToGo(L, 1);
  base::Error err = v.ok() ? base::Error() : v.error();
  if (v.ok()) {
    auto text = encodeJSON(*v);
    if (text.ok()) {
      lua_pushlstring(L, text->data(), text->size());
      return 1;
    }
    err = text.error();
  }
  lua_pushnil(L);
  lua_pushstring(L, err.message().c_str());
  return 2;
}

int jsonDecode(lua_State* L) {
  size_t n = 0;
  const char* s = luaL_checklstring(L, 1, &n);
  auto v = decodeJSON(std::string_view(s, n));
  base::Error err = v.ok() ? base::Error() : v.error();
  if (v.ok()) {
    // A good goToLua has left the value on the stack as the single result. A failed one has left
    // nothing, so nil and the message can follow.
    if (!(err = goToLua(L, *v))) return 1;
  }
  lua_pushnil(L);
  lua_pushstring(L, err.message().c_str());
  return 2;
}

int jsonLoader(lua_State* L) {
  Plugin& p = upPlugin(L);
  lua_createtable(L, 0, 2);
  pushPluginClosure(L, p, guarded<jsonEncode>);
  lua_setfield(L, -2, "encode");
  pushPluginClosure(L, p, guarded<jsonDecode>);
  lua_setfield(L, -2, "decode");
  return 1;
}

}  // namespace

// With a positive length, the table is a list if element 1 is set. With length 0 it is a list
// unless it has a string key, so {} encodes as [] and {x = 1} as an object.
bool isArray(lua_State* L, int idx) {
  idx = absIndex(L, idx);
  size_t n = lua_objlen(L, idx);
  if (n > 0) {
    lua_rawgeti(L, idx, 1);
    bool set = !lua_isnil(L, -1);
    lua_pop(L, 1);
    return set;
  }
  return !hasStringKey(L, idx);
}

base::Result<Json> luaToGo(lua_State* L, int idx, size_t maxBytes) {
  ToPlain w{L, maxBytes, {}, {}};
  Json out;
  if (!w.convert(absIndex(L, idx), out, 1)) return w.err;
  return out;
}

base::Error goToLua(lua_State* L, const Json& v) {
  base::Error err;
  // Room for a scalar at the outermost level; pushPlain claims more only when it meets a
  // container.
  if (!lua_checkstack(L, 2)) return base::Error::New("lua stack overflow");
  pushPlain(L, v, 1, err);
  return err;
}

base::Result<std::string> encodeJSON(const Json& v) {
  std::string out;
  base::Error err;
  if (!writeValue(out, v, 1, err)) return err;
  return out;
}

// Writes the key, a colon and the value without braces, ready to be placed inside an object.
base::Result<std::string> encodeJSONMember(std::string_view key, const Json& v) {
  std::string out;
  writeString(out, key);
  out += ':';
  base::Error err;
  // Starts at depth 2 because the member will sit inside an object, which is itself level 1.
  if (!writeValue(out, v, 2, err)) return err;
  return out;
}

base::Result<Json> decodeJSON(std::string_view text) {
  if (auto err = base::JSONNulError(text)) return err;
  std::string fixed;
  if (!base::IsValidUTF8(text)) {
    // `text` now points into `fixed`, which is declared outside this block so that it lasts
    // through the parse.
    fixed = base::ToValidUTF8(text);
    text = fixed;
  }
  Json result;
  CappedSax sax(result);
  // The true demands that the whole input is used, so trailing text is an error; the false keeps
  // comments forbidden.
  bool ok = Json::sax_parse(text.begin(), text.end(), &sax, Json::input_format_t::json, true, false);
  // Asked before the general failure, since a stop for depth leaves no parser message and would
  // otherwise read "invalid JSON".
  if (sax.tooDeep()) return base::Errorf("JSON nested deeper than {} levels", kMaxNesting);
  if (!ok) return base::Error::New(sax.error().empty() ? std::string("invalid JSON") : sax.error());
  return result;
}

void setupJSONModule(lua_State* L, Plugin& p) {
  preloadPluginModule(L, p, "zuv.json", guarded<jsonLoader>);
}

}  // namespace zuv::plugin
