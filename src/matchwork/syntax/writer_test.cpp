/*
 * Checks the programs Write emits, mostly word by word against hand-written opcode lists. Trees
 * come in two ways: HandTree builds nodes directly, so a test picks the exact kind and bounds,
 * while the pattern overload of MustWrite runs the parser first. Body then strips the fixed frame;
 * jump targets stay absolute positions in the whole program, so the first body word is position 3.
 * Later tests look at what is produced beside the main program: capture slots, the quick program,
 * left context and dispatch tables.
 */
#include "matchwork/syntax/writer.h"

#include <gtest/gtest.h>

#include "matchwork/syntax/optimizations.h"
#include "matchwork/syntax/parser.h"

namespace zuv::matchwork::syntax {
namespace {

// A tree whose root is the whole-match capture around `body`, as the parser makes it.
struct HandTree {
  RegexTree tree;
  HandTree() {
    tree.arena = std::make_unique<NodeArena>();
    // Group 0 with no second group (-1). The arena makes the node, so it must exist before this
    // line.
    tree.Root = tree.arena->NewMN(Capture, 0, 0, -1);
    // One slot, for group 0; a test that adds a capture has to raise this itself.
    tree.Captop = 1;
  }
  // Links both directions and returns the child, so calls can build downwards.
  RegexNode* Add(RegexNode* parent, RegexNode* child) {
    parent->Children.push_back(child);
    child->Parent = parent;
    return child;
  }
  NodeArena& arena() { return *tree.arena; }
};

// The program between the writer's prologue (Lazybranch, Setmark) and epilogue.
std::vector<int> Body(const Code& code) {
  // Drops three words in front (Lazybranch, its target, Setmark) and four behind (Capturemark, 0,
  // -1, Stop). The seven-word program of the empty pattern therefore has an empty body.
  return std::vector<int>(code.Codes.begin() + 3, code.Codes.end() - 4);
}

// Uses EXPECT because ASSERT macros cannot return from a function with a result; on failure the
// caller goes on with an empty Code.
Code MustWrite(RegexTree& tree) {
  auto code = Write(tree);
  EXPECT_TRUE(code.ok()) << (code.ok() ? std::string() : code.error().message());
  return code.ok() ? std::move(*code) : Code{};
}

// Parses afresh on each call, since Write changes the group map of the tree it is given.
Code MustWrite(std::string_view pattern, RegexOptions options = 0) {
  auto tree = Parse(pattern, options, false, false);
  EXPECT_TRUE(tree.ok()) << pattern;
  if (!tree.ok()) return {};
  return MustWrite(**tree);
}

TEST(WriterTest, EmptyPattern) {
  Code code = MustWrite("");
  // The branch target 6 is the position of Stop: Lazybranch takes words 0 and 1, Setmark 2,
  // Capturemark 3 to 5.
  EXPECT_EQ(code.Codes, (std::vector<int>{inst::Lazybranch, 6, inst::Setmark, inst::Capturemark, 0, -1, inst::Stop}));
  EXPECT_EQ(code.TrackCount, 3);
  EXPECT_EQ(code.Capsize, 1);
  EXPECT_TRUE(code.QuickCodes.empty());
}

TEST(WriterTest, SingleRuneLoops) {
  struct Case {
    NodeType kind;
    int64_t m, n;
    std::vector<int> want;
  };
  const int inf = static_cast<int>(kInfinite);
  // The minimum becomes a fixed repeat and the loop keeps what is left: {2,5} gives a repeat of 2
  // and a loop of 5 - 2 = 3. An infinite maximum stays infinite, a minimum of 0 needs no repeat,
  // and equal bounds such as {4,4} need no loop.
  const Case cases[] = {
      {Oneloop, 0, kInfinite, {inst::Oneloop, 'a', inf}},
      {Oneloop, 2, 5, {inst::Onerep, 'a', 2, inst::Oneloop, 'a', 3}},
      {Onelazy, 3, kInfinite, {inst::Onerep, 'a', 3, inst::Onelazy, 'a', inf}},
      {Oneloop, 4, 4, {inst::Onerep, 'a', 4}},
      {NotoneloopAtomic, 1, kInfinite, {inst::Notonerep, 'a', 1, inst::Notoneloopatomic, 'a', inf}},
  };
  for (const auto& c : cases) {
    HandTree h;
    RegexNode* loop = h.Add(h.tree.Root, h.arena().NewCh(c.kind, 0, 'a'));
    loop->M = c.m;
    loop->N = c.n;
    EXPECT_EQ(Body(MustWrite(h.tree)), c.want) << NodeTypeName(c.kind) << " " << c.m << " " << c.n;
  }
}

TEST(WriterTest, SetLoopsShareOneSet) {
  HandTree h;
  CharSet digits;
  digits.addRange('0', '9');
  RegexNode* loop = h.Add(h.tree.Root, h.arena().NewSet(Setloop, 0, digits));
  loop->M = 1;
  loop->N = kInfinite;
  Code code = MustWrite(h.tree);
  // Both instructions carry set index 0, so the set is stored once though it is used twice.
  EXPECT_EQ(Body(code), (std::vector<int>{inst::Setrep, 0, 1, inst::Setloop, 0, static_cast<int>(kInfinite)}));
  EXPECT_EQ(code.Sets.size(), 1u);
}

TEST(WriterTest, GroupLoops) {
  struct Case {
    const char* name;
    NodeType kind;
    int64_t m, n;
    bool capture;
    std::vector<int> want;  // positions count from 3, where the body starts
  };
  // In (ab)* the Goto at 4 jumps to the Branchmark at 12, so zero passes are possible; Branchmark
  // leads back to Setmark at 6. Counted loops with a minimum start the counter at 1 - m and allow
  // n - m more: {2,3} gives -1 and 1. With minimum 0 the counter limit is n itself, and the loop
  // is again entered at its test.
  const Case cases[] = {
      {"(ab)*", Loop, 0, kInfinite, true,
       {inst::Nullmark, inst::Goto, 12, inst::Setmark, inst::Multi, 0, inst::Capturemark, 1, -1, inst::Branchmark, 6}},
      {"(?:ab){2,3}", Loop, 2, 3, false, {inst::Setcount, -1, inst::Multi, 0, inst::Branchcount, 5, 1}},
      {"(?:ab){0,3}", Loop, 0, 3, false, {inst::Nullcount, 0, inst::Goto, 9, inst::Multi, 0, inst::Branchcount, 7, 3}},
      {"(?:ab)+?", Lazyloop, 1, kInfinite, false, {inst::Setmark, inst::Multi, 0, inst::Lazybranchmark, 4}},
      {"(?:ab){2,}?", Lazyloop, 2, kInfinite, false,
       {inst::Setcount, -1, inst::Multi, 0, inst::Lazybranchcount, 5, static_cast<int>(kInfinite)}},
  };
  for (const auto& c : cases) {
    HandTree h;
    RegexNode* loop = h.Add(h.tree.Root, h.arena().NewMN(c.kind, 0, c.m, c.n));
    RegexNode* body = loop;
    if (c.capture) {
      body = h.Add(loop, h.arena().NewMN(Capture, 0, 1, -1));
      // The added group 1 needs a second slot.
      h.tree.Captop = 2;
    }
    h.Add(body, h.arena().NewStr(Multi, 0, {'a', 'b'}));
    EXPECT_EQ(Body(MustWrite(h.tree)), c.want) << c.name;
  }
}

TEST(WriterTest, UnknownNodeKindIsAnError) {
  HandTree h;
  h.Add(h.tree.Root, h.arena().New(static_cast<NodeType>(40), 0));
  // Calls Write directly, because MustWrite would record the expected error as a failure.
  auto code = Write(h.tree);
  ASSERT_FALSE(code.ok());
  EXPECT_EQ(code.error().message(), "unexpected opcode in regular expression generation: 40");
}

TEST(WriterTest, CaptureSlotsAndQuickProgram) {
  struct Case {
    const char* pattern;
    std::vector<bool> inUse;
    bool quick;
  };
  // A quick program is expected exactly when some slot is unread. The backreference reads slot 2
  // but leaves slot 1 unread; the balancing group marks both x and y as used, so nothing could be
  // left out.
  const Case cases[] = {
      {"abc", {true}, false},
      {"(a)(b)", {true, false, false}, true},
      {"(a)(b)\\2", {true, false, true}, true},
      {"(?<x>a)(?<y-x>b)", {true, true, true}, false},
  };
  for (const auto& c : cases) {
    Code code = MustWrite(c.pattern);
    EXPECT_EQ(code.CaptureSlotInUse, c.inUse) << c.pattern;
    EXPECT_EQ(!code.QuickCodes.empty(), c.quick) << c.pattern;
  }
  // The quick program of (a)(b)\2 keeps only group 2's marks.
  Code code = MustWrite("(a)(b)\\2");
  int capturemarks = 0;
  // Steps by whole instructions so that an operand is never taken for an opcode; the mask removes
  // flag bits before comparing.
  for (size_t i = 0; i < code.QuickCodes.size(); i += OpcodeSize(code.QuickCodes[i]))
    if ((code.QuickCodes[i] & inst::Mask) == inst::Capturemark) ++capturemarks;
  EXPECT_EQ(capturemarks, 2);  // group 2 and the whole match
  EXPECT_LT(code.QuickCodes.size(), code.Codes.size());
}

TEST(WriterTest, SparseGroupNumbersMapToSlots) {
  Code code = MustWrite("(?<5>a)(b)");
  EXPECT_EQ(code.Capsize, 3);
  // Slots follow ascending group numbers, not pattern order: group 5 is written first but gets
  // slot 2, after 0 and 1. Capsize counts slots, hence 3 and not 6.
  EXPECT_EQ(code.Caps, (std::map<int, int>{{0, 0}, {1, 1}, {5, 2}}));
}

TEST(WriterTest, LeftContext) {
  struct Case {
    const char* pattern;
    int want;
  };
  // Look-behinds count their longest match, nested ones added; one without a longest
  // match, or reading back a group or a grapheme, has no bound.
  const Case cases[] = {{"a", 0},
                        {"\\Ga", -1},
                        {"\\ba", 1},
                        {"(?<=a)b", 1},
                        {"(?=a)a", 0},
                        {"x|^a", 1},
                        {"(?<!\\w)x", 1},
                        {"(?<=ab|c)d", 2},
                        {"\\b(?<=ab)c", 3},
                        {"(?=.*(?<=abc))x", 3},
                        {"(?<=a(?<=bc))d", 3},
                        {"(?<=a{2,4})b", 4},
                        {"(?<=a+)b", -1},
                        {"(?<=a*)b", -1},
                        {"(a)(?<=\\1)b", -1},
                        {"(?<=\\X)b", -1},
                        {"(?<=\\Ga)b", -1}};
  // Separate assertions add up: \b gives 1 and (?<=ab) gives 2, so 3 is expected. Alternatives
  // take the longer one, and a{2,4} counts as 4.
  for (const auto& c : cases) EXPECT_EQ(MustWrite(c.pattern).LeftContextRunes, c.want) << c.pattern;
}

TEST(WriterTest, DeepTreesAreWrittenWithoutRecursion) {
  std::string pattern;
  for (int i = 0; i < kMaxNestingDepth - 2; ++i) pattern += "(?:";
  pattern += "a";
  for (int i = 0; i < kMaxNestingDepth - 2; ++i) pattern += ")*";
  Code code = MustWrite(pattern);
  EXPECT_FALSE(code.Codes.empty());
  EXPECT_FALSE(ValidateCode(code));
}


// Widens byte by byte, so it fits ASCII literals only.
std::vector<int32_t> Runes(std::string_view s) { return std::vector<int32_t>(s.begin(), s.end()); }

TEST(WriterTest, DisjointAlternationDispatches) {
  Code code = MustWrite("abc|xyz");
  ASSERT_EQ(code.Dispatches.size(), 1u);
  // Layout: Dispatch at 3, Multi "bc" at 5, Goto at 7, Multi "yz" at 9, end at 11. Dispatch
  // consumes the first rune, which is why the literals lack it and the branches enter at 5 and 9.
  const std::vector<int> body = Body(code);
  ASSERT_EQ(body.size(), 8u);
  EXPECT_EQ(body[0], inst::Dispatch);
  EXPECT_EQ(body[1], 0);
  EXPECT_EQ(body[2], inst::Multi);
  EXPECT_EQ(code.Strings[body[3]], Runes("bc"));
  EXPECT_EQ(body[4], inst::Goto);
  EXPECT_EQ(body[5], 3 + 8);  // the end of the alternation
  EXPECT_EQ(body[6], inst::Multi);
  EXPECT_EQ(code.Strings[body[7]], Runes("yz"));
  const DispatchTable& t = code.Dispatches[0];
  EXPECT_EQ(t.Branches, (std::vector<int>{3 + 2, 3 + 6}));
  EXPECT_FALSE(t.ASCII);
  // Two 64-bit words per branch cover the 128 ASCII runes. 'a' is 97, so it sets bit 33 in the
  // second word of branch 0; 'x' is 120 and sets bit 56 in the second word of branch 1.
  ASSERT_EQ(t.ASCIIMasks.size(), 4u);
  EXPECT_EQ(t.ASCIIMasks[1], uint64_t{1} << ('a' - 64));
  EXPECT_EQ(t.ASCIIMasks[3], uint64_t{1} << ('x' - 64));
  EXPECT_EQ(t.ASCIIMasks[0] | t.ASCIIMasks[2], 0u);
}

TEST(WriterTest, DispatchEdges) {
  // A branch that is only its first rune has no code: its entry points past the end.
  Code a = MustWrite("(?:a|bc)d");
  ASSERT_EQ(a.Dispatches.size(), 1u);
  std::vector<int> body = Body(a);
  ASSERT_GE(body.size(), 6u);
  EXPECT_EQ(body[0], inst::Dispatch);
  EXPECT_EQ(body[2], inst::Multi);
  EXPECT_EQ(a.Strings[body[3]], Runes("c"));
  // Branch "a" enters at 7, just after the Multi for "c"; branch "bc" enters at 5.
  EXPECT_EQ(a.Dispatches[0].Branches, (std::vector<int>{3 + 4, 3 + 2}));

  // Right to left the Dispatch reads the last rune of each literal.
  Code r = MustWrite("abc|xyz", RightToLeft);
  ASSERT_EQ(r.Dispatches.size(), 1u);
  body = Body(r);
  ASSERT_GE(body.size(), 4u);
  EXPECT_EQ(body[0], inst::Dispatch | inst::Rtl);
  EXPECT_EQ(r.Strings[body[3]], Runes("ab"));

  // Four branches or more take the direct ASCII table.
  Code four = MustWrite("ab|cd|ef|gh");
  ASSERT_EQ(four.Dispatches.size(), 1u);
  ASSERT_TRUE(four.Dispatches[0].ASCII);
  // Entries are the branch index plus one, with 0 for no branch: 'e' starts the third branch,
  // while 'b' starts none.
  EXPECT_EQ((*four.Dispatches[0].ASCII)['e'], 3);
  EXPECT_EQ((*four.Dispatches[0].ASCII)['b'], 0);

  // A branch may backtrack after its first rune: no other branch can start there.
  EXPECT_EQ(MustWrite("ab*bc|xy?y").Dispatches.size(), 1u);

  // Overlapping first runes, a first rune read by a loop, and the optimisations-off
  // switch all keep the branch chain.
  for (std::string_view p : {"[ab]x|[bc]y", "a+b|cd"}) EXPECT_TRUE(MustWrite(p).Dispatches.empty()) << p;
  // Lasts to the end of the scope, so checks that expect a Dispatch must stay above it.
  NoOptimizations off;
  Code plain = MustWrite("abc|xyz");
  EXPECT_TRUE(plain.Dispatches.empty());
  for (int op : Body(plain)) EXPECT_NE(op, inst::Dispatch);
}

}  // namespace
}  // namespace zuv::matchwork::syntax
