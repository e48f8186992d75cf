/*
 * Exercises the row ring, its markers, the buffer pair and resizing, mostly through a real
 * BufferService. Each test builds its own service, scrolls or resizes it, and then checks YBase, Y
 * and the ring length or reads back letters marked in column 0. The ring tests use a bare
 * CircularList where exact contents and events matter.
 */
#include "xterm/buffer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "xterm/buffer_set.h"

namespace zuv::xterm {
namespace {

using ::testing::ElementsAre;

// The service only holds a reference to its options, so the static list keeps every options object
// alive until the program ends.
std::unique_ptr<BufferService> service(int cols, int rows, int scrollback) {
  static std::vector<std::unique_ptr<OptionsService>> keep;
  TerminalOptions o;
  o.Cols = cols;
  o.Rows = rows;
  o.Scrollback = scrollback;
  keep.push_back(NewOptionsService(&o));
  return NewBufferService(*keep.back());
}

// Writes a letter into column 0 of the screen row y.
void mark(Buffer& b, int y, char ch) {
  b.Lines->Get(b.YBase + y)->SetCellFromCodepoint(0, static_cast<uint8_t>(ch), 1, AttributeData{});
}

// Takes an absolute ring index, unlike mark, which counts from YBase. A missing row and an empty
// cell both read as a dot.
char at(Buffer& b, int line) {
  BufferLine* l = b.Lines->Get(line);
  return l && l->HasContent(0) ? static_cast<char>(l->GetCodePoint(0)) : '.';
}

TEST(CircularListTest, RecycleFiresTrimAndKeepsYBase) {
  auto s = service(80, 24, 1000);
  Buffer& b = *s->buffer();
  EXPECT_EQ(b.Lines->MaxLength(), 1024);
  int trims = 0;
  auto sub = b.Lines->OnTrimEmitter.Event([&](int n) { trims += n; });
  AttributeData erase;
  // 24 rows plus 1000 scrolls fill the 1024 slots exactly, so nothing is trimmed yet. The next
  // scroll is the first to drop a row, and YBase stays at 1000.
  for (int i = 0; i < 1000; ++i) s->Scroll(erase);
  EXPECT_EQ(b.Lines->Length(), 1024);
  EXPECT_EQ(b.YBase, 1000);
  EXPECT_EQ(trims, 0);
  s->Scroll(erase);
  EXPECT_EQ(trims, 1);
  EXPECT_EQ(b.YBase, 1000);
  EXPECT_EQ(b.YDisp, 1000);
}

// A huge scrollback setting is capped, and the ring must not reserve all its slots up front: at
// most 128 at the start, and at most 2048 once 1024 rows are in use.
TEST(CircularListTest, ScrollbackCapAndSlotsOnDemand) {
  auto s = service(80, 24, 1000000000);
  Buffer& b = *s->buffer();
  EXPECT_EQ(b.Lines->MaxLength(), 24 + kMaxScrollback);
  EXPECT_LE(b.Lines->SlotCount(), 128u);
  AttributeData erase;
  for (int i = 0; i < 1000; ++i) s->Scroll(erase);
  EXPECT_EQ(b.Lines->Length(), 1024);
  EXPECT_LE(b.Lines->SlotCount(), 2048u);
}

// Each death statement runs in a child process, so the list here still holds one row for the next
// check. The brackets are escaped because the expected message is a regular expression.
TEST(CircularListDeathTest, ProgrammingErrors) {
  CircularList l(4);
  l.Push(NewBufferLine(2));
  EXPECT_DEATH(l.Recycle(), "CircularList.Recycle: buffer not full \\(length=1, maxLen=4\\)");
  EXPECT_DEATH(l.ShiftElements(3, 1, 1), "CircularList.ShiftElements: start 3 out of range \\[0, 1\\)");
  EXPECT_DEATH(l.ShiftElements(0, 1, -1),
               "CircularList.ShiftElements: cannot shift elements beyond index 0");
}

TEST(CircularListTest, SpliceAndShift) {
  CircularList l(5);
  for (char ch : std::string("abcd")) {
    auto r = NewBufferLine(2);
    r->SetCellFromCodepoint(0, static_cast<uint8_t>(ch), 1, AttributeData{});
    l.Push(std::move(r));
  }
  auto text = [&] {
    std::string s;
    for (int i = 0; i < l.Length(); ++i) s += l.Get(i)->GetString(0);
    return s;
  };
  std::vector<CircularList::Row> rows;
  rows.push_back(NewBufferLine(2));
  rows.back()->SetCellFromCodepoint(0, 'x', 1, AttributeData{});
  rows.push_back(NewBufferLine(2));
  rows.back()->SetCellFromCodepoint(0, 'y', 1, AttributeData{});
  std::vector<int> trims;
  auto sub = l.OnTrimEmitter.Event([&](int n) { trims.push_back(n); });
  // 4 rows minus 1 plus 2 makes 5, exactly the capacity, which is why no trim is expected.
  l.Splice(1, 1, std::move(rows));  // delete b, insert x y: a x y c d, no trim
  EXPECT_EQ(text(), "axycd");
  EXPECT_TRUE(trims.empty());
  // Copies x and y from indexes 1 and 2 to 2 and 3, overwriting c. Index 1 still reads x, hence
  // "axxyd".
  l.ShiftElements(1, 2, 1);  // x y move down one: a x x y d? no, a . x y d, trimmed 1
  EXPECT_EQ(l.Length(), 5);
  EXPECT_EQ(text(), "axxyd");
  // Indexes 2 to 4 move up by one; the last slot keeps its d, so d shows twice.
  l.ShiftElements(2, 3, -1);
  EXPECT_EQ(text(), "axydd");
  // Asking for more than the length removes just the 5 rows present, and the event reports that
  // number. It is also the only trim of the whole test.
  l.TrimStart(10);
  EXPECT_EQ(l.Length(), 0);
  EXPECT_THAT(trims, ElementsAre(5));
}

TEST(MarkerTest, TrimDeleteInsertAndClear) {
  auto s = service(10, 5, 3);
  Buffer& b = *s->buffer();
  AttributeData erase;
  // Capacity is 5 + 3, so three scrolls fill the ring and the following one trims a row.
  for (int i = 0; i < 3; ++i) s->Scroll(erase);  // ring full: 8 rows
  ASSERT_TRUE(b.Lines->IsFull());
  auto m0 = b.AddMarker(0);
  auto m1 = b.AddMarker(1);
  auto m4 = b.AddMarker(4);
  // Every marker moves up with its text. The one on row 0 loses its row, so it is disposed and
  // reads -1, leaving two in the list.
  s->Scroll(erase);  // trim 1
  EXPECT_TRUE(m0->IsDisposed);
  EXPECT_EQ(m0->Line, -1);
  EXPECT_EQ(m1->Line, 0);
  EXPECT_EQ(m4->Line, 3);
  EXPECT_EQ(b.Markers.size(), 2u);

  // Deleting two rows at a marker disposes it; one three rows below moves up by two.
  auto a = b.AddMarker(2), below = b.AddMarker(5), above = b.AddMarker(1);
  // Removes rows 2 and 3: the marker on 5 moves to 3, and the one on 1 lies above the cut and
  // keeps its line.
  b.Lines->Splice(2, 2, {});
  EXPECT_TRUE(a->IsDisposed);
  EXPECT_EQ(below->Line, 3);
  EXPECT_EQ(above->Line, 1);
  // Inserting rows at a marker's row moves it down with its row.
  std::vector<CircularList::Row> rows;
  rows.push_back(NewBufferLine(10));
  // The insert is at the marker's own row, so the boundary case counts as below the new row: 1
  // becomes 2.
  b.Lines->Splice(1, 0, std::move(rows));
  EXPECT_EQ(above->Line, 2);

  // Two markers on one line check that clearing a line catches both, even though the list shrinks
  // meanwhile.
  auto c1 = b.AddMarker(6), c2 = b.AddMarker(6);
  size_t before = b.Markers.size();
  int disposed = 0;
  auto sub1 = c1->OnDispose([&] { ++disposed; });
  auto sub2 = c2->OnDispose([&] { ++disposed; });
  b.ClearMarkers(6);
  EXPECT_EQ(disposed, 2);
  EXPECT_EQ(b.Markers.size(), before - 2);
  std::vector<int64_t> ids;
  for (auto& m : b.Markers) ids.push_back(m->ID());
  // The list must remain in ascending ID order after removals from its middle.
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  b.ClearAllMarkers();
  EXPECT_TRUE(b.Markers.empty());
  EXPECT_TRUE(below->IsDisposed);
}

TEST(MarkerTest, SubscriptionOutlivesRing) {
  auto s = service(10, 5, 3);
  Buffer& b = *s->buffer();
  auto m = b.AddMarker(2);
  // The marker stays undisposed with its line unchanged, and disposing it later must work although
  // the ring it subscribed to is gone.
  b.Clear();  // drops the ring the marker follows
  b.FillViewportRows();
  EXPECT_EQ(m->Line, 2);
  m->Dispose();
  EXPECT_TRUE(m->IsDisposed);
  // IDs keep rising and are not reused after a marker is disposed.
  EXPECT_GT(b.AddMarker(0)->ID(), m->ID());
}

TEST(BufferSetTest, AltRoundTrip) {
  auto s = service(10, 5, 10);
  BufferSet& set = *s->Buffers;
  mark(*set.Normal(), 0, 'n');
  set.ActivateAltBuffer(nullptr);
  Buffer& alt = *set.Alt();
  EXPECT_EQ(set.Active(), &alt);
  EXPECT_EQ(alt.Lines->Length(), 5);
  alt.X = 3;
  alt.Y = 2;
  mark(alt, 1, 'a');
  alt.AddMarker(1);
  set.ActivateNormalBuffer();
  // The cursor set in the alternate buffer comes back with the switch, while the normal buffer's
  // text is untouched.
  EXPECT_EQ(set.Normal()->X, 3);
  EXPECT_EQ(set.Normal()->Y, 2);
  EXPECT_EQ(alt.Lines->Length(), 0);
  EXPECT_TRUE(alt.Markers.empty());
  EXPECT_EQ(at(*set.Normal(), 0), 'n');
  set.ActivateAltBuffer(nullptr);
  // The second visit starts blank; the earlier 'a' must not reappear.
  EXPECT_EQ(at(alt, 1), '.');
}

// With the region on rows 1 to 3, b disappears instead of entering scrollback, so the ring stays
// at 5 rows.
TEST(BufferServiceTest, RegionScrollNeverMovesYBase) {
  auto s = service(10, 5, 10);
  Buffer& b = *s->buffer();
  for (int y = 0; y < 5; ++y) mark(b, y, static_cast<char>('a' + y));
  b.ScrollTop = 1;
  b.ScrollBottom = 3;
  s->Scroll(AttributeData{});
  EXPECT_EQ(b.YBase, 0);
  EXPECT_EQ(b.Lines->Length(), 5);
  std::string rows;
  for (int i = 0; i < 5; ++i) rows += at(b, i);
  EXPECT_EQ(rows, "acd.e");
}

// The region starts at the top, so a survives as scrollback. The blank goes in at index 3, and d
// and e keep their screen positions.
TEST(BufferServiceTest, RegionFromTopMovesTopLineToScrollback) {
  auto s = service(10, 5, 10);
  Buffer& b = *s->buffer();
  for (int y = 0; y < 5; ++y) mark(b, y, static_cast<char>('a' + y));
  b.ScrollBottom = 2;
  s->Scroll(AttributeData{});
  EXPECT_EQ(b.YBase, 1);
  std::string rows;
  for (int i = 0; i < b.Lines->Length(); ++i) rows += at(b, i);
  EXPECT_EQ(rows, "abc.de");
}

TEST(BufferTest, ResizeRows) {
  // 24 → 30 with 10 rows of scrollback and the cursor on the last row.
  auto s = service(10, 24, 100);
  Buffer& b = *s->buffer();
  for (int i = 0; i < 10; ++i) s->Scroll(AttributeData{});
  b.Y = 23;
  ASSERT_EQ(b.YBase, 10);
  // Six more rows are taken from scrollback: YBase falls from 10 to 4 and the cursor goes from 23
  // to 29, staying on the same text.
  s->Resize(10, 30);
  EXPECT_EQ(b.YBase, 4);
  EXPECT_EQ(b.Y, 29);
  // Without scrollback six blank rows come at the bottom.
  auto t = service(10, 24, 100);
  Buffer& c = *t->buffer();
  c.Y = 23;
  t->Resize(10, 30);
  EXPECT_EQ(c.YBase, 0);
  EXPECT_EQ(c.Y, 23);
  EXPECT_EQ(c.Lines->Length(), 30);

  // 30 → 24: cursor on row 5 drops the six rows below; on the last row they scroll off.
  auto u = service(10, 30, 100);
  Buffer& d = *u->buffer();
  d.Y = 5;
  u->Resize(10, 24);
  EXPECT_EQ(d.YBase, 0);
  EXPECT_EQ(d.Lines->Length(), 24);
  auto v = service(10, 30, 100);
  Buffer& e = *v->buffer();
  e.Y = 29;
  v->Resize(10, 24);
  // 30 - 24 = 6 rows move into scrollback, so all 30 remain in the ring and Y drops to 23.
  EXPECT_EQ(e.YBase, 6);
  EXPECT_EQ(e.Y, 23);
  EXPECT_EQ(e.Lines->Length(), 30);
}

TEST(BufferTest, ShrinkingCapacityTrimsFromTop) {
  auto s = service(10, 10, 5);
  Buffer& b = *s->buffer();
  for (int i = 0; i < 5; ++i) s->Scroll(AttributeData{});
  b.SavedState.Y = 3;
  b.Y = 9;
  // The ring is full here: 10 rows plus 5 of scrollback make 15.
  ASSERT_EQ(b.YBase, 5);
  s->Resize(10, 4);  // capacity 9; the rows above the cursor move to scrollback first
  EXPECT_EQ(b.Lines->MaxLength(), 9);
  EXPECT_LE(b.Lines->Length(), 9);
  EXPECT_GE(b.YBase, 0);
  // Going from 15 rows to at most 9 trims at least 6, more than the saved row 3, so it stops at 0
  // rather than going negative.
  EXPECT_EQ(b.SavedState.Y, 0);
  EXPECT_LE(b.YDisp, b.YBase);
  EXPECT_EQ(b.Y, 3);
}

TEST(BufferTest, TabStops) {
  auto s = service(20, 5, 0);
  Buffer& b = *s->buffer();
  EXPECT_EQ(b.NextStop(0), 8);
  // At width 20 the stops are 0, 8 and 16; with none after 16 the result is the last column, 19.
  EXPECT_EQ(b.NextStop(16), 19);  // last stop before the margin
  EXPECT_EQ(b.PrevStop(0), 0);
  EXPECT_EQ(b.PrevStop(10), 8);
  b.Tabs.erase(8);
  // With stop 8 erased, the search carries on to 16.
  EXPECT_EQ(b.NextStop(0), 16);
}

TEST(BufferTest, ClearAndFill) {
  auto s = service(10, 5, 10);
  Buffer& b = *s->buffer();
  b.Clear();
  EXPECT_EQ(b.Lines->Length(), 0);
  b.FillViewportRows();
  EXPECT_EQ(b.Lines->Length(), 5);
  // Filling again must not add rows to a buffer that already has some.
  b.FillViewportRows();
  EXPECT_EQ(b.Lines->Length(), 5);
}

}  // namespace
}  // namespace zuv::xterm
