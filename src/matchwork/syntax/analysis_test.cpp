// The tree analyses that bound a search: required runes and branches, the leading
// filter and which loops may remember their failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "matchwork/syntax/leading_filter.h"
#include "matchwork/syntax/memo_eligibility.h"
#include "matchwork/syntax/node.h"
#include "matchwork/syntax/parser.h"
#include "matchwork/syntax/required.h"
#include "matchwork/syntax/tree.h"

namespace zuv::matchwork::syntax {
namespace {

std::vector<int32_t> V(std::u32string_view s) { return {s.begin(), s.end()}; }

// Drops the one-child alternations and concatenations that the parser leaves and the
// reduction removes, so the analyses see the shapes they meet after compiling.
RegexNode* Collapse(RegexNode* n) {
  for (auto& c : n->Children) {
    c = Collapse(c);
    c->Parent = n;
  }
  if ((n->T == Alternate || n->T == Concatenate) && n->Children.size() == 1) return n->Children[0];
  return n;
}

std::unique_ptr<RegexTree> P(std::string_view pattern, RegexOptions opts = 0) {
  auto t = Parse(pattern, opts, false, false);
  EXPECT_TRUE(t.ok()) << pattern;
  if (!t.ok()) return nullptr;
  auto tree = std::move(*t);
  tree->Root = Collapse(tree->Root);
  tree->Root->Parent = nullptr;
  return tree;
}

std::string Str(const std::vector<int32_t>& v) { return std::string(v.begin(), v.end()); }

// The required set as text: ASCII runes in order, then the others.
std::string SetText(const RequiredRunes& r) {
  std::string s;
  for (int c = 0; c < 128; ++c) {
    if (r.ascii[c >> 6] >> (c & 63) & 1) s += static_cast<char>(c);
  }
  for (int32_t c : r.other) s += "<" + std::to_string(c) + ">";
  return s;
}

TEST(AnalysisTest, RequiredRunes) {
  struct Case {
    std::string pattern;
    RegexOptions opts;
    std::string literal;  // or
    std::string set;      // empty both: no record
  };
  const Case cases[] = {
      {"abc(d|e)", 0, "abc", ""},
      {"[xy]+", 0, "", "xy"},
      {"a|bc", 0, "", "ab"},
      {"x*y", 0, "", "y"},
      {"(?i)abc", 0, "", "Aa"},
      {"abc", RightToLeft, "", ""},
      {"[a-y]", 0, "", ""},  // 25 runes
      {"[a-x]", 0, "", "abcdefghijklmnopqrstuvwx"},
      {"[ab]cd[ef]", 0, "cd", ""},
      {"ab\\bcd", 0, "abcd", ""},
      {"ab(x|y)cd", 0, "ab", ""},
      {"abcdefghijk", 0, "abcdefgh", ""},  // cut to 8 runes
      {"x*", 0, "", ""},
      {"(?=abc)\\w+", 0, "abc", ""},
      {"\\w+", 0, "", ""},
      {"é+", 0, "", "<233>"},
  };
  for (const auto& c : cases) {
    auto t = P(c.pattern, c.opts);
    ASSERT_TRUE(t);
    auto r = AnalyzeRequiredRunes(t.get());
    if (c.literal.empty() && c.set.empty()) {
      EXPECT_EQ(r, nullptr) << c.pattern;
      continue;
    }
    ASSERT_NE(r, nullptr) << c.pattern;
    EXPECT_EQ(Str(r->literal), c.literal) << c.pattern;
    if (c.literal.empty()) {
      EXPECT_EQ(SetText(*r), c.set) << c.pattern;
    }
  }
}

TEST(AnalysisTest, RequiredLiteralLastIndex) {
  auto t = P("abc(d|e)");
  auto r = AnalyzeRequiredRunes(t.get());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->LastIndex(V(U"abcd---abce"), 0), 7);
}

// A text's rune summary answers as the scan does, for literals and sets, ASCII or not.
TEST(AnalysisTest, LastIndexFromASummary) {
  const char* patterns[] = {"abc(d|e)", "[xy]+", "a|bc", "é+", "[aé]", "é|ab", "ab(x|y)cd"};
  // The last texts hold every rune of a literal, never side by side.
  const char32_t* texts[] = {U"",       U"abcd---abce", U"xay",     U"ébc é",    U"ab é a",
                             U"aéaé",   U"--abxcd",     U"bc",      U"cba dcba", U"b-a-c-d-ab-cd",
                             // the literal before later first runes, and its pairs apart
                             U"abcd-bcab-c", U"xabab-bcab-cd",
                             // the same, far enough apart for the walk over first runes
                             U"abcd-bcab-c--------------------------------------------------------ab-c",
                             U"xabab-bcab-cd-------------------------------------------------------ab-c"};
  for (const char* p : patterns) {
    auto r = AnalyzeRequiredRunes(P(p).get());
    ASSERT_TRUE(r) << p;
    for (const char32_t* t : texts) {
      const auto text = V(t);
      const RuneSummary summary(text);
      for (int from = 0; from <= static_cast<int>(text.size()) + 1; ++from) {
        EXPECT_EQ(r->LastIndex(text, from, &summary), r->LastIndex(text, from)) << p << " from " << from;
      }
    }
  }
}

TEST(AnalysisTest, RequiredBranches) {
  // A single requirement is the required runes' business.
  EXPECT_EQ(AnalyzeRequiredBranches(P("foo.*").get()), nullptr);
  EXPECT_EQ(AnalyzeRequiredBranches(P("(?=.*(foo|bar)).*baz", RightToLeft).get()), nullptr);
  struct Case {
    const char* pattern;
    std::u32string text;
    int want;
  };
  const Case cases[] = {
      // the smaller of the last baz and the later of foo and bar
      {"(?=.*(foo|bar)).*baz", U"foo bar baz", 4},
      {"(?=.*(foo|bar)).*baz", U"baz foo", 0},
      {"(?=.*(foo|bar)).*baz", U"foo bar", -1},
      {"(?=.*(foo|bar)).*baz", U"bar baz", 0},
      // Requirements outside lookaheads bound a start together too.
      {"(foo|bar)baz", U"foo baz", 0},
      {"(foo|bar)baz", U"baz", -1},
      {"(?=.*foo).*baz", U"baz foo", 0},
      {"(?=.*foo).*baz", U"foo", -1},
      {"\\w+(\\.|->)\\w+\\(", U"a->b(c)", 1},
      {"\\w+(\\.|->)\\w+\\(", U"f(x) - g(y)", -1},  // calls, but no member access
  };
  for (const auto& c : cases) {
    auto b = AnalyzeRequiredBranches(P(c.pattern).get());
    ASSERT_NE(b, nullptr) << c.pattern;
    const auto text = V(c.text);
    const RuneSummary summary(text);
    EXPECT_EQ(b->LastIndex(text, 0), c.want) << c.pattern;
    EXPECT_EQ(b->LastIndex(text, 0, &summary), c.want) << c.pattern;
  }
  // A case-blind list asks for one class per letter. A short one still bounds a start;
  // past 24 classes the list is dropped and the fence alone is left, which the
  // required runes already say.
  auto few = AnalyzeRequiredBranches(P("```(?i:js|py|go)").get());
  ASSERT_NE(few, nullptr);
  EXPECT_EQ(few->LastIndex(V(U"``` rust"), 0), -1);
  EXPECT_EQ(few->LastIndex(V(U"```Py"), 0), 0);
  EXPECT_EQ(AnalyzeRequiredBranches(P("```(?i:js|jsx|javascript|mjs|cjs|ts|tsx|py|python|go|rust|ruby)").get()),
            nullptr);
}

std::vector<const RegexNode*> Loops(const RegexNode* n) {
  std::vector<const RegexNode*> out;
  if (n->T == Loop || n->T == Lazyloop) out.push_back(n);
  for (const auto* c : n->Children) {
    auto sub = Loops(c);
    out.insert(out.end(), sub.begin(), sub.end());
  }
  return out;
}

TEST(AnalysisTest, MemoEligibility) {
  struct Case {
    std::string pattern;
    RegexOptions opts;
    std::vector<bool> loops;  // per Loop/Lazyloop in depth-first order; empty: no slots at all
  };
  const Case cases[] = {
      {"(ab)*c", 0, {true}},
      {"(ab)*\\1", 0, {}},
      {"\\G(ab)*", 0, {}},
      {"(ab)*c", RightToLeft, {}},
      {"(?:(ab)*c)+", 0, {true, false}},
      {"(?:(?>(ab)*)c)+", 0, {true, true}},
      {"(ab)*?c", 0, {false}},
      {"(ab){2,}c", 0, {false}},
      {"(?<a>x)(?<-a>y)(ab)*", 0, {}},
      {"(?(?=a)ab|c)(ab)*", 0, {true}},
  };
  for (const auto& c : cases) {
    auto t = P(c.pattern, c.opts);
    ASSERT_TRUE(t);
    const bool allowed = treeAllowsBranchmarkMemo(t.get());
    EXPECT_EQ(allowed, !c.loops.empty()) << c.pattern;
    if (!allowed) continue;
    auto loops = Loops(t->Root);
    ASSERT_EQ(loops.size(), c.loops.size()) << c.pattern;
    for (std::size_t i = 0; i < loops.size(); ++i) {
      EXPECT_EQ(loopAllowsBranchmarkMemo(loops[i]), c.loops[i]) << c.pattern << " loop " << i;
    }
  }
}

TEST(AnalysisTest, LeadingFilter) {
  struct Case {
    std::string pattern;
    std::string allows;  // ASCII runes allowed; "-" = no filter
  };
  const Case cases[] = {
      {"abc|abd", "a"},       {"[a-c]x|y", "abcy"}, {"a*b", "ab"},    {"a*b*", "-"},
      {"(?=[xy])\\w+", "xy"}, {"(?!x)y", "y"},      {"\\bfoo", "f"},  {"^", ""},
      {"(a)\\1", "a"},        {"\\1?(a)", "-"},     {"(?i)ab", "Aa"},
  };
  for (const auto& c : cases) {
    auto t = P(c.pattern);
    ASSERT_TRUE(t);
    auto f = AnalyzeLeadingFilter(t.get());
    if (c.allows == "-") {
      EXPECT_EQ(f, nullptr) << c.pattern;
      continue;
    }
    ASSERT_NE(f, nullptr) << c.pattern;
    std::string got;
    for (int r = 0; r < 128; ++r) {
      if (f->Allows(r)) got += static_cast<char>(r);
    }
    std::string want = c.allows;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.pattern;
  }
  // Zero-width alternatives: anchors and look-arounds say where a match can start.
  struct At {
    std::string pattern;
    std::string text;
    std::string allowed;  // one letter per index 0..len(text): y or n
    int searchStart = 0;
  };
  const At positions[] = {
      {"(?m)^", "a\nb", "ynyn"},  // no rune allowed: the positions come from ^
      {"(?m)$", "a\nb", "nyny"},
      {"\\z", "ab", "nny"},
      {"\\A|\\G", "abc", "yynn", 1},
      {"(?<=})|(?=;)", "}x;", "nyyn"},
      {"(?m)(?=(?:(?<![\\s\\S])|^(?=[\\s\\S])))", "ab\n", "ynny"},
      {"(?<![\\s\\S])", "ab", "ynn"},
      {"(?m)$|(?=#)", "a#b\n", "nynyy"},
      {"x*(?=;)", "x;y", "yynn"},
      // An optional group that begins with an anchor still consumes after it.
      {"(?m)((?:^[\\t ]+)?)(?=//)", "  //", "ynyyn"},
      // A look-behind's last rune: its concatenation is stored right to left.
      {"(?<=(a)b)c*", "abcc", "nnynn"},
      {"(?<=a\\s*b)", "a bc", "nnnyn"},
      {"(?<=xa(b))c*", "xabab", "nnnyny"},
  };
  for (const auto& c : positions) {
    auto t = P(c.pattern);
    ASSERT_TRUE(t);
    auto pf = AnalyzeLeadingFilter(t.get());
    ASSERT_NE(pf, nullptr) << c.pattern;
    std::vector<int32_t> text(c.text.begin(), c.text.end());
    std::string got;
    for (int p = 0; p <= static_cast<int>(text.size()); ++p) got += pf->AllowsAt(text, p, c.searchStart) ? 'y' : 'n';
    EXPECT_EQ(got, c.allowed) << c.pattern;
  }
  // Look-arounds that restrict nothing leave no filter.
  for (const char* p : {"(?<!a)", "(?!a)", "(?<=a+b|)", "(?=)|^"}) EXPECT_EQ(AnalyzeLeadingFilter(P(p).get()), nullptr) << p;

  // A non-ASCII first rune and a set beyond ASCII.
  auto f = AnalyzeLeadingFilter(P("é|[α-γ]x").get());
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->Allows(0xE9));
  EXPECT_TRUE(f->Allows(0x3B2));
  EXPECT_FALSE(f->Allows(0x3B4));
  // 65 alternatives with distinct first runes: too many to keep. (Single-rune branches
  // would merge into one set.)
  std::string many;
  for (int i = 0; i < 65; ++i) {
    if (i) many += "|";
    base::AppendRune(many, 0x100 + i);
    many += "x";
  }
  EXPECT_EQ(AnalyzeLeadingFilter(P(many).get()), nullptr);
}

