// JSON for the wire: a validating reader that keeps every value as a slice of the
// text it came from (so raw values go back byte for byte), and a compact writer.
// Reading caps nesting at 512 levels and never recurses; invalid UTF-8 reads as
// U+FFFD, and the writer writes it so.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zuv::jsonrpc {

// One valid JSON value as text, or empty for "no value".
struct RawMessage {
  std::string data;

  RawMessage() = default;
  explicit RawMessage(std::string text) : data(std::move(text)) {}
  bool empty() const { return data.empty(); }
  bool IsNull() const { return data == "null"; }
  friend bool operator==(const RawMessage&, const RawMessage&) = default;
};

namespace json {

inline constexpr int kMaxDepth = 512;

enum class Kind : uint8_t { kNull, kFalse, kTrue, kNumber, kString, kArray, kObject };

// "null", "boolean", "number", "string", "array", "object".
std::string_view KindName(Kind k);

class Doc;

// A value inside a Doc; cheap to copy; valid while the Doc lives. A default View is
// "absent".
class View {
 public:
  View() = default;

  bool present() const { return doc_ != nullptr; }
  Kind kind() const;
  bool IsNull() const { return !present() || kind() == Kind::kNull; }
  // The value's exact text.
  std::string_view Raw() const;

  // Object members: the value of the last member named key (duplicates: the last
  // wins), or an absent View.
  View Get(std::string_view key) const;
  // Number of elements (array) or members (object).
  size_t Size() const;

  // Walks elements of an array or members of an object in order.
  class Iterator;
  Iterator begin() const;
  Iterator end() const;

  // Decoded string contents (escapes resolved; lone surrogates become U+FFFD).
  std::string Str() const;
  // A number without fraction or exponent that fits in 64 bits.
  std::optional<int64_t> Int() const;
  std::optional<double> Double() const;

 private:
  friend class Doc;
  friend class Iterator;
  View(const Doc* d, uint32_t i) : doc_(d), idx_(i) {}
  const Doc* doc_ = nullptr;
  uint32_t idx_ = 0;
};

class View::Iterator {
 public:
  // For objects: the member's key (decoded) and value. For arrays the key is empty.
  std::string Key() const;
  View value() const { return View(doc_, idx_ + (object_ ? 1 : 0)); }
  View operator*() const { return value(); }
  Iterator& operator++();
  bool operator==(const Iterator& o) const { return idx_ == o.idx_; }

 private:
  friend class View;
  Iterator(const Doc* d, uint32_t i, bool obj) : doc_(d), idx_(i), object_(obj) {}
  const Doc* doc_;
  uint32_t idx_;
  bool object_;
};

// A parsed JSON text. Values are stored flat, in document order.
class Doc {
 public:
  // Parses one JSON value with optional surrounding white space. Texts that are not
  // valid UTF-8 are read with each bad byte as U+FFFD.
  static base::Result<std::shared_ptr<const Doc>> Parse(std::string text);

  View Root() const { return View(this, 0); }
  const std::string& text() const { return text_; }

  struct Node {
    uint32_t begin, end;  // byte range of the value in text_
    uint32_t after;       // index of the node after this value's subtree
    Kind kind;
  };

 private:
  friend class View;
  friend class View::Iterator;
  std::string text_;
  std::vector<Node> nodes_;
};

// Checks that text is exactly one JSON value (surrounding white space allowed).
base::Error Validate(std::string_view text);

// Decodes the contents of a valid JSON string token (with its quotes).
std::string DecodeString(std::string_view token);

// Compact JSON text. Strings holding invalid UTF-8 are written with U+FFFD for each
// bad byte; raw values are copied as they are.
class Writer {
 public:
  Writer& BeginObject();
  Writer& EndObject();
  Writer& BeginArray();
  Writer& EndArray();
  Writer& Key(std::string_view key);
  Writer& String(std::string_view s);
  Writer& Int(int64_t v);
  Writer& Double(double v);
  Writer& Bool(bool v);
  Writer& Null();
  // A valid JSON value written as it is; an empty one writes null.
  Writer& Raw(std::string_view json);

  const std::string& text() const { return out_; }
  std::string Take() { return std::move(out_); }
  RawMessage TakeRaw() { return RawMessage(std::move(out_)); }

 private:
  void Sep();
  std::string out_;
  std::vector<bool> first_;  // per open container: no element written yet
  bool after_key_ = false;
};

// Appends s as a JSON string literal.
void AppendQuoted(std::string& out, std::string_view s);


}  // namespace json
}  // namespace zuv::jsonrpc
