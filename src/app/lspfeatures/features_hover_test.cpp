/*
 * Checks hover popups at three levels: readHover called directly, answers handed to ShowHover, and
 * whole runs from a pointer event to the popup. HoverWindow pairs a scripted language server with
 * a clock that moves only when a test advances it, so delays are exact and need no sleeping. Steps
 * that depend on the server wait until it is ready, as its replies arrive in real time. The
 * pointer tests place a popup at known cells, and the tab tests look up cut labels on the tab bar
 * itself.
 */
#include <gtest/gtest.h>

#include "app/lspfeatures/features.h"
#include "app/lspfeatures/hover.h"
#include "app/lspfeatures/testing_features_test.h"
#include "app/lspsync/language_services.h"
#include "asynctask/manual_clock_testing.h"
#include "lsp/manager.h"
#include "ui/group/editor_group.h"
#include "ui/group/workbench_strip.h"
#include "ui/workbench/tabbar_widget.h"
#include "ui/panels/hover.h"
#include "ui/pane/editor_pane.h"
#include "ui/workbench/root.h"

namespace zuv::app {
namespace {

using asynctask::testing::ManualClock;
using testing::count;
using testing::received;

const std::string kHoverScript =
    "reply initialize {\"capabilities\":{\"hoverProvider\":true}}\n"
    "reply textDocument/hover {\"contents\":{\"kind\":\"markdown\",\"value\":\"int f()\"}}\n";

// A pointer event without a pressed button, the kind that may start a hover.
tui::MouseEvent Move(int64_t x, int64_t y, uint16_t mod = tui::ModNone) {
  return tui::MouseEvent{static_cast<int>(x), static_cast<int>(y), tui::ButtonNone, mod};
}

// a.x served by the scripted server; the tasks run on a clock moved by hand.
struct HoverWindow : testing::ScriptedWindow {
  explicit HoverWindow(const std::string& script = kHoverScript) {
    clock = std::make_shared<ManualClock>();
    lw.sb.Write("a.x", "int f() {\n  return;\n}\n");
    lw.sb.Write("b.txt", "plain\n");
    Serve({"a.x"}, script, {{".x", "xlang"}});
  }
  bool shown() { return f().HoverShown(); }
  // A popup of known place: cells 10..29 by 8..11 of the editor group, clear of its
  // tab bar.
  void place() {
    const auto g = group().GetRect();
    group().Hover = ui::NewHoverWidget("text", g.X + 10, g.Y + 12);
    group().Hover->SetRect({g.X + 10, g.Y + 8, 20, 4});
  }
  // Counts from the group's corner, as place() does, so cases can be written in the popup's own
  // cells wherever the group lies.
  tui::MouseEvent At(int64_t x, int64_t y, uint16_t mod = tui::ModNone) {
    const auto g = group().GetRect();
    return Move(g.X + x, g.Y + y, mod);
  }
};

// Takes one key from full to empty: diagnostic and server text joined by a rule, the diagnostic
// alone once the server name is cleared, then an empty text that is still a success. A cancelled
// context must give an error, so that it cannot be mistaken for an empty answer.
TEST(HoverJob, DiagnosticJoinsTheServerTextAndStandsAloneWithoutServer) {
  HoverWindow hw;
  testing::LoopSteps(*hw.lw.w).Until([&] { return hw.ready(); }).Run();
  hoverKey key;
  key.Path = hw.group().ActiveFilePath();
  key.Language = "xlang";
  key.Server = "fake";
  key.WorkDir = hw.f().Services()->lspWorkDir(key.Path);
  key.Diagnostic = "missing return";
  key.Manager = hw.lw.manager;
  auto r = readHover(base::Context::Background(), key);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, "missing return\n\n---\n\nint f()");
  key.Server.clear();
  r = readHover(base::Context::Background(), key);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, "missing return");
  key.Diagnostic.clear();
  EXPECT_EQ(*readHover(base::Context::Background(), key), "");
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  cancel();
  key.Server = "fake";
  EXPECT_FALSE(readHover(ctx, key).ok()) << "a cancelled job ends with the cancellation";
}

