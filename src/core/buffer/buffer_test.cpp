/*
 * Drives a Buffer through its public calls and checks what a reader can observe: the text, the
 * recorded changes and version, and whether storage was kept or replaced. Many tests run a table
 * of cases against a fresh buffer, so a case does not depend on the one before. Storage is judged
 * by the list's Generation, by Line::Same, by data pointers and by allocation counts. The packer
 * tests go below the buffer and check that packed lines keep their bytes and that their block is
 * unmapped with its last reference.
 */
#include "core/buffer/buffer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/testing/count_allocations.h"
#include "core/buffer/column_index.h"
#include "core/buffer/utf8.h"

namespace zuv::buffer {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

std::vector<std::string> Strs(const LineList& l) { return l.Strings(); }

// Collects the visited changes, oldest first. An empty result can mean that nothing changed or
// that the log was refused; ok tells the two apart.
std::vector<Change> Since(const Buffer& b, uint64_t since, bool* ok = nullptr) {
  std::vector<Change> out;
  bool r = b.ChangesSince(since, [&](const Change& c) { out.push_back(c); });
  if (ok) *ok = r;
  return out;
}

// The first empty line belongs to version 0 and is not logged as a change. LineEnding is still
// empty here, whereas SetText sets it even for an empty text.
TEST(BufferTest, NewBufferHoldsOneEmptyLine) {
  Buffer b;
  EXPECT_THAT(Strs(b.Lines()), ElementsAre(""));
  EXPECT_EQ(b.LineEnding, "");
  EXPECT_EQ(b.Version(), 0u);
  EXPECT_FALSE(b.Dirty);
}

TEST(BufferTest, ChangesSinceCatchesUpAtMost64Behind) {
  Buffer b;
  b.SetText("x");
  for (int i = 1; i < 200; i++) b.InsertLine(i % 3, "l");  // 199 inserts, version 200
  // SetText made change 1 and the loop 199 more. The index i % 3 stays within the list from the
  // start (1 of 1 line, then 2 of 2), so no insert is refused and the count comes out exact.
  ASSERT_EQ(b.Version(), 200u);
  bool ok;
  // A reader that is up to date gets true with nothing to visit, unlike one that is refused.
  EXPECT_TRUE(Since(b, 200, &ok).empty());
  EXPECT_TRUE(ok);
  // 200 - 136 = 64, the largest distance the ring covers; 135 below is 65 behind, and its first
  // change has been overwritten.
  auto got = Since(b, 136, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(got.size(), 64u);
  for (size_t k = 0; k < got.size(); k++) {
    // Insert number i moved the version from i to i + 1. For k = 0 the version became 137, so i is
    // 136 and the line went in at 136 % 3 = 1.
    int i = static_cast<int>(137 + k) - 1;  // change k moved the version to 137 + k
    EXPECT_EQ(got[k], (Change{i % 3, 0, 1})) << k;
  }
  EXPECT_TRUE(Since(b, 135, &ok).empty());
  EXPECT_FALSE(ok);
  // A version above the buffer's own cannot have come from it, so the reader is told to rebuild.
  EXPECT_TRUE(Since(b, 201, &ok).empty());
  EXPECT_FALSE(ok);
}

TEST(BufferTest, OperationRecords) {
  // Each operation runs on the lines a, b, c of a clean buffer. An empty changes list marks a call
  // that must be refused without a trace: same lines, same version, Dirty still false.
  struct Case {
    const char* name;
    std::function<void(Buffer&)> op;
    std::vector<std::string> lines;
    std::vector<Change> changes;
    bool dirty;
  };
  const std::vector<Case> cases = {
      {"set line", [](Buffer& b) { b.SetLine(1, "X"); }, {"a", "X", "c"}, {{1, 1, 1}}, false},
      {"set line out of range", [](Buffer& b) { b.SetLine(3, "X"); }, {"a", "b", "c"}, {}, false},
      {"set lines",
       [](Buffer& b) {
         // A whole replacement is one change that covers the old list and the new one, even where
         // lines happen to be equal.
         b.SetLines({"p", "q"});
       },
       {"p", "q"},
       {{0, 3, 2}},
       false},
      {"splice append",
       [](Buffer& b) {
         // A start equal to the count is allowed and appends; 4 on three lines is already refused.
         b.Splice(3, 0, LineList{"d", "e"});
       },
       {"a", "b", "c", "d", "e"},
       {{3, 0, 2}},
       false},
      {"splice beyond count", [](Buffer& b) { b.Splice(4, 0, LineList{"d"}); }, {"a", "b", "c"}, {}, false},
      {"splice negative start",
       [](Buffer& b) { b.Splice(-1, 1, LineList{"d"}); },
       {"a", "b", "c"},
       {},
       false},
      {"splice negative remove",
       [](Buffer& b) { b.Splice(1, -5, LineList{"d"}); },
       {"a", "d", "b", "c"},
       {{1, 0, 1}},
       false},
      {"splice remove past end",
       [](Buffer& b) { b.Splice(1, 9, LineList{"d"}); },
       {"a", "d"},
       {{1, 2, 1}},
       false},
      {"splice same count",
       [](Buffer& b) {
         // Equal counts overwrite the lines where they are, yet this is logged as one change of
         // two lines, not as two changes.
         b.Splice(0, 2, LineList{"x", "y"});
       },
       {"x", "y", "c"},
       {{0, 2, 2}},
       false},
      {"splice shrink", [](Buffer& b) { b.Splice(0, 3, LineList{"z"}); }, {"z"}, {{0, 3, 1}}, false},
      {"splice from own lines",
       [](Buffer& b) { b.Splice(0, 1, b.Lines().span().subspan(1, 2)); },
       {"b", "c", "b", "c"},
       {{0, 1, 2}},
       false},
      {"insert line", [](Buffer& b) { b.InsertLine(3, "d"); }, {"a", "b", "c", "d"}, {{3, 0, 1}}, true},
      {"insert line beyond", [](Buffer& b) { b.InsertLine(4, "d"); }, {"a", "b", "c"}, {}, false},
      {"delete line", [](Buffer& b) { b.DeleteLine(0); }, {"b", "c"}, {{0, 1, 0}}, true},
      {"delete line beyond", [](Buffer& b) { b.DeleteLine(3); }, {"a", "b", "c"}, {}, false},
      {"insert rune at end appends",
       [](Buffer& b) { b.InsertRune(0, 1, U'é'); },
       {"aé", "b", "c"},
       {{0, 1, 1}},
       true},
      {"insert rune past end", [](Buffer& b) { b.InsertRune(0, 2, U'x'); }, {"a", "b", "c"}, {}, false},
      {"insert rune bad line", [](Buffer& b) { b.InsertRune(5, 0, U'x'); }, {"a", "b", "c"}, {}, false},
      {"delete rune", [](Buffer& b) { b.DeleteRune(2, 0); }, {"a", "b", ""}, {{2, 1, 1}}, true},
      {"delete rune at length", [](Buffer& b) { b.DeleteRune(2, 1); }, {"a", "b", "c"}, {}, false},
      {"set text", [](Buffer& b) { b.SetText("q\r\nr"); }, {"q", "r"}, {{0, 3, 2}}, false},
  };
  for (const auto& c : cases) {
    Buffer b;
    b.SetText("a\nb\nc");
    // SetText has logged a change of its own, so the version is read after it and Since returns
    // just what the operation added.
    uint64_t v = b.Version();
    c.op(b);
    EXPECT_THAT(Strs(b.Lines()), ElementsAreArray(c.lines)) << c.name;
    EXPECT_THAT(Since(b, v), ElementsAreArray(c.changes)) << c.name;
    // Comparing the version as well catches a call that raises it without a change a reader could
    // use.
    EXPECT_EQ(b.Version(), v + c.changes.size()) << c.name;
    EXPECT_EQ(b.Dirty, c.dirty) << c.name;
  }
}

TEST(BufferTest, CharacterOperationsKeepInvalidBytes) {
  struct Case {
    std::string line;
    bool insert;
    // A column counts decoded characters, not bytes, and an invalid byte counts as one column. In
    // "caf\xe9 x" column 5 is the x, so the insert lands before it.
    int64_t col;
    char32_t r;
    std::string want;
  };
  const std::vector<Case> cases = {
      // Latin-1 "café" gets a character; its é byte stays as it was.
      {"caf\xe9", true, 4, U'!', "caf\xe9!"},
      {"caf\xe9 x", true, 5, U'y', "caf\xe9 yx"},
      // Each invalid byte is one column.
      {"\xff\xfe", true, 1, U'a',
       "\xff"
       "a\xfe"},
      {"\xe2\x82", true, 2, U'\u20ac', "\xe2\x82\xe2\x82\xac"},
      {"a\xc3(b", false, 1, 0, "a(b"},
      {"a\xc3(b", false, 2, 0,
       "a\xc3"
       "b"},
      // Surrogate encodings and overlongs are three and two invalid bytes.
      {"\xed\xa0\x80z", false, 3, 0, "\xed\xa0\x80"},
      {"\xc0\xafz", false, 1, 0, "\xc0z"},
      // A raw-byte code point writes its byte back.
      {"ab", true, 1, 0xDCE9,
       "a\xe9"
       "b"},
      // Values that are no scalar value become U+FFFD.
      {"ab", true, 1, 0xD800,
       "a\xef\xbf\xbd"
       "b"},
  };
  for (const auto& c : cases) {
    Buffer b;
    // The bytes go in as one ready line, so no splitting or line-ending detection touches them
    // before the edit.
    b.SetLines(LineList{std::string_view(c.line)});
    if (c.insert) {
      b.InsertRune(0, c.col, c.r);
    } else {
      b.DeleteRune(0, c.col);
    }
    EXPECT_EQ(b.Lines()[0].str(), c.want) << ::testing::PrintToString(c.line) << " col " << c.col;
  }
}

// A typed or deleted character costs one block, the new line's: no scratch copy of the
// line on the way. The old line stays as a reader that still holds it saw it.
TEST(BufferTest, ACharacterEditAllocatesOnlyItsNewLine) {
  // 54 ASCII characters and a euro sign of three bytes make 55 columns in 57 bytes. Column 55 is
  // therefore the end, and deleting column 54 takes off the last three bytes.
  const std::string line = "  int v_50000 = a * 50000 + strlen(\"s50000\"); // note \xe2\x82\xac";
  struct Case {
    const char* name;
    std::function<void(Buffer&)> edit;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"insert at the start", [](Buffer& b) { b.InsertRune(0, 0, U'x'); }, "x" + line},
      {"insert inside", [](Buffer& b) { b.InsertRune(0, 6, U'\u20ac'); },
       line.substr(0, 6) + "\xe2\x82\xac" + line.substr(6)},
      {"insert at the end", [&](Buffer& b) { b.InsertRune(0, 55, U'x'); }, line + "x"},
      {"delete the first", [](Buffer& b) { b.DeleteRune(0, 0); }, line.substr(1)},
      {"delete a wide one", [&](Buffer& b) { b.DeleteRune(0, 54); }, line.substr(0, line.size() - 3)},
      {"delete inside", [](Buffer& b) { b.DeleteRune(0, 6); }, line.substr(0, 6) + line.substr(7)},
  };
  for (const auto& c : cases) {
    Buffer b;
    b.SetLines(LineList{std::string_view(line), "next"});
    // This second handle rules out an edit in place, so each case has to build a new line. Without
    // it the count below could be 0.
    const Line held = b.Lines()[0];
    // The list itself is not shared, so replacing the line in it costs no block of its own.
    EXPECT_EQ(zuv::testing::AllocationsOf([&] { c.edit(b); }), 1) << c.name;
    EXPECT_EQ(b.Lines()[0].str(), c.want) << c.name;
    EXPECT_EQ(held.str(), line) << c.name;
    EXPECT_EQ(b.Lines()[1].str(), "next") << c.name;
  }
}

// Typing on a long line that no reader holds changes it where it lies, however long;
// a reader's handle or a worker's copy of the list makes the next key copy the line,
// and the reader keeps what it saw.
TEST(BufferTest, TypingOnALongLineHeldNowhereElseKeepsItsBlock) {
  std::string line(kIndexedLineBytes, 'a');
  // The wide character makes bytes and columns differ by two, so an edit at the end that mixed
  // them up would land in the wrong place.
  line += "\xe2\x82\xac";
  Buffer b;
  b.SetLines(LineList{std::string_view(line), "next"});
  const int64_t end = RuneCount(line);
  b.InsertRune(0, end, U'x');  // a line made without room is copied once, with room to grow
  line += 'x';
  // Taken after the first insert, because that one may move the line to a block with room; the
  // later edits must stay in it.
  const char* block = b.Lines()[0].data();
  for (int i = 0; i < 100; ++i) {
    // The line has end + 1 columns at this point, so this appends. One-byte and two-byte
    // characters take turns, and each is deleted again, so the text is unchanged after the loop.
    b.InsertRune(0, end + 1, i % 2 ? U'y' : U'\u00e9');
    b.DeleteRune(0, end + 1);
  }
  // An insert near the front shifts nearly the whole line within its block, which appending does
  // not test.
  b.InsertRune(0, 3, U'z');
  line.insert(3, "z");
  const uint64_t v = b.Version();
  EXPECT_EQ(b.Lines()[0].data(), block);
  EXPECT_EQ(b.Lines()[0].view(), line);
  // The line started with end columns and gained the x and the z. A count kept from before the
  // edits would give less.
  EXPECT_EQ(RuneCount(b.Lines()[0]), end + 2) << "the column marks follow";
  EXPECT_EQ(Since(b, v - 1), std::vector<Change>{(Change{0, 1, 1})});

  // From here the line has a second holder, so the next insert must leave this block alone and
  // build another.
  const Line held = b.Lines()[0];
  b.InsertRune(0, 0, U'h');
  EXPECT_EQ(held.view(), line) << "a held handle keeps its text";
  EXPECT_EQ(b.Lines()[0].view(), "h" + line);
  line = "h" + line;
  // Copying the list shares its storage and not just one line. The edit must first give the buffer
  // its own storage, and then the line too is held twice and gets copied.
  const LineList snapshot = b.Lines();
  b.DeleteRune(0, 0);
  EXPECT_EQ(snapshot[0].view(), line) << "a copy of the list keeps its text";
  EXPECT_EQ(b.Lines()[0].view(), line.substr(1));
}

TEST(BufferTest, EditsKeepUntouchedHandlesAndGeneration) {
  Buffer b;
  b.SetText("a\nb\nc\nd");
  b.Splice(0, 0, {});  // within capacity; a no-op splice still records
  // This copies the handles into a vector of its own. The lines gain a second holder while the
  // list's storage does not, so the edits below replace lines but keep the generation.
  const std::vector<Line> before = b.Lines().vec();
  uint64_t gen = b.Lines().Generation();
  b.InsertRune(1, 0, U'x');
  b.SetLine(3, "D");
  b.Splice(2, 1, LineList{"c2"});
  EXPECT_EQ(b.Lines().Generation(), gen);
  EXPECT_TRUE(b.Lines()[0].Same(before[0]));
  EXPECT_FALSE(b.Lines()[1].Same(before[1]));
  EXPECT_FALSE(b.Lines()[2].Same(before[2]));
  // Removing lines never reallocates, and the lines that move keep their handles.
  Line moved = b.Lines()[1];
  b.DeleteLine(0);
  EXPECT_EQ(b.Lines().Generation(), gen);
  EXPECT_TRUE(b.Lines()[0].Same(moved));
}

TEST(BufferTest, GenerationChangesWhenStorageIsReplaced) {
  Buffer b;
  b.SetText("a\nb");
  uint64_t g = b.Lines().Generation();
  // Fill the reserved capacity: the splice that no longer fits grows the storage.
  while (b.Lines().size() < b.Lines().capacity()) {
    b.InsertLine(0, "n");
    EXPECT_EQ(b.Lines().Generation(), g);
  }
  // Holding the last line shows whether growing moves the handles over or rebuilds the lines from
  // their text.
  Line kept = b.Lines().back();
  b.InsertLine(0, "grow");
  EXPECT_NE(b.Lines().Generation(), g);
  EXPECT_TRUE(b.Lines().back().Same(kept)) << "a grown list keeps the line handles";
  // Growing reserves a quarter more than the new count: 8 lines get room for 10, so the next
  // inserts can stay in place.
  EXPECT_GE(b.Lines().capacity(), b.Lines().size() + b.Lines().size() / 4);

  g = b.Lines().Generation();
  b.SetText("a\nb");
  EXPECT_NE(b.Lines().Generation(), g);
  g = b.Lines().Generation();
  b.SetLines(LineList{"x"});
  EXPECT_NE(b.Lines().Generation(), g);
  g = b.Lines().Generation();
  // A copy gets a new id and a new generation even while it shares the storage, but the move below
  // keeps both, so a reader can follow the document into the new object.
  Buffer copy = b;
  EXPECT_NE(copy.Lines().Generation(), g);
  EXPECT_NE(copy.Id(), b.Id());
  uint64_t id = b.Id();
  Buffer moved = std::move(b);
  EXPECT_EQ(moved.Id(), id);
  EXPECT_EQ(moved.Lines().Generation(), g);
}

TEST(BufferTest, CopiesShareTheListUntilEitherChanges) {
  struct Case {
    const char* name;
    std::function<void(Buffer&)> edit;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"set line", [](Buffer& b) { b.SetLine(1, "X"); }, {"a", "X", "c"}},
      {"same-count splice", [](Buffer& b) { b.Splice(0, 2, LineList{"p", "q"}); }, {"p", "q", "c"}},
      {"delete within capacity", [](Buffer& b) { b.DeleteLine(0); }, {"b", "c"}},
      {"insert within capacity", [](Buffer& b) { b.InsertLine(3, "d"); }, {"a", "b", "c", "d"}},
      {"insert that grows",
       [](Buffer& b) { b.Splice(1, 0, LineList{"1", "2", "3", "4", "5", "6", "7", "8"}); },
       {"a", "1", "2", "3", "4", "5", "6", "7", "8", "b", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer b;
    b.SetText("a\nb\nc");
    // Growing to 4 lines reserves 4 + 4 / 4 = 5 places. Once the spare line is gone, 3 lines lie
    // in them, and an insert would fit if the storage were not shared.
    b.Splice(3, 0, LineList{"spare"});  // leaves capacity for the inserts
    b.DeleteLine(3);
    const uint64_t gen = b.Lines().Generation();
    // Held by pointer so that it can be dropped in the middle of the test, before the buffer is
    // checked again.
    auto snapshot = std::make_unique<LineList>(b.Lines());
    EXPECT_EQ(&snapshot->vec(), &b.Lines().vec()) << "a copy shares the storage";
    // The generation belongs to a list object and not to the storage, so two lists on the same
    // storage still differ.
    EXPECT_NE(snapshot->Generation(), gen);
    c.edit(b);
    EXPECT_EQ(Strs(b.Lines()), c.want);
    EXPECT_THAT(Strs(*snapshot), ElementsAre("a", "b", "c")) << "the copy never sees the edit";
    EXPECT_NE(b.Lines().Generation(), gen) << "the edit moved the document to its own storage";
    // The copy holds the old storage alone now; dropping it leaves the document whole.
    snapshot.reset();
    EXPECT_EQ(Strs(b.Lines()), c.want);
    // Unshared again: the next edit stays in place.
    const uint64_t own = b.Lines().Generation();
    // With the snapshot gone, and the storage already separate, an edit has no reason to copy the
    // list again.
    b.SetLine(0, "z");
    EXPECT_EQ(b.Lines().Generation(), own);
  }
}

TEST(BufferTest, PackedLinesKeepTheirBytes) {
  // Sizes around the one-byte size limit, big records, and one per own block.
  const std::vector<size_t> sizes = {1, 2, 254, 255, 256, 4096, LinePacker::kBlockBytes / 4,
                                     LinePacker::kBlockBytes / 4 + 1};
  for (const auto pages : {LinePacker::Pages::Huge, LinePacker::Pages::Small}) {
    std::vector<std::string> texts;
    // Declared outside the packer's scope: the texts are compared after the packer is gone, when
    // the lines alone keep the blocks.
    std::vector<Line> lines;
    {
      LinePacker packer(pages);
      for (int round = 0; round < 12; ++round) {  // past several blocks
        for (size_t n : sizes) {
          std::string t(n, static_cast<char>('a' + texts.size() % 26));
          // Distinct bytes at both ends reveal a line that starts or stops one byte off. The last
          // byte is zero for the first text, so a length found by looking for a terminator would
          // fail.
          t.front() = '\xff';
          t.back() = static_cast<char>(texts.size() % 251);
          texts.push_back(t);
          lines.push_back(packer.Add(t));
        }
      }
      EXPECT_TRUE(packer.Add("").empty());
    }
    for (size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i].view(), texts[i]) << i;
    // Blocks live on while any of their lines does, whatever the order lines go in.
    for (size_t i = 0; i < lines.size(); i += 2) lines[i] = Line();
    for (size_t i = 1; i < lines.size(); i += 2) {
      Line copy = lines[i];
      EXPECT_TRUE(copy.Same(lines[i]));
      ASSERT_EQ(copy.view(), texts[i]) << i;
    }
  }
}

// Whether the page holding p is mapped.
bool Mapped(const void* p) {
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  return ::msync(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) & ~(page - 1)), page, MS_ASYNC) == 0;
}

