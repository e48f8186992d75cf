// How protocol records meet JSON. A record lists its fields once, in order, with their
// keys and whether they are left out when empty:
//
//   void BindFields(wire::Fields& f, Position& p) {
//     f.Add("line", p.Line).Add("character", p.Character);
//   }
//
// Reading: only the listed keys are looked at (exact names; a later duplicate wins),
// absent keys and null keep the zero value, a value of the wrong type fails. Writing:
// compact, keys in field order, empty fields marked kOmitEmpty left out. A record may
// instead supply its own codec as `static const wire::Codec* JSONCodec()`.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "jsonrpc/json.h"

namespace zuv::lsp::wire {

using jsonrpc::RawMessage;
using jsonrpc::json::View;
using jsonrpc::json::Writer;

enum class Omit { kNever, kOmitEmpty };

struct Codec {
  base::Error (*decode)(void* obj, View v);
  void (*encode)(const void* obj, Writer& w);
  bool (*is_zero)(const void* obj);
};

template <class T>
struct CodecOf;

class Fields {
 public:
  struct Item {
    const char* key;
    void* ptr;
    const Codec* codec;
    Omit omit;
  };
  template <class T>
  Fields& Add(const char* key, T& field, Omit omit = Omit::kNever) {
    items_.push_back({key, &field, CodecOf<T>::Get(), omit});
    return *this;
  }
  const std::vector<Item>& items() const { return items_; }

 private:
  std::vector<Item> items_;
};

base::Error DecodeRecord(const Fields& f, View v);
void EncodeRecord(const Fields& f, Writer& w);
bool RecordIsZero(const Fields& f);
// "cannot read <kind> as <want>".
base::Error TypeError(View v, std::string_view want);

template <>
struct CodecOf<bool> {
  static const Codec* Get();
};
template <>
struct CodecOf<int64_t> {
  static const Codec* Get();
};
template <>
struct CodecOf<std::string> {
  static const Codec* Get();
};
template <>
struct CodecOf<RawMessage> {
  static const Codec* Get();
};

template <class T>
struct CodecOf {
  static const Codec* Get() {
    if constexpr (requires { T::JSONCodec(); }) {
      return T::JSONCodec();
    } else {
      static const Codec c{
          [](void* o, View v) -> base::Error {
            Fields f;
            BindFields(f, *static_cast<T*>(o));
            return DecodeRecord(f, v);
          },
          [](const void* o, Writer& w) {
            Fields f;
            BindFields(f, *const_cast<T*>(static_cast<const T*>(o)));
            EncodeRecord(f, w);
          },
          [](const void* o) {
            Fields f;
            BindFields(f, *const_cast<T*>(static_cast<const T*>(o)));
            return RecordIsZero(f);
          },
      };
      return &c;
    }
  }
};

template <class T>
struct CodecOf<std::optional<T>> {
  static const Codec* Get() {
    static const Codec c{
        [](void* o, View v) -> base::Error {
          auto& opt = *static_cast<std::optional<T>*>(o);
          if (v.IsNull()) {
            opt.reset();
            return {};
          }
          if (!opt) opt.emplace();
          return CodecOf<T>::Get()->decode(&*opt, v);
        },
        [](const void* o, Writer& w) {
          const auto& opt = *static_cast<const std::optional<T>*>(o);
          if (opt)
            CodecOf<T>::Get()->encode(&*opt, w);
          else
            w.Null();
        },
        [](const void* o) { return !static_cast<const std::optional<T>*>(o)->has_value(); },
    };
    return &c;
  }
};

template <class T>
struct CodecOf<std::vector<T>> {
  static const Codec* Get() {
    static const Codec c{
        [](void* o, View v) -> base::Error {
          auto& list = *static_cast<std::vector<T>*>(o);
          list.clear();
          if (v.IsNull()) return {};
          if (v.kind() != jsonrpc::json::Kind::kArray) return TypeError(v, "array");
          for (View e : v) {
            list.emplace_back();
            if (auto err = CodecOf<T>::Get()->decode(&list.back(), e)) return err;
          }
          return {};
        },
        [](const void* o, Writer& w) {
          w.BeginArray();
          for (const T& e : *static_cast<const std::vector<T>*>(o)) CodecOf<T>::Get()->encode(&e, w);
          w.EndArray();
        },
        [](const void* o) { return static_cast<const std::vector<T>*>(o)->empty(); },
    };
    return &c;
  }
};

template <class T>
struct CodecOf<std::map<std::string, T>> {
  using Table = std::map<std::string, T>;
  static const Codec* Get() {
    static const Codec c{
        [](void* o, View v) -> base::Error {
          auto& table = *static_cast<Table*>(o);
          table.clear();
          if (v.IsNull()) return {};
          if (v.kind() != jsonrpc::json::Kind::kObject) return TypeError(v, "object");
          for (auto it = v.begin(); it != v.end(); ++it) {
            T& e = table[it.Key()];
            e = T{};
            if (auto err = CodecOf<T>::Get()->decode(&e, it.value())) return err;
          }
          return {};
        },
        [](const void* o, Writer& w) {
          w.BeginObject();
          for (const auto& [k, e] : *static_cast<const Table*>(o)) {
            w.Key(k);
            CodecOf<T>::Get()->encode(&e, w);
          }
          w.EndObject();
        },
        [](const void* o) { return static_cast<const Table*>(o)->empty(); },
    };
    return &c;
  }
};

// Parses text and decodes it over obj; an empty text fails as the end of input.
base::Error UnmarshalInto(std::string_view text, void* obj, const Codec* codec);

template <class T>
base::Error Unmarshal(std::string_view text, T& obj) {
  return UnmarshalInto(text, &obj, CodecOf<T>::Get());
}
template <class T>
base::Error Decode(View v, T& obj) {
  return CodecOf<T>::Get()->decode(&obj, v);
}
template <class T>
void Encode(const T& obj, Writer& w) {
  CodecOf<T>::Get()->encode(&obj, w);
}
template <class T>
RawMessage Marshal(const T& obj) {
  Writer w;
  Encode(obj, w);
  return w.TakeRaw();
}

}  // namespace zuv::lsp::wire
