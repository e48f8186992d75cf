#include "widgets/keyvalue.h"

#include <gtest/gtest.h>

#include "widgets/testutil_test.h"

namespace zuv::widgets {
namespace {

using testing::CellOf;

TEST(KeyValue, KeyColumnAndValueStart) {
  auto l = NewKeyValueListWidget({{"a", "one"}, {"longkeyy", "two"}});
  VirtualSurface s(40, 2);
  l->Render(s);
  EXPECT_EQ(l->keyColWidth(), 10);
  EXPECT_EQ(CellOf(s, 9, 0).Ch, U'a');
  EXPECT_EQ(CellOf(s, 9, 0).Style, 6);
  EXPECT_EQ(CellOf(s, 2, 1).Ch, U'l');
  EXPECT_EQ(CellOf(s, 12, 0).Ch, U'o');
  EXPECT_EQ(CellOf(s, 12, 0).Style, 58);
  // Capped at half of 12 columns: the long key is cut, values from column 8.
  VirtualSurface n(12, 2);
  l->Render(n);
  EXPECT_EQ(n.RowText(1), "longke  two ");
  l->InvertStyles = true;
  l->Render(n);
  EXPECT_EQ(CellOf(n, 0, 1).Style, 58);
  EXPECT_EQ(l->Height(), 2);
  EXPECT_EQ(l->NaturalWidth(), 15);
}

TEST(KeyValue, WrappingValuesAndMeasures) {
  auto w = NewWrappingKeyValueListWidget({{"k", "aaaa bbbb cccc"}, {"e", ""}});
  // Key column 3; unwrapped width 3 + 2 + 14 = 19 fits in 20.
  EXPECT_EQ(w->HeightForWidth(20), 2);
  // In 12 columns the key column stays 3 (half is 6), values wrap at 12 - 3 - 2 = 7.
  EXPECT_EQ(w->HeightForWidth(12), 4);
  EXPECT_EQ(w->Height(), 2);  // before the first draw: one row per entry
  VirtualSurface s(12, 4);
  w->Render(s);
  EXPECT_EQ(s.RowText(0), "  k  aaaa   ");
  EXPECT_EQ(s.RowText(1), "     bbbb   ");
  EXPECT_EQ(s.RowText(2), "     cccc   ");
  EXPECT_EQ(w->Height(), 4);
  EXPECT_EQ(w->ScrollSize().H, 4);
  // A one-column border on each side: measured at 38 columns, plus two rows.
  BoxModel b;
  b.BorderTop = b.BorderBottom = b.BorderLeft = b.BorderRight = true;
  w->SetBoxModel(b);
  EXPECT_EQ(w->HeightForWidth(40), 2 + 2);
  EXPECT_EQ(w->HeightForWidth(14), 2 + 4);
}

}  // namespace
}  // namespace zuv::widgets