// The packer hands out lines without counting each on the block: the block still goes
// back exactly when its last reference does, whether lines go before the packer or
// after it.
TEST(BufferTest, APackedBlockGoesWithItsLastReference) {
  const void* block = nullptr;
  Line kept;
  {
    LinePacker packer(LinePacker::Pages::Small);
    // These lines die while the packer is still adding to the block, and their release must not
    // free it early.
    for (int i = 0; i < 100; ++i) (void)packer.Add("dropped at once");
    Line a = packer.Add("a line");
    block = a.data();
    // At the end of the scope both a and the packer go, which leaves kept as the last reference to
    // the block.
    kept = a;
    for (int i = 0; i < 100; ++i) (void)packer.Add("more");
  }
  EXPECT_TRUE(Mapped(block));
  EXPECT_EQ(kept.view(), "a line");
  kept = Line();
  EXPECT_FALSE(Mapped(block));

  const void* gone = nullptr;
  {
    LinePacker packer(LinePacker::Pages::Small);
    // The opposite order: the line is gone at the end of this statement, so the packer holds the
    // last reference until its scope closes.
    gone = packer.Add("x").data();
    EXPECT_TRUE(Mapped(gone));
  }
  EXPECT_FALSE(Mapped(gone));
}

// A line feed ends a line and does not start one, so "a\n" is one line and "\n" is one empty line.
// Of the carriage returns just the one directly before a line feed is dropped: "a\r\r\n" keeps its
// first, and "a\r" keeps its own.
TEST(BufferTest, SplitLines) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\n\n", {"a", ""}},
      {"\n", {""}},
      {"a\r\nb", {"a", "b"}},
      {"a\r\r\n", {"a\r"}},
      {"a\rb", {"a\rb"}},
      {"a\r", {"a\r"}},
      {"a\nb\r\n\r\nc", {"a", "b", "", "c"}},
  };
  for (const auto& c : cases)
    EXPECT_THAT(Strs(SplitLines(c.text)), ElementsAreArray(c.want)) << ::testing::PrintToString(c.text);
}

