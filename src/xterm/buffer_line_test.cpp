/*
 * Checks row editing, combining text, resizing, copying and string output on short rows. One
 * helper turns a string into cells and another turns cells back into a string, so layouts can be
 * compared as text. Several checks also read the dictionaries and the storage size, because stale
 * entries or a reallocation would not show in the text.
 */
#include "xterm/buffer_line.h"

#include <gtest/gtest.h>

#include "xterm/utf8_encode.h"

namespace zuv::xterm {
namespace {

AttributeData plain() { return AttributeData{}; }

// A row of `cols` null cells with the text written from column 0; "W" is a wide
// character (U+3042) taking two cells.
std::unique_ptr<BufferLine> row(int cols, std::string_view text) {
  // The text must fit in cols, with two columns for each W, as the cell writes do no bounds check.
  auto l = NewBufferLine(cols);
  int x = 0;
  for (char ch : text) {
    if (ch == 'W') {
      l->SetCellFromCodepoint(x, 0x3042, 2, plain());
      l->SetCellFromCodepoint(x + 1, 0, 0, plain());
      x += 2;
    } else {
      l->SetCellFromCodepoint(x++, static_cast<uint8_t>(ch), 1, plain());
    }
  }
  return l;
}

// Cells as text: the character, "_" for a blank, "<" for the right half of a wide one.
std::string cells(const BufferLine& l) {
  std::string s;
  for (int i = 0; i < l.Len; ++i) {
    if (l.GetWidth(i) == 0) {
      // A right half should carry no text, so the question mark makes a broken one stand out in a
      // mismatch.
      s += l.HasContent(i) ? "?" : "<";
    } else if (!l.HasContent(i)) {
      s += "_";
    } else if (l.GetCodePoint(i) == 0x3042) {
      s += "W";
    } else {
      s += l.GetString(i);
    }
  }
  return s;
}

CellData fillCell() { return CellDataFromCharData(0, "", 1, 0); }

TEST(BufferLineTest, EditingKeepsWideHalvesWhole) {
  struct Case {
    const char* name;
    std::string start;
    std::function<void(BufferLine&)> op;
    std::string want;
  };
  CellData f = fillCell();
  // In the first case the insert falls between the halves at columns 4 and 5: column 4 is blanked,
  // a blank goes in at 5 and the right half moves to 6. In the second, the wide character's left
  // half lands in the last column and is blanked.
  const Case cases[] = {
      {"insert inside wide", "abcdW", [&](BufferLine& l) { l.InsertCells(5, 1, f); }, "abcd__<__"},
      {"insert pushes wide to margin", "abcdefW", [&](BufferLine& l) { l.InsertCells(0, 1, f); },
       "_abcdef_"},
      {"delete first half", "abWcd", [&](BufferLine& l) { l.DeleteCells(2, 1, f); }, "ab_cd___"},
      {"replace edge", "abcdefW", [&](BufferLine& l) { l.ReplaceCells(3, 7, f, false); },
       "abc_____"},
      {"replace left edge", "aWbcdef", [&](BufferLine& l) { l.ReplaceCells(2, 4, f, false); },
       "a___cdef"},
  };
  for (const Case& c : cases) {
    auto l = row(static_cast<int>(c.want.size()), c.start);
    c.op(*l);
    EXPECT_EQ(cells(*l), c.want) << c.name;
  }
}

TEST(BufferLineTest, InsertBlanksWideLeftHalfAndMovesRightHalf) {
  auto l = row(10, "abcdW");  // wide at 4-5
  l->InsertCells(5, 1, fillCell());
  EXPECT_EQ(l->GetWidth(4), 1);
  EXPECT_FALSE(l->HasContent(4));
  EXPECT_EQ(l->GetWidth(6), 0);  // the old right half moved unchanged
  EXPECT_EQ(l->GetWidth(5), 1);
}

TEST(BufferLineTest, ProtectedWideAtRangeEdgeKeepsBothHalves) {
  AttributeData prot;
  prot.Bg = bgflags::PROTECTED;
  auto l = NewBufferLine(8);
  for (int i = 0; i < 8; ++i) l->SetCellFromCodepoint(i, 'x', 1, plain());
  // Both halves need the flag, because ReplaceCells tests cell start - 1 at the left edge but cell
  // end at the right edge.
  l->SetCellFromCodepoint(2, 0x3042, 2, prot);
  l->SetCellFromCodepoint(3, 0, 0, prot);
  l->ReplaceCells(3, 6, fillCell(), true);  // starts on the right half
  EXPECT_EQ(l->GetWidth(2), 2);
  EXPECT_EQ(l->GetWidth(3), 0);
  EXPECT_FALSE(l->HasContent(4));
  // The end check finds width 2 at column 2 but sees that column 3 is protected, so neither half
  // is blanked.
  l->ReplaceCells(0, 3, fillCell(), true);  // ends on the left half
  EXPECT_EQ(l->GetCodePoint(2), 0x3042u);
  EXPECT_EQ(l->GetWidth(3), 0);
}

TEST(BufferLineTest, Combining) {
  auto l = NewBufferLine(4);
  l->AddCodepointToCell(0, 0x301, 0);  // empty cell: plain code point of width 1
  EXPECT_FALSE(l->IsCombined(0));
  EXPECT_EQ(l->GetCodePoint(0), 0x301u);
  EXPECT_EQ(l->GetWidth(0), 1);
  l->SetCellFromCodepoint(1, 'e', 1, plain());
  l->AddCodepointToCell(1, 0x301, 0);
  EXPECT_TRUE(l->IsCombined(1));
  EXPECT_EQ(l->GetString(1), "e\xcc\x81");
  EXPECT_EQ(l->GetCodePoint(1), 0x301u);
  EXPECT_EQ(l->GetWidth(1), 1);
  // A width above zero replaces the stored one, here 1 becoming 2; the 0 passed earlier left it
  // alone.
  l->AddCodepointToCell(1, 0xFE0F, 2);
  EXPECT_EQ(l->GetWidth(1), 2);
}

TEST(BufferLineTest, CombiningMarksCappedAtThirtyTwo) {
  auto l = NewBufferLine(4);
  l->SetCellFromCodepoint(0, 'a', 1, plain());
  // The letter and the first 31 marks fill the 32 places, and the other 9 marks are dropped.
  for (int i = 0; i < 40; ++i) l->AddCodepointToCell(0, 0x301, 0);
  EXPECT_EQ(countCodePoints(l->GetString(0)), kMaxCellCodePoints);
}

TEST(BufferLineTest, TranslateToString) {
  auto l = row(12, "abcdefghW");  // wide at 8-9
  EXPECT_EQ(l->TranslateToString(true), "abcdefgh\xe3\x81\x82");
  EXPECT_EQ(l->GetTrimmedLength(), 10);
  auto empty = NewBufferLine(5);
  EXPECT_EQ(empty->TranslateToString(true), "");
  EXPECT_EQ(empty->TranslateToString(false), "     ");
  auto gap = row(6, "a b");
  // A null cell replaces the written space and must still read as a space, because text follows
  // it.
  gap->SetCellFromCodepoint(1, 0, 1, plain());
  EXPECT_EQ(gap->TranslateToString(true), "a b");
  EXPECT_EQ(row(6, "abcdef")->TranslateToString(false, 2, 4), "cd");
}

TEST(BufferLineTest, ResizeReusesStorageWithoutStaleEntries) {
  auto l = NewBufferLine(80);
  AttributeData ext;
  ext.Extended = std::make_shared<ExtendedAttrs>();
  ext.Extended->SetUnderlineStyle(UL_CURLY);
  ext.UpdateExtended();
  l->SetCellFromCodepoint(50, 'e', 1, ext);
  // Column 50 now has an entry in both dictionaries and column 10 has just an extended one, so
  // cutting to 40 columns must leave exactly one entry in total.
  l->AddCodepointToCell(50, 0x301, 0);
  l->SetCellFromCodepoint(10, 'k', 1, ext);
  size_t storage = l->StorageWords();
  l->Resize(40, fillCell());
  EXPECT_EQ(l->StorageWords(), storage);
  // Growing back must fit in the old storage and must not bring back the text once held at column
  // 50.
  l->Resize(80, fillCell());
  EXPECT_EQ(l->StorageWords(), storage);
  EXPECT_FALSE(l->HasContent(50));
  EXPECT_EQ(l->Combined().size(), 0u);
  EXPECT_EQ(l->ExtendedAttrsMap().size(), 1u);
  EXPECT_NE(l->GetExtended(10), nullptr);
  EXPECT_EQ(l->GetExtended(50), nullptr);
}

TEST(BufferLineTest, LoadCellIntoDirtyScratch) {
  auto l = NewBufferLine(4);
  AttributeData ext;
  ext.Extended = std::make_shared<ExtendedAttrs>();
  ext.Extended->SetURLID(7);
  ext.UpdateExtended();
  l->SetCellFromCodepoint(0, 'a', 1, ext);
  l->SetCellFromCodepoint(1, 'b', 1, plain());
  CellData scratch = NewCellData();
  l->LoadCell(0, scratch);
  ASSERT_TRUE(scratch.Extended);
  EXPECT_EQ(scratch.Extended->URLID(), 7);
  // The scratch cell still holds the attributes loaded from column 0, and loading a plain cell
  // must drop them.
  l->LoadCell(1, scratch);
  EXPECT_TRUE(!scratch.Extended || scratch.Extended->IsEmpty());
  l->SetCell(2, scratch);
  EXPECT_EQ(l->GetExtended(2), nullptr);
  EXPECT_EQ(l->ExtendedAttrsMap().size(), 1u);
}

TEST(BufferLineTest, CopyFromSameLengthKeepsStorage) {
  auto src = NewBufferLine(10);
  src->SetCellFromCodepoint(3, 'e', 1, plain());
  src->AddCodepointToCell(3, 0x301, 0);
  AttributeData ext;
  ext.Extended = std::make_shared<ExtendedAttrs>();
  ext.Extended->SetUnderlineStyle(UL_DOUBLE);
  ext.UpdateExtended();
  src->SetCellFromCodepoint(5, 'u', 1, ext);
  src->IsWrapped = true;
  auto dst = NewBufferLine(10);
  // Column 7 gets an entry in both dictionaries that the copy must remove, so the counts of 1
  // below show that old entries went and the source's came.
  dst->SetCellFromCodepoint(7, 'z', 1, ext);
  dst->AddCodepointToCell(7, 0x301, 0);
  const uint32_t* before = dst->Data();
  dst->CopyFrom(*src);
  EXPECT_EQ(dst->Data(), before);
  EXPECT_TRUE(dst->IsWrapped);
  EXPECT_EQ(dst->Combined().size(), 1u);
  EXPECT_EQ(dst->GetString(3), "e\xcc\x81");
  EXPECT_EQ(dst->ExtendedAttrsMap().size(), 1u);
  // Compares pointers: the copy shares the attribute object with its source.
  EXPECT_EQ(dst->GetExtended(5), src->GetExtended(5));
  auto clone = src->Clone();
  EXPECT_EQ(clone->TranslateToString(true), src->TranslateToString(true));
}

TEST(BufferLineTest, CopyCellsFromOverlapping) {
  auto l = row(8, "abcdef");
  // Reverse order reads columns 2 and 3 before they are overwritten.
  l->CopyCellsFrom(*l, 0, 2, 4, true);
  EXPECT_EQ(cells(*l), "ababcd__");
  auto m = row(8, "abcdef");
  // The target lies to the left of the source, so forward order is the right one here; columns 4
  // and 5 keep their ef.
  m->CopyCellsFrom(*m, 2, 0, 4, false);
  EXPECT_EQ(cells(*m), "cdefef__");
}

TEST(BufferLineTest, FillAndCharData) {
  CellData ws = CellDataFromCharData(0, " ", 1, 32);
  // The width field starts at bit 22, so a space of width 1 is 32 plus 1 << 22.
  EXPECT_EQ(ws.Content, 32u | (1u << 22));
  CellData nul = CellDataFromCharData(0, "", 1, 0);
  EXPECT_EQ(nul.Content, 1u << 22);
  CellData multi = CellDataFromCharData(5, "e\xcc\x81", 1, 0);
  EXPECT_TRUE(multi.IsCombined());
  EXPECT_EQ(multi.GetChars(), "e\xcc\x81");
  auto l = row(4, "ab");
  l->SetCell(2, multi);
  // Filling must also drop the combined text stored for column 2, which the string check alone
  // would not prove.
  l->Fill(ws, false);
  EXPECT_EQ(l->TranslateToString(false), "    ");
  EXPECT_TRUE(l->Combined().empty());
}

}  // namespace
}  // namespace zuv::xterm
