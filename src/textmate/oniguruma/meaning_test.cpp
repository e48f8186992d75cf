// The translation keeps meaning: a fixed sample of real grammar patterns, translated for
// the engine and given as written to Oniguruma, find the same spans and captures on
// lines of the repository's sources and generated text, each with its final line feed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "base/text.h"
#include "matchwork/oracle/onig.h"
#include "matchwork/regexp.h"
#include "textmate/oniguruma/atoms.h"
#include "textmate/oniguruma/grammar_testutil.h"
#include "textmate/oniguruma/translate.h"

namespace zuv::textmate::oniguruma {
namespace {

using matchwork::oracle::OnigRegex;
using matchwork::oracle::Span;
using matchwork::oracle::Utf8Text;

std::vector<int32_t> Runes(std::string_view s) {
  const auto r = ToRunes(s);
  return {r.begin(), r.end()};
}

// Lines of a few of the repository's own sources and generated lines with non-ASCII
// text, line starts and ends, each ending in "\n".
const std::vector<std::vector<int32_t>>& Lines() {
  static const auto* lines = [] {
    auto* out = new std::vector<std::vector<int32_t>>;
    const char* files[] = {"src/matchwork/syntax/parser.cpp", "src/base/text.cpp", "README.md",
                           "docs/architecture.md", "scripts/setup", "package.json", "CMakeLists.txt",
                           "src/matchwork/regexp.h"};
    for (const char* f : files) {
      std::ifstream in(std::string(ZUV_SOURCE_DIR) + "/" + f);
      std::string line;
      for (int n = 0; std::getline(in, line) && n < 120; ++n) out->push_back(Runes(line + "\n"));
    }
    const char* generated[] = {
        "",
        "   ",
        "Ελληνικά κείμενα και ΑΒΓ αβγ",
        "日本語のテキスト 漢字 かな カナ",
        "emoji 😀 ok 👍🏽 done",
        "x = 0x1F; y = 1_000.5e-3; z = 'a\\'b' \"q\\\"r\" `t`",
        "def f(a, b=2, *args, **kw) -> None:  # comment",
        "#include <stdio.h> /* block */ // line",
        "  - item: [1, 2, {a: b}]  ",
        "<div class=\"x\" id='y'>&amp;&#x41;</div>",
        "**bold** _it_ `code` [link](http://x.y/z?q=1#f)",
        "Straße ǅemal ﬁne İstanbul ß ẞ",
        "tab\tseparated\tvalues\t",
        "(((nested))) [[brackets]] {{braces}}",
        "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!",
        "café naïve résumé — “quotes” ‘single’",
    };
    for (const char* g : generated) out->push_back(Runes(std::string(g) + "\n"));
    return out;
  }();
  return *lines;
}

// Patterns are drawn from these grammars in order; each feature takes the first
// patterns that hold it, up to its quota.
constexpr const char* kGrammars[] = {"c", "cpp", "python", "javascript", "ruby", "markdown", "json", "go",
                                     "rust", "shellscript", "perl", "php", "html", "css", "yaml", "lua",
                                     "swift", "haskell", "typescript", "tex", "elixir", "crystal", "csharp",
                                     "kotlin", "haml"};

struct Feature {
  const char* name;
  bool (*has)(const std::string&);
  int quota;
  int minimum;  // the sample must hold at least this many
};

bool Contains(const std::string& s, std::string_view what) { return s.find(what) != std::string::npos; }

// Rarer features first, so that patterns holding several count for the rarest.
const Feature kFeatures[] = {
    {"subroutine", [](const std::string& s) { return Contains(s, "\\g<"); }, 15, 10},
    {"dotall", [](const std::string& s) { return Contains(s, "(?m") || Contains(s, "(?x"); }, 5, 1},
    {"property", [](const std::string& s) { return Contains(s, "\\p{") || Contains(s, "\\P{") || Contains(s, "[:"); }, 25, 10},
    {"hex", [](const std::string& s) { return Contains(s, "\\h") || Contains(s, "\\x{"); }, 10, 5},
    {"possessive", [](const std::string& s) { return Contains(s, "++") || Contains(s, "*+") || Contains(s, "?+"); }, 25, 20},
    {"interval", [](const std::string& s) { return Contains(s, "{1") || Contains(s, "{2") || Contains(s, "{0") || Contains(s, "{,") || Contains(s, "{3") || Contains(s, "{4"); }, 25, 20},
    {"caret", [](const std::string& s) { return Contains(s, "^") && !Contains(s, "[^"); }, 25, 20},
    {"lookbehind", [](const std::string& s) { return Contains(s, "(?<=") || Contains(s, "(?<!"); }, 20, 20},
    {"class", [](const std::string& s) { return Contains(s, "["); }, 40, 40},
    {"plain", [](const std::string&) { return true; }, 30, 30},
};

struct Sampled {
  std::string grammar, pattern, translated;
  bool neutralised = false;
};

std::vector<Sampled> Sample() {
  std::vector<Sampled> out;
  std::map<std::string, int> taken;
  std::set<std::string> seen;
  for (const char* g : kGrammars) {
    for (const auto& gp : testing::GrammarPatterns(g)) {
      // Both sides get the text the scanner gets: end and while patterns with their
      // back-references resolved (to empty captures).
      const std::string source = testing::AsScanned(gp);
      if (!seen.insert(source).second) continue;
      for (const auto& f : kFeatures) {
        if (taken[f.name] >= f.quota || !f.has(source)) continue;
        auto t = Translate(source);
        if (t.err && !IsPartialTranslation(t.err)) break;
        ++taken[f.name];
        out.push_back({g, source, t.text, IsPartialTranslation(t.err)});
        break;
      }
    }
  }
  for (const auto& f : kFeatures) EXPECT_GE(taken[f.name], f.minimum) << f.name;
  return out;
}

std::string Show(const std::vector<Span>& spans) {
  std::string s = "[";
  for (const auto& sp : spans) s += " " + std::to_string(sp.start) + "+" + std::to_string(sp.length);
  return s + " ]";
}

// Searches that may differ because the translation means them to:
// - a subroutine call that cannot be expanded (numeric, relative or recursive) is
//   neutralised to "(?!)", so text that needs the call (nested template arguments in
//   the C++ grammar) is not matched as Oniguruma matches it.
bool Excepted(const Sampled& s) { return s.neutralised; }

TEST(MeaningTest, SampledGrammarPatternsMatchAlike) {
  const auto sample = Sample();
  ASSERT_GT(sample.size(), 150u);
  std::vector<Utf8Text> texts;
  for (const auto& l : Lines()) texts.emplace_back(l);
  int compared = 0, searches = 0;
  for (const auto& s : sample) {
    auto ref = OnigRegex::CompileRuby(s.pattern);
    if (!ref.ok()) continue;
    auto re = matchwork::Compile(s.translated, matchwork::Multiline, matchwork::OptionMaintainCaptureOrder(),
                                 matchwork::OptionMaxBacktrackingStackSize(2097152));
    ASSERT_TRUE(re.ok()) << s.pattern << " -> " << s.translated << ": " << re.error().message();
    ++compared;
    std::vector<matchwork::CaptureIndex> got;
    std::vector<Span> want;
    int mismatches = 0;
    for (size_t li = 0; li < Lines().size() && mismatches < 3; ++li) {
      const auto& line = Lines()[li];
      const int n = static_cast<int>(line.size());
      for (int pos = 0; pos <= n;) {
        ASSERT_FALSE((*ref)->Search(texts[li], pos, want));
        ASSERT_FALSE((*re)->FindRunesCaptureIndicesWithMemo(line, 0, pos, -1, nullptr, got));
        ++searches;
        std::vector<Span> mine;
        for (const auto& c : got) mine.push_back(c.RuneIndex < 0 ? Span{} : Span{static_cast<int>(c.RuneIndex), static_cast<int>(c.RuneLength)});
        if (mine != want && !Excepted(s)) {
          ++mismatches;
          std::string text;
          for (int32_t r : line) base::AppendRune(text, r);
          ADD_FAILURE() << s.grammar << ": " << s.pattern << "\n  translated " << s.translated << "\n  on "
                        << ::testing::PrintToString(text) << " from " << pos << ": engine " << Show(mine)
                        << ", oniguruma " << Show(want);
          break;
        }
        if (want.empty()) break;
        pos = want[0].start + std::max(want[0].length, 1);
      }
    }
  }
  EXPECT_GT(compared, 150);
  RecordProperty("searches", searches);
}

// Constructs whose meaning differs between the dialects: the translation must make the
// engine match what Oniguruma matches (checked here against both).
TEST(MeaningTest, RewrittenConstructsMatchAsOniguruma) {
  struct Case {
    const char* pattern;
    const char* text;
    int start, end;  // group 0; -1 when nothing matches
  };
  const Case cases[] = {
      // An option group in the middle of a branch holds to the end of its group.
      {"a(?i)b|c", "xc", -1, -1},
      {"a(?i)b|c", "aC", 0, 2},
      {"(x(?i)b|c)", "xC", 0, 2},
      {"(?:x(?i)b|c)d|e", "E", -1, -1},
      {"(?:x(?i)b|c)d|e", "xCd", 0, 3},
      {"(?:x(?i)b|c)d|e", "CD", -1, -1},
      {"x(?i)(?-i)b|c", "xC", -1, -1},
      {"x(?i:b)|c", "C", -1, -1},
      // The absence operator: the longest run that does not contain its text.
      {"(?~\\*/)$", "abc\n", 0, 4},
      {"(?~ab)", "xxabyy", 0, 2},
      {"(?~ab)", "xxa", 0, 3},
      {"a(?~bc)d", "abxd", 0, 4},
      {"a(?~bc)d", "abcd", -1, -1},
      {"\\*(?~\\*/)\\*/", "* x */ y */", 0, 6},
      // Recursive and numbered subroutine calls, nested within the unrolled depth.
      {"(?<p>\\((?:[^()]|\\g<p>)*\\))", "((a)(b(c)))", 0, 11},
      {"(?<p>\\((?:[^()]|\\g<p>)*\\))", "(((((x)))))", 0, 11},
      // A copy of a called group captures nothing, so the groups after it keep their
      // numbers (in Oniguruma a call also sets the group it calls: "(\\h)\\g<1>" leaves
      // group 1 on the call's match, the translation on the group's own).
      {"(?<g><([^<>]|\\g<g>)+>)(x)", "<a<b>>x", 0, 7},
      {"(a|\\((?:\\g<1>)\\))(y)", "((a))y", 0, 6},
      {"\\g<1>{2}(\\h)", "a0f", 0, 3},
  };
  for (const auto& c : cases) {
    const std::vector<int32_t> text = Runes(c.text);
    auto ref = OnigRegex::CompileRuby(c.pattern);
    ASSERT_TRUE(ref.ok()) << c.pattern;
    std::vector<Span> want;
    ASSERT_FALSE((*ref)->Search(Utf8Text(text), 0, want));
    const std::string expected = c.start < 0 ? "[ ]" : "[ " + std::to_string(c.start) + "+" + std::to_string(c.end - c.start);
    EXPECT_EQ(Show(want).substr(0, expected.size()), expected) << "oniguruma: " << c.pattern << " on " << c.text;

    auto t = Translate(c.pattern);
    ASSERT_FALSE(t.err) << c.pattern << ": " << t.err.message();
    auto re = matchwork::Compile(t.text, matchwork::Multiline, matchwork::OptionMaintainCaptureOrder());
    ASSERT_TRUE(re.ok()) << t.text << ": " << re.error().message();
    std::vector<matchwork::CaptureIndex> got;
    ASSERT_FALSE((*re)->FindRunesCaptureIndicesWithMemo(text, 0, 0, -1, nullptr, got));
    std::vector<Span> mine;
    for (const auto& g : got) mine.push_back(g.RuneIndex < 0 ? Span{} : Span{static_cast<int>(g.RuneIndex), static_cast<int>(g.RuneLength)});
    EXPECT_EQ(Show(mine), Show(want)) << c.pattern << " translated " << t.text << " on " << c.text;
  }
}

}  // namespace
}  // namespace zuv::textmate::oniguruma
