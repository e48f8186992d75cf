// Opcode semantics, checked on hand-assembled programs shaped as the writer emits them.
#include <gtest/gtest.h>

#include "matchwork/program_testutil.h"
#include "matchwork/regexp.h"
#include "matchwork/syntax/fault.h"

namespace zuv::matchwork {
namespace {

using testutil::Asm;
using testutil::R;
using testutil::U;
namespace op = syntax::inst;

struct Outcome {
  base::Error err;
  std::vector<CaptureIndex> caps;
};

// Compiles a finished program and runs one search over it. A failed compile is reported through
// EXPECT_NE and returns an empty outcome, which reads like a search without a match.
Outcome Search(syntax::Code code, const std::vector<int32_t>& text, int start = -1, int limit = -1,
               std::vector<CompileOption> opts = {}) {
  auto re = testutil::MustCompile(std::move(code), std::move(opts));
  EXPECT_NE(re, nullptr);
  if (!re) return {};
  Outcome o;
  o.err = re->FindRunesCaptureIndicesWithMemo(text, 0, start, limit, nullptr, o.caps);
  return o;
}

// [start, end) of the whole match, or {-1, -1} for none.
std::pair<int64_t, int64_t> Span(const Outcome& o) {
  // Entry 0 of the captures is the whole match, and its length is turned into an exclusive end.
  if (o.caps.empty()) return {-1, -1};
  return {o.caps[0].RuneIndex, o.caps[0].RuneIndex + o.caps[0].RuneLength};
}

TEST(InterpreterTest, EmptyProgramMatchesEmptyText) {
  Asm a;
  syntax::Code code = a.Finish();
  // The frame Finish() puts around a body: Lazybranch at 0 targets Stop at 6, so a failed attempt
  // also ends at Stop, but without the capture of group 0 that Capturemark makes on success.
  EXPECT_EQ(code.Codes, (std::vector<int>{op::Lazybranch, 6, op::Setmark, op::Capturemark, 0, -1, op::Stop}));
  // Lazybranch, Setmark and Capturemark each push a backtracking frame, which agrees with the
  // count of 3.
  EXPECT_EQ(code.TrackCount, 3);
  auto o = Search(code, R(U""));
  ASSERT_FALSE(o.err);
  // A CaptureIndex is written as group, start and length, so this is group 0, empty at 0.
  EXPECT_EQ(o.caps, (std::vector<CaptureIndex>{{0, 0, 0}}));
}

// Single-rune loops and their backtracking.
TEST(InterpreterTest, LoopSemantics) {
  struct Case {
    const char* name;
    // Emits just the pattern's own opcodes; the surrounding frame comes from Asm.
    std::function<void(Asm&)> body;
    const char* text;
    std::pair<int64_t, int64_t> want;
  };
  // In the first case Onerep takes two runes and Oneloop the other two, leaving a frame for
  // position 3. One fails at the end of the text, the loop goes back to 3 and One takes the last
  // "a", giving {0, 4}. The atomic loop pushes no such frame, so its One fails from each start.
  const Case cases[] = {
      {"a{2,4}a gives one back",
       [](Asm& a) { a.Emit(op::Onerep, {'a', 2}).Emit(op::Oneloop, {'a', 2}).Emit(op::One, {'a'}); }, "aaaa",
       {0, 4}},
      {"(?>a*)a never matches", [](Asm& a) { a.Emit(op::Oneloopatomic, {'a', syntax::kInfinite}).Emit(op::One, {'a'}); },
       "aaaa", {-1, -1}},
      {"a*?b extends lazily", [](Asm& a) { a.Emit(op::Onelazy, {'a', syntax::kInfinite}).Emit(op::One, {'b'}); },
       "aaab", {0, 4}},
      {"a*? alone matches empty", [](Asm& a) { a.Emit(op::Onelazy, {'a', syntax::kInfinite}); }, "aaa", {0, 0}},
      {"[^x]*b", [](Asm& a) { a.Emit(op::Notoneloop, {'x', syntax::kInfinite}).Emit(op::One, {'b'}); }, "abab",
       {0, 4}},
      {"[^x]*?b", [](Asm& a) { a.Emit(op::Notonelazy, {'x', syntax::kInfinite}).Emit(op::One, {'b'}); }, "abab",
       {0, 2}},
      {"[^b]*b cannot cross b", [](Asm& a) { a.Emit(op::Notoneloop, {'b', syntax::kInfinite}).Emit(op::One, {'b'}); },
       "xxbyb", {0, 3}},
      {"[0-9]+ then 5", [](Asm& a) {
         // One or more is written as a required Setrep of 1 and an unbounded Setloop. The loop
         // runs to 6, where "y" is not "5", and gives one digit back, so the match is [1, 6).
         int s = a.Set({{'0', '9'}});
         a.Emit(op::Setrep, {s, 1}).Emit(op::Setloop, {s, syntax::kInfinite}).Emit(op::One, {'5'});
       }, "x12355y", {1, 6}},
      {"[0-9]{3} exact", [](Asm& a) { a.Emit(op::Setrep, {a.Set({{'0', '9'}}), 3}); }, "1a2345", {2, 5}},
      {"lazy set loop", [](Asm& a) {
         // From 0 the loop may take "ab" at most and then meets "c". From 1 it takes "bc" and
         // finds "!" at 3, so the match is [1, 4).
         a.Emit(op::Setlazy, {a.Set({{'a', 'z'}}), 2}).Emit(op::One, {'!'});
       }, "abc! ab!", {1, 4}},
      {"lazy loop respects its maximum", [](Asm& a) { a.Emit(op::Onelazy, {'a', 1}).Emit(op::One, {'b'}); }, "aab",
       {1, 3}},
      {"notonerep", [](Asm& a) { a.Emit(op::Notonerep, {'x', 2}); }, "xxabx", {2, 4}},
      {"multi", [](Asm& a) { a.Emit(op::Multi, {a.String(U"abc")}); }, "ababcab", {2, 5}},
  };
  // A fresh Asm for each case keeps labels, sets and strings from leaking into the next.
  for (const auto& c : cases) {
    Asm a;
    c.body(a);
    auto o = Search(a.Finish(), U(c.text));
    ASSERT_FALSE(o.err) << c.name << ": " << o.err.message();
    EXPECT_EQ(Span(o), c.want) << c.name;
  }
}

// Loops of groups: Branchmark, Lazybranchmark and the counted forms.
TEST(InterpreterTest, GroupLoops) {
  struct Case {
    const char* name;
    std::function<void(Asm&)> body;
    const char* text;
    // The expected captures in full, group 0 first; an empty list means no match.
    std::vector<CaptureIndex> want;
  };
  // (a?)* : Nullmark, Goto end, body: Setmark Oneloop a 1 Capturemark 1, end: Branchmark body.
  auto optionalStar = [](Asm& a) {
    // Jumping to the test first allows zero iterations. On "aa" the tests see marks -1, 0 and 1 at
    // positions 0, 1 and 2, then mark 2 at position 2. That last iteration was empty, so the loop
    // ends and group 1 is left at 2 with length 0.
    a.Emit(op::Nullmark).Jump(op::Goto, "end").Label("body");
    a.Emit(op::Setmark).Emit(op::Oneloop, {'a', 1}).Emit(op::Capturemark, {1, -1});
    a.Label("end").Jump(op::Branchmark, "body");
  };
  const Case cases[] = {
      {"(a?)* stops after the empty iteration", optionalStar, "aa", {{0, 0, 2}, {1, 2, 0}}},
      {"(a)*a backs out of the third capture",
       [](Asm& a) {
         // The loop first captures at 0, 1 and 2, and the final One then fails at the end of the
         // text. Backtracking removes the capture at 2 and leaves the loop there, so group 1 keeps
         // the one at 1.
         a.Emit(op::Nullmark).Jump(op::Goto, "end").Label("body");
         a.Emit(op::Setmark).Emit(op::One, {'a'}).Emit(op::Capturemark, {1, -1});
         a.Label("end").Jump(op::Branchmark, "body").Emit(op::One, {'a'});
       },
       "aaa", {{0, 0, 3}, {1, 1, 1}}},
      {"(a)+? lazy takes one",
       [](Asm& a) {
         // Setmark without a jump to the test runs the body once before the first choice, as a
         // minimum of one needs.
         a.Emit(op::Setmark).Label("body");
         a.Emit(op::Setmark).Emit(op::One, {'a'}).Emit(op::Capturemark, {1, -1});
         a.Jump(op::Lazybranchmark, "body");
       },
       "aaa", {{0, 0, 1}, {1, 0, 1}}},
      {"(a)+?b extends",
       [](Asm& a) {
         // After each "a" the loop is left and "b" tried. It fails at 1 and 2, and each failure
         // re-enters the body, until "b" matches at 3.
         a.Emit(op::Setmark).Label("body");
         a.Emit(op::Setmark).Emit(op::One, {'a'}).Emit(op::Capturemark, {1, -1});
         a.Jump(op::Lazybranchmark, "body").Emit(op::One, {'b'});
       },
       "aaab", {{0, 0, 4}, {1, 2, 1}}},
      {"(ab){2,3} greedy counted",
       [](Asm& a) {
         // The body runs before the first test, so a minimum of 2 is written as a start count of
         // -1, and operand 1 is the maximum less the minimum, here 1.
         a.Emit(op::Setcount, {-1}).Label("body");
         a.Emit(op::Setmark).Emit(op::Multi, {a.String(U"ab")}).Emit(op::Capturemark, {1, -1});
         a.Jump(op::Branchcount, "body", {1});
       },
       "abababab", {{0, 0, 6}, {1, 4, 2}}},
      {"(ab){0,3} counted from zero",
       [](Asm& a) {
         // A minimum of zero starts the count at 0 and goes to the test first, so the operand is
         // the full maximum of 3. The third iteration fails at "x" and the loop is left at 4.
         a.Emit(op::Nullcount, {0}).Jump(op::Goto, "end").Label("body");
         a.Emit(op::Setmark).Emit(op::Multi, {a.String(U"ab")}).Emit(op::Capturemark, {1, -1});
         a.Label("end").Jump(op::Branchcount, "body", {3});
       },
       "ababx", {{0, 0, 4}, {1, 2, 2}}},
      {"(ab){2,3}? lazy counted",
       [](Asm& a) {
         // After the first "ab" the count is -1, so a second iteration is forced. At count 0 the
         // lazy loop prefers to leave, which gives [0, 4).
         a.Emit(op::Setcount, {-1}).Label("body");
         a.Emit(op::Setmark).Emit(op::Multi, {a.String(U"ab")}).Emit(op::Capturemark, {1, -1});
         a.Jump(op::Lazybranchcount, "body", {1});
       },
       "abababab", {{0, 0, 4}, {1, 2, 2}}},
      {"(ab){2,3}?x lazy counted extends",
       [](Asm& a) {
         // Leaving at 4 meets "a" instead of "x", so the loop is re-entered for a third iteration,
         // the last that the operand 1 allows, and "x" matches at 6.
         a.Emit(op::Setcount, {-1}).Label("body");
         a.Emit(op::Setmark).Emit(op::Multi, {a.String(U"ab")}).Emit(op::Capturemark, {1, -1});
         a.Jump(op::Lazybranchcount, "body", {1}).Emit(op::One, {'x'});
       },
       "abababx", {{0, 0, 7}, {1, 4, 2}}},
      {"(ab){2,3} needs two",
       [](Asm& a) {
         // Both starts with an "ab", 0 and 3, find no second one. The count is still below the
         // minimum there, so backtracking may not leave the loop early.
         a.Emit(op::Setcount, {-1}).Label("body");
         a.Emit(op::Setmark).Emit(op::Multi, {a.String(U"ab")}).Emit(op::Capturemark, {1, -1});
         a.Jump(op::Branchcount, "body", {1});
       },
       "abxab", {}},
  };
  for (const auto& c : cases) {
    Asm a;
    c.body(a);
    // The argument makes room for two capture slots, the whole match and group 1.
    auto o = Search(a.Finish(2), U(c.text));
    ASSERT_FALSE(o.err) << c.name << ": " << o.err.message();
    EXPECT_EQ(o.caps, c.want) << c.name;
  }
}

// Anchors and position tests.
TEST(InterpreterTest, Anchors) {
  struct Case {
    const char* name;
    // Raw opcodes with their operands inline, as these programs need no labels or tables.
    std::vector<int> body;
    std::vector<int32_t> text;
    int start;
    int32_t options;
    int64_t wantStart;  // -1: no match
  };
  // On "abc\n" EndZ fails at 0 to 2, where more than one rune is left, and passes at 3, where one
  // newline is left. ECMAScript rejects that newline, so the match moves on to 4. Start compares
  // with the requested start, so a search from 0 cannot match it at 1.
  const Case cases[] = {
      {"EndZ before the final newline", {op::EndZ}, R(U"abc\n"), 0, 0, 3},
      {"EndZ at the end", {op::EndZ}, R(U"abc\n"), 4, 0, 4},
      {"EndZ under ECMAScript only at the end", {op::EndZ}, R(U"abc\n"), 0, ECMAScript, 4},
      {"End only at the end", {op::End}, R(U"abc\n"), 0, 0, 4},
      {"Bol at 0", {op::Bol, op::One, 'a'}, R(U"ab"), 0, 0, 0},
      {"Bol after a newline", {op::Bol, op::One, 'b'}, R(U"a\nb"), 0, 0, 2},
      {"Bol not inside a line", {op::Bol, op::One, 'b'}, R(U"ab"), 0, 0, -1},
      {"Eol before a newline", {op::One, 'a', op::Eol}, R(U"ab a\n"), 0, 0, 3},
      {"Beginning only at 0", {op::Beginning, op::One, 'a'}, R(U"aa"), 1, 0, -1},
      {"Start matches at the requested start", {op::Start, op::One, 'b'}, R(U"ab"), 1, 0, 1},
      {"Start not at later candidates", {op::Start, op::One, 'b'}, R(U"ab"), 0, 0, -1},
      {"boundary at 0 of a", {op::Boundary}, R(U"a"), 0, 0, 0},
      {"boundary at the end of a", {op::Boundary}, R(U"a"), 1, 0, 1},
      {"no boundary between letters", {op::Boundary, op::One, 'b'}, R(U"ab"), 0, 0, -1},
      {"nonboundary between letters", {op::Nonboundary, op::One, 'b'}, R(U"ab"), 0, 0, 1},
      {"ECMA boundary", {op::ECMABoundary, op::One, 'b'}, R(U"a b"), 0, 0, 2},
      {"Nothing", {op::Nothing}, R(U"abc"), 0, 0, -1},
  };
  for (const auto& c : cases) {
    Asm a;
    // Appended behind the opening code that Asm has already written; Finish() then adds the
    // closing part.
    a.code().Codes.insert(a.code().Codes.end(), c.body.begin(), c.body.end());
    auto o = Search(a.Finish(), c.text, c.start, -1, {static_cast<RegexOptions>(c.options)});
    ASSERT_FALSE(o.err) << c.name;
    // Only the start is compared, since the anchors decide where a match can begin.
    EXPECT_EQ(Span(o).first, c.wantStart) << c.name;
  }
}

TEST(InterpreterTest, Backreferences) {
  // (a)?\1x -- Lazybranch over the optional group, then Ref 1.
  auto build = [](int refWord) {
    Asm a;
    // The group is tried first. If what follows fails, Lazybranch goes to "skip" from the same
    // position with the capture undone, and Ref then sees an unmatched group.
    a.Jump(op::Lazybranch, "skip").Emit(op::Setmark).Emit(op::One, {'a'}).Emit(op::Capturemark, {1, -1});
    a.Label("skip").Emit(refWord, {1}).Emit(op::One, {'x'});
    return a.Finish(2);
  };
  struct Case {
    const char* name;
    int ref;
    const char* text;
    int32_t options;
    std::pair<int64_t, int64_t> want;
  };
  // On "aax" the group takes 0, the reference 1 and "x" 2. For "x" alone the group stays
  // unmatched: the plain reference fails there, while the ECMAScript one matches empty and leaves
  // "x" to match at 0.
  const Case cases[] = {
      {"repeats the capture", op::Ref, "aax", 0, {0, 3}},
      {"unmatched group fails", op::Ref, "x", 0, {-1, -1}},
      {"unmatched group is empty under ECMAScript", op::Ref, "x", ECMAScript, {0, 1}},
      {"case-sensitive", op::Ref, "aAx", 0, {-1, -1}},
      {"case-insensitive", op::Ref | op::Ci, "aAx", 0, {0, 3}},
  };
  for (const auto& c : cases) {
    auto o = Search(build(c.ref), U(c.text), -1, -1, {static_cast<RegexOptions>(c.options)});
    ASSERT_FALSE(o.err) << c.name;
    EXPECT_EQ(Span(o), c.want) << c.name;
  }
}

TEST(InterpreterTest, CaseInsensitiveMultiLowersTheText) {
  Asm a;
  // The string is given in lower case because the interpreter lowers only the text side.
  a.Emit(op::Multi | op::Ci, {a.String(U"abc")});
  EXPECT_EQ(Span(Search(a.Finish(), R(U"xAbC"))), std::make_pair(int64_t{1}, int64_t{4}));
}

TEST(InterpreterTest, UnicodeAwareTests) {
  // \X takes a whole extended grapheme cluster.
  Asm g;
  // End makes the span meaningful: if Grapheme took less than the whole cluster, End would fail
  // and the match could not start at 0.
  g.Emit(op::Grapheme).Emit(op::End);
  EXPECT_EQ(Span(Search(g.Finish(), {'e', 0x301})), std::make_pair(int64_t{0}, int64_t{2}));
  EXPECT_EQ(Span(Search(g.Finish(), {0x1F468, 0x200D, 0x1F469})), std::make_pair(int64_t{0}, int64_t{3}));
  // Word boundaries see non-ASCII letters as word runes; only the plain form counts
  // the zero-width joiner as one.
  Asm b;
  b.Emit(op::Boundary).Emit(op::One, {'x'});
  // There is no boundary between 0xE9 and the "x" at 1, as both are word runes, so the first hit
  // is the "x" after the space.
  EXPECT_EQ(Span(Search(b.Finish(), {0xE9, 'x', ' ', 'x'})).first, 3);
  EXPECT_EQ(Span(Search(b.Finish(), {0x200D, 'x'})).first, -1);
  Asm e;
  e.Emit(op::ECMABoundary).Emit(op::One, {'x'});
  EXPECT_EQ(Span(Search(e.Finish(), {0x200D, 'x'})).first, 1);
  EXPECT_EQ(Span(Search(e.Finish(), {0xE9, 'x'})).first, -1);
  // Case-insensitive back-references fold non-ASCII letters.
  Asm r;
  // 0xC9 is captured and the reference is compared with 0xE9, its lower-case form; both sides are
  // lowered, so they agree.
  r.Emit(op::Setmark).Emit(op::One, {0xC9}).Emit(op::Capturemark, {1, -1}).Emit(op::Ref | op::Ci, {1});
  EXPECT_EQ(Span(Search(r.Finish(2), {0xC9, 0xE9})), std::make_pair(int64_t{0}, int64_t{2}));
  // A negative rune in the text is just a rune that matches nothing.
  Asm d;
  syntax::DispatchTable t;
  t.Sets = {d.Set({{'a', 'a'}})};
  t.Branches = {d.BranchLabel("end")};
  // Two mask words serve the one set: the first covers runes 0 to 63, the second 64 to 127, where
  // 'a' is bit 33. The rune -5 must not be looked up in them, so the attempt at 0 fails and the
  // one at 1 matches.
  t.ASCIIMasks = {0, uint64_t{1} << ('a' - 64)};
  d.Emit(op::Dispatch, {d.Table(std::move(t))}).Label("end");
  EXPECT_EQ(Span(Search(d.Finish(), {-5, 'a'})), std::make_pair(int64_t{1}, int64_t{2}));
}

TEST(InterpreterTest, Lookarounds) {
  // (?=(a))a: the capture made in a positive lookahead stays.
  Asm pos;
  // The second Setmark belongs to the group; the first saves the position for Getmark, which
  // returns to it so that the lookahead consumes nothing. Forejump then drops the frames but keeps
  // the capture.
  pos.Emit(op::Setjump).Emit(op::Setmark);
  pos.Emit(op::Setmark).Emit(op::One, {'a'}).Emit(op::Capturemark, {1, -1});
  pos.Emit(op::Getmark).Emit(op::Forejump).Emit(op::One, {'a'});
  EXPECT_EQ(Search(pos.Finish(2), R(U"ba")).caps, (std::vector<CaptureIndex>{{0, 1, 1}, {1, 1, 1}}));

  // (?:(?!(a)b)a|ab) on ab: the lookahead's body matched, so its capture is gone and
  // the second branch matches.
  Asm neg;
  neg.Jump(op::Lazybranch, "alt");
  // If the body fails, the inner Lazybranch leads to "after" and the lookahead holds. If the body
  // matches, Backjump cuts that frame as well and fails back to the outer Lazybranch, so "alt" is
  // next.
  neg.Emit(op::Setjump).Jump(op::Lazybranch, "after");
  neg.Emit(op::Setmark).Emit(op::One, {'a'}).Emit(op::Capturemark, {1, -1}).Emit(op::One, {'b'});
  neg.Emit(op::Backjump).Label("after").Emit(op::Forejump).Emit(op::One, {'a'}).Jump(op::Goto, "end");
  neg.Label("alt").Emit(op::Multi, {neg.String(U"ab")}).Label("end");
  EXPECT_EQ(Search(neg.Finish(2), R(U"ab")).caps, (std::vector<CaptureIndex>{{0, 0, 2}, {1, -1, 0}}));
  // On ac the lookahead's body fails, the lookahead holds and the first branch matches.
  EXPECT_EQ(Search(neg.Finish(2), R(U"ac")).caps, (std::vector<CaptureIndex>{{0, 0, 1}, {1, -1, 0}}));

  // (?<=b)a as a right-to-left lookbehind body.
  Asm behind;
  // The Rtl form reads the rune before the position: at 3 that is the "b" at 2. Getmark brings the
  // position back to 3, so the match covers just the "a".
  behind.Emit(op::Setjump).Emit(op::Setmark).Emit(op::One | op::Rtl, {'b'}).Emit(op::Getmark).Emit(op::Forejump);
  behind.Emit(op::One, {'a'});
  EXPECT_EQ(Span(Search(behind.Finish(), R(U"aaba"))), std::make_pair(int64_t{3}, int64_t{4}));
}

TEST(InterpreterTest, AtomicGroupUndoesCapturesWhenBacktrackedThrough) {
  // (?>(a)|ab)c on abc never tries the second branch; on ac it matches with group 1.
  Asm a;
  // Forejump cuts the frame for "alt". On "abc" the "c" fails at 1, Forejump's own frame undoes
  // group 1, and backtracking leaves the group without trying "ab".
  a.Emit(op::Setjump).Jump(op::Lazybranch, "alt");
  a.Emit(op::Setmark).Emit(op::One, {'a'}).Emit(op::Capturemark, {1, -1}).Jump(op::Goto, "end");
  a.Label("alt").Emit(op::Multi, {a.String(U"ab")}).Label("end").Emit(op::Forejump).Emit(op::One, {'c'});
  syntax::Code code = a.Finish(2);
  EXPECT_EQ(Search(code, R(U"abc")).caps, std::vector<CaptureIndex>{});
  EXPECT_EQ(Search(code, R(U"xac")).caps, (std::vector<CaptureIndex>{{0, 1, 2}, {1, 1, 1}}));
}

TEST(InterpreterTest, Conditionals) {
  // (a)?(?(1)b|c): Testref picks the branch.
  Asm a;
  a.Jump(op::Lazybranch, "cond").Emit(op::Setmark).Emit(op::One, {'a'}).Emit(op::Capturemark, {1, -1});
  // Both ways pass a Forejump, which removes the two values Setjump left on the stack. On the
  // first it also drops the frame for "no", so a failing "b" does not fall over to the other
  // branch.
  a.Label("cond").Emit(op::Setjump).Jump(op::Lazybranch, "no").Emit(op::Testref, {1}).Emit(op::Forejump);
  a.Emit(op::One, {'b'}).Jump(op::Goto, "end");
  a.Label("no").Emit(op::Forejump).Emit(op::One, {'c'}).Label("end");
  syntax::Code code = a.Finish(2);
  EXPECT_EQ(Span(Search(code, R(U"ab"))), std::make_pair(int64_t{0}, int64_t{2}));
  EXPECT_EQ(Span(Search(code, R(U"xc"))), std::make_pair(int64_t{1}, int64_t{2}));
  // From 0 the group matches but "b" does not. Skipping the group leads to "no", where "c" fails
  // on the "a". The match comes from the start at 1.
  EXPECT_EQ(Span(Search(code, R(U"ac"))), std::make_pair(int64_t{1}, int64_t{2}));
}

TEST(InterpreterTest, BalancingGroups) {
  // (?<a>x)(?<-a>y): the balancing group cancels a's capture.
  Asm a;
  a.Emit(op::Setmark).Emit(op::One, {'x'}).Emit(op::Capturemark, {1, -1});
  // Operand 0 is the group to fill, -1 for none, and operand 1 the group whose capture is
  // cancelled. A start of -1 in the result means group 1 has no capture.
  a.Emit(op::Setmark).Emit(op::One, {'y'}).Emit(op::Capturemark, {-1, 1});
  EXPECT_EQ(Search(a.Finish(2), R(U"xy")).caps, (std::vector<CaptureIndex>{{0, 0, 2}, {1, -1, 0}}));

  // (?<a>x)(?<b-a>y): b captures what lies between a and the balancing group.
  Asm b;
  b.Emit(op::Setmark).Emit(op::One, {'x'}).Emit(op::Capturemark, {1, -1});
  // Group 1 ends at 1 and the balancing group starts at 1, so group 2 gets the empty span between
  // them.
  b.Emit(op::Setmark).Emit(op::One, {'y'}).Emit(op::Capturemark, {2, 1});
  EXPECT_EQ(Search(b.Finish(3), R(U"xy")).caps, (std::vector<CaptureIndex>{{0, 0, 2}, {1, -1, 0}, {2, 1, 0}}));

  // (?<-a>y) with no open capture of a fails.
  Asm c;
  // Capturemark fails as group 1 has no capture to cancel, although "y" itself matched.
  c.Emit(op::Setmark).Emit(op::One, {'y'}).Emit(op::Capturemark, {-1, 1});
  EXPECT_EQ(Search(c.Finish(2), R(U"y")).caps, std::vector<CaptureIndex>{});
}

TEST(InterpreterTest, Dispatch) {
  // abc|xyz|é as a dispatch over the first rune.
  for (bool asciiTable : {false, true}) {
    Asm a;
    syntax::DispatchTable t;
    t.Sets = {a.Set({{'a', 'a'}}), a.Set({{'x', 'x'}}), a.Set({{0xE9, 0xE9}})};
    // The third branch goes straight to "end", because Dispatch has already consumed the whole of
    // that one-rune alternative.
    t.Branches = {a.BranchLabel("abc"), a.BranchLabel("xyz"), a.BranchLabel("end")};
    if (asciiTable) {
      // Entries hold the branch index plus one; the rest stay zero, which means no branch. The
      // third set has no ASCII rune and is found through the sets.
      t.ASCII = std::make_shared<std::array<uint16_t, 128>>();
      (*t.ASCII)['a'] = 1;
      (*t.ASCII)['x'] = 2;
    } else {
      // Two words per set in order: 'a' in the second word of set 0, 'x' in the second word of set
      // 1, and none for set 2.
      t.ASCIIMasks = {uint64_t{0}, uint64_t{1} << ('a' - 64), 0, uint64_t{1} << ('x' - 64), 0, 0};
    }
    int table = a.Table(std::move(t));
    a.Emit(op::Dispatch, {table});
    // The strings leave out the first rune, which Dispatch has taken.
    a.Label("abc").Emit(op::Multi, {a.String(U"bc")}).Jump(op::Goto, "end");
    a.Label("xyz").Emit(op::Multi, {a.String(U"yz")}).Label("end");
    syntax::Code code = a.Finish();
    EXPECT_EQ(Span(Search(code, R(U"..xyz"))), std::make_pair(int64_t{2}, int64_t{5})) << asciiTable;
    // At 0 the "a" picks the first branch, which fails at "x" with no other branch to fall back
    // on, so the match comes from the start at 3.
    EXPECT_EQ(Span(Search(code, R(U"abxabc"))), std::make_pair(int64_t{3}, int64_t{6})) << asciiTable;
    EXPECT_EQ(Span(Search(code, R(U"q\u00e9"))), std::make_pair(int64_t{1}, int64_t{2})) << asciiTable;
    EXPECT_EQ(Span(Search(code, R(U"qqq"))), std::make_pair(int64_t{-1}, int64_t{-1})) << asciiTable;
  }
}

TEST(InterpreterTest, BumpalongSkipsPositions) {
  // a{5} Bumpalong x on 7 a's and x: without the bump the attempt at 2 would match.
  Asm a;
  // The attempt at 0 takes five runes and bumps to 5 before "x" fails. Starts 1 to 4 are skipped,
  // and from 5 on fewer than five "a" are left.
  a.Emit(op::Onerep, {'a', 5}).Emit(op::Bumpalong).Emit(op::One, {'x'});
  EXPECT_EQ(Search(a.Finish(), R(U"aaaaaaax")).caps, std::vector<CaptureIndex>{});
  Asm plain;
  plain.Emit(op::Onerep, {'a', 5}).Emit(op::One, {'x'});
  EXPECT_EQ(Span(Search(plain.Finish(), R(U"aaaaaaax"))), std::make_pair(int64_t{2}, int64_t{8}));
}

TEST(InterpreterTest, RightToLeftScan) {
  Asm a;
  a.Emit(op::One | op::Rtl, {'a'});
  syntax::Code code = a.Finish();
  // The direction is set in three places here: on the opcode, on the program and in the compile
  // options.
  code.RightToLeft = true;
  auto o = Search(code, R(U"abab"), -1, -1, {RightToLeft});
  ASSERT_FALSE(o.err);
  // The scan comes from the right, so the "a" at 2 is found before the one at 0. The mark is 3 and
  // the end 2; the capture swaps them.
  EXPECT_EQ(Span(o), std::make_pair(int64_t{2}, int64_t{3}));
}

TEST(InterpreterTest, BacktrackingStackBound) {
  // (?:a)* keeps a frame per iteration.
  auto star = [] {
    Asm a;
    a.Emit(op::Nullmark).Jump(op::Goto, "end").Label("body").Emit(op::One, {'a'});
    a.Label("end").Jump(op::Branchmark, "body");
    return a.Finish();
  };
  std::vector<int32_t> text(1000, 'a');
  // An iteration pushes three values, so 1000 of them would need about 3000, far beyond the bound
  // of 100.
  auto big = Search(star(), text, -1, -1, {OptionMaxBacktrackingStackSize(100)});
  ASSERT_TRUE(big.err);
  EXPECT_EQ(big.err.message(), "matchwork: maximum backtracking stack size exceeded");
  EXPECT_TRUE(big.caps.empty());
  // A bound below 4 x TrackCount fails at the start of the first attempt.
  syntax::Code code = star();
  // The text is empty, so this error comes from the room check at the start and not from the loop.
  auto tiny = Search(code, R(U""), -1, -1, {OptionMaxBacktrackingStackSize(4 * code.TrackCount - 1)});
  ASSERT_TRUE(tiny.err);
  EXPECT_EQ(tiny.err.message(), "matchwork: maximum backtracking stack size exceeded");
  // Without a bound the stack grows.
  auto unbounded = Search(star(), text, -1, -1, {OptionMaxBacktrackingStackSize(-1)});
  ASSERT_FALSE(unbounded.err);
  EXPECT_EQ(Span(unbounded), std::make_pair(int64_t{0}, int64_t{1000}));
}

// The stacks grow in the middle of a run (their first size holds a few dozen frames):
// the frames pushed before the growth must be read back after it, by backtracking
// within the attempt, and each later attempt on the same matcher starts clean.
TEST(InterpreterTest, FramesPushedBeforeTheStacksGrewAreReadAfter) {
  // The 300 pairs make 600 runes, so the added "c" sits at 600 and the last "a" at 598, where
  // group 1 is expected.
  std::string pairs;
  for (int i = 0; i < 300; ++i) pairs += "ab";
  struct Case {
    const char* pattern;
    std::string text;
    std::vector<CaptureIndex> want;
  };
  const Case cases[] = {
      // The star takes every pair, then gives back the last "b" for "bc".
      {"(?:(a)|b)*bc", pairs + "c", {{0, 0, 601}, {1, 598, 1}}},
      // Every start backtracks through all its frames and fails ("aa" never occurs; a
      // back-reference, so no bound from the required runes stops the search early).
      {"(?:(a)|b)*\\1\\1", pairs, {}},
      // Lazy: each step past a frame pushed before the growth.
      {"(?:(a)|b)*?c", pairs + "c", {{0, 0, 601}, {1, 598, 1}}},
      {"(?:(a)|b)*?\\1\\1", pairs, {}},
  };
  for (const Case& c : cases) {
    // Real patterns go through the compiler here, unlike the hand-assembled programs of the other
    // tests.
    auto re = Compile(c.pattern);
    ASSERT_TRUE(re.ok()) << c.pattern;
    const auto text = U(c.text);
    for (int round = 0; round < 2; ++round) {
      std::vector<CaptureIndex> out;
      ASSERT_FALSE((*re)->FindRunesCaptureIndicesWithMemo(text, 0, 0, -1, nullptr, out)) << c.pattern;
      EXPECT_EQ(out, c.want) << c.pattern << " round " << round;
    }
  }
}

TEST(InterpreterTest, MalformedProgramsFaultInsteadOfCorruptingMemory) {
  struct Case {
    const char* name;
    std::vector<int> body;
    std::string message;
  };
  // The opening Setmark leaves one mark on the stack. The first Getmark uses it up and the second
  // underflows; Forejump needs two values and finds one. Nullmark leaves -1, which Capturemark
  // refuses as a start. Prune has no case in the switch, so it is reported by number.
  const Case cases[] = {
      {"prune", {op::Prune, 0}, "unknown state in regex runner: 39"},
      {"getmark without a mark", {op::Getmark, op::Getmark, op::Getmark},
       "matchwork: interpreter state out of bounds"},
      {"forejump without setjump", {op::Forejump}, "matchwork: interpreter state out of bounds"},
      {"capture of a position past the text", {op::Nullmark, op::Capturemark, 0, -1},
       "matchwork: interpreter state out of bounds"},
  };
  for (const auto& c : cases) {
    Asm a;
    a.code().Codes.insert(a.code().Codes.end(), c.body.begin(), c.body.end());
    auto o = Search(a.Finish(), R(U"ab"));
    ASSERT_TRUE(o.err) << c.name;
    // Just the beginning is compared, since the fault message ends with a code position.
    EXPECT_EQ(o.err.message().substr(0, c.message.size()), c.message) << c.name;
    EXPECT_TRUE(o.caps.empty()) << c.name;
  }
}

}  // namespace
}  // namespace zuv::matchwork
