#include "tui/scroll_region.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "tui/emulator_test.h"
#include "tui/terminal_screen.h"

namespace zuv::tui {
namespace {

class ScrollTest : public ::testing::Test {
 protected:
  void SetUp() override { Restart(); }
  // A new screen on a new terminal.
  void Restart() {
    if (scr_) scr_->Fini();
    scr_ = std::make_unique<TerminalScreen>(tty_, ScreenOptions{.true_color = true, .bce = false, .reply_window = {}});
    ASSERT_FALSE(scr_->Init());
    emu_ = testing::Emulator{20, 8};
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
// each row starts with a letter of its own that does not scroll. Without the status
// row the document reaches the last row.
std::vector<std::string> Pane(int first, bool sidebar = false, bool status = true) {
  static const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};
  std::vector<std::string> rows{"  title"};
  for (int i = 0; i < (status ? 6 : 7); i++)
    rows.push_back((sidebar ? std::string(1, char('A' + i)) + "|" : "") + std::to_string(first + i) + " int " +
                   kWords[(first + i) % 8] + " = 1;");
  if (status) rows.push_back("Ln " + std::to_string(first));
  return rows;
}

// The margin, delete and insert line sequences in out, as "top;bottom r", "n M", "n L".
std::string LineOps(std::string_view out) {
  std::string ops;
  for (size_t i = out.find("\x1b["); i != std::string_view::npos; i = out.find("\x1b[", i + 1)) {
    size_t j = i + 2;
    while (j < out.size() && (std::isdigit(static_cast<unsigned char>(out[j])) || out[j] == ';')) ++j;
    if (j < out.size() && std::string_view("rML").find(out[j]) != std::string_view::npos)
      ops += (ops.empty() ? "" : " ") + std::string(out.substr(i + 2, j - i - 1));
  }
  return ops;
}

TEST_F(ScrollTest, ShiftedRowsMoveWithDeleteAndInsertLine) {
  // Rows leave the region where lines are deleted and enter it where as many are
  // inserted; what is below moves up and back. A region down to the last row needs
  // only one of them; an image below it must not move, so margins bound the region.
  struct Case {
    const char* name;
    int from, to;
    bool status, imageBelow;
    std::string ops;
  };
  for (const Case& c : {Case{"one up", 10, 11, true, false, "M L"}, Case{"three up", 10, 13, true, false, "3M 3L"},
                        Case{"two down", 10, 8, true, false, "2M 2L"}, Case{"up to the last row", 10, 11, false, false, "M"},
                        Case{"down to the last row", 10, 8, false, false, "2L"},
                        Case{"image below", 10, 11, true, true, "2;7r M r"}}) {
    SCOPED_TRACE(c.name);
    Restart();
    if (c.imageBelow) {
      scr_->LockRegion(15, 7, 3, 1, true);
      (void)scr_->GetTty()->Write("\x1b[8;16HIII");
    }
    Frame(Pane(c.from, false, c.status));
    std::string out = Frame(Pane(c.to, false, c.status));
    EXPECT_EQ(LineOps(out), c.ops) << testing::Escaped(out);
    std::vector<std::string> want = Padded(Pane(c.to, false, c.status));
    if (c.imageBelow) want[7].replace(15, 3, "III");
    EXPECT_EQ(emu_.Rows(), want);
    // Only the uncovered rows and the status row are drawn.
    EXPECT_LT(out.size(), 20u + 34u * size_t(std::abs(c.to - c.from) + 1)) << testing::Escaped(out);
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
