/*
 * Checks that each kind of command changes the text as expected, that Undo brings back the exact
 * bytes and that a second Apply repeats the first. A table runs small edits through apply, undo
 * and redo and compares the text, the reported changes and the Dirty flag; other tests look at
 * kept fields, line identity, column edits and cursors. Two random tests go further, one on short
 * lines of broken UTF-8 and one on a line long enough for column marks. Much of the text lets an
 * edit join stray bytes into one character, because there a column and a byte offset stop naming
 * the same place.
 */
#include "core/undo/commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/buffer/column_index.h"
#include "core/buffer/utf8.h"

namespace zuv::undo {
namespace {

using buffer::Buffer;
using buffer::Change;
using buffer::LineList;
using ::testing::ElementsAreArray;

using Strings = std::vector<std::string>;

LineList ToList(const Strings& s) {
  LineList l;
  for (const auto& x : s) l.push_back(std::string_view(x));
  return l;
}

std::vector<buffer::Line> ToLines(const Strings& s) {
  std::vector<buffer::Line> out;
  for (const auto& x : s) out.emplace_back(x);
  return out;
}

// Pass the version read before the edit. If ChangesSince returns false the test fails here, but
// what was gathered is still returned, so the caller's comparison runs too.
std::vector<Change> Since(const Buffer& b, uint64_t v) {
  std::vector<Change> out;
  EXPECT_TRUE(b.ChangesSince(v, [&](const Change& c) { out.push_back(c); }));
  return out;
}

// Captures the arguments by value, so the table holds a recipe and every call makes a fresh
// command that carries no state from an earlier run.
template <class T, class... A>
std::function<CommandPtr()> Make(A... args) {
  return [=] { return std::make_unique<T>(args...); };
}

struct Case {
  std::string name;
  Strings lines;
  std::function<CommandPtr()> make;
  Strings after;
  std::vector<Change> applied;
  std::vector<Change> undone;
};

std::function<CommandPtr()> Batch() {
  return [] {
    auto b = std::make_unique<BatchCommand>();
    b->Commands.push_back(std::make_unique<InsertRuneCommand>(0, 0, U'x'));
    b->Commands.push_back(std::make_unique<SplitLineCommand>(0, 1));
    b->Commands.push_back(std::make_unique<DeleteLineCommand>(2));
    return b;
  };
}

TEST(CommandsTest, ApplyUndoRedoAreExact) {
  // A literal is broken after a hex escape when a hex digit follows, since \xff and b written
  // together would be read as one escape. In the raw byte case 0xDCAC stands for the byte AC: put
  // behind E2 82 it completes one character of three bytes, and Undo must take out the last byte
  // only.
  const std::vector<Case> cases = {
      {"insert rune into a Latin-1 line",
       {"caf\xe9"},
       Make<InsertRuneCommand>(0, 4, U'!'),
       {"caf\xe9!"},
       {{0, 1, 1}},
       {{0, 1, 1}}},
      {"insert raw byte completing a character",
       {"\xe2\x82"},
       Make<InsertRuneCommand>(0, 2, char32_t{0xDCAC}),
       {"\xe2\x82\xac"},
       {{0, 1, 1}},
       {{0, 1, 1}}},
      {"insert rune past the end", {"ab"}, Make<InsertRuneCommand>(0, 3, U'x'), {"ab"}, {}, {}},
      {"delete rune joining stray bytes",
       {"\xe2x\x82\xac"},
       Make<DeleteRuneCommand>(0, 1),
       {"\xe2\x82\xac"},
       {{0, 1, 1}},
       {{0, 1, 1}}},
      {"delete raw byte",
       {"a\xff"
        "b"},
       Make<DeleteRuneCommand>(0, 1),
       {"ab"},
       {{0, 1, 1}},
       {{0, 1, 1}}},
      {"delete rune at the line end", {"ab"}, Make<DeleteRuneCommand>(0, 2), {"ab"}, {}, {}},
      {"split line",
       {"ab\xe9"
        "cd",
        "z"},
       Make<SplitLineCommand>(0, 3),
       {"ab\xe9", "cd", "z"},
       {{0, 1, 2}},
       {{0, 2, 1}}},
      {"split line past the end", {"ab"}, Make<SplitLineCommand>(0, 9), {"ab", ""}, {{0, 1, 2}}, {{0, 2, 1}}},
      {"split missing line", {"ab"}, Make<SplitLineCommand>(1, 0), {"ab"}, {}, {}},
      {"join line joining stray bytes",
       {"x\xe2", "\x82\xacy"},
       Make<JoinLineCommand>(1),
       {"x\xe2\x82\xacy"},
       {{0, 2, 1}},
       {{0, 1, 2}}},
      {"join first line", {"a", "b"}, Make<JoinLineCommand>(0), {"a", "b"}, {}, {}},
      {"join next line",
       {"foo", "   bar", "z"},
       Make<JoinNextLineCommand>(0),
       {"foo bar", "z"},
       {{0, 2, 1}},
       {{0, 1, 2}}},
      {"replace bytes between stray bytes",
       {"\xdf"
        "a\x92"},
       Make<ReplaceBytesCommand>(BytePos{0, 1}, BytePos{0, 2}, std::string("X")),
       {"\xdfX\x92"},
       {{0, 1, 1}},
       {{0, 1, 1}}},
      {"replace bytes across lines with a line break",
       {"ab", "cd", "ef"},
       Make<ReplaceBytesCommand>(BytePos{0, 1}, BytePos{2, 1}, std::string("1\n2\n3")),
       {"a1", "2", "3f"},
       {{0, 3, 3}},
       {{0, 3, 3}}},
      {"replace bytes ending past the document",
       {"ab", "cd"},
       Make<ReplaceBytesCommand>(BytePos{0, 1}, BytePos{7, 0}, std::string("x")),
       {"ax"},
       {{0, 2, 1}},
       {{0, 1, 2}}},
      {"replace bytes with the end before the start inserts",
       {"abc"},
       Make<ReplaceBytesCommand>(BytePos{0, 2}, BytePos{0, 1}, std::string("x")),
       {"abxc"},
       {{0, 1, 1}},
       {{0, 1, 1}}},
      {"replace bytes on a missing line",
       {"ab"},
       Make<ReplaceBytesCommand>(BytePos{1, 0}, BytePos{1, 0}, std::string("x")),
       {"ab"},
       {},
       {}},
      {"replace bytes by the same bytes",
       {"abc"},
       Make<ReplaceBytesCommand>(BytePos{0, 1}, BytePos{0, 2}, std::string("b")),
       {"abc"},
       {},
       {}},
      {"join next line, a stray byte is no space",
       {"caf\xe9", "\t\xa0x"},
       Make<JoinNextLineCommand>(0),
       {"caf\xe9 \xa0x"},
       {{0, 2, 1}},
       {{0, 1, 2}}},
      {"join next on the last line", {"a", "b"}, Make<JoinNextLineCommand>(1), {"a", "b"}, {}, {}},
      {"insert line",
       {"a", "b"},
       Make<InsertLineCommand>(1, std::string("\xfe"), false),
       {"a", "\xfe", "b"},
       {{1, 0, 1}},
       {{1, 1, 0}}},
      {"insert line beyond", {"a"}, Make<InsertLineCommand>(2, std::string("x"), false), {"a"}, {}, {}},
      {"delete line", {"\xff", "b"}, Make<DeleteLineCommand>(0), {"b"}, {{0, 1, 0}}, {{0, 0, 1}}},
      {"delete missing line", {"a"}, Make<DeleteLineCommand>(1), {"a"}, {}, {}},
      {"swap lines",
       {"a", "\xe9", "c"},
       Make<SwapLineCommand>(0, 2),
       {"c", "\xe9", "a"},
       {{0, 1, 1}, {2, 1, 1}},
       {{0, 1, 1}, {2, 1, 1}}},
      {"swap with missing line", {"a", "b"}, Make<SwapLineCommand>(0, 2), {"a", "b"}, {}, {}},
      {"insert string completing a character",
       {"\xe2"},
       Make<InsertStringCommand>(0, 1, std::string("\x82\xac!")),
       {"\xe2\x82\xac!"},
       {{0, 1, 1}},
       {{0, 1, 1}}},
      {"insert string past the end",
       {"ab"},
       Make<InsertStringCommand>(0, 7, std::string("cd")),
       {"abcd"},
       {{0, 1, 1}},
       {{0, 1, 1}}},
      {"delete range over three lines",
       {"abcd", "ef", "ghi"},
       Make<DeleteSelectionCommand>(0, 2, 2, 1),
       {"abhi"},
       {{0, 3, 1}},
       {{0, 1, 3}}},
      {"delete range joining stray bytes",
       {"x\xe2yz", "w\x82\xac"},
       Make<DeleteSelectionCommand>(0, 2, 1, 1),
       {"x\xe2\x82\xac"},
       {{0, 2, 1}},
       {{0, 1, 2}}},
      {"delete range with CR ends",
       {"a\r", "b\r", "c"},
       Make<DeleteSelectionCommand>(0, 1, 2, 0),
       {"ac"},
       {{0, 3, 1}},
       {{0, 1, 3}}},
      {"delete empty range",
       {"abcdef", "x", "y"},
       Make<DeleteSelectionCommand>(2, 5, 2, 5),
       {"abcdef", "x", "y"},
       {},
       {}},
      {"delete range ending past the text",
       {"ab", "cd"},
       Make<DeleteSelectionCommand>(0, 1, 9, 0),
       {"a"},
       {{0, 2, 1}},
       {{0, 1, 2}}},
      {"delete range starting past the text",
       {"ab"},
       Make<DeleteSelectionCommand>(1, 0, 2, 0),
       {"ab"},
       {},
       {}},
      {"delete backwards range on one line",
       {"abcdef"},
       Make<DeleteSelectionCommand>(0, 4, 0, 2),
       {"abcdef"},
       {},
       {}},
      {"paste three pieces",
       {"xyz"},
       Make<PasteCommand>(0, 1, std::string("p1\np2\np3"), std::string("yz")),
       {"xp1", "p2", "p3yz"},
       {{0, 1, 3}},
       {{0, 3, 1}}},
      {"paste completing a character",
       {"\xe2", "k"},
       Make<PasteCommand>(0, 1, std::string("\x82\xac\nq"), std::string()),
       {"\xe2\x82\xac", "q", "k"},
       {{0, 1, 2}},
       {{0, 2, 1}}},
      {"paste one piece",
       {"ab"},
       Make<PasteCommand>(0, 1, std::string("\xe9\r"), std::string("b")),
       {"a\xe9\rb"},
       {{0, 1, 1}},
       {{0, 1, 1}}},
      {"paste ending in a line feed",
       {"ab"},
       Make<PasteCommand>(0, 2, std::string("c\n"), std::string()),
       {"abc", ""},
       {{0, 1, 2}},
       {{0, 2, 1}}},
      {"batch",
       {"ab", "c", "d"},
       Batch(),
       {"x", "ab", "d"},
       {{0, 1, 1}, {0, 1, 2}, {2, 1, 0}},
       {{2, 0, 1}, {0, 2, 1}, {0, 1, 1}}},
      {"replace lines",
       {"a", "b", "c"},
       Make<ReplaceLinesCommand>(1, ToLines({"b"}), ToLines({"B1", "B2"})),
       {"a", "B1", "B2", "c"},
       {{1, 1, 2}},
       {{1, 2, 1}}},
      {"replace the last line by nothing",
       {"a", "b"},
       Make<ReplaceLinesCommand>(1, ToLines({"b"}), ToLines({})),
       {"a"},
       {{1, 1, 0}},
       {{1, 0, 1}}},
      {"replace at the line count",
       {"a"},
       Make<ReplaceLinesCommand>(1, ToLines({}), ToLines({"x"})),
       {"a"},
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer b;
    b.SetLines(ToList(c.lines));
    const LineList before = b.Lines();
    CommandPtr cmd = c.make();
    // Read after SetLines, so that Since reports the changes of the command alone.
    uint64_t v = b.Version();
    cmd->Apply(b);
    EXPECT_THAT(b.Lines().Strings(), ElementsAreArray(c.after));
    EXPECT_THAT(Since(b, v), ElementsAreArray(c.applied));
    EXPECT_EQ(b.Dirty, !c.applied.empty());

    // Cleared so that Undo has to set the flag itself; otherwise the value left by Apply would
    // hide a missing one.
    b.Dirty = false;
    v = b.Version();
    cmd->Undo(b);
    EXPECT_THAT(b.Lines().Strings(), ElementsAreArray(before.Strings()));
    EXPECT_THAT(Since(b, v), ElementsAreArray(c.undone));
    EXPECT_EQ(b.Dirty, !c.undone.empty());

    // Runs on the same object, so Apply has to work with fields that the first Apply has already
    // filled or normalised.
    cmd->Apply(b);
    EXPECT_THAT(b.Lines().Strings(), ElementsAreArray(c.after)) << "redo";
  }
}

TEST(CommandsTest, KeptFields) {
  Buffer b;
  b.SetLines(LineList{"abcd", "ef", "ghi"});
  DeleteSelectionCommand del(0, 2, 2, 1);
  del.Apply(b);
  EXPECT_EQ(del.Deleted, "cd\nef\ng");
  EXPECT_FALSE(del.Noop());

  // E9 followed by b is not valid UTF-8, so the byte counts as a code point of its own and the
  // first line has 2. After the join, column 1 still names that byte, and deleting it yields
  // 0xDCE9.
  b.SetLines(LineList{"a\xe9", "b"});
  JoinLineCommand join(1);
  join.Apply(b);
  EXPECT_EQ(join.PrevLen, 2);
  DeleteRuneCommand dr(0, 1);
  dr.Apply(b);
  EXPECT_EQ(dr.Rune, char32_t{0xDCE9});

  b.SetLines(LineList{"x", "y"});
  DeleteLineCommand dl(1);
  // Holds the line from before the delete. The check at the end asks for this very line, which is
  // why DeleteLineCommand keeps the line object and not just a string.
  buffer::Line y = b.Lines()[1];
  dl.Apply(b);
  dl.Undo(b);
  EXPECT_TRUE(b.Lines()[1].Same(y)) << "undo puts the same line back";
}

TEST(CommandsTest, JoinNextLine) {
  struct J {
    Strings lines;
    std::string want;
    int64_t joinCol;
  };
  // The cases differ in what stands at the border. A blank at the end of the first line makes a
  // second one needless, a tab does not, and an empty side gets no separator. The spaces of two
  // and three bytes must go as a whole, and "é" gives column 1 because code points are counted,
  // not bytes.
  const std::vector<J> cases = {
      {{"foo", "   bar"}, "foo bar", 3},
      {{"foo ", "bar"}, "foo bar", 4},
      {{"", "bar"}, "bar", 0},
      {{"foo", "    "}, "foo", 3},
      {{"foo\t", "bar"}, "foo\t bar", 4},
      {{"foo", "\xc2\xa0\xe3\x80\x80\v bar"}, "foo bar", 3},
      {{"é", "x"}, "é x", 1},
  };
  for (const auto& c : cases) {
    Buffer b;
    b.SetLines(ToList(c.lines));
    JoinNextLineCommand cmd(0);
    cmd.Apply(b);
    ASSERT_EQ(b.LineCount(), 1);
    EXPECT_EQ(b.Lines()[0].str(), c.want);
    EXPECT_EQ(cmd.JoinCol, c.joinCol);
    // The joined text no longer shows how much white space was dropped, so this passes only if the
    // next line was kept whole.
    cmd.Undo(b);
    EXPECT_THAT(b.Lines().Strings(), ElementsAreArray(c.lines));
  }
}

TEST(CommandsTest, ReplaceLinesWithMoreOldLinesThanRemainReplacesToTheEnd) {
  Buffer b;
  b.SetLines(LineList{"a", "b", "c"});
  ReplaceLinesCommand cmd(1, ToLines({"b", "c", "d"}), ToLines({"X"}));
  cmd.Apply(b);
  EXPECT_THAT(b.Lines().Strings(), ElementsAreArray(Strings{"a", "X"}));
}

TEST(CommandsTest, EditsKeepUntouchedLineHandles) {
  Buffer b;
  b.SetLines(LineList{"l0", "l1", "l2", "l3", "l4"});
  // A plain copy of the handles: a LineList copy would share the storage and make
  // the first edit replace it.
  const std::vector<buffer::Line> before = b.Lines().vec();
  uint64_t gen = b.Lines().Generation();
  InsertStringCommand ins(2, 1, "x");
  ins.Apply(b);
  // Keeps the first byte of "l3" and the last of "l4", so two lines become one and the list gets
  // shorter.
  DeleteSelectionCommand del(3, 1, 4, 1);
  del.Apply(b);
  EXPECT_TRUE(b.Lines()[0].Same(before[0]));
  EXPECT_TRUE(b.Lines()[1].Same(before[1]));
  EXPECT_FALSE(b.Lines()[2].Same(before[2]));
  // An unchanged generation shows that the edits worked on the existing storage of the list and
  // did not replace it.
  EXPECT_EQ(b.Lines().Generation(), gen);
  del.Undo(b);
  ins.Undo(b);
  EXPECT_TRUE(b.Lines()[0].Same(before[0]));
  EXPECT_EQ(b.Lines().vec(), before);
}

// Edits in code-point columns, all resolved before the first changes the text: an
// edit never lands late because an earlier one joined stray bytes into one character.
TEST(CommandsTest, ColumnEditsLandOnTheBytesTheyNamed) {
  struct R {
    std::string name;
    Strings lines;
    std::vector<ColumnEdit> edits;  // from the end of the document to its start
    Strings want;
  };
  // In the second case the first edit turns DF 61 into DF 92, which is one character. Columns 0 to
  // 1 would then cover both bytes, but they were resolved to bytes 0 to 1 beforehand, so only DF
  // becomes X and 92 stays.
  const std::vector<R> cases = {
      {"removing a character between stray bytes",
       {"\xdf"
        "a\x92"},
       {{0, 1, 0, 2, "X"}},
       {"\xdfX\x92"}},
      {"a later edit completing a character before an earlier one's end",
       {"\xdf"
        "a"},
       {{0, 1, 0, 2, "\x92"}, {0, 0, 0, 1, "X"}},
       {"X\x92"}},
      {"an edit reaching into the one after it stops at its start",
       {"abcdef"},
       {{0, 2, 0, 4, "X"}, {0, 1, 0, 3, "Y"}},
       {"aYXef"}},
      {"a line outside the document changes nothing", {"ab"}, {{3, 0, 3, 1, "x"}, {0, 0, 0, 1, "y"}}, {"yb"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer b;
    b.SetLines(ToList(c.lines));
    std::vector<CommandPtr> done;
    // The call runs once, before the loop body, so all places are resolved against the untouched
    // text although each Apply changes it.
    for (auto& cmd : ResolveBackToFront(b, c.edits)) {
      cmd->Apply(b);
      done.push_back(std::move(cmd));
    }
    EXPECT_THAT(b.Lines().Strings(), ElementsAreArray(c.want));
    // Also undoes the command on the missing line, which did nothing and must do nothing here
    // either.
    for (auto it = done.rbegin(); it != done.rend(); ++it) (*it)->Undo(b);
    EXPECT_THAT(b.Lines().Strings(), ElementsAreArray(c.lines));
  }
}

TEST(CommandsTest, ReplaceBytesPutsTheCursorAroundTheText) {
  Buffer b;
  b.SetLines(LineList{"h\xc3\xa9llo", "world"});
  // The é takes two bytes, so columns 2 to 4 are bytes 3 to 5 and "ll" gives way to "XYZ". The
  // undo cursor is at the start, column 2, and the redo cursor behind the new text, 2 + 3 = 5.
  auto one = ReplaceBytesCommand::AtColumns(b, 0, 2, 0, 4, "XYZ");
  one->Apply(b);
  EXPECT_EQ(b.Lines()[0].str(), "h\xc3\xa9XYZo");
  EXPECT_EQ(one->UndoCursor(), (CursorPos{0, 2}));
  EXPECT_EQ(one->RedoCursor(), (CursorPos{0, 5}));
  // Works on "héXYZo" and "world": "h" stays in front and "rld" behind. The last new line is
  // "é2rld", so the redo cursor stands behind two code points, although "é2" is three bytes long.
  auto two = ReplaceBytesCommand::AtColumns(b, 0, 1, 1, 2,
                                            "1\n\xc3\xa9"
                                            "2");
  two->Apply(b);
  EXPECT_THAT(b.Lines().Strings(), ElementsAreArray(Strings{"h1",
                                                            "\xc3\xa9"
                                                            "2rld"}));
  EXPECT_EQ(two->RedoCursor(), (CursorPos{1, 2}));
}

// Random commands over random lines full of stray bytes: undo always restores the
// exact bytes, and redo gives the text of the first apply.
TEST(CommandsTest, RandomEditsUndoExactly) {
  // The fixed seed repeats the same commands on each run of a build, so the iteration number in a
  // failure is enough to find the case again.
  std::mt19937 rng(20261213);
  // Holds single bytes of longer characters, so that random neighbours form whole, cut and broken
  // ones: E2 82 AC in a row is one character, E2 82 alone is two stray bytes. No entry is a line
  // feed, so a line stays one line.
  const std::string alphabet[] = {"a",    "b",    " ",    "\t", "\xe2", "\x82", "\xac",
                                  "\xc3", "\xa9", "\xff", "\r", "\xed", "\xf0", "\x9f"};
  // Gives 0 to n − 1; n must be above zero because it is the divisor.
  auto pick = [&](int n) { return static_cast<int64_t>(rng() % static_cast<unsigned>(n)); };
  auto text = [&](int maxLen) {
    std::string s;
    for (int64_t n = pick(maxLen + 1); n > 0; --n) s += alphabet[pick(std::size(alphabet))];
    return s;
  };
  // The values from 0xDC82 to 0xDCE2 insert one raw byte each, which can complete a character with
  // the bytes around it. The others take one to four bytes.
  const char32_t runes[] = {U'a', U' ', U'\t', U'é', U'€', 0xDC82, 0xDCAC, 0xDCE2, 0x1F600};
  for (int iter = 0; iter < 3000; iter++) {
    Buffer b;
    LineList init;
    for (int64_t n = 1 + pick(4); n > 0; --n) init.push_back(std::string_view(text(6)));
    b.SetLines(init);
    const int64_t count = b.LineCount();
    // Gives −1 to count, so both the place before the first line and the one behind the last come
    // up, where commands must refuse or, for InsertLineCommand, append.
    auto line = [&] { return pick(static_cast<int>(count + 1)) - (pick(8) == 0 ? 1 : 0); };
    // Goes one column past the line end on purpose, to reach the clamping and the refusing paths.
    // A line that does not exist is treated as if it had 3 columns.
    auto col = [&](int64_t l) {
      int64_t len = l >= 0 && l < count ? buffer::RuneCount(b.Lines()[static_cast<size_t>(l)]) : 3;
      return pick(static_cast<int>(len + 2));
    };
    CommandPtr cmd;
    int64_t l = line();
    switch (pick(14)) {
      case 0:
        cmd = std::make_unique<InsertRuneCommand>(l, col(l), runes[pick(std::size(runes))]);
        break;
      case 1:
        cmd = std::make_unique<DeleteRuneCommand>(l, col(l));
        break;
      case 2:
        cmd = std::make_unique<SplitLineCommand>(l, col(l));
        break;
      case 3:
        cmd = std::make_unique<JoinLineCommand>(l);
        break;
      case 4:
        cmd = std::make_unique<JoinNextLineCommand>(l);
        break;
      case 5:
        cmd = std::make_unique<InsertLineCommand>(l, text(3), pick(2) == 0);
        break;
      case 6:
        cmd = std::make_unique<DeleteLineCommand>(l);
        break;
      case 7:
        cmd = std::make_unique<SwapLineCommand>(l, line());
        break;
      case 8:
        cmd = std::make_unique<InsertStringCommand>(l, col(l), text(3));
        break;
      case 9: {
        int64_t l2 = l + pick(3);
        cmd = std::make_unique<DeleteSelectionCommand>(l, col(l), l2, col(l2));
        break;
      }
      case 10: {
        if (l < 0 || l >= count) l = 0;
        int64_t c = col(l);
        std::string_view s = b.Lines()[static_cast<size_t>(l)];
        std::string pasted = text(3) + "\n" + text(3);
        cmd = std::make_unique<PasteCommand>(l, c, pasted, std::string(s.substr(buffer::ByteOffset(s, c))));
        break;
      }
      case 11: {
        std::vector<buffer::Line> old;
        // pick is called afresh at each test, so zero to two lines are taken. They come from the
        // buffer itself because Undo writes OldLines back, and other text there could not restore
        // the start.
        for (int64_t i = l; i >= 0 && i < count && i < l + pick(3); i++)
          old.push_back(b.Lines()[static_cast<size_t>(i)]);
        std::vector<buffer::Line> fresh;
        for (int64_t n = pick(3); n > 0; --n) fresh.emplace_back(text(3));
        cmd = std::make_unique<ReplaceLinesCommand>(l, old, fresh);
        break;
      }
      case 12: {
        // Ranges from the line before l to the one after it, so ends before the start occur too
        // and turn the replacement into an insertion.
        int64_t l2 = l + pick(3) - 1;
        cmd = ReplaceBytesCommand::AtColumns(b, l, col(l), l2, col(l2),
                                             text(2) + (pick(2) ? "\n" : "") + text(2));
        break;
      }
      default: {
        auto batch = std::make_unique<BatchCommand>();
        // Both columns are drawn from the line before any change. The deletion may shorten the
        // line or join its neighbours, so the insertion can land elsewhere or do nothing, and the
        // batch still has to undo exactly.
        batch->Commands.push_back(std::make_unique<DeleteRuneCommand>(l, col(l)));
        batch->Commands.push_back(
            std::make_unique<InsertRuneCommand>(l, col(l), runes[pick(std::size(runes))]));
        cmd = std::move(batch);
      }
    }
    cmd->Apply(b);
    // Taken from the result and not worked out separately: this test checks that undo and redo
    // agree with the first Apply, while the table above checks what that Apply should give.
    Strings after = b.Lines().Strings();
    cmd->Undo(b);
    ASSERT_EQ(b.Lines().Strings(), init.Strings()) << "iteration " << iter;
    cmd->Apply(b);
    ASSERT_EQ(b.Lines().Strings(), after) << "iteration " << iter;
  }
}

// Keys on a line long enough to carry column marks, near stray bytes that an edit can
// join into one character: after every apply, undo and redo the marks the line carries
// answer as a walk from its start does, and undoing everything restores the bytes.
TEST(CommandsTest, LongLineEditsKeepTheirColumnMarksRight) {
  std::mt19937 rng(163);
  auto pick = [&](int n) { return static_cast<int64_t>(rng() % static_cast<unsigned>(n)); };
  // The extra 40000 bytes leave room for deletions, so that the line stays long enough for marks.
  // About a quarter of the 200 steps delete a range, of some 150 code points on average, roughly
  // 7500 in all.
  std::string text(buffer::kIndexedLineBytes + 40000, 'w');
  // Puts E2, a blank and 82 at every 97th byte. E2 is the first byte of a three-byte character, so
  // inserting 82 AC right behind it makes one character out of two separate pieces.
  for (size_t i = 0; i < text.size(); i += 97) text.replace(i, 3, "\xe2 \x82");
  Buffer b;
  b.SetLines(LineList{text});
  // A failed assertion inside a lambda returns from the lambda only, so the loop that called it
  // goes on.
  auto check = [&](const char* when, int step) {
    const buffer::Line& l = b.Lines()[0];
    // Without marks both sides of the comparisons below would walk the line and agree for no
    // reason.
    ASSERT_NE(l.Columns(), nullptr);
    const int64_t n = buffer::RuneCount(l.view());
    ASSERT_EQ(buffer::RuneCount(l), n) << when << " " << step;
    // Passing the line lets the marks answer, passing its view forces a walk from the start. Steps
    // of 1 to 4000 columns sample the line, as a walk for every column would be slow.
    for (int64_t c = 0; c <= n; c += 1 + pick(4000)) ASSERT_EQ(buffer::ByteOffset(l, c), buffer::ByteOffset(l.view(), c));
  };
  const char32_t runes[] = {U'a', U'\t', U'é', U'€', 0xDC82, 0xDCE2};
  std::vector<CommandPtr> done;
  // states[i] is the text before done[i] and states[i + 1] the text after it, so this list starts
  // with the untouched line and stays one entry longer than done.
  std::vector<Strings> states{b.Lines().Strings()};
  for (int step = 0; step < 200; ++step) {
    const int64_t n = buffer::RuneCount(b.Lines()[0]);
    // Around a stray byte, or anywhere.
    const int64_t col = pick(2) ? (pick(static_cast<int>(n / 95)) * 95 + pick(5)) % (n + 1) : pick(static_cast<int>(n + 1));
    CommandPtr cmd;
    switch (pick(4)) {
      case 0:
        cmd = std::make_unique<InsertRuneCommand>(0, col, runes[pick(std::size(runes))]);
        break;
      case 1:
        // Column n has no character behind it, so n − 1 makes sure that something is deleted.
        cmd = std::make_unique<DeleteRuneCommand>(0, std::min(col, n - 1));
        break;
      case 2:
        cmd = std::make_unique<InsertStringCommand>(0, col, pick(2) ? "\x82\xac" : "xy\xe2");
        break;
      default:
        // The end may lie past the line and is then clamped. A width of 0 gives an empty range,
        // which the command reports as a no-op.
        cmd = std::make_unique<DeleteSelectionCommand>(0, col, 0, col + pick(300));
    }
    cmd->Apply(b);
    // Skipped before both lists grow, so their indexes keep matching.
    if (IsNoop(*cmd)) continue;
    check("apply", step);
    done.push_back(std::move(cmd));
    states.push_back(b.Lines().Strings());
  }
  // Undoes from the last command to the first, since each kept offset refers to the text right
  // after its own Apply. The test in the loop head lowers i before the body runs, so the unsigned
  // index stops at 0.
  for (size_t i = done.size(); i-- > 0;) {
    done[i]->Undo(b);
    check("undo", static_cast<int>(i));
    ASSERT_EQ(b.Lines().Strings(), states[i]) << i;
  }
  // Replays on the same objects, where each Apply works out its offsets again from the restored
  // text and must arrive at the recorded state.
  for (size_t i = 0; i < done.size(); ++i) {
    done[i]->Apply(b);
    check("redo", static_cast<int>(i));
    ASSERT_EQ(b.Lines().Strings(), states[i + 1]) << i;
  }
}

}  // namespace
}  // namespace zuv::undo
