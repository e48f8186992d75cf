#include "core/buffer/column_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/buffer/line.h"
#include "core/buffer/utf8.h"

namespace zuv::buffer {
namespace {

// Every answer of the marks against a walk from the line's start, and the marks'
// own promises: strictly rising, at character starts, Plain exactly when it holds.
void ExpectAgrees(const ColumnIndex& ix, std::string_view s, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_FALSE(ix.Marks.empty());
  EXPECT_EQ(ix.Marks[0].Byte, 0u);
  EXPECT_EQ(ix.Marks[0].Col, 0);
  EXPECT_EQ(ix.Cols, RuneCount(s));
  for (size_t i = 0; i < ix.Marks.size(); ++i) {
    const ColumnMark& m = ix.Marks[i];
    if (i > 0) {
      ASSERT_GT(m.Byte, ix.Marks[i - 1].Byte);
      ASSERT_GT(m.Col, ix.Marks[i - 1].Col);
    }
    ASSERT_EQ(ByteOffset(s, m.Col), m.Byte) << "mark " << i;
    const size_t end = i + 1 < ix.Marks.size() ? ix.Marks[i + 1].Byte : s.size();
    bool plain = true;
    for (size_t b = m.Byte; b < end; ++b) plain = plain && static_cast<unsigned char>(s[b]) < 0x80 && s[b] != '\t';
    ASSERT_EQ(m.Plain, plain) << "mark " << i;
  }
  size_t lead = 0;
  while (lead < ix.Marks.size() && ix.Marks[lead].Plain) ++lead;
  EXPECT_EQ(ix.PlainMarks, lead) << "the plain marks at the start";
  for (int64_t col = -1; col <= ix.Cols + 1; col += col < 8 || col > ix.Cols - 8 ? 1 : 97)
    ASSERT_EQ(ix.ByteOf(s, col), ByteOffsetWithin(s, col)) << "col " << col;
  for (size_t b = 0; b <= s.size(); b += b < 8 || b + 8 > s.size() ? 1 : 89)
    ASSERT_EQ(ix.ColOf(s, b), RuneCount(s.substr(0, b))) << "byte " << b;
}

// About five strides of text, plain with a few other kinds of bytes at given places.
std::string Text(const std::vector<std::pair<size_t, std::string>>& at) {
  std::string s(5 * kColumnStride + 123, 'a');
  for (size_t i = 0; i < s.size(); i += 7) s[i] = ' ';
  for (const auto& [pos, bytes] : at) s.replace(pos, bytes.size(), bytes);
  return s;
}

TEST(ColumnIndexTest, BuiltMarksAgreeWithAWalk) {
  const std::vector<std::string> texts = {
      "",
      Text({}),
      Text({{kColumnStride - 1, "\xe2\x82\xac"}}),       // a character across a stride
      Text({{100, "\t"}, {3 * kColumnStride, "\xe9"}}),  // a tab, a stray byte
      Text({{kColumnStride - 2, "\xf0\x9f\x98"}}),      // a cut four-byte character
  };
  for (size_t i = 0; i < texts.size(); ++i) ExpectAgrees(ColumnIndex::Build(texts[i]), texts[i], std::to_string(i));
}

TEST(ColumnIndexTest, EditedMarksAgreeWithAWalk) {
  const size_t S = kColumnStride;
  struct Case {
    const char* name;
    std::string before;
    size_t at;
    size_t removed;
    std::string insert;
  };
  const std::vector<Case> cases = {
      {"letter at the start", Text({}), 0, 0, "x"},
      {"letter at the end", Text({}), 5 * S + 123, 0, "x"},
      {"delete at a mark", Text({}), S, 1, ""},
      {"delete the first bytes up to a mark", Text({}), 0, S, ""},
      {"wide character before a mark", Text({}), S - 1, 0, "\xe4\xb8\x80"},
      {"tab into a plain stretch", Text({}), 2 * S + 5, 0, "\t"},
      {"remove the only tab", Text({{2 * S + 5, "\t"}}), 2 * S + 5, 1, ""},
      {"long insertion", Text({}), 3 * S, 0, std::string(3 * S, 'y')},
      {"remove several strides", Text({}), S / 2, 3 * S, ""},
      {"replace across marks", Text({}), S - 10, 2 * S + 20, "\xc3\xa9\xc3\xa9"},
      // A stray lead byte and its continuations meet once the byte between goes: three
      // columns become one, right where a mark stood.
      {"join stray bytes at a mark", Text({{S - 1, "\xe2" "a\x82\xac"}}), S, 1, ""},
      // The other way: a character split by a byte put inside it.
      {"split a character", Text({{S - 1, "\xe2\x82\xac"}}), S, 0, "a"},
      {"delete half a character", Text({{2 * S - 1, "\xc3\xa9"}}), 2 * S - 1, 1, ""},
      {"stray byte by stray byte", Text({{S + 2, "\xf0\x9f"}}), S + 4, 0, "\x98\x80"},
  };
  for (const auto& c : cases) {
    const ColumnIndex old = ColumnIndex::Build(c.before);
    std::string now = c.before;
    now.replace(c.at, c.removed, c.insert);
    ExpectAgrees(ColumnIndex::Edited(old, now, c.at, c.removed, c.insert.size()), now, c.name);
  }
}

// Keys typed and deleted one after another at one place: marks derived from derived
// marks stay right, and the stretch being typed into is cut into strides again.
TEST(ColumnIndexTest, ManyEditsAtOnePlace) {
  std::string s = Text({{2 * kColumnStride, "\xc3"}});
  ColumnIndex ix = ColumnIndex::Build(s);
  const char* keys[] = {"x", "\xc3\xa9", "\t", "\xa9", "\xe2\x82"};
  size_t at = 2 * kColumnStride - 3;
  for (int i = 0; i < 3000; ++i) {
    std::string k = keys[i % 5];
    if (i % 7 == 6) {
      s.erase(at - 1, 1);
      ix = ColumnIndex::Edited(ix, s, at - 1, 1, 0);
      --at;
      continue;
    }
    s.insert(at, k);
    ix = ColumnIndex::Edited(ix, s, at, 0, k.size());
    at += k.size();
  }
  ExpectAgrees(ix, s, "after typing");
  for (size_t i = 1; i < ix.Marks.size(); ++i) EXPECT_LE(ix.Marks[i].Byte - ix.Marks[i - 1].Byte, kColumnStride + 3);
}

// A line no other handle holds is edited in its own block, its marks along with it;
// one that is held anywhere else is copied, and the holder keeps what it saw.
TEST(ColumnIndexTest, ALineHeldNowhereElseIsEditedInItsBlock) {
  const std::string text =
      Text({{kColumnStride, "\xe9"}, {3 * kColumnStride, "\t"}}) + std::string(kIndexedLineBytes, 'b');
  struct Case {
    const char* name;
    size_t at, removed;
    std::string insert;
  };
  const std::vector<Case> cases = {
      {"letter at the end", text.size(), 0, "x"},
      {"wide character at the end", text.size(), 0, "\xe4\xb8\x80"},
      {"delete the last", text.size() - 1, 1, ""},
      {"letter at the start", 0, 0, "x"},
      {"midway across a mark", 2 * kColumnStride - 2, 5, "\xc3\xa9"},
      {"remove the tab", 3 * kColumnStride, 1, ""},
      {"beside the stray byte", kColumnStride + 1, 0, "\x82"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string want = text;
    want.replace(c.at, c.removed, c.insert);
    // The first edit of a loaded line copies it once, with room to grow.
    Line l = Line::Edit(Line(text), 0, 0, "");
    ASSERT_NE(l.Columns(), nullptr);
    const char* block = l.data();
    ASSERT_TRUE(Line::EditInPlace(l, c.at, c.removed, c.insert));
    EXPECT_EQ(l.data(), block);
    EXPECT_EQ(l.view(), want);
    ExpectAgrees(*l.Columns(), want, "marks after the edit");

    Line held = Line::Edit(Line(text), 0, 0, "");
    const Line other = held;
    EXPECT_FALSE(Line::EditInPlace(held, c.at, c.removed, c.insert)) << "another handle holds it";
    EXPECT_EQ(held.view(), text);
  }
  // Text taken from the line itself, a packed line and a block without room are not
  // edited in place...
  Line l = Line::Edit(Line(text), 0, 0, "");
  EXPECT_FALSE(Line::EditInPlace(l, l.size(), 0, l.view().substr(0, 3)));
  EXPECT_EQ(l.view(), text);
  LinePacker packer;
  Line packed = packer.Add("short");
  EXPECT_FALSE(Line::EditInPlace(packed, 0, 0, "x"));
  Line exact(text);
  EXPECT_FALSE(Line::EditInPlace(exact, 0, 0, "x"));
  EXPECT_EQ(exact.view(), text);
  // ...nor one cut to less than half its block: that goes to a block of its size.
  EXPECT_FALSE(Line::EditInPlace(l, 10, l.size() - 20, ""));
  EXPECT_EQ(l.view(), text);
  // A line the loader gives a block of its own has room already.
  LinePacker loader;
  Line loaded = loader.Add(std::string(LinePacker::kBlockBytes, 'p'));
  const char* block = loaded.data();
  EXPECT_TRUE(Line::EditInPlace(loaded, loaded.size(), 0, "x"));
  EXPECT_EQ(loaded.data(), block);
}

TEST(ColumnIndexTest, LinesCarryTheirMarksThroughEdits) {
  const std::string text = Text({{kColumnStride, "\xe9"}}) + std::string(kIndexedLineBytes, 'b');
  Line l(text);
  ASSERT_NE(l.Columns(), nullptr);
  EXPECT_EQ(RuneCount(l), RuneCount(text));
  Line edited = Line::Edit(l, 10, 0, "\xc3\xa9");
  EXPECT_EQ(edited.view(), text.substr(0, 10) + "\xc3\xa9" + text.substr(10));
  EXPECT_EQ(ByteOffset(edited, 11), 12u);
  EXPECT_EQ(RuneCount(edited), RuneCount(text) + 1);
  EXPECT_EQ(ColumnAtByte(edited, edited.size()), RuneCount(text) + 1);
  // Short lines and packed ones walk from the start.
  EXPECT_EQ(Line("short").Columns(), nullptr);
  EXPECT_EQ(RuneCount(Line("h\xc3\xa9")), 2);
}

}  // namespace
}  // namespace zuv::buffer