TEST(BufferTest, SetText) {
  struct Case {
    std::string text;
    bool show;
    std::vector<std::string> want;
    std::string ending;
  };
  const std::vector<Case> cases = {
      {"", false, {""}, "\n"},
      {"", true, {""}, "\n"},
      {"\n", true, {"", ""}, "\n"},
      {"abc", true, {"abc", ""}, "\n"},
      {"a\nb\n", false, {"a", "b"}, "\n"},
      {"a\nb\n", true, {"a", "b", ""}, "\n"},
      {"a\n\n", true, {"a", "", ""}, "\n"},
      {"a\r\nb", false, {"a", "b"}, "\r\n"},
  };
  for (const auto& c : cases) {
    Buffer b;
    b.ShowTrailingNewline = c.show;
    b.Dirty = true;
    // Dirty and LineEnding start with wrong values, so the checks below fail unless SetText sets
    // both itself.
    b.LineEnding = "x";
    b.SetText(c.text);
    EXPECT_THAT(Strs(b.Lines()), ElementsAreArray(c.want)) << ::testing::PrintToString(c.text);
    EXPECT_EQ(b.LineEnding, c.ending);
    EXPECT_FALSE(b.Dirty);
    EXPECT_FALSE(b.LineEndingChanged());
  }
}

TEST(BufferTest, LineEndingDetectionLooksAtFirst64KiB) {
  struct Case {
    size_t crAt;  // offset of the CR of the first CR LF pair
    std::string want;
  };
  // The search covers offsets 0 to 65535. A CR at 65534 has its LF at 65535 and is found; a CR at
  // 65535 has its LF just outside, so the answer is "\n" although later pairs exist.
  for (const Case& c : std::vector<Case>{{0, "\r\n"}, {65534, "\r\n"}, {65535, "\n"}, {70000, "\n"}}) {
    std::string text(c.crAt, 'x');
    text += "\r\nend\r\n";
    Buffer b;
    b.SetText(text);
    EXPECT_EQ(b.LineEnding, c.want) << c.crAt;
    ASSERT_EQ(b.LineCount(), 2);
    EXPECT_EQ(b.Lines()[0].size(), c.crAt) << "the CR is dropped either way";
    EXPECT_EQ(b.Lines()[1].view(), "end");
  }
}

