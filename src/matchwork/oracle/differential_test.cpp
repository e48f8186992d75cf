// Hand-assembled programs checked against an independent matcher on every short text
// over a small alphabet: the expected results do not come from this engine.
#include <gtest/gtest.h>

#include <functional>

#include "matchwork/oracle/onig.h"
#include "matchwork/program_testutil.h"

namespace zuv::matchwork {
namespace {

using testutil::Asm;
namespace op = syntax::inst;

// The pattern goes only to the reference and the body only to the engine, so a slip in either one
// shows up as a difference. The slots count the whole match too: "(a)|(b)" needs 3.
struct Case {
  const char* pattern;  // the same expression in the reference syntax
  std::function<void(Asm&)> body;
  int slots;
  const char32_t* alphabet;
};

// Entry jumps straight to the Branchmark at "end", which is what allows zero passes. Each pass
// sets a mark, runs the inner piece and captures from that mark into the slot. The labels "body"
// and "end" are taken here, so an inner piece names its own differently.
void GroupStar(Asm& a, std::function<void(Asm&)> inner, int slot) {
  a.Emit(op::Nullmark).Jump(op::Goto, "end").Label("body").Emit(op::Setmark);
  inner(a);
  a.Emit(op::Capturemark, {slot, -1}).Label("end").Jump(op::Branchmark, "body");
}

// A counted loop is split into its fixed part and the rest: {2,4} is a Onerep of 2 and then a
// Oneloop of at most 2 more.
const Case kCases[] = {
    {"a{2,4}a", [](Asm& a) { a.Emit(op::Onerep, {'a', 2}).Emit(op::Oneloop, {'a', 2}).Emit(op::One, {'a'}); }, 1,
     U"ab"},
    {"(?>a*)a", [](Asm& a) { a.Emit(op::Oneloopatomic, {'a', syntax::kInfinite}).Emit(op::One, {'a'}); }, 1, U"ab"},
    {"a*?b", [](Asm& a) { a.Emit(op::Onelazy, {'a', syntax::kInfinite}).Emit(op::One, {'b'}); }, 1, U"ab"},
    {"a+?", [](Asm& a) { a.Emit(op::Onerep, {'a', 1}).Emit(op::Onelazy, {'a', syntax::kInfinite}); }, 1, U"ab"},
    {"[^x]*b", [](Asm& a) { a.Emit(op::Notoneloop, {'x', syntax::kInfinite}).Emit(op::One, {'b'}); }, 1, U"abx"},
    {"[0-9]+5",
     [](Asm& a) {
       // Both instructions share one set. On "15" the loop takes the 5 as well and has to give it
       // back for the final One.
       int s = a.Set({{'0', '9'}});
       a.Emit(op::Setrep, {s, 1}).Emit(op::Setloop, {s, syntax::kInfinite}).Emit(op::One, {'5'});
     },
     1, U"15a"},
    {"(a)*a", [](Asm& a) { GroupStar(a, [](Asm& b) { b.Emit(op::One, {'a'}); }, 1); a.Emit(op::One, {'a'}); }, 2,
     U"ab"},
    {"(ab)*", [](Asm& a) { GroupStar(a, [](Asm& b) { b.Emit(op::Multi, {b.String(U"ab")}); }, 1); }, 2, U"ab"},
    {"(a|ab)*c",
     [](Asm& a) {
       // On "abc" the first branch takes "a", then neither another pass nor "c" fits at "b", so
       // backtracking reaches "alt", which takes "ab" and lets "c" match.
       GroupStar(
           a,
           [](Asm& b) {
             b.Jump(op::Lazybranch, "alt").Emit(op::One, {'a'}).Jump(op::Goto, "done");
             b.Label("alt").Emit(op::Multi, {b.String(U"ab")}).Label("done");
           },
           1);
       a.Emit(op::One, {'c'});
     },
     2, U"abc"},
    {"(?:ab){2,3}",
     [](Asm& a) {
       // The counter starts at 1 - min and the operand is max - min, here -1 and 1. The body runs
       // before the first check, a negative count forces the second pass, and a count of 1 ends
       // the loop after the third.
       a.Emit(op::Setcount, {-1}).Label("body").Emit(op::Multi, {a.String(U"ab")});
       a.Jump(op::Branchcount, "body", {1});
     },
     1, U"ab"},
    {"(?:ab){0,3}x",
     [](Asm& a) {
       // Jumping to the check first allows zero passes. The loop goes on at counts 0, 1 and 2,
       // which makes three passes at most.
       a.Emit(op::Nullcount, {0}).Jump(op::Goto, "end").Label("body").Emit(op::Multi, {a.String(U"ab")});
       a.Label("end").Jump(op::Branchcount, "body", {3}).Emit(op::One, {'x'});
     },
     1, U"abx"},
    {"(?:ab){1,3}?x",
     [](Asm& a) {
       a.Emit(op::Setcount, {0}).Label("body").Emit(op::Multi, {a.String(U"ab")});
       a.Jump(op::Lazybranchcount, "body", {2}).Emit(op::One, {'x'});
     },
     1, U"abx"},
    {"(a)?\\1b",
     [](Asm& a) {
       // On "b" the group is skipped, so Ref meets a group that captured nothing, and both
       // matchers must treat that alike.
       a.Jump(op::Lazybranch, "skip").Emit(op::Setmark).Emit(op::One, {'a'}).Emit(op::Capturemark, {1, -1});
       a.Label("skip").Emit(op::Ref, {1}).Emit(op::One, {'b'});
     },
     2, U"ab"},
    {"(?=(a))a",
     [](Asm& a) {
       // The first Setmark saves the position for the lookahead and the second starts the group.
       // Getmark goes back to the saved position, so the last One reads the same "a" again.
       a.Emit(op::Setjump).Emit(op::Setmark).Emit(op::Setmark).Emit(op::One, {'a'}).Emit(op::Capturemark, {1, -1});
       a.Emit(op::Getmark).Emit(op::Forejump).Emit(op::One, {'a'});
     },
     2, U"ab"},
    {"(?:(?!(a)b)a|ab)",
     [](Asm& a) {
       // If the lookahead's body matches, Backjump fails the whole assertion, so "ab" is left to
       // the second branch. If the body fails, as on "ac", control resumes at "after" and the
       // capture of "a" has to be undone.
       a.Jump(op::Lazybranch, "alt").Emit(op::Setjump).Jump(op::Lazybranch, "after");
       a.Emit(op::Setmark).Emit(op::One, {'a'}).Emit(op::Capturemark, {1, -1}).Emit(op::One, {'b'});
       a.Emit(op::Backjump).Label("after").Emit(op::Forejump).Emit(op::One, {'a'}).Jump(op::Goto, "end");
       a.Label("alt").Emit(op::Multi, {a.String(U"ab")}).Label("end");
     },
     2, U"abc"},
    {"(?<=b)a",
     [](Asm& a) {
       a.Emit(op::Setjump).Emit(op::Setmark).Emit(op::One | op::Rtl, {'b'}).Emit(op::Getmark).Emit(op::Forejump);
       a.Emit(op::One, {'a'});
     },
     1, U"ab"},
    {"(?<!b)a",
     [](Asm& a) {
       // At the start of the text there is no rune to the left, so the right-to-left One fails and
       // control reaches "after": "a" matches at 0.
       a.Emit(op::Setjump).Jump(op::Lazybranch, "after").Emit(op::One | op::Rtl, {'b'}).Emit(op::Backjump);
       a.Label("after").Emit(op::Forejump).Emit(op::One, {'a'});
     },
     1, U"ab"},
    {"(?>(a)|ab)c",
     [](Asm& a) {
       // Forejump drops the pending branch to "alt" once "a" has matched. On "abc" the group
       // therefore cannot retry with "ab", and there is no match.
       a.Emit(op::Setjump).Jump(op::Lazybranch, "alt");
       a.Emit(op::Setmark).Emit(op::One, {'a'}).Emit(op::Capturemark, {1, -1}).Jump(op::Goto, "end");
       a.Label("alt").Emit(op::Multi, {a.String(U"ab")}).Label("end").Emit(op::Forejump).Emit(op::One, {'c'});
     },
     2, U"abc"},
    {"(a)|(b)",
     [](Asm& a) {
       a.Jump(op::Lazybranch, "second").Emit(op::Setmark).Emit(op::One, {'a'}).Emit(op::Capturemark, {1, -1});
       a.Jump(op::Goto, "end");
       a.Label("second").Emit(op::Setmark).Emit(op::One, {'b'}).Emit(op::Capturemark, {2, -1}).Label("end");
     },
     3, U"abc"},
    {"\\bb", [](Asm& a) { a.Emit(op::Boundary).Emit(op::One, {'b'}); }, 1, U"ab "},
    {"\\Bb", [](Asm& a) { a.Emit(op::Nonboundary).Emit(op::One, {'b'}); }, 1, U"ab "},
    {"a\\Z", [](Asm& a) { a.Emit(op::One, {'a'}).Emit(op::EndZ); }, 1, U"a\n"},
    {"a\\z", [](Asm& a) { a.Emit(op::One, {'a'}).Emit(op::End); }, 1, U"a\n"},
    {"\\Aa", [](Asm& a) { a.Emit(op::Beginning).Emit(op::One, {'a'}); }, 1, U"ab"},
};

// Every text of up to `maxLen` runes over the alphabet.
std::vector<std::vector<int32_t>> Texts(std::u32string_view alphabet, int maxLen) {
  // Each round extends the texts of the previous length, found between from and to. Two letters
  // and a maximum of 6 give 1 + 2 + 4 + ... + 64 = 127 texts, the empty one included.
  std::vector<std::vector<int32_t>> out = {{}};
  size_t from = 0;
  for (int len = 1; len <= maxLen; ++len) {
    const size_t to = out.size();
    for (size_t i = from; i < to; ++i)
      for (char32_t c : alphabet) {
        // Indices are used because push_back may move the storage.
        out.push_back(out[i]);
        out.back().push_back(static_cast<int32_t>(c));
      }
    from = to;
  }
  return out;
}

TEST(OracleTest, HandAssembledProgramsAgreeWithTheReference) {
  for (const auto& c : kCases) {
    Asm a;
    c.body(a);
    auto re = testutil::MustCompile(a.Finish(c.slots));
    ASSERT_TRUE(re) << c.pattern;
    auto ref = oracle::OnigRegex::Compile(c.pattern);
    ASSERT_TRUE(ref.ok()) << c.pattern << ": " << ref.error().message();
    int compared = 0;
    for (const auto& text : Texts(c.alphabet, 6)) {
      // The whole text is passed with a start inside it, so look-behinds and boundaries can still
      // see the runes before the start.
      for (int start = 0; start <= static_cast<int>(text.size()); start += 2) {
        std::vector<CaptureIndex> got;
        ASSERT_FALSE(re->FindRunesCaptureIndicesWithMemo(text, 0, start, -1, nullptr, got));
        std::vector<oracle::Span> want;
        ASSERT_FALSE((*ref)->Search(text, start, want));
        std::vector<oracle::Span> mine;
        for (const auto& g : got) mine.push_back({static_cast<int>(g.RuneIndex), static_cast<int>(g.RuneLength)});
        // A negative start alone marks a group that took no part; its length is zeroed so that the
        // spans compare equal.
        for (auto& w : want)
          if (w.start < 0) w.length = 0;
        std::string shown;
        for (int32_t r : text) shown += r == U'\n' ? std::string("\\n") : std::string(1, static_cast<char>(r));
        ASSERT_EQ(mine, want) << c.pattern << " on \"" << shown << "\" from " << start;
        ++compared;
      }
    }
    EXPECT_GT(compared, 0);
  }
}

}  // namespace
}  // namespace zuv::matchwork