// The scan loop's walk to the next allowed index must stop where a test of every index
// in turn stops: ASCII and wide runes, runes that are no code point, around the text's
// start, the search start and the end.
TEST(AnalysisTest, NextAllowedStopsWhereEveryIndexTestedStops) {
  const char* patterns[] = {"abc|abd",     "\\bfoo|\\d",   "(?m)^x|y",  "(?<=})|(?=;)", "é|[α-γ]x",
                            "(?<=é|[α-γ])z", "\\A|\\Gq",  "\\w+\\s*\\(", "(?<=a\\s*b)", "[^a-z]"};
  const int32_t alphabet[] = {'a', 'b', 'f', 'x', 'y', 'z', 'q', '}', ';', ' ', '(', '1', '\n',
                              0xE9, 0x3B2, 0x3B4, -1, 0x110000};
  uint32_t seed = 7;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (const char* pattern : patterns) {
    auto f = AnalyzeLeadingFilter(P(pattern).get());
    ASSERT_NE(f, nullptr) << pattern;
    for (int round = 0; round < 300; ++round) {
      std::vector<int32_t> text(next() % 24);
      // Runs of one rune, as a typed word, as well as mixed runes.
      for (size_t i = 0; i < text.size(); ++i)
        text[i] = i > 0 && next() % 3 == 0 ? text[i - 1] : alphabet[next() % std::size(alphabet)];
      const int n = static_cast<int>(text.size());
      const int searchStart = static_cast<int>(next() % static_cast<uint32_t>(n + 1));
      for (int p = 0; p <= n; ++p)
        for (int end = p; end <= n; ++end) {
          int want = p;
          while (want < end && !f->AllowsAt(text, want, searchStart)) ++want;
          ASSERT_EQ(f->NextAllowed(text, p, end, searchStart), want)
              << pattern << " round " << round << " p " << p << " end " << end;
        }
    }
  }
}

}  // namespace
}  // namespace zuv::matchwork::syntax
