/*
 * Parses JSON text into a tree of values and moves such trees into and out of C++ objects through
 * codecs, small tables of decode, encode and is-zero functions. Parse feeds the parser's events to
 * Builder; DecodeInto then starts at a root codec, and the record, list and table functions call
 * the codec of each member. One Decoder travels along and collects the path and the error.
 * Encoding uses the same codecs in the other direction, and Dump prints the result. Decoding
 * writes straight into the object, so a failure can leave it partly filled.
 */
#include "config/json_bind.h"

#include <nlohmann/json.hpp>

#include "base/text.h"

namespace zuv::config::json {

// Where a decode is and the first failure met.
class Decoder {
 public:
  // Holds one entry per level, a key or an index such as "[2]". Entries are popped only on
  // success, because a failure ends the whole decode.
  std::vector<std::string> path;
  base::Error err;

  bool Fail(const Value& v, std::string_view want) {
    std::string where;
    for (const auto& p : path) {
      // An index attaches without a dot: "servers", "[2]", "port" becomes "servers[2].port". An
      // empty key is fine here, since p[0] is then the terminating null.
      if (!where.empty() && p[0] != '[') where += '.';
      where += p;
    }
    err = base::Errorf("cannot decode {} as {}{}{}", v.type_name(), want, where.empty() ? "" : " at ", where);
    return false;
  }
};

namespace {

// Turns the parser's events into a Value without recursion, keeping duplicate keys
// in document order and refusing nesting past kMaxDepth.
class Builder {
 public:
  using number_integer_t = Value::number_integer_t;
  using number_unsigned_t = Value::number_unsigned_t;
  using number_float_t = Value::number_float_t;
  using string_t = Value::string_t;
  using binary_t = Value::binary_t;

  explicit Builder(Value& root) : root_(root) {}

  bool null() { return Put(Value(nullptr)) != nullptr; }
  bool boolean(bool b) { return Put(Value(b)) != nullptr; }
  bool number_integer(number_integer_t n) { return Put(Value(n)) != nullptr; }
  bool number_unsigned(number_unsigned_t n) { return Put(Value(n)) != nullptr; }
  bool number_float(number_float_t n, const string_t&) { return Put(Value(n)) != nullptr; }
  bool string(string_t& s) { return Put(Value(std::move(s))) != nullptr; }
  bool binary(binary_t&) { return false; }

  bool start_object(std::size_t) { return Open(Value::object()); }
  bool start_array(std::size_t) { return Open(Value::array()); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }

