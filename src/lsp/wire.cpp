/*
 * Reads and writes records by walking a table of fields, each holding a key, an untyped pointer
 * and the codec for what it points at. Nested records can come back here through their own codec,
 * so the recursion follows the shape of the data. The pointer's real type must be the one the
 * codec was written for, since the codecs cast without a check.
 */
#include "lsp/wire.h"

#include <fmt/format.h>

namespace zuv::lsp::wire {

using jsonrpc::json::Doc;
using jsonrpc::json::Kind;

base::Error TypeError(View v, std::string_view want) {
  return base::Errorf("cannot read {} as {}", v.present() ? jsonrpc::json::KindName(v.kind()) : "nothing", want);
}

// Walks the members of the JSON object and looks each up in the table, so an absent key leaves its
// field as it was. The first failure stops the walk, and fields decoded before it keep their new
// values.
base::Error DecodeRecord(const Fields& f, View v) {
  if (v.IsNull()) return {};
  if (v.kind() != Kind::kObject) return TypeError(v, "object");
  const auto& items = f.items();
  for (auto it = v.begin(); it != v.end(); ++it) {
    std::string key = it.Key();
    for (const auto& item : items) {
      if (key != item.key) continue;
      // Each level puts its key in front, so an error deep down reads like "field range: field
      // start: ...".
      if (auto err = item.codec->decode(item.ptr, it.value()))
        return base::Error::WithCause(fmt::format("field {}: {}", item.key, err.message()), err);
      break;
    }
  }
  return {};
}

void EncodeRecord(const Fields& f, Writer& w) {
  w.BeginObject();
  for (const auto& item : f.items()) {
    if (item.omit == Omit::kOmitEmpty && item.codec->is_zero(item.ptr)) continue;
    w.Key(item.key);
    item.codec->encode(item.ptr, w);
  }
  w.EndObject();
}

// Looks at the fields whatever their omit setting; this lets a record nested in another be left
// out when empty.
bool RecordIsZero(const Fields& f) {
  for (const auto& item : f.items())
    if (!item.codec->is_zero(item.ptr)) return false;
  return true;
}

namespace {

const Codec kBool{
    [](void* o, View v) -> base::Error {
      // Null leaves the target untouched instead of resetting it, as in the integer and string
      // codecs below.
      if (v.IsNull()) return {};
      if (v.kind() != Kind::kTrue && v.kind() != Kind::kFalse) return TypeError(v, "boolean");
      *static_cast<bool*>(o) = v.kind() == Kind::kTrue;
      return {};
    },
    [](const void* o, Writer& w) { w.Bool(*static_cast<const bool*>(o)); },
    [](const void* o) { return !*static_cast<const bool*>(o); },
};

const Codec kInt{
    [](void* o, View v) -> base::Error {
      if (v.IsNull()) return {};
      auto n = v.Int();
      if (!n) return TypeError(v, "integer");
      *static_cast<int64_t*>(o) = *n;
      return {};
    },
    [](const void* o, Writer& w) { w.Int(*static_cast<const int64_t*>(o)); },
    [](const void* o) { return *static_cast<const int64_t*>(o) == 0; },
};

const Codec kString{
    [](void* o, View v) -> base::Error {
      if (v.IsNull()) return {};
      if (v.kind() != Kind::kString) return TypeError(v, "string");
      *static_cast<std::string*>(o) = v.Str();
      return {};
    },
    [](const void* o, Writer& w) { w.String(*static_cast<const std::string*>(o)); },
    [](const void* o) { return static_cast<const std::string*>(o)->empty(); },
};

// Kept byte for byte, null included.
const Codec kRaw{
    [](void* o, View v) -> base::Error {
      *static_cast<RawMessage*>(o) = v.present() ? RawMessage(std::string(v.Raw())) : RawMessage();
      return {};
    },
    [](const void* o, Writer& w) { w.Raw(static_cast<const RawMessage*>(o)->data); },
    [](const void* o) { return static_cast<const RawMessage*>(o)->empty(); },
};

}  // namespace

const Codec* CodecOf<bool>::Get() { return &kBool; }
const Codec* CodecOf<int64_t>::Get() { return &kInt; }
const Codec* CodecOf<std::string>::Get() { return &kString; }
const Codec* CodecOf<RawMessage>::Get() { return &kRaw; }

// On a parse error obj is untouched; on a decode error it may be partly filled.
base::Error UnmarshalInto(std::string_view text, void* obj, const Codec* codec) {
  auto doc = Doc::Parse(std::string(text));
  if (!doc.ok()) return doc.error();
  return codec->decode(obj, (*doc)->Root());
}

}  // namespace zuv::lsp::wire
