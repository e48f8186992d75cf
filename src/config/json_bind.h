// The one way configuration records meet JSON. A record lists its fields once, in
// order, with their keys and whether they are written when they hold nothing:
//
//   void BindFields(json::Fields& f, AutoClosingSettings& s) {
//     f.Add("brackets", s.Brackets).Add("quotes", s.Quotes);
//   }
//
// and every file then follows the same rules: keys match fields without regard to
// letter case (an exact match wins), unknown keys are ignored, decoding goes over the
// values already present (records merge, tables gain entries, lists are replaced), a
// null clears lists, tables and optionals and leaves everything else alone, keys apply
// in document order so a later duplicate wins, and nesting deeper than 512 levels is
// an error. Output keeps field order; tables come out sorted by key.
#pragma once

#include <cstddef>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zuv::config::json {

using Value = nlohmann::ordered_json;

inline constexpr int kMaxDepth = 512;

enum class Write {
  kAlways,   // written whatever it holds
  kWhenSet,  // left out when false, 0, empty, absent, or a record of such fields
};

class Decoder;

// How one C++ type is read and written.
struct Codec {
  bool (*decode)(void* obj, const Value& v, Decoder& d);  // false: error recorded in d
  void (*encode)(const void* obj, Value& out);
  bool (*is_zero)(const void* obj);
  // For values with members (records, tables): the codec of the member a JSON key
  // decodes into and that member's own key, or null when the key names none.
  const Codec* (*member)(std::string_view key, std::string& canonical) = nullptr;
};

// Records: any type with a BindFields(Fields&, T&) found by argument lookup.
template <class T>
struct CodecOf;

// The field table of one record instance.
class Fields {
 public:
  struct Item {
    const char* key;
    void* ptr;
    const Codec* codec;
    Write write;
  };

  template <class T>
  Fields& Add(const char* key, T& field, Write write = Write::kAlways) {
    items_.push_back({key, &field, CodecOf<T>::Get(), write});
    return *this;
  }

  const std::vector<Item>& items() const { return items_; }

 private:
  std::vector<Item> items_;
};

// Building blocks the templates below hand their container access to.
bool IsNull(const Value& v);
// The field a JSON key decodes into: the exact key first, else the first that matches
// without case (KeyMatchesFold); null for none.
const Fields::Item* MatchField(const Fields& f, std::string_view key);
void SetNull(Value& v);
bool DecodeRecord(const Fields& f, const Value& v, Decoder& d);
// Records err as the decode's failure and returns false: for codecs whose values have
// messages of their own.
bool FailWith(Decoder& d, base::Error err);
void EncodeRecord(const Fields& f, Value& out);
bool RecordIsZero(const Fields& f);

struct ListOps {
  size_t (*size)(const void* list);
  void (*reset)(void* list, size_t n);  // n fresh elements
  void* (*at)(void* list, size_t i);
  const Codec* elem;
};
bool DecodeList(void* list, const ListOps& ops, const Value& v, Decoder& d);
void EncodeList(const void* list, const ListOps& ops, Value& out);

struct TableOps {
  size_t (*size)(const void* table);
  void (*clear)(void* table);
  void* (*fresh)(void* table, const std::string& key);  // the entry, reset to empty
  // Calls fn(ctx, key, value) for every entry in key order.
  void (*each)(const void* table, void* ctx, void (*fn)(void* ctx, const std::string& key, const void* val));
  const Codec* elem;
};
bool DecodeTable(void* table, const TableOps& ops, const Value& v, Decoder& d);
void EncodeTable(const void* table, const TableOps& ops, Value& out);

template <>
struct CodecOf<bool> {
  static const Codec* Get();
};
template <>
struct CodecOf<int> {
  static const Codec* Get();
};
template <>
struct CodecOf<std::string> {
  static const Codec* Get();
};

template <class T>
struct CodecOf {
  static const Codec* Get() {
    static const Codec c{
        [](void* o, const Value& v, Decoder& d) {
          Fields f;
          BindFields(f, *static_cast<T*>(o));
          return DecodeRecord(f, v, d);
        },
        [](const void* o, Value& out) {
          Fields f;
          BindFields(f, *const_cast<T*>(static_cast<const T*>(o)));
          EncodeRecord(f, out);
        },
        [](const void* o) {
          Fields f;
          BindFields(f, *const_cast<T*>(static_cast<const T*>(o)));
          return RecordIsZero(f);
        },
        [](std::string_view key, std::string& canonical) -> const Codec* {
          T probe{};
          Fields f;
          BindFields(f, probe);
          const Fields::Item* it = MatchField(f, key);
          if (!it) return nullptr;
          canonical = it->key;
          return it->codec;
        },
    };
    return &c;
  }
};