  bool key(string_t& k) {
    auto& obj = stack_.back()->get_ref<Value::object_t&>();
    using Base = std::vector<std::pair<const std::string, Value>>;
    // The base vector's emplace_back appends without looking for an equal key; the ordered map's
    // own insertion would keep a single entry per key.
    auto& vec = static_cast<Base&>(obj);
    vec.emplace_back(std::move(k), Value());
    // Points at the null placeholder that the next value event fills. The address holds because
    // this object gets no further key until that value, with everything nested in it, is complete.
    pending_ = &vec.back().second;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    std::string_view what = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (!what.empty() && what[0] == '[') {
      auto close = what.find("] ");
      if (close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    err = base::Error::New(std::string(what));
    return false;
  }

  base::Error err;

 private:
  // Stores the value as the root, as a new array element or in the slot left by key, and returns
  // its final address. Addresses on the stack stay valid because a container grows only while it
  // is on top, when none of its children are open.
  Value* Put(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Value* top = stack_.back();
    if (top->is_array()) {
      auto& arr = top->get_ref<Value::array_t&>();
      arr.push_back(std::move(v));
      return &arr.back();
    }
    *pending_ = std::move(v);
    return pending_;
  }

  bool Open(Value v) {
    // Checked before the value is stored: kMaxDepth containers may be open at once, and the next
    // one stops the parse.
    if (static_cast<int>(stack_.size()) >= kMaxDepth) {
      err = base::Errorf("nesting deeper than {} levels", kMaxDepth);
      return false;
    }
    stack_.push_back(Put(std::move(v)));
    return true;
  }

  bool Close() {
    stack_.pop_back();
    return true;
  }

  Value& root_;
  std::vector<Value*> stack_;
  Value* pending_ = nullptr;
};

// A null succeeds without touching the target, here and in the integer and string codecs, so a
// value set beforehand survives.
const Codec kBool{
    [](void* o, const Value& v, Decoder& d) {
      if (v.is_null()) return true;
      if (!v.is_boolean()) return d.Fail(v, "boolean");
      *static_cast<bool*>(o) = v.get<bool>();
      return true;
    },
    [](const void* o, Value& out) { out = *static_cast<const bool*>(o); },
    [](const void* o) { return !*static_cast<const bool*>(o); },
};

// The parser stores non-negative integers as unsigned and negative ones as signed, hence two range
// checks. 2147483647 and -2147483648 pass, 2147483648 is out of range, and 1.0 is refused because
// it is stored as a float.
const Codec kInt{
    [](void* o, const Value& v, Decoder& d) {
      if (v.is_null()) return true;
      if (v.is_number_unsigned()) {
        auto n = v.get<Value::number_unsigned_t>();
        if (n > static_cast<Value::number_unsigned_t>(INT32_MAX)) return d.Fail(v, "integer in range");
        *static_cast<int*>(o) = static_cast<int>(n);
        return true;
      }
      if (v.is_number_integer()) {
        auto n = v.get<Value::number_integer_t>();
        if (n < INT32_MIN || n > INT32_MAX) return d.Fail(v, "integer in range");
        *static_cast<int*>(o) = static_cast<int>(n);
        return true;
      }
      return d.Fail(v, "integer");
    },
    [](const void* o, Value& out) { out = *static_cast<const int*>(o); },
    [](const void* o) { return *static_cast<const int*>(o) == 0; },
};

const Codec kString{
    [](void* o, const Value& v, Decoder& d) {
      if (v.is_null()) return true;
      if (!v.is_string()) return d.Fail(v, "string");
      *static_cast<std::string*>(o) = v.get_ref<const std::string&>();
      return true;
    },
    [](const void* o, Value& out) { out = *static_cast<const std::string*>(o); },
    [](const void* o) { return static_cast<const std::string*>(o)->empty(); },
};

// Folds one code point at s[i] to the lower-case ASCII letter it matches, or returns
// it unchanged; advances i.
std::string_view FoldAt(std::string_view s, size_t& i, char& ascii) {
  // The result may be a view of the caller's ascii variable, so that variable must outlive it and
  // must not be shared between two calls whose results are compared.
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ascii = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    ++i;
    return std::string_view(&ascii, 1);
  }
  if (s.substr(i, 2) == "\xC5\xBF") {  // long s
    ascii = 's';
    i += 2;
    return std::string_view(&ascii, 1);
  }
  if (s.substr(i, 3) == "\xE2\x84\xAA") {  // Kelvin sign
    ascii = 'k';
    i += 3;
    return std::string_view(&ascii, 1);
  }
  // Other characters come back as their own bytes, so accented letters match only in the same
  // case.
  int len = 1;
  base::DecodeRune(s, i, &len);
  auto out = s.substr(i, static_cast<size_t>(len));
  i += static_cast<size_t>(len);
  return out;
}

}  // namespace

// Appends without the duplicate search of the ordered map.
void AppendKey(Value& obj, std::string key, Value v) {
  using Base = std::vector<std::pair<const std::string, Value>>;
  static_cast<Base&>(obj.get_ref<Value::object_t&>()).emplace_back(std::move(key), std::move(v));
}

bool KeyMatchesFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    // Two buffers are needed, as both views may be in use in the same comparison.
    char ca, cb;
    if (FoldAt(a, i, ca) != FoldAt(b, j, cb)) return false;
  }
  // Both keys must be used up, otherwise "tab" would match "tabs". Comparing byte lengths first
  // would be wrong, since the Kelvin sign takes three bytes and matches the single byte "k".
  return i == a.size() && j == b.size();
}

const Codec* CodecOf<bool>::Get() { return &kBool; }
const Codec* CodecOf<int>::Get() { return &kInt; }
const Codec* CodecOf<std::string>::Get() { return &kString; }

bool IsNull(const Value& v) { return v.is_null(); }
void SetNull(Value& v) { v = nullptr; }

// Stores the given error as it is; unlike Decoder::Fail it adds no path.
bool FailWith(Decoder& d, base::Error err) {
  d.err = std::move(err);
  return false;
}

const Fields::Item* MatchField(const Fields& f, std::string_view key) {
  const auto& items = f.items();
  // The exact pass covers all items before any folding. With fields "Name" and "name", the key
  // "name" picks the second, although folding alone would stop at the first.
  for (const auto& it : items)
    if (key == it.key) return &it;
  for (const auto& it : items)
    if (KeyMatchesFold(key, it.key)) return &it;
  return nullptr;
}

bool DecodeRecord(const Fields& f, const Value& v, Decoder& d) {
  if (v.is_null()) return true;
  if (!v.is_object()) return d.Fail(v, "object");
  // Duplicate keys are all visited in document order: {"a":1,"a":2} leaves 2 in an integer field,
  // while {"a":1,"a":null} leaves 1. Keys that match no field are skipped.
  for (const auto& [key, val] : v.items()) {
    const Fields::Item* match = MatchField(f, key);
    if (!match) continue;
    // Records the field's declared key, so an error shows that spelling and not the one in the
    // document.
    d.path.push_back(match->key);
    if (!match->codec->decode(match->ptr, val, d)) return false;
    d.path.pop_back();
  }
  return true;
}

void EncodeRecord(const Fields& f, Value& out) {
  out = Value::object();
  for (const auto& it : f.items()) {
    // Only fields marked kWhenSet are left out when zero; the others are written with their zero
    // value.
    if (it.write == Write::kWhenSet && it.codec->is_zero(it.ptr)) continue;
    Value v;
    it.codec->encode(it.ptr, v);
    AppendKey(out, it.key, std::move(v));
  }
}

// A record counts as zero when each of its fields does, so one with no fields is zero as well.
bool RecordIsZero(const Fields& f) {
  for (const auto& it : f.items())
    if (!it.codec->is_zero(it.ptr)) return false;
  return true;
}