TEST(Hover, ZeroDelayWaits400MsAfterThePointerStops) {
  HoverWindow hw;
  hw.app().Settings.LSP.HoverDelay = 0;
  // Declared outside the steps, because a later step posts the same cell again.
  int64_t x = 0, y = 0;
  testing::LoopSteps(*hw.lw.w)
      .Until([&] { return hw.ready(); })
      .Do([&] {
        auto at = hw.group().CursorPosition();
        // One cell right of the cursor is column 1 of the first line, which the request must carry
        // as "character":1.
        x = at.X + 1;
        y = at.Y;
        hw.lw.w->Post(Move(x, y));
      })
      .Do([&] { hw.clock->Advance(std::chrono::milliseconds(399)); })
      .Do([&] {
        EXPECT_EQ(count(*hw.fake, "textDocument/hover"), 0);
        // The repeat must not restart the delay either: the single millisecond that follows has to
        // complete the 400.
        hw.lw.w->Post(Move(x, y)) /* the same cell asks nothing new */;
      })
      .Do([&] { hw.clock->Advance(std::chrono::milliseconds(1)); })
      .Until([&] { return hw.shown(); })
      .Run();
  EXPECT_EQ(count(*hw.fake, "textDocument/hover"), 1);
  EXPECT_TRUE(received(*hw.fake, "\"character\":1"));
}

// Turning off the Hover setting must not block a request made at the cursor. The second call has
// the same key as the first, so the count of 2 shows that the earlier answer was invalidated.
TEST(Hover, ShowHoverAtTheCursorWithMouseHoverOffAndAgainAtTheSamePlace) {
  HoverWindow hw;
  hw.app().Settings.LSP.Hover = false;
  testing::LoopSteps(*hw.lw.w)
      .Until([&] { return hw.ready(); })
      .Do([&] { hw.f().ShowCursorHover(); })
      .Until([&] { return hw.shown(); })
      .Do([&] { hw.f().ShowCursorHover(); })
      .Until([&] { return count(*hw.fake, "textDocument/hover") == 2; })
      .Run();
  // The clock was never advanced and nothing waits on it, so both requests ran without the delay.
  EXPECT_EQ(hw.clock->Armed(), 0u) << "due at once, no delay";
}

// Calls ShowHover directly with keys that differ from the open document in version or path. Stale
// answers leave the placed popup alone, even when they carry text; a matching key with empty text
// or an error removes it.
TEST(Hover, AnAnswerForAnEditedOrOtherDocumentIsDroppedAndAnEmptyOneRemovesThePopup) {
  HoverWindow hw;
  hoverKey key;
  key.Path = hw.group().ActiveFilePath();
  key.Version = hw.group().activeTab()->Buf->Version();
  hw.place();
  auto other = key;
  other.Version++;
  hw.f().ShowHover(other, "typed meanwhile", {});
  other = key;
  other.Path += "x";
  hw.f().ShowHover(other, "another file", {});
  EXPECT_TRUE(hw.shown()) << "a stale answer leaves the popup on screen";
  hw.f().ShowHover(key, "", {});
  EXPECT_FALSE(hw.shown()) << "an empty answer removes it";
  hw.f().ShowHover(key, "int f()", {});
  EXPECT_TRUE(hw.shown());
  // The text is given along with the error on purpose: the error must win.
  hw.f().ShowHover(key, "int f()", base::Error::New("failed"));
  EXPECT_FALSE(hw.shown());
}

TEST(Hover, TypingWhileTheRequestRunsDropsItsAnswer) {
  const std::string slow =
      "reply initialize {\"capabilities\":{\"hoverProvider\":true}}\n"
      "delay textDocument/hover 300\n"
      "reply textDocument/hover {\"contents\":{\"kind\":\"markdown\",\"value\":\"int f()\"}}\n";
  HoverWindow hw(slow);
  // The key is typed only after the server has received the request. The answer is then already on
  // its way, and dropping it depends on the version check, not on a lookup that never started.
  testing::LoopSteps(*hw.lw.w)
      .Until([&] { return hw.ready(); })
      .Do([&] { hw.f().ShowCursorHover(); })
      .Until([&] { return received(*hw.fake, "textDocument/hover"); })
      .Do([&] { hw.lw.w->Post(tui::KeyEvent{tui::KeyRune, "z", tui::ModNone}); })
      .Run();
  // Real time is needed here, since the manual clock does not move the server's 300 ms delay. 800
  // ms leave the late answer room to arrive and be dropped.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
  testing::LoopSteps(*hw.lw.w).Until([&] { return std::chrono::steady_clock::now() > until; }).Run();
  EXPECT_FALSE(hw.shown());
}

