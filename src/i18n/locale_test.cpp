/*
 * Checks NormalizeLocale against tables of tags: letter case, separators and deprecated codes are
 * brought to canonical form, and malformed or undetermined tags give an error.
 */
#include <gtest/gtest.h>

#include "i18n/i18n.h"

namespace zuv::i18n {
namespace {

TEST(NormalizeLocale, Canonical) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "en"},
      {"en", "en"},
      {"EN", "en"},
      {"en-us", "en-US"},
      {"pt_BR", "pt-BR"},
      {"zh-hant-tw", "zh-Hant-TW"},
      {"sr-latn", "sr-Latn"},
      {"iw", "he"},  // deprecated language
      {"in-ID", "id-ID"},
      {"de-DD", "de-DE"},  // deprecated region
      {"en-BU", "en-MM"},
      {"i-klingon", "tlh"},  // legacy form
      {"de-1901", "de-1901"},
  };
  for (const auto& c : cases) {
    auto r = NormalizeLocale(c.in);
    ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().message();
    EXPECT_EQ(*r, c.want) << c.in;
  }
}

TEST(NormalizeLocale, Invalid) {
  // "UND" is refused like "und" because the comparison is made on the canonical output, not on the
  // input.
  for (const char* in : {"und", "UND", "x", "123", "en--us", "en-", "-en", "toolongtag", "en US", "ü"}) {
    auto r = NormalizeLocale(in);
    ASSERT_FALSE(r.ok()) << in << " gave " << r.value();
    // The message repeats the input unchanged, so a non-ASCII tag such as "ü" must come through
    // the quoting unescaped.
    EXPECT_EQ(r.error().message(), std::string("invalid locale \"") + in + "\"");
  }
}

}  // namespace
}  // namespace zuv::i18n