bool DecodeList(void* list, const ListOps& ops, const Value& v, Decoder& d) {
  if (v.is_null()) {
    // Unlike the scalar codecs, a list does not ignore null: it is reset to a count of 0.
    ops.reset(list, 0);
    return true;
  }
  if (!v.is_array()) return d.Fail(v, "list");
  // The count is passed before the first element is requested, and at is then called only with
  // indexes below it.
  ops.reset(list, v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    d.path.push_back(fmt::format("[{}]", i));
    if (!ops.elem->decode(ops.at(list, i), v[i], d)) return false;
    d.path.pop_back();
  }
  return true;
}

void EncodeList(const void* list, const ListOps& ops, Value& out) {
  out = Value::array();
  size_t n = ops.size(list);
  for (size_t i = 0; i < n; ++i) {
    Value v;
    // at takes a non-const pointer; the cast is tolerable because encode receives the element as
    // const.
    ops.elem->encode(ops.at(const_cast<void*>(list), i), v);
    out.push_back(std::move(v));
  }
}

// A null calls clear, but an object does not: its keys are added through fresh to whatever the
// table already holds.
bool DecodeTable(void* table, const TableOps& ops, const Value& v, Decoder& d) {
  if (v.is_null()) {
    ops.clear(table);
    return true;
  }
  if (!v.is_object()) return d.Fail(v, "object");
  for (const auto& [key, val] : v.items()) {
    d.path.push_back(key);
    if (!ops.elem->decode(ops.fresh(table, key), val, d)) return false;
    d.path.pop_back();
  }
  return true;
}

void EncodeTable(const void* table, const TableOps& ops, Value& out) {
  out = Value::object();
  struct Ctx {
    Value* out;
    const Codec* elem;
  } ctx{&out, ops.elem};
  // The lambda captures nothing, so the output and the element codec reach it through the context
  // pointer. AppendKey does not look for duplicates, so each key should be delivered once.
  ops.each(table, &ctx, [](void* c, const std::string& key, const void* val) {
    auto* x = static_cast<Ctx*>(c);
    Value v;
    x->elem->encode(val, v);
    AppendKey(*x->out, key, std::move(v));
  });
}

base::Error Parse(std::string_view text, Value& out) {
  // Emptied before the first possible return, so no error leaves the caller with an old tree.
  out = Value();
  if (auto err = base::JSONNulError(text)) return err;
  std::string fixed;
  // The parser rejects invalid UTF-8, so such text is repaired first. The view then points into
  // fixed, which has to live until parsing is done.
  if (!base::IsValidUTF8(text)) {
    fixed = base::ToValidUTF8(text);
    text = fixed;
  }
  out = Value();
  Builder b(out);
  bool ok = Value::sax_parse(text.begin(), text.end(), &b);
  if (!ok) {
    // Drops the part built before the failure. The general message covers a stop for which Builder
    // recorded no error.
    out = Value();
    return b.err ? b.err : base::Error::New("invalid JSON");
  }
  return {};
}

std::string Dump(const Value& v, int indent) {
  // The replace handler substitutes invalid UTF-8 in strings where the default would throw, and
  // the false argument leaves non-ASCII characters unescaped.
  return v.dump(indent, ' ', false, nlohmann::detail::error_handler_t::replace);
}

base::Error DecodeInto(const Value& v, void* obj, const Codec* codec) {
  Decoder d;
  if (!codec->decode(obj, v, d)) return d.err;
  return {};
}

base::Error UnmarshalInto(std::string_view text, void* obj, const Codec* codec) {
  Value v;
  if (auto err = Parse(text, v)) return err;
  return DecodeInto(v, obj, codec);
}

// Rewrites each part in the spelling its codec knows. After the first unknown part the codec is
// null, so that part and the rest are copied as given. Dots are kept, including a trailing one:
// "a." has an empty last part.
std::string CanonicalPath(const Codec* root, std::string_view dotted) {
  std::string out;
  const Codec* at = root;
  for (size_t start = 0;;) {
    size_t dot = dotted.find('.', start);
    std::string_view part = dotted.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    std::string canonical;
    at = at && at->member ? at->member(part, canonical) : nullptr;
    out += at ? std::string_view(canonical) : part;
    if (dot == std::string_view::npos) return out;
    out += '.';
    start = dot + 1;
  }
}

// Walks as CanonicalPath does but gives up at the first part that names nothing. Empty parts are
// refused before the lookup, so "", "a." and "a..b" are all false.
bool NamesPlace(const Codec* root, std::string_view dotted) {
  const Codec* at = root;
  for (size_t start = 0;;) {
    size_t dot = dotted.find('.', start);
    std::string_view part =
        dotted.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    std::string canonical;
    at = !part.empty() && at && at->member ? at->member(part, canonical) : nullptr;
    if (!at) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

std::string MarshalIndentOf(const void* obj, const Codec* codec) {
  Value v;
  codec->encode(obj, v);
  // The text has two-space indentation and no final line feed, as dump adds none.
  return Dump(v, 2);
}

}  // namespace zuv::config::json
