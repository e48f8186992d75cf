#include <gtest/gtest.h>

#include "i18n/i18n.h"

namespace zuv::i18n {
namespace {

// Restores English-only after each test.
class LookupTest : public ::testing::Test {
 protected:
  void TearDown() override { SetCatalog(nullptr); }
};

std::shared_ptr<const Catalog> Make(Messages m) {
  auto c = std::make_shared<Catalog>();
  c->messages = std::move(m);
  return c;
}

TEST_F(LookupTest, FallsBackFromTranslationToEnglishToKey) {
  EXPECT_EQ(Text("general.cancel"), "Cancel");
  EXPECT_EQ(Text("nosuch.key"), "nosuch.key");
  SetCatalog(Make({{"general.cancel", "Abbrechen"}}));
  EXPECT_EQ(Text("general.cancel"), "Abbrechen");
  EXPECT_EQ(Text("general.yes"), "Yes");  // only in English
  EXPECT_EQ(Text("nosuch.key"), "nosuch.key");
  SetCatalog(nullptr);
  EXPECT_EQ(Text("general.cancel"), "Cancel");
}

TEST_F(LookupTest, ViewOutlivesReplacedCatalog) {
  SetCatalog(Make({{"general.yes", "Ja"}}));
  std::string_view v = Text("general.yes");
  SetCatalog(Make({{"general.yes", "Oui"}}));
  EXPECT_EQ(v, "Ja");
  EXPECT_EQ(Text("general.yes"), "Oui");
}

TEST_F(LookupTest, FormatUsesTheLookedUpTemplate) {
  EXPECT_EQ(Format("status.error", {{"error", "disk full"}}), "Error: disk full");
  EXPECT_EQ(Format("status.lnCol", {{"line", 3}, {"column", 14}}), "Ln 3, Col 14");
  SetCatalog(Make({{"status.error", "Fehler: {error}"}}));
  EXPECT_EQ(Format("status.error", {{"error", base::Error::New("boom")}}), "Fehler: boom");
  EXPECT_EQ(Format("no.such {x}", {{"x", 1}}), "no.such 1");
}

TEST(FormatTemplate, Placeholders) {
  struct Case {
    const char* tmpl;
    Args args;
    const char* want;
  } cases[] = {
      {"plain", {}, "plain"},
      {"{a} and {b}", {{"a", "x"}}, "x and {b}"},
      {"{a}{a}", {{"a", "x"}}, "xx"},
      {"no args {a}", {}, "no args {a}"},
      {"open {a", {{"a", "x"}}, "open {a"},
      {"tail } {a}", {{"a", "x"}}, "tail } x"},
      {"{{a}}", {{"a", "x"}}, "{{a}}"},  // the name read is "{a"
      {"{}", {{"", "empty"}}, "empty"},
      {"{a b}", {{"a b", "sp"}}, "sp"},
      {"{n} {u} {neg} {f}",
       {{"n", 42}, {"u", uint64_t{18446744073709551615u}}, {"neg", -7}, {"f", 1.5}},
       "42 18446744073709551615 -7 1.5"},
      {"{t}/{f}", {{"t", true}, {"f", false}}, "true/false"},
      {"{e}", {{"e", base::Error::Wrap("read x", base::Error::New("gone"))}}, "read x: gone"},
      {"ünï {a}–", {{"a", "ç"}}, "ünï ç–"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatTemplate(c.tmpl, c.args), c.want) << c.tmpl;
}

}  // namespace
}  // namespace zuv::i18n
