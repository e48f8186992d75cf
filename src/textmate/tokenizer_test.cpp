#include "textmate/tokenizer.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/buffer/utf8.h"
#include "textmate/document.h"
#include "textmate/grammar.h"
#include "textmate/stack_testutil.h"

namespace zuv::textmate {
namespace {

std::shared_ptr<Grammar> Make(std::string_view json) {
  auto raw = ParseRawGrammar(json);
  EXPECT_TRUE(raw.ok()) << raw.error().message();
  return raw.ok() ? Grammar::newGrammar("", *raw, {}) : nullptr;
}

// "start-end:scopes" per token, scopes after the root joined by spaces.
std::string Dump(const LineResult& r) {
  std::string out;
  for (const auto& t : r.Tokens) {
    if (!out.empty()) out += " | ";
    out += std::to_string(t.Start) + "-" + std::to_string(t.End) + ":";
    for (size_t i = 1; i < t.Scopes->size(); i++) out += (i > 1 ? " " : "") + (*t.Scopes)[i];
  }
  return out;
}

std::vector<std::string> DumpLines(Grammar& g, const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  StatePtr s;
  for (const auto& l : lines) {
    auto r = g.TokenizeLineWithOptions(l, s, {});
    out.push_back(Dump(r));
    s = r.RuleStack;
  }
  return out;
}

TEST(TokenizerTest, EmptyLineAndCoverage) {
  auto g = Make(R"({"scopeName": "source.t", "patterns": [{"match": "a+", "name": "a"}]})");
  auto r = g->TokenizeLineWithOptions("", nullptr, {});
  ASSERT_EQ(r.Tokens.size(), 1u);
  EXPECT_EQ(r.Tokens[0].Start, 0);
  EXPECT_EQ(r.Tokens[0].End, 0);
  EXPECT_EQ(*r.Tokens[0].Scopes, std::vector<std::string>{"source.t"});
  r = g->TokenizeLineWithOptions("xaax", nullptr, {});
  EXPECT_EQ(Dump(r), "0-1: | 1-3:a | 3-4:");
  EXPECT_FALSE(r.Stopped);
  EXPECT_EQ(String(r.StoppedReason), std::string("none"));
  EXPECT_EQ(r.Tokens[1].Category(), CategoryNone);
}

TEST(TokenizerTest, LineLimitsAndBudget) {
  auto g = Make(R"({"scopeName": "source.t", "patterns": [{"begin": "/\\*", "end": "\\*/", "name": "comment"}, {"match": "b", "name": "b"}]})");
  auto first = g->TokenizeLineWithOptions("/* open", nullptr, {});
  TokenizeOptions o;
  o.MaxLineBytes = 3;
  auto r = g->TokenizeLineWithOptions("ébb", first.RuleStack, o);  // 4 bytes
  ASSERT_EQ(r.Tokens.size(), 1u);
  EXPECT_EQ(r.Tokens[0].End, 3);
  EXPECT_TRUE(r.Stopped);
  EXPECT_EQ(String(r.StoppedReason), std::string("line_limit"));
  EXPECT_EQ(r.StoppedAt, 0);
  EXPECT_EQ(r.RuleStack, first.RuleStack);  // interned: the equal state already known
  o = {};
  o.MaxLineRunes = 2;
  EXPECT_EQ(g->TokenizeLineWithOptions("ébb", nullptr, o).StoppedReason, StopLineLimit);

  // A fake clock: each reading advances one millisecond.
  auto now = std::make_shared<std::chrono::steady_clock::time_point>();
  SetTokenizerClockForTesting([now] { return *now += std::chrono::milliseconds(1); });
  o = {};
  o.TimeLimit = std::chrono::milliseconds(6);
  r = g->TokenizeLineWithOptions("bbbbbbbbbbbbbbbbbbbb", nullptr, o);
  SetTokenizerClockForTesting(nullptr);
  EXPECT_TRUE(r.Stopped);
  EXPECT_EQ(r.StoppedReason, StopTimeLimit);
  EXPECT_GT(r.StoppedAt, 0);
  EXPECT_LT(r.StoppedAt, 20);
  EXPECT_EQ(r.Tokens.back().End, 20);
  EXPECT_EQ(r.Tokens.back().Start, r.StoppedAt);
  for (size_t i = 0; i + 1 < r.Tokens.size(); i++) EXPECT_EQ(r.Tokens[i].End, r.Tokens[i + 1].Start);
}

// The budget, once over, stays over: a capture's nested scan that stops on it stops
// its line too, whichever check first finds the time gone (here, one reading late).
TEST(TokenizerTest, BudgetOverStaysOver) {
  auto g = Make(R"g({"scopeName": "source.t", "patterns": [
    {"match": "\\((b+)\\)", "captures": {"1": {"patterns": [{"match": "b", "name": "inner"}]}}},
    {"match": "b", "name": "b"}]})g");
  const std::string line = "(bbbbbb) bb (bbbb) b";
  int reads = 0;
  for (int late = 2;; late++) {
    reads = 0;
    SetTokenizerClockForTesting([&reads, late] {
      return std::chrono::steady_clock::time_point{} + std::chrono::hours(++reads == late ? 1 : 0);
    });
    TokenizeOptions o;
    o.TimeLimit = std::chrono::minutes(1);
    auto r = g->TokenizeLineWithOptions(line, nullptr, o);
    SetTokenizerClockForTesting(nullptr);
    if (reads < late) break;  // the line ended before that reading
    EXPECT_TRUE(r.Stopped) << "late reading " << late;
    EXPECT_EQ(r.StoppedReason, StopTimeLimit) << "late reading " << late;
    EXPECT_EQ(r.Tokens.back().End, int64_t(line.size()));
  }
  EXPECT_GT(reads, 10);
}

