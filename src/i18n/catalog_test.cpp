// Checks of the built-in English catalog and of the keys the program uses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "i18n/embedded.h"
#include "i18n/i18n.h"
#include "i18n/placeholders.h"

namespace zuv::i18n {
namespace {

// A missing file is recorded as a failure, but the empty view returned lets the calling test go on
// and stop at its own decode instead of reading through null.
std::string_view EnglishBytes() {
  const auto* f = base::FindEmbedded(EmbeddedCatalogs(), "en.json");
  EXPECT_NE(f, nullptr);
  return f ? f->data : std::string_view();
}

// Plain ASCII ranges keep the answer independent of the C locale, and bytes of UTF-8 sequences are
// refused whatever the sign of char.
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsAlnum(char c) { return IsLower(c) || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// family "." name: a lower-case (or lower camel) family, a lower camel name.
bool KeyShape(std::string_view k) {
  // The split is at the first dot, so a second one lands in the name and is refused there: "a.b.c"
  // gives "a" and "b.c". Refusing an empty half here also keeps fam[0] and name[0] below in range.
  size_t dot = k.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 >= k.size()) return false;
  std::string_view fam = k.substr(0, dot), name = k.substr(dot + 1);
  if (!IsLower(fam[0]) || !IsLower(name[0])) return false;
  // Digits are refused in the family but allowed in the name: "a1.b" fails while "a.b2" passes.
  for (char c : fam)
    if (!IsAlnum(c) || (c >= '0' && c <= '9')) return false;
  for (char c : name)
    if (!IsAlnum(c)) return false;
  return true;
}

TEST(EnglishCatalog, DecodesStrictlyWithWellFormedKeysAndPlaceholders) {
  auto strict = DecodeMessages(EnglishBytes());  // also refuses duplicate keys
  ASSERT_TRUE(strict.ok()) << strict.error().message();
  // English() reads the same bytes with a different reader, one that lets a later duplicate
  // overwrite an earlier entry. Equal sizes, together with the per-key comparison below, show that
  // both readers produce the same map.
  EXPECT_EQ(strict->size(), English().messages.size());
  std::set<std::string> families;
  for (const auto& [k, v] : *strict) {
    EXPECT_TRUE(KeyShape(k)) << k;
    EXPECT_FALSE(v.empty()) << k;
    // Every brace belongs to a valid placeholder, so translations can mirror them.
    EXPECT_EQ(StripPlaceholders(v).find_first_of("{}"), std::string::npos) << k << " = " << v;
    // at() throws for a key that English() lacks, which gtest reports as a failure of this test.
    EXPECT_EQ(English().messages.at(k), v);
    families.insert(k.substr(0, k.find('.')));
  }
  EXPECT_GE(families.size(), 40u);
}

// With English as both translation and source, no entry can be dropped as unknown, stale or
// lacking a placeholder. A smaller result means that a built-in text itself breaks an acceptance
// rule, for example by being blank.
TEST(EnglishCatalog, EveryEntryWouldBeAcceptedAsItsOwnTranslation) {
  auto c = ParseCatalog(EnglishBytes(), EnglishBytes());
  ASSERT_TRUE(c.ok()) << c.error().message();
  EXPECT_EQ((*c)->messages.size(), English().messages.size());
}

TEST(KeyShape, Table) {
  for (const char* k : {"general.cancel", "editorGroup.failedToOpen", "status.usageXY", "a.b2"})
    EXPECT_TRUE(KeyShape(k)) << k;
  // In order: no dot, empty family, empty name, a capital at the start of either half, a second
  // dot, a hyphen, an underscore, and a digit in the family.
  for (const char* k :
       {"general", ".x", "x.", "General.cancel", "general.Cancel", "a.b.c", "a-b.c", "a.b_c", "a1.b"})
    EXPECT_FALSE(KeyShape(k)) << k;
}

// One line of the required-messages list: key, a tab, then the text with tab, line feed
// and backslash written \t, \n and \\. Returns false for a line of another shape.
bool ParseRequiredLine(std::string_view line, std::string& key, std::string& text) {
  size_t tab = line.find('\t');
  if (tab == std::string_view::npos || tab == 0) return false;
  // The outputs are written before the rest of the line is checked, so after a false return they
  // may hold a partial result and must not be used.
  key.assign(line.substr(0, tab));
  text.clear();
  for (size_t i = tab + 1; i < line.size(); i++) {
    char c = line[i];
    if (c == '\t') return false;
    if (c != '\\') {
      text += c;
      continue;
    }
    // Steps onto the escaped character. A backslash that ends the line is refused here, before
    // line[i] could be read past the end.
    if (++i == line.size()) return false;
    switch (line[i]) {
      case 't':
        text += '\t';
        break;
      case 'n':
        text += '\n';
        break;
      case '\\':
        text += '\\';
        break;
      default:
        return false;
    }
  }
  return !text.empty();
}

TEST(RequiredMessages, ParsesLinesAndRefusesOtherShapes) {
  struct Case {
    std::string_view line;
    bool ok;
    std::string_view key, text;
  };
  // The escapes are doubled in the input column: "\\t" there is a backslash and a t, as in the
  // list file, while "\t" is a real tab, either the separator or the expected decoded character.
  const Case cases[] = {
      {"general.ok\tOK", true, "general.ok", "OK"},
      {"a.b\tTab\\there", true, "a.b", "Tab\there"},
      {"a.b\tx\\ny", true, "a.b", "x\ny"},
      {"a.b\tC:\\\\dir", true, "a.b", "C:\\dir"},
      {"a.b\t trailing blank ", true, "a.b", " trailing blank "},
      {"a.b no tab", false, "", ""},
      {"\tno key", false, "", ""},
      {"a.b\t", false, "", ""},
      {"a.b\tone\ttwo", false, "", ""},
      {"a.b\tbad \\q escape", false, "", ""},
      {"a.b\tends in \\", false, "", ""},
  };
  for (const auto& c : cases) {
    std::string key, text;
    EXPECT_EQ(ParseRequiredLine(c.line, key, text), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(key, c.key) << c.line;
      EXPECT_EQ(text, c.text) << c.line;
    }
  }
}

// Every message whose English text is fixed is in the built-in catalog exactly as
// listed; the list stays sorted with one line per key.
TEST(RequiredMessages, EveryListedKeyHasExactlyItsText) {
  // Binary mode leaves line endings untranslated on every platform, so a carriage return before
  // the line feed would stay in the text and show up as a mismatch.
  std::ifstream in(std::filesystem::path(ZUV_SOURCE_DIR) / "src/i18n/testdata/required_messages.tsv",
                   std::ios::binary);
  ASSERT_TRUE(in) << "required_messages.tsv not found";
  const auto& messages = English().messages;
  std::string line, key, text, previous;
  int lines = 0;
  while (std::getline(in, line)) {
    lines++;
    // A malformed line ends the test, since key and text could then be half filled and the checks
    // below would mislead.
    ASSERT_TRUE(ParseRequiredLine(line, key, text)) << "line " << lines << ": " << line;
    EXPECT_TRUE(KeyShape(key)) << key;
    // previous starts empty, which sorts before any key, so the first line passes. The strict
    // comparison catches repeats as well as disorder.
    EXPECT_LT(previous, key) << "line " << lines << " is out of order or repeats a key";
    previous = key;
    auto it = messages.find(key);
    // Carries on after a missing key so that one run reports all of them.
    if (it == messages.end()) {
      ADD_FAILURE() << "catalog lacks " << key;
      continue;
    }
    EXPECT_EQ(it->second, text) << key;
  }
  // Keeps a truncated or empty list from passing merely because its few lines are right.
  EXPECT_GT(lines, 1000);
}

// The key literals passed to i18n::Text or i18n::Format in text.
std::vector<std::string> KeyLiterals(std::string_view src) {
  std::vector<std::string> out;
  // The source is searched once per call name, so all Text keys come before all Format keys,
  // whatever their order in the source.
  for (std::string_view call : {"i18n::Text(", "i18n::Format("}) {
    for (size_t at = src.find(call); at != std::string_view::npos; at = src.find(call, at + 1)) {
      size_t i = at + call.size();
      while (i < src.size() && (src[i] == ' ' || src[i] == '\n')) i++;
      // An argument that is not a literal, such as a variable, is passed over and the search goes
      // on with the next call.
      if (i >= src.size() || src[i] != '"') continue;
      size_t end = src.find('"', i + 1);
      // No quote is left after this point, so no later match of this call could yield a literal
      // either.
      if (end == std::string_view::npos) break;
      out.emplace_back(src.substr(i + 1, end - i - 1));
    }
  }
  return out;
}

TEST(KeyLiterals, FindsQualifiedCallsWithLiteralKeys) {
  // The line break after "Format(" checks that blanks before the literal are skipped. The last two
  // calls must yield nothing: one passes a variable, the other lacks the qualifier.
  auto keys = KeyLiterals(R"(x = i18n::Text("a.b"); y = i18n::Format(
      "c.d", {}); z = i18n::Text(key); Text("not.qualified");)");
  EXPECT_EQ(keys, (std::vector<std::string>{"a.b", "c.d"}));
}

TEST(SourceTree, EveryKeyLiteralIsInTheCatalog) {
  namespace fs = std::filesystem;
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(fs::path(ZUV_SOURCE_DIR) / "src")) {
    if (!e.is_regular_file()) continue;
    std::string name = e.path().filename().string();
    if (name.ends_with("_test.cpp")) continue;  // tests may look up unknown keys on purpose
    if (!name.ends_with(".cpp") && !name.ends_with(".h")) continue;
    std::ifstream in(e.path());
    std::stringstream ss;
    ss << in.rdbuf();
    files++;
    for (const auto& k : KeyLiterals(ss.str()))
      EXPECT_TRUE(English().messages.count(k)) << e.path() << " uses unknown message key " << k;
  }
  // Guards against a walk that matched no source files and so checked nothing.
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace zuv::i18n
