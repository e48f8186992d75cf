/*
 * Turns a locale tag into its canonical BCP 47 form with ICU, or into an error that quotes the tag
 * as the caller wrote it.
 */
#include <unicode/locid.h>

#include <algorithm>

#include "base/text.h"
#include "i18n/i18n.h"

namespace zuv::i18n {

base::Result<std::string> NormalizeLocale(std::string_view tag) {
  if (tag.empty()) return std::string("en");
  auto invalid = [&] { return base::Error::New("invalid locale " + base::Quote(tag)); };
  // Underscores are accepted as separators, as in POSIX locale names.
  std::string t(tag);
  std::replace(t.begin(), t.end(), '_', '-');
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale loc = icu::Locale::forLanguageTag(t, status);
  // A tag can fail through the status or by yielding a bogus locale, so both are tested.
  if (U_FAILURE(status) || loc.isBogus()) return invalid();
  // Parsing alone does not replace deprecated codes; this step turns "iw" into "he".
  loc.canonicalize(status);
  if (U_FAILURE(status) || loc.isBogus()) return invalid();
  std::string out = loc.toLanguageTag<std::string>(status);
  // "und" is the tag for an undetermined language, which names no locale to use.
  if (U_FAILURE(status) || out.empty() || out == "und") return invalid();
  return out;
}

}  // namespace zuv::i18n