// A line's tokens end at its rune count, counted as the buffer counts (a rune per byte
// that does not decode), whether the rune limit counted it first or not.
TEST(TokenizerTest, TokensEndAtTheLineRuneCount) {
  auto g = Make(R"({"scopeName": "source.t", "patterns": [{"match": "b", "name": "b"}]})");
  const std::string lines[] = {"", "abc", "\xc3\xa9" "b\xe2\x82\xac", "b\xe2\x82", "\xff\xfe" "b\xc3",
                               std::string(40, 'x') + "\xf0\x9f\x98\x80" "b\xf0\x9f"};
  for (const std::string& line : lines) {
    const int64_t runes = buffer::RuneCount(line);
    // No limit, a rune limit the line meets, one it passes, one above its bytes.
    for (int64_t most : {int64_t(0), runes, runes - 1, int64_t(line.size()) + 1}) {
      if (most < 0) continue;
      TokenizeOptions o;
      o.MaxLineRunes = most;
      const LineResult r = g->TokenizeLineWithOptions(line, nullptr, o);
      ASSERT_FALSE(r.Tokens.empty());
      EXPECT_EQ(r.Tokens.back().End, runes) << line << " " << most;
      EXPECT_EQ(r.Stopped, most > 0 && runes > most) << line << " " << most;
    }
  }
}

TEST(TokenizerTest, HeredocBackReference) {
  auto g = Make(R"json({"scopeName": "source.h", "patterns": [
    {"begin": "<<(\\w+)", "end": "^\\1$", "name": "heredoc", "contentName": "body"}]})json");
  auto lines = DumpLines(*g, {"x <<EOF", "EOX", "EOF", "after"});
  EXPECT_EQ(lines[0], "0-2: | 2-7:heredoc");
  EXPECT_EQ(lines[1], "0-3:heredoc body");
  EXPECT_EQ(lines[2], "0-3:heredoc");
  EXPECT_EQ(lines[3], "0-5:");
}

TEST(TokenizerTest, BeginWhileAndGAfterNewline) {
  auto g = Make(R"json({"scopeName": "source.w", "patterns": [
    {"begin": "^>", "while": "^>", "name": "quote"},
    {"begin": "=\\n", "end": "\\G(\\w+)|^$", "endCaptures": {"1": {"name": "value"}}, "name": "assign"}]})json");
  auto lines = DumpLines(*g, {"> a", "> b", "c", "k =", "val rest"});
  EXPECT_EQ(lines[0], "0-1:quote | 1-3:quote");
  EXPECT_EQ(lines[1], "0-1:quote | 1-3:quote");
  EXPECT_EQ(lines[2], "0-1:");
  EXPECT_EQ(lines[3], "0-2: | 2-3:assign");
  EXPECT_EQ(lines[4], "0-3:assign value | 3-8:");
}

TEST(TokenizerTest, AnchorAOnlyUntilFirstAdvance) {
  auto g = Make(R"json({"scopeName": "source.a", "patterns": [{"match": "\\Ax", "name": "start"}, {"match": "y", "name": "y"}]})json");
  auto lines = DumpLines(*g, {"xx", "yx", "xy"});
  EXPECT_EQ(lines[0], "0-1:start | 1-2:");
  EXPECT_EQ(lines[1], "0-1:y | 1-2:");
  EXPECT_EQ(lines[2], "0-1: | 1-2:y");
}

