/*
 * Drives a Layer through whole frames and checks the terminal commands and cell locks that come
 * out. The fixture's Frame declares the placements, Commit writes into Term, and Term::Take turns
 * the collected text into Counts and resets it for the next step. A test that skips Take therefore
 * sees the sums of several commits. Comparing whole Counts also proves that the kinds not named
 * stayed at zero.
 */
#include "image/layer.h"

#include <gtest/gtest.h>

namespace zuv::image {
namespace {

// Counts the commands of a commit's output by kind.
struct Counts {
  int transmit = 0, place = 0, del_placement = 0, del_image = 0, writes = 0;
  friend bool operator==(const Counts&, const Counts&) = default;
};

// Lets gtest print readable counts when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Counts& c) {
  return os << "{t=" << c.transmit << " p=" << c.place << " dp=" << c.del_placement << " di=" << c.del_image
            << " w=" << c.writes << "}";
}

struct Term {
  std::string out;
  int writes = 0;
  bool fail = false;
  Sink sink() {
    return [this](std::string_view s) {
      writes++;
      // A failed write is still counted, but its text is not kept.
      if (fail) return base::Error::New("gone");
      out += s;
      return base::Error();
    };
  }
  Counts Take() {
    Counts c;
    auto count = [&](std::string_view needle) {
      int n = 0;
      for (size_t at = out.find(needle); at != std::string::npos; at = out.find(needle, at + 1)) n++;
      return n;
    };
    // Only the first chunk of an upload carries a=t, so this counts pictures, not chunks.
    c.transmit = count("\x1b_Ga=t,");
    c.place = count("\x1b_Ga=p,");
    // Deleting a placement and deleting an image differ only in the case of the last letter, i or
    // I.
    c.del_placement = count("\x1b_Ga=d,q=2,d=i,");
    c.del_image = count("\x1b_Ga=d,q=2,d=I,");
    c.writes = writes;
    out.clear();
    writes = 0;
    return c;
  }
};

std::shared_ptr<const Source> Src(uint64_t id) {
  auto s = std::make_shared<Source>();
  s->ID = id;
  s->W = 2;
  s->H = 2;
  // 2 x 2 pixels of 4 bytes each make 16; Transmit refuses a source with no pixels.
  s->Pix.assign(16, 0xff);
  return s;
}

Placement At(uint64_t id, int x, int y) {
  return Placement{.SourceID = id, .Cell = {x, y, 4, 2}, .Src = {0, 0, 2, 2}};
}

class LayerTest : public ::testing::Test {
 protected:
  // Automatic numbers follow the list order, so the placement at the same index keeps its number
  // from frame to frame and is compared with its predecessor.
  void Frame(std::vector<Placement> ps) {
    layer.Begin();
    for (auto& p : ps) {
      layer.AddSource(src);
      layer.Place(p);
    }
  }
  Layer layer;
  Term term;
  std::shared_ptr<const Source> src = Src(100);
};

TEST_F(LayerTest, SendsOnlyDifferences) {
  Frame({At(100, 1, 1)});
  ASSERT_FALSE(layer.Commit(term.sink()));
  EXPECT_EQ(term.Take(), (Counts{.transmit = 1, .place = 1, .writes = 1}));

  Frame({At(100, 1, 1)});  // the same frame again
  ASSERT_FALSE(layer.Commit(term.sink()));
  // An unchanged frame leaves the buffer empty, so the sink is not even called.
  EXPECT_EQ(term.Take(), Counts{});

  Frame({At(100, 2, 1)});  // moved by one cell
  ASSERT_FALSE(layer.Commit(term.sink()));
  EXPECT_EQ(term.Take(), (Counts{.place = 1, .del_placement = 1, .writes = 1}));

  Frame({At(100, 2, 1), At(100, 0, 5)});  // a second placement of the same picture
  ASSERT_FALSE(layer.Commit(term.sink()));
  // The first placement is again number 1 and unchanged; only number 2 is new, and the pixels were
  // sent before.
  EXPECT_EQ(term.Take(), (Counts{.place = 1, .writes = 1}));

  Frame({});  // nothing placed: both go
  ASSERT_FALSE(layer.Commit(term.sink()));
  EXPECT_EQ(term.Take(), (Counts{.del_placement = 2, .writes = 1}));
}

TEST_F(LayerTest, InvalidateReplacesWithoutDeleting) {
  Frame({At(100, 1, 1), At(100, 9, 1)});
  ASSERT_FALSE(layer.Commit(term.sink()));
  term.Take();
  layer.Invalidate();
  Frame({At(100, 1, 1), At(100, 9, 1)});
  ASSERT_FALSE(layer.Commit(term.sink()));
  // The old placements are neither deleted nor uploaded again: the same numbers are simply placed
  // once more.
  EXPECT_EQ(term.Take(), (Counts{.place = 2, .writes = 1}));
  Frame({At(100, 1, 1), At(100, 9, 1)});  // invalidation lasts one commit
  ASSERT_FALSE(layer.Commit(term.sink()));
  EXPECT_EQ(term.Take(), Counts{});
}

TEST_F(LayerTest, ExplicitNumbersAndReplacement) {
  layer.Begin();
  layer.AddSource(src);
  Placement a = At(100, 0, 0);
  a.PlacementID = 42;
  layer.Place(a);
  layer.Place(At(100, 3, 3));  // automatic number 1
  a.Cell.X = 7;
  layer.Place(a);  // replaces number 42 in place
  ASSERT_FALSE(layer.Commit(term.sink()));
  EXPECT_NE(term.out.find("i=100,p=42,C=1"), std::string::npos);
  EXPECT_NE(term.out.find("i=100,p=1,C=1"), std::string::npos);
  // Number 42 was declared first and keeps that position after its replacement.
  EXPECT_LT(term.out.find("p=42,"), term.out.find("p=1,"));
  // Cell column 7, row 0 becomes the one-based cursor position row 1, column 8.
  EXPECT_NE(term.out.find("\x1b[1;8H"), std::string::npos);
  EXPECT_EQ(term.Take().place, 2);
}

TEST_F(LayerTest, ForgetDeletesOnlyUnusedSources) {
  Frame({At(100, 1, 1)});
  ASSERT_FALSE(layer.Commit(term.sink()));
  term.Take();
  layer.Forget(100);  // still placed in the next frame: no effect, not remembered
  Frame({At(100, 1, 1)});
  ASSERT_FALSE(layer.Commit(term.sink()));
  EXPECT_EQ(term.Take(), Counts{});
  Frame({});
  ASSERT_FALSE(layer.Commit(term.sink()));
  EXPECT_EQ(term.Take(), (Counts{.del_placement = 1, .writes = 1}));  // the image stays

  // With no placement left in the frame, this request takes effect.
  layer.Forget(100);
  Frame({});
  ASSERT_FALSE(layer.Commit(term.sink()));
  EXPECT_EQ(term.Take(), (Counts{.del_image = 1, .writes = 1}));
  // Forgotten and gone: placing it without adding it again sends no pixels.
  layer.Begin();
  layer.Place(At(100, 1, 1));
  ASSERT_FALSE(layer.Commit(term.sink()));
  EXPECT_EQ(term.Take(), (Counts{.place = 1, .writes = 1}));
}

TEST_F(LayerTest, LocksFollowCommittedPlacements) {
  std::vector<std::pair<Rect, bool>> calls;
  layer.SetLockFunc([&](const Rect& r, bool on) { calls.push_back({r, on}); });
  Frame({At(100, 1, 1)});
  ASSERT_FALSE(layer.Commit(term.sink()));
  Frame({At(100, 2, 1)});
  ASSERT_FALSE(layer.Commit(term.sink()));
  // The second commit frees the old cells before locking the new ones; the two rectangles overlap
  // in columns 2 to 4.
  std::vector<std::pair<Rect, bool>> want = {
      {{1, 1, 4, 2}, true}, {{1, 1, 4, 2}, false}, {{2, 1, 4, 2}, true}};
  EXPECT_EQ(calls, want);
  calls.clear();
  layer.UnlockAll();
  EXPECT_EQ(calls, (std::vector<std::pair<Rect, bool>>{{{2, 1, 4, 2}, false}}));
  EXPECT_EQ(term.Take().writes, 2);  // UnlockAll writes nothing
}

TEST_F(LayerTest, WriteFailureIsReportedAndNotRetried) {
  term.fail = true;
  Frame({At(100, 1, 1)});
  EXPECT_EQ(layer.Commit(term.sink()).message(), "gone");
  term.fail = false;
  term.Take();
  // The frame counts as committed and the pixels as sent, so nothing is repeated
  // until the layer is invalidated.
  Frame({At(100, 1, 1)});
  ASSERT_FALSE(layer.Commit(term.sink()));
  EXPECT_EQ(term.Take(), Counts{});
}

TEST_F(LayerTest, FailedTransmissionSkipsThePlacement) {
  auto empty = std::make_shared<Source>();
  empty->ID = 5;
  layer.Begin();
  layer.AddSource(empty);
  layer.Place(At(5, 0, 0));
  layer.AddSource(src);
  layer.Place(At(100, 3, 0));
  // The source without pixels fails before any text is produced, its placement is left out, and
  // the other picture still goes through in the same write.
  EXPECT_EQ(layer.Commit(term.sink()).message(), "image: transmit nil source");
  EXPECT_EQ(term.Take(), (Counts{.transmit = 1, .place = 1, .writes = 1}));
}

TEST_F(LayerTest, CloseRemovesEverything) {
  std::vector<bool> locks;
  layer.SetLockFunc([&](const Rect&, bool on) { locks.push_back(on); });
  auto other = Src(200);
  layer.Begin();
  layer.AddSource(src);
  layer.AddSource(other);
  layer.Place(At(100, 0, 0));
  layer.Place(At(200, 5, 0));
  ASSERT_FALSE(layer.Commit(term.sink()));
  term.Take();
  locks.clear();
  ASSERT_FALSE(layer.Close(term.sink()));
  Counts c = term.Take();
  // The write count is left out: Close sends each command on its own, here four, while Commit
  // gathers them.
  EXPECT_EQ(c.del_placement, 2);
  EXPECT_EQ(c.del_image, 2);
  EXPECT_EQ(locks, (std::vector<bool>{false, false}));
  // Empty afterwards and usable again: everything is sent anew.
  Frame({At(100, 0, 0)});
  ASSERT_FALSE(layer.Commit(term.sink()));
  EXPECT_EQ(term.Take(), (Counts{.transmit = 1, .place = 1, .writes = 1}));
}

}  // namespace
}  // namespace zuv::image
