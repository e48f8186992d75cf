// The message catalog: every text the interface shows is looked up by a dotted key
// ("status.error"); a translation in force wins, English is built in, and an unknown
// key shows as itself.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>

#include "base/error.h"

namespace zuv::i18n {

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Message key to message text.
using Messages = std::unordered_map<std::string, std::string, StringHash, std::equal_to<>>;

struct Catalog {
  Messages messages;
};

// One placeholder value: text, a number, a boolean or an error (shown as its message).
class Arg {
 public:
  Arg(std::string_view s) : v_(std::string(s)) {}  // NOLINT: implicit by design
  Arg(const char* s) : v_(std::string(s)) {}       // NOLINT
  Arg(std::string s) : v_(std::move(s)) {}         // NOLINT
  Arg(bool b) : v_(b) {}                           // NOLINT
  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
  Arg(T n) {  // NOLINT
    if constexpr (std::is_signed_v<T>)
      v_ = static_cast<int64_t>(n);
    else
      v_ = static_cast<uint64_t>(n);
  }
  Arg(double d) : v_(d) {}              // NOLINT
  Arg(const base::Error& e) : v_(e) {}  // NOLINT

  // Appends the value's text form.
  void AppendTo(std::string& out) const;

 private:
  std::variant<std::string, int64_t, uint64_t, double, bool, base::Error> v_;
};

// Placeholder name to value.
using Args = std::map<std::string, Arg, std::less<>>;

// The text for key: the catalog in force, else English, else the key itself. The view
// stays valid for the life of the process (catalogs set are kept), or, for an unknown
// key, as long as the caller's key.
std::string_view Text(std::string_view key);
// Text(key) as a string of its own, for the many fields that hold one.
std::string TextString(std::string_view key);

// Text(key) with every {name} the arguments hold replaced by its value; other brace
// spans, and an unclosed "{", are kept verbatim.
std::string Format(std::string_view key, const Args& args);

// Fills placeholders of a template; what Format does after the lookup.
std::string FormatTemplate(std::string_view tmpl, const Args& args);

// Makes catalog the one in force; nullptr means English only.
void SetCatalog(std::shared_ptr<const Catalog> catalog);

// The built-in English catalog.
const Catalog& English();

// Strict decoding of a catalog file: one JSON object of string members, nothing else.
base::Result<Messages> DecodeMessages(std::string_view data);

// Decodes a translation and keeps only its acceptable entries (see catalog.cpp); the
// English source the translation was made from, when not empty, must match the
// built-in English text for a key to be kept.
base::Result<std::shared_ptr<const Catalog>> ParseCatalog(std::string_view translation,
                                                          std::string_view english_source);

// The canonical BCP 47 form of a locale tag; "" gives "en".
base::Result<std::string> NormalizeLocale(std::string_view tag);

}  // namespace zuv::i18n