TEST(TokenizerTest, NonAdvancingMatches) {
  // A begin matching empty at the position of an enclosing entry of the same rule.
  auto g = Make(R"json({"scopeName": "source.n", "patterns": [{"include": "#blk"}],
    "repository": {"blk": {"begin": "(?=a)", "end": "z", "name": "blk", "patterns": [{"include": "#blk"}]}}})json");
  auto r = g->TokenizeLineWithOptions("abc", nullptr, {});
  EXPECT_FALSE(r.Stopped);
  EXPECT_EQ(Dump(r), "0-3:blk");
  // An empty match rule pops its entry and the enclosing one (not the bottom).
  auto m = Make(R"json({"scopeName": "source.m", "patterns": [{"begin": "q", "end": "z", "name": "q", "patterns": [{"match": "(?=w)", "name": "e"}]}]})json");
  r = m->TokenizeLineWithOptions("qwx", nullptr, {});
  EXPECT_EQ(Dump(r), "0-1:q | 1-3:");
  EXPECT_EQ(r.RuleStack->depth, 1);
  // An end match that does not advance where its rule was entered keeps the rule open.
  auto e = Make(R"json({"scopeName": "source.e", "patterns": [{"begin": "(?=s)", "end": "(?=s)", "name": "k"}]})json");
  r = e->TokenizeLineWithOptions("s", nullptr, {});
  EXPECT_EQ(r.RuleStack->depth, 2);
}

TEST(TokenizerTest, InjectionsAgainstRules) {
  auto g = Make(R"json({"scopeName": "source.i", "patterns": [{"match": "ab", "name": "rule"}],
    "injections": {"source.i": {"patterns": [{"match": "a", "name": "inj"}]},
                   "L:source.i": {"patterns": [{"match": "c", "name": "left"}]},
                   "R:source.i": {"patterns": [{"match": "cd", "name": "right"}, {"match": "x", "name": "early"}]}}})json");
  EXPECT_EQ(Dump(g->TokenizeLineWithOptions("ab", nullptr, {})), "0-2:rule");
  EXPECT_EQ(Dump(g->TokenizeLineWithOptions("cd", nullptr, {})), "0-1:left | 1-2:");
  EXPECT_EQ(Dump(g->TokenizeLineWithOptions("xab", nullptr, {})), "0-1:early | 1-3:rule");
}

TEST(TokenizerTest, Captures) {
  auto g = Make(R"json({"scopeName": "source.c", "patterns": [
    {"match": "((a)(b))c", "name": "m", "captures": {"1": {"name": "one"}, "2": {"name": "two"}, "3": {"name": "three"}}},
    {"match": "(x)(?=y)(y)?", "captures": {"1": {"name": "cx"}, "2": {"name": "cy"}}},
    {"match": "k(v+)", "captures": {"1": {"patterns": [{"match": "v", "name": "vee"}]}}}]})json");
  EXPECT_EQ(Dump(g->TokenizeLineWithOptions("abc", nullptr, {})), "0-1:m one two | 1-2:m one three | 2-3:m");
  EXPECT_EQ(Dump(g->TokenizeLineWithOptions("kvv", nullptr, {})), "0-1: | 1-2:vee | 2-3:vee");
  EXPECT_EQ(Dump(g->TokenizeLineWithOptions("xy", nullptr, {})), "0-1:cx | 1-2:cy");
}

// A grammar keeps its line buffers (tokens, match groups per nested depth, the scopes of
// open captures) from line to line: each line, long after short and short after long,
// with nested capture scans and injections, comes out as from a grammar of its own.
TEST(TokenizerTest, LinesAfterOthersAsFromAFreshGrammar) {
  const std::string json = R"json({"scopeName": "source.s", "patterns": [
    {"match": "((a)(b))c", "name": "m", "captures": {"1": {"name": "one"}, "2": {"name": "two"}, "3": {"name": "three"}}},
    {"match": "k(v+(w*))", "captures": {"1": {"patterns": [{"match": "v", "name": "vee"},
      {"match": "(w)(w)?", "captures": {"1": {"name": "w1"}, "2": {"patterns": [{"match": "w", "name": "deep"}]}}}]}}},
    {"begin": "\\(", "end": "\\)", "name": "paren", "patterns": [{"match": "[0-9]+", "name": "num"}]}],
    "injections": {"L:source.s": {"patterns": [{"match": "z", "name": "inj"}]}}})json";
  const std::vector<std::string> lines{"kvvvwwwwww abc (12 34) z abcabc kvww", "x", "abc", "", "(1 kvw) z",
                                       "kvvww kvw abc abc abc abc abc abc abc abc (7)", "z"};
  auto shared = Make(json);
  for (const auto& line : lines) {
    auto fresh = Make(json);
    EXPECT_EQ(Dump(shared->TokenizeLineWithOptions(line, nullptr, {})),
              Dump(fresh->TokenizeLineWithOptions(line, nullptr, {})))
        << line;
  }
}