// The popup covers columns 10 to 29 and rows 8 to 11. Three cells of slack make that 7 to 32 and 5
// to 14, so the cases sit on each limit and one cell beyond it.
TEST(Hover, PointerSlackAndTheLinkModifier) {
  HoverWindow hw;
  testing::LoopSteps(*hw.lw.w).Do([] {}).Run();
  // The lowest case uses row 15, which must still lie within the group.
  ASSERT_GT(hw.group().GetRect().H, 15);
  struct Case {
    int64_t x, y;
    uint16_t mod;
    bool kept;
  };
  const Case cases[] = {
      {32, 9, tui::ModNone, true},   // three cells right of the border
      {33, 9, tui::ModNone, false},  // one more
      {7, 5, tui::ModNone, true},    // three up and left
      {7, 4, tui::ModNone, false},
      {15, 14, tui::ModNone, true},
      {15, 15, tui::ModNone, false},
      {15, 9, tui::ModCtrl, false},                // Ctrl over the editor
      {15, 9, tui::ModMeta, true},                 // not the link modifier
      {15, 9, tui::ModCtrl | tui::ModMeta, true},  // both held
  };
  for (const auto& c : cases) {
    // Placed anew for each case, because a case that dismisses the popup would leave the next with
    // none.
    hw.place();
    hw.f().TrackMouseHover(hw.At(c.x, c.y, c.mod));
    EXPECT_EQ(hw.shown(), c.kept) << c.x << "," << c.y << " mod " << c.mod;
  }
  *hw.app().Root->ControlModifiers = tui::ModMeta;
  // With the mask now naming Meta, the cell and modifier that kept the popup above must dismiss
  // it.
  hw.place();
  hw.f().TrackMouseHover(hw.At(15, 9, tui::ModMeta));
  EXPECT_FALSE(hw.shown()) << "Meta when the mask names it";
}

// The first cell of each cut tab label on the tab bar's label row, left to right.
std::vector<std::pair<int64_t, int64_t>> cutTabCells(ui::EditorGroupWidget& g) {
  std::vector<std::pair<int64_t, int64_t>> out;
  auto* strip = dynamic_cast<ui::WorkbenchTabStrip*>(g.TabBar.get());
  if (!strip) return out;
  const auto r = strip->Bar->GetRect();
  // No tab has index -1, so the first cut label is always recorded; after that a cell counts only
  // when the index changes, giving one entry per tab.
  int64_t last = -1;
  const int64_t y = r.Y + 1;  // the label row
  for (int64_t x = r.X; x < r.X + r.W; ++x)
    if (auto c = strip->Bar->CutTabAt(x, y); c.ok && c.index != last) {
      last = c.index;
      out.emplace_back(x, y);
    }
  return out;
}

// Follows one popup through its life: shown after the delay, kept within its tab, dropped on
// another tab, shown again there and closed by a press in the editor. Both names are far too long
// for a label, so both tabs are cut.
TEST(TabHover, ACutTabShowsItsNameUntilAnotherTabOrAPressOutside) {
  HoverWindow hw;
  const std::string a = "my_file_name_that_is_far_too_long_a.go", b = "my_file_name_that_is_far_too_long_b.go";
  hw.lw.sb.Write(a, "a\n");
  hw.lw.sb.Write(b, "b\n");
  std::vector<std::pair<int64_t, int64_t>> cells;
  std::shared_ptr<ui::HoverWidget> first;
  testing::LoopSteps(*hw.lw.w)
      .Do([&] {
        // Both files must keep a tab of their own, as the next step counts two cut labels.
        hw.group().PreviewTabs = false;
        ASSERT_FALSE(hw.group().OpenFile(hw.lw.sb.Work(a)));
        ASSERT_FALSE(hw.group().OpenFile(hw.lw.sb.Work(b)));
      })
      .Do([&] {
        cells = cutTabCells(hw.group());
        ASSERT_EQ(cells.size(), 2u);
        hw.lw.w->Post(Move(cells[0].first, cells[0].second));
      })
      .Do([&] { hw.clock->Advance(std::chrono::milliseconds(500)); })
      .Until([&] { return hw.shown(); })
      .Do([&] {
        // Keeps the popup object itself, so that the next step can tell a popup left alone from
        // one rebuilt with the same text.
        first = hw.group().Hover;
        hw.lw.w->Post(Move(cells[0].first + 1, cells[0].second));
      })
      .Do([&] {
        EXPECT_EQ(hw.group().Hover, first) << "the same tab keeps its popup";
        hw.lw.w->Post(Move(cells[1].first, cells[1].second));
      })
      .Do([&] {
        EXPECT_FALSE(hw.shown()) << "another tab drops the first popup";
        hw.clock->Advance(std::chrono::milliseconds(500));
      })
      .Until([&] { return hw.shown(); })
      .Run();
  // A failed ASSERT inside a step leaves only that lambda, not the test, so the cells are checked
  // again here.
  ASSERT_FALSE(cells.empty());
  EXPECT_NE(hw.group().Hover, first);
  const auto r = hw.group().GetRect();
  // Two rows above the group's bottom edge, far from the tab bar and its popup.
  hw.f().TrackMouseHover(tui::MouseEvent{static_cast<int>(r.X + 2), static_cast<int>(r.Y + r.H - 2),
                                         tui::ButtonPrimary, tui::ModNone});
  EXPECT_FALSE(hw.shown()) << "a press outside the popup";
}

}  // namespace
}  // namespace zuv::app
