// Which entries of a translation are kept.
#include <unicode/uchar.h>

#include <algorithm>

#include "base/text.h"
#include "i18n/i18n.h"
#include "i18n/placeholders.h"

namespace zuv::i18n {
namespace {

// Nothing but white space, Unicode spaces included (U+00A0, U+3000): such a label
// would show blank.
bool Blank(std::string_view s) {
  // Empty text never enters the loop and counts as blank. A negative decode result counts as
  // content, so it ends the scan.
  for (size_t i = 0; i < s.size();) {
    int len = 1;
    int32_t r = base::DecodeRune(s, i, &len);
    if (r < 0 || !u_isUWhiteSpace(r)) return false;
    i += static_cast<size_t>(len);
  }
  return true;
}

// Sorted because a translation may reorder placeholders; duplicates stay, so one used twice in
// English must appear twice.
std::vector<std::string_view> SortedPlaceholders(std::string_view s) {
  auto v = Placeholders(s);
  std::sort(v.begin(), v.end());
  return v;
}

bool Acceptable(std::string_view english, std::string_view translated) {
  if (Blank(translated)) return false;
  if (SortedPlaceholders(english) != SortedPlaceholders(translated)) return false;
  std::string rest = StripPlaceholders(translated);
  // A brace that survives stripping belongs to no recognised placeholder, so the entry is refused.
  return rest.find_first_of("{}") == std::string::npos;
}

}  // namespace

// A decoding failure fails the whole call, while an unfit entry is just left out of the catalog.
base::Result<std::shared_ptr<const Catalog>> ParseCatalog(std::string_view translation,
                                                          std::string_view english_source) {
  auto decoded = DecodeMessages(translation);
  if (!decoded) return decoded.error();
  std::optional<Messages> source;
  if (!english_source.empty()) {
    auto src = DecodeMessages(english_source);
    if (!src) return base::Error::Wrap("English source", src.error());
    source = std::move(*src);
  }
  const Messages& en = English().messages;
  auto cat = std::make_shared<Catalog>();
  for (auto& [key, text] : *decoded) {
    auto e = en.find(key);
    if (e == en.end()) continue;
    if (source) {
      auto s = source->find(key);
      // The translation was made from a different English text than the current one, so the entry
      // is dropped. An empty english_source skips this check.
      if (s == source->end() || s->second != e->second) continue;
    }
    if (!Acceptable(e->second, text)) continue;
    cat->messages.emplace(key, std::move(text));
  }
  return std::shared_ptr<const Catalog>(std::move(cat));
}

}  // namespace zuv::i18n