TEST(TokenizerTest, RecursiveCaptureRescanIsCut) {
  // The capture's patterns start the same rule over the same span again.
  auto g = Make(R"json({"scopeName": "source.r", "patterns": [{"include": "#loop"}],
    "repository": {"loop": {"match": "(ab)", "name": "l", "captures": {"1": {"patterns": [{"include": "#loop"}]}}}}})json");
  auto r = g->TokenizeLineWithOptions("ab", nullptr, {});
  EXPECT_EQ(r.Tokens.back().End, 2);
  EXPECT_FALSE(r.Stopped);
}

TEST(TokenizerTest, DeeplyNestedJsonDocument) {
  RunWithStack(8 << 20, [] {
    auto g = Make(R"json({"scopeName": "source.j", "patterns": [{"include": "#array"}],
      "repository": {"array": {"begin": "\\[", "end": "\\]", "patterns": [{"include": "#array"}]}}})json");
    g->setMatchTimeoutForTesting(matchwork::kMaxTimeout);
    auto doc = std::make_unique<Document>(g, TokenizeOptions{});
    doc->SetLines(std::vector<std::string>(100000, "["));
    auto [r, ok] = doc->Line(99999);
    ASSERT_TRUE(ok);
    EXPECT_EQ(r.RuleStack->depth, 100001);
    doc.reset();
    g.reset();
  });
}

// A first line tokenized again (the provisional highlight tokenizes a line typed at
// column 0 as the first of its window on every key) finds its scope lists in the
// grammar's cache instead of making them anew from a fresh root.
TEST(TokenizerTest, AFirstLineAgainMakesNoScopeLists) {
  auto g = Make(R"json({"scopeName": "source.t", "patterns": [
    {"begin": "\\(", "end": "\\)", "name": "paren", "patterns": [{"match": "(\\w+)(,)?", "captures": {"1": {"name": "word"}, "2": {"name": "comma"}}}]},
    {"match": "//.*", "name": "comment"}]})json");
  const auto first = g->TokenizeLineWithOptions("x (a, b) // c", nullptr, {});
  const uint64_t made = g->scopeLists.madeForTesting();
  EXPECT_GT(made, 0u);
  for (std::string line : {"xx (a, b) // c", "xxx (aa, bb) // cc", "x (a, b) // c"}) {
    const auto again = g->TokenizeLineWithOptions(line, nullptr, {});
    EXPECT_EQ(g->scopeLists.madeForTesting(), made) << line;
    ASSERT_EQ(again.Tokens.size(), first.Tokens.size()) << line;
    for (size_t i = 0; i < first.Tokens.size(); i++) EXPECT_EQ(*again.Tokens[i].Scopes, *first.Tokens[i].Scopes) << line;
  }
}

// A line's version after an edit takes the steps of the version before only where the
// scan goes on exactly as it did: not where a later search reads the edit (a
// look-behind, \b or ^ past the shared text's start) or the state differs (an end
// pattern's back-reference). The counter gives the steps taken.
TEST(TokenizerTest, AnEditedLineTakesOnlyStepsThatGoOnAsBefore) {
  const char* kGrammar = R"json({"scopeName": "source.t", "patterns": [
    {"match": "\\bkw\\b", "name": "kw"}, {"match": "^start", "name": "start"},
    {"match": "(?<=a.)name", "name": "name"}, {"match": "[;q]", "name": "p"},
    {"begin": "<(\\w+)>", "end": "</\\1>", "name": "tag"}]})json";
  struct editCase {
    const char* before;
    const char* after;
    uint64_t taken;
  };
  // Steps taken from the first ';' after the edit on, where nothing reads back into it.
  const editCase kCases[] = {
      {"kw and a tail long enough; kw; ;", "qkw and a tail long enough; kw; ;", 4},
      {"start of a tail long enough; ;", ";;start of a tail long enough; ;", 2},
      {"b;name and a tail long enough; ;", "a;name and a tail long enough; ;", 2},
      {"<ab>text goes on here</ab> and a tail; ;", "<ac>text goes on here</ab> and a tail; ;", 0},
      // Keys at the start: every step after the first search is taken.
      {"xx kw and a tail long enough; kw; ;", "xxx kw and a tail long enough; kw; ;", 5},
      {"<ab>text goes on here</ab> and a tail; ;", "x<ab>text goes on here</ab> and a tail; ;", 4},
  };
  for (const editCase& c : kCases) {
    auto g = Make(kGrammar), fresh = Make(kGrammar);
    const StatePtr start = fresh->TokenizeLineWithOptions("", nullptr, {}).RuleStack;
    (void)g->TokenizeLineWithOptions(c.before, start, {});
    const auto r = g->TokenizeLineWithOptions(c.after, start, {});
    EXPECT_EQ(Dump(r), Dump(fresh->TokenizeLineWithOptions(c.after, start, {}))) << c.after;
    EXPECT_EQ(g->stepsTakenForTesting(), c.taken) << c.after;
  }
}

}  // namespace
}  // namespace zuv::textmate