TEST(BufferTest, LineEndingChanged) {
  struct Case {
    std::string saved, now;
    bool want;
  };
  for (const Case& c :
       std::vector<Case>{{"\n", "", false}, {"", "\n", false}, {"", "\r\n", true}, {"\r\n", "\r\n", false}}) {
    Buffer b;
    // A text without CR LF is detected as "\n", so the first case compares a saved "\n" with an
    // empty value, which counts as the same ending.
    b.SetText(c.saved == "\r\n" ? "a\r\n" : "a");
    if (c.saved.empty()) {
      // An empty saved value comes only from a fresh buffer.
      Buffer fresh;
      fresh.LineEnding = c.now;
      EXPECT_EQ(fresh.LineEndingChanged(), c.want) << ::testing::PrintToString(c.now);
      continue;
    }
    b.LineEnding = c.now;
    EXPECT_EQ(b.LineEndingChanged(), c.want) << ::testing::PrintToString(c.now);
  }
}

TEST(BufferTest, ClampLine) {
  Buffer b;
  b.SetText("a\nb\nc");
  EXPECT_EQ(b.ClampLine(-3), 0);
  EXPECT_EQ(b.ClampLine(1), 1);
  EXPECT_EQ(b.ClampLine(3), 2);
  // SetLines accepts an empty list, where SetText would put in an empty line. No index is valid
  // then, and a caller has to expect -1.
  b.SetLines(LineList{});
  EXPECT_EQ(b.ClampLine(0), -1);
}

