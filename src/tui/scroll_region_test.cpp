#include "tui/scroll_region.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "tui/terminal_screen.h"
#include "tui/testing_tty_test.h"

namespace zuv::tui {
namespace {

class RecordingTty : public testing::StubTty {
 public:
  base::Result<size_t> Write(std::string_view d) override {
    std::lock_guard lock(mu_);
    written_.append(d);
    return d.size();
  }
  base::Result<WinSize> WindowSize() override { return WinSize{20, 8}; }
  std::string Take() {
    std::lock_guard lock(mu_);
    return std::exchange(written_, "");
  }

 private:
  std::mutex mu_;
  std::string written_;
};

// The text a terminal shows after the sequences the screen writes: cursor moves,
// clears, margins, delete and insert line, and ASCII text; styles are skipped.
class Replay {
 public:
  Replay(int w, int h) : w_(w), h_(h), rows_(size_t(h), std::string(size_t(w), ' ')), bottom_(h - 1) {}

  void Feed(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
      if (s[i] != '\x1b') {
        if (cy_ >= 0 && cy_ < h_ && cx_ >= 0 && cx_ < w_) rows_[size_t(cy_)][size_t(cx_)] = s[i];
        cx_++;
        i++;
        continue;
      }
      if (s[i + 1] == ']') {  // OSC, ended by ST
        i = s.find("\x1b\\", i) + 2;
        continue;
      }
      size_t j = i + 2;
      while (j < s.size() && !(s[j] >= '@' && s[j] <= '~')) j++;
      Csi(std::string(s.substr(i + 2, j - i - 2)), s[j]);
      i = j + 1;
    }
  }
  std::vector<std::string> rows() const { return rows_; }

 private:
  void Csi(const std::string& params, char final) {
    std::vector<int> n;
    if (!params.empty() && params[0] != '?' && params.find(' ') == std::string::npos) {
      size_t at = 0;
      while (at <= params.size()) {
        size_t semi = params.find(';', at);
        if (semi == std::string::npos) semi = params.size();
        std::string part = params.substr(at, semi - at);
        n.push_back(part.empty() ? 0 : std::stoi(part.substr(0, part.find(':'))));
        at = semi + 1;
      }
    }
    auto arg = [&](size_t k, int def) { return k < n.size() && n[k] > 0 ? n[k] : def; };
    switch (final) {
      case 'H':
        cy_ = arg(0, 1) - 1;
        cx_ = arg(1, 1) - 1;
        break;
      case 'J':
        for (auto& r : rows_) r.assign(size_t(w_), ' ');
        break;
      case 'r':
        top_ = arg(0, 1) - 1;
        bottom_ = arg(1, h_) - 1;
        cx_ = cy_ = 0;
        break;
      case 'M':
      case 'L':
        for (int k = 0; k < arg(0, 1); k++) {
          if (final == 'M') {
            rows_.erase(rows_.begin() + cy_);
            rows_.insert(rows_.begin() + bottom_, std::string(size_t(w_), ' '));
          } else {
            rows_.erase(rows_.begin() + bottom_);
            rows_.insert(rows_.begin() + cy_, std::string(size_t(w_), ' '));
          }
        }
        break;
      default:
        break;  // styles, modes, cursor shape
    }
  }

  int w_, h_;
  std::vector<std::string> rows_;
  int cx_ = 0, cy_ = 0, top_ = 0, bottom_;
};

class ScrollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scr_ = std::make_unique<TerminalScreen>(tty_, ScreenOptions{.true_color = true});
    ASSERT_FALSE(scr_->Init());
    tty_->Take();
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
    replay_.Feed(out);
    return out;
  }
  static std::vector<std::string> Padded(std::vector<std::string> rows) {
    rows.resize(8);
    for (auto& r : rows) r.resize(20, ' ');
    return rows;
  }

  std::shared_ptr<RecordingTty> tty_ = std::make_shared<RecordingTty>();
  std::unique_ptr<TerminalScreen> scr_;
  Replay replay_{20, 8};
};

// A title row, six rows of a document from line first, a status row; with a sidebar,
// each row starts with a letter of its own that does not scroll.
std::vector<std::string> Pane(int first, bool sidebar = false) {
  std::vector<std::string> rows{"  title"};
  for (int i = 0; i < 6; i++)
    rows.push_back((sidebar ? std::string(1, char('A' + i)) + "|" : "") + std::to_string(first + i) + " int value_" +
                   std::to_string(first + i) + ";");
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
    EXPECT_EQ(replay_.rows(), Padded(Pane(c.to)));
    // Only the uncovered rows and the status row are drawn.
    EXPECT_LT(out.size(), 30u + 34u * size_t(std::abs(c.want.k) + 1)) << out;
  }
}

TEST_F(ScrollTest, OtherChangesAreDrawnInPlace) {
  Frame(Pane(10));
  // Unrelated rows: no region.
  std::string out = Frame({"  title", "alpha", "beta", "gamma", "delta", "epsilon", "zeta", "Ln 1"});
  EXPECT_EQ(out.find('r'), std::string::npos) << out;
  EXPECT_EQ(replay_.rows(), Padded({"  title", "alpha", "beta", "gamma", "delta", "epsilon", "zeta", "Ln 1"}));
  // A one-row shift that saves a single row is not worth a region.
  Frame({"a", "b", "c", "d", "e", "f", "g", "h"});
  out = Frame({"a", "c", "x", "y", "z", "w", "v", "u"});
  EXPECT_EQ(out.find("r\x1b"), std::string::npos) << out;
  EXPECT_EQ(replay_.rows(), Padded({"a", "c", "x", "y", "z", "w", "v", "u"}));
}

TEST_F(ScrollTest, LockedRowsAndSidebarsStayRight) {
  // A still sidebar beside the scrolled pane: whichever way is cheaper, the result holds.
  Frame(Pane(10, true));
  Frame(Pane(11, true));
  EXPECT_EQ(replay_.rows(), Padded(Pane(11, true)));
  // An image down the pane: its rows are never moved.
  scr_->LockRegion(15, 1, 2, 6, true);
  std::string out = Frame(Pane(12, true));
  EXPECT_EQ(out.find("r\x1b"), std::string::npos) << out;
}

}  // namespace
}  // namespace zuv::tui