template <class T>
struct CodecOf<std::optional<T>> {
  static const Codec* Get() {
    static const Codec c{
        [](void* o, const Value& v, Decoder& d) {
          auto& opt = *static_cast<std::optional<T>*>(o);
          if (IsNull(v)) {
            opt.reset();
            return true;
          }
          if (!opt) opt.emplace();
          return CodecOf<T>::Get()->decode(&*opt, v, d);
        },
        [](const void* o, Value& out) {
          const auto& opt = *static_cast<const std::optional<T>*>(o);
          if (opt)
            CodecOf<T>::Get()->encode(&*opt, out);
          else
            SetNull(out);
        },
        [](const void* o) { return !static_cast<const std::optional<T>*>(o)->has_value(); },
        [](std::string_view key, std::string& canonical) -> const Codec* {
          auto member = CodecOf<T>::Get()->member;
          return member ? member(key, canonical) : nullptr;
        },
    };
    return &c;
  }
};

template <class T>
struct CodecOf<std::vector<T>> {
  static const ListOps& Ops() {
    static const ListOps ops{
        [](const void* l) { return static_cast<const std::vector<T>*>(l)->size(); },
        [](void* l, size_t n) {
          auto& v = *static_cast<std::vector<T>*>(l);
          v.clear();
          v.resize(n);
        },
        [](void* l, size_t i) -> void* { return &(*static_cast<std::vector<T>*>(l))[i]; },
        CodecOf<T>::Get(),
    };
    return ops;
  }
  static const Codec* Get() {
    static const Codec c{
        [](void* o, const Value& v, Decoder& d) { return DecodeList(o, Ops(), v, d); },
        [](const void* o, Value& out) { EncodeList(o, Ops(), out); },
        [](const void* o) { return static_cast<const std::vector<T>*>(o)->empty(); },
    };
    return &c;
  }
};

template <class T>
struct CodecOf<std::map<std::string, T>> {
  using Table = std::map<std::string, T>;
  static const TableOps& Ops() {
    static const TableOps ops{
        [](const void* t) { return static_cast<const Table*>(t)->size(); },
        [](void* t) { static_cast<Table*>(t)->clear(); },
        [](void* t, const std::string& key) -> void* {
          T& e = (*static_cast<Table*>(t))[key];
          e = T{};
          return &e;
        },
        [](const void* t, void* ctx, void (*fn)(void*, const std::string&, const void*)) {
          for (const auto& [k, val] : *static_cast<const Table*>(t)) fn(ctx, k, &val);
        },
        CodecOf<T>::Get(),
    };
    return ops;
  }
  static const Codec* Get() {
    static const Codec c{
        [](void* o, const Value& v, Decoder& d) { return DecodeTable(o, Ops(), v, d); },
        [](const void* o, Value& out) { EncodeTable(o, Ops(), out); },
        [](const void* o) { return static_cast<const Table*>(o)->empty(); },
        // Table keys are data: kept as written.
        [](std::string_view key, std::string& canonical) -> const Codec* {
          canonical = key;
          return CodecOf<T>::Get();
        },
    };
    return &c;
  }
};

// Parses JSON text: invalid UTF-8 becomes U+FFFD, duplicate keys stay in document
// order, nesting past kMaxDepth is an error.
base::Error Parse(std::string_view text, Value& out);

// Appends a member to an object value, keeping an earlier member of the same key (as
// Parse keeps duplicates in document order).
void AppendKey(Value& obj, std::string key, Value v);

// Compact (indent < 0) or indented text; invalid UTF-8 in strings becomes U+FFFD.
std::string Dump(const Value& v, int indent);

base::Error DecodeInto(const Value& v, void* obj, const Codec* codec);
base::Error UnmarshalInto(std::string_view text, void* obj, const Codec* codec);
std::string MarshalIndentOf(const void* obj, const Codec* codec);

// Decodes text over obj.
template <class T>
base::Error Unmarshal(std::string_view text, T& obj) {
  return UnmarshalInto(text, &obj, CodecOf<T>::Get());
}

// Decodes an already parsed value over obj.
template <class T>
base::Error Decode(const Value& v, T& obj) {
  return DecodeInto(v, &obj, CodecOf<T>::Get());
}

template <class T>
void Encode(const T& obj, Value& out) {
  CodecOf<T>::Get()->encode(&obj, out);
}

// Two-space indented text without a final newline.
template <class T>
std::string MarshalIndent(const T& obj) {
  return MarshalIndentOf(&obj, CodecOf<T>::Get());
}

// True when a JSON key names a field key: ASCII letters (and the two non-ASCII
// letters that fold onto them) compare without case.
bool KeyMatchesFold(std::string_view json_key, std::string_view field_key);

// A dotted path of JSON keys below a value of root's codec, spelt as decoding reads it:
// each part that names a record's field becomes that field's key; table keys, and parts
// below a value without members or a key that names nothing, stay as written. So two
// spellings the decoder takes for the same place give the same path.
std::string CanonicalPath(const Codec* root, std::string_view dotted);
// True when every part of the dotted path names a place decoding fills: a record's
// field or, below a table, any key that is not empty.
bool NamesPlace(const Codec* root, std::string_view dotted);

}  // namespace zuv::config::json