// The ending goes between lines and not after the last, so a text ends with one just when the last
// line is empty: a, b and an empty line give "a\nb\n".
std::string Join(const LineList& lines, std::string_view eol) {
  std::string s;
  for (size_t i = 0; i < lines.size(); i++) {
    if (i) s += eol;
    s += lines[i].view();
  }
  return s;
}

TEST(BufferTest, FinalNewlineTable) {
  struct Case {
    // show adds the empty last line on loading, and insert asks for a final ending on saving. With
    // neither, "a\nb\n" comes back as "a\nb", since the lines keep no trace of the final ending.
    bool show, insert;
    std::string file;
    std::vector<std::string> loaded;
    std::string saved;
  };
  const std::vector<Case> cases = {
      {false, false, "a\nb\n", {"a", "b"}, "a\nb"},
      {false, true, "a\nb\n", {"a", "b"}, "a\nb\n"},
      {true, false, "a\nb\n", {"a", "b", ""}, "a\nb"},
      {true, true, "a\nb\n", {"a", "b", ""}, "a\nb\n"},
      {false, false, "a\nb", {"a", "b"}, "a\nb"},
      {false, true, "a\nb", {"a", "b"}, "a\nb\n"},
      {true, false, "a\nb", {"a", "b", ""}, "a\nb"},
      {true, true, "a\nb", {"a", "b", ""}, "a\nb\n"},
      {false, false, "a\n", {"a"}, "a"},
      {true, false, "a\n\n", {"a", "", ""}, "a\n"},
      {false, true, "", {""}, ""},
      {true, false, "", {""}, ""},
      {false, false, "x\r\ny\r\n", {"x", "y"}, "x\r\ny"},
      {false, true, "x\r\ny\r\n", {"x", "y"}, "x\r\ny\r\n"},
  };
  for (const auto& c : cases) {
    Buffer b;
    // Must be set before SetText, which looks at it while it takes over the lines; setting it
    // later would not add the empty line.
    b.ShowTrailingNewline = c.show;
    b.InsertFinalNewline = c.insert;
    b.SetText(c.file);
    EXPECT_THAT(Strs(b.Lines()), ElementsAreArray(c.loaded)) << ::testing::PrintToString(c.file);
    // With show alone a single empty line is taken off, so "a\n\n" keeps one of its two endings.
    // An empty document stays empty even with insert, because its one line is already empty.
    EXPECT_EQ(Join(b.CleanedLines(), b.LineEnding), c.saved)
        << ::testing::PrintToString(c.file) << c.show << c.insert;
  }
}

TEST(BufferTest, CleanedLinesTrimsOnlySpacesAndTabs) {
  Buffer b;
  // The two bytes of the no-break space stay, and so does the carriage return: trimming "c\r "
  // stops at it and removes just the space behind. A line of blanks becomes empty but is not
  // removed.
  b.SetLines(LineList{"a \t ", "b\xc2\xa0", " \t", "c\r "});
  b.TrimTrailingWhitespace = true;
  LineList before = b.Lines();
  EXPECT_THAT(Strs(b.CleanedLines()), ElementsAre("a", "b\xc2\xa0", "", "c\r"));
  EXPECT_EQ(b.Lines(), before) << "cleaning leaves the buffer alone";
  EXPECT_FALSE(b.Dirty);
}

}  // namespace
}  // namespace zuv::buffer
