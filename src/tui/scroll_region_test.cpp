#include "tui/scroll_region.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/emulator_test.h"
#include "tui/terminal_screen.h"

namespace zuv::tui {
namespace {

class ScrollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scr_ = std::make_unique<TerminalScreen>(tty_, ScreenOptions{.true_color = true, .bce = false});
    ASSERT_FALSE(scr_->Init());
    emu_.Feed(tty_->Take());
  }
  void TearDown() override { scr_->Fini(); }

  // Draws the rows (padded with blanks), shows them, and replays what was written.
  std::string Frame(const std::vector<std::string>& rows) {
    for (int y = 0; y < 8; y++) {
      std::string text = y < int(rows.size()) ? rows[size_t(y)] : "";
      text.resize(20, ' ');
      for (int x = 0; x < 20; x++) scr_->Put(x, y, text.substr(size_t(x), 1), Style{});
    }
    scr_->Show();
    std::string out = tty_->Take();
    emu_.Feed(out);
    return out;
  }
  static std::vector<std::string> Padded(std::vector<std::string> rows) {
    rows.resize(8);
    for (auto& r : rows) r.resize(20, ' ');
    return rows;
  }

  std::shared_ptr<testing::RecordingTty> tty_ = std::make_shared<testing::RecordingTty>(20, 8);
  std::unique_ptr<TerminalScreen> scr_;
  testing::Emulator emu_{20, 8};
};

// A title row, six rows of a document from line first, a status row; with a sidebar,
// each row starts with a letter of its own that does not scroll.
std::vector<std::string> Pane(int first, bool sidebar = false) {
  static const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};
  std::vector<std::string> rows{"  title"};
  for (int i = 0; i < 6; i++)
    rows.push_back((sidebar ? std::string(1, char('A' + i)) + "|" : "") + std::to_string(first + i) + " int " +
                   kWords[(first + i) % 8] + " = 1;");
  rows.push_back("Ln " + std::to_string(first));
  return rows;
}

TEST_F(ScrollTest, ShiftedRowsMoveWithAScrollRegion) {
  struct Case {
    int from, to;
    RowShift want;
  };
  for (const Case& c : {Case{10, 11, {1, 6, 1}}, Case{10, 13, {1, 6, 3}}, Case{10, 8, {1, 6, -2}}}) {
    SCOPED_TRACE(c.from);
    Frame(Pane(c.from));
    std::string out = Frame(Pane(c.to));
    const std::string region = "\x1b[" + std::to_string(c.want.top + 1) + ";" + std::to_string(c.want.bottom + 1) + "r";
    EXPECT_NE(out.find(region), std::string::npos) << out;
    EXPECT_NE(out.find(c.want.k > 0 ? "M" : "L"), std::string::npos) << out;
    EXPECT_EQ(emu_.Rows(), Padded(Pane(c.to)));
    // Only the uncovered rows and the status row are drawn.
    EXPECT_LT(out.size(), 30u + 34u * size_t(std::abs(c.want.k) + 1)) << out;
  }
}

TEST_F(ScrollTest, OtherChangesAreDrawnInPlace) {
  Frame(Pane(10));
  // Unrelated rows: no region.
  std::string out = Frame({"  title", "alpha", "beta", "gamma", "delta", "epsilon", "zeta", "Ln 1"});
  EXPECT_EQ(out.find('r'), std::string::npos) << out;
  EXPECT_EQ(emu_.Rows(), Padded({"  title", "alpha", "beta", "gamma", "delta", "epsilon", "zeta", "Ln 1"}));
  // A one-row shift that saves a single row is not worth a region.
  Frame({"a", "b", "c", "d", "e", "f", "g", "h"});
  out = Frame({"a", "c", "x", "y", "z", "w", "v", "u"});
  EXPECT_EQ(out.find("r\x1b"), std::string::npos) << out;
  EXPECT_EQ(emu_.Rows(), Padded({"a", "c", "x", "y", "z", "w", "v", "u"}));
}

TEST_F(ScrollTest, LockedRowsAndSidebarsStayRight) {
  // A still sidebar beside the scrolled pane: whichever way is cheaper, the result holds.
  Frame(Pane(10, true));
  Frame(Pane(11, true));
  EXPECT_EQ(emu_.Rows(), Padded(Pane(11, true)));
  // An image down the pane: its rows are never moved.
  scr_->LockRegion(15, 1, 2, 6, true);
  std::string out = Frame(Pane(12, true));
  EXPECT_EQ(out.find("r\x1b"), std::string::npos) << out;
}

}  // namespace
}  // namespace zuv::tui
