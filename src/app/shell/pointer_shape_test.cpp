// The pointer shape the loop sends after each frame, read from what a whole headless
// window writes to its terminal device.
#include <gtest/gtest.h>

#include <mutex>

#include "app/shell/testing_shell_test.h"
#include "tui/testing_tty_test.h"
#include "ui/group/editor_group.h"
#include "ui/workbench/split_panel.h"
#include "widgets/dialog.h"
#include "widgets/testutil_test.h"

namespace zuv::app {
namespace {

using testing::LoopSteps;
using testing::Sandbox;
using testing::Window;

// A terminal device that keeps what is written to it.
class RecordingTty : public tui::testing::StubTty {
 public:
  // Reports the whole input as written, so the caller has no remainder to send. The lock covers
  // the buffer, which TakeShapes reads and empties.
  base::Result<size_t> Write(std::string_view d) override {
    std::lock_guard<std::mutex> lock(mu);
    written.append(d);
    return d.size();
  }

  // The names of the pointer-shape sequences written since the last call.
  std::vector<std::string> TakeShapes() {
    // Scans for head, takes the name up to tail and resumes at the tail. With "text" sent at
    // offset 0, the name starts at 5 and ends at 9, so substr(5, 4) gives "text".
    std::lock_guard<std::mutex> lock(mu);
    std::vector<std::string> out;
    const std::string head = "\x1b]22;", tail = "\x1b\\";
    for (size_t at = written.find(head); at != std::string::npos; at = written.find(head, at)) {
      const size_t start = at + head.size();
      const size_t end = written.find(tail, start);
      if (end == std::string::npos) break;
      out.push_back(written.substr(start, end - start));
      at = end;
    }
    // Emptying the buffer limits each call to the output since the previous one; the checks that
    // no shape was sent depend on it.
    written.clear();
    return out;
  }

 private:
  std::mutex mu;
  std::string written;
};

using Shapes = std::vector<std::string>;

// A 100 by 30 window with one file open and the sidebar shown, so that divider, tab and text are
// all on screen. The test keeps a share of the device to read back what the window wrote to it.
struct ShapeWindow {
  Sandbox sb;
  std::shared_ptr<RecordingTty> tty = std::make_shared<RecordingTty>();
  std::unique_ptr<Window> w;
  ShapeWindow() {
    sb.Write("notes.txt", "first line of the notes\nsecond line\n");
    w = std::make_unique<Window>(std::vector<std::string>{"notes.txt"}, config::AppConfig{}, 100, 30, tty);
    w->Init();
    w->app->showSidebar();
  }
  // Without a button this is plain movement; with ButtonPrimary it is a press or, repeated
  // elsewhere, a drag.
  tui::Event Mouse(int64_t x, int64_t y, uint16_t buttons = tui::ButtonNone) {
    return tui::Event{tui::MouseEvent{static_cast<int>(x), static_cast<int>(y), buttons, tui::ModNone}};
  }
  // The screen column of text on row y; −1 when absent.
  int Find(int y, const std::string& text) { return widgets::testing::CellColumnOf(w->Row(y), text); }
};

// Each step checks the shape caused by the event the step before it posted, then posts the next
// one. The positions are found in the first step and kept in locals outside the steps, which
// capture them by reference.
TEST(PointerShapeLoop, DividerTextAndTabAfterEachFrame) {
  ShapeWindow s;
  auto& w = *s.w;
  int64_t divX = 0, textX = 0, textY = 0, tabX = -1, tabY = -1, stripEndX = 0;
  LoopSteps steps(w);
  steps.Do([&] {
    divX = w.app->SplitPanel->DividerScreenX();
    auto pane = w.app->EditorGroup->Editor;
    const widgets::Rect r = pane->GetRect();
    textX = r.X + pane->GutterWidth() + 2;
    textY = r.Y;
    // The loop ends as soon as tabX is set, which leaves tabY on the row of the match.
    for (int y = 0; y < 30 && tabX < 0; ++y) {
      tabX = s.Find(y, "notes.txt");
      tabY = y;
    }
    // The name takes nine columns, so twenty from its start lies past the only tab.
    stripEndX = tabX + 20;
    // A match left of the divider would be the name in the sidebar, not the tab.
    ASSERT_GE(tabX, divX) << w.Screen();
    EXPECT_TRUE(s.tty->TakeShapes().empty()) << "no shape before the pointer was seen";
    w.Post(s.Mouse(divX, 10));
  });
  steps.Do([&] {
    EXPECT_EQ(s.tty->TakeShapes(), Shapes{"ew-resize"});
    w.Post(s.Mouse(textX, textY));
  });
  steps.Do([&] {
    EXPECT_EQ(s.tty->TakeShapes(), Shapes{"text"});
    w.Post(s.Mouse(tabX + 1, tabY));
  });
  steps.Do([&] {
    EXPECT_EQ(s.tty->TakeShapes(), Shapes{"pointer"}) << "a tab is clickable";
    w.Post(s.Mouse(stripEndX, tabY));
  });
  steps.Do([&] {
    EXPECT_EQ(s.tty->TakeShapes(), Shapes{"default"}) << "strip beyond the tabs";
    // The same cell again, so the next step can tell a repeated shape from a changed one.
    w.Post(s.Mouse(stripEndX, tabY));
  });
  steps.Do([&] { EXPECT_TRUE(s.tty->TakeShapes().empty()) << "an unchanged shape is not sent again"; });
  steps.Run();
}

// Press, drag, release and move on: while the button is down the shape belongs to the drag, and
// only after the release does it follow what lies under the pointer.
TEST(PointerShapeLoop, DividerDragKeepsItsShapeOffTheDivider) {
  ShapeWindow s;
  auto& w = *s.w;
  // As the application's wiring does: the drag resizes the sidebar.
  App* app = w.app.get();
  w.app->SplitPanel->OnResize = [app](int64_t size) { app->resizeSidebar(static_cast<int>(size)); };
  int64_t divX = 0, before = 0;
  LoopSteps steps(w);
  steps.Do([&] {
    divX = w.app->SplitPanel->DividerScreenX();
    before = w.app->SplitPanel->DividerPos;
    w.Post(s.Mouse(divX, 10, tui::ButtonPrimary));
  });
  steps.Do([&] {
    EXPECT_EQ(s.tty->TakeShapes(), Shapes{"ew-resize"});
    // Down onto the status bar's row, outside the split: the divider follows sideways only.
    w.Post(s.Mouse(divX + 4, 29, tui::ButtonPrimary));
  });
  steps.Do([&] {
    EXPECT_EQ(w.app->SplitPanel->DividerPos, before + 4);
    EXPECT_TRUE(s.tty->TakeShapes().empty()) << "still resizing off the divider";
    // The same cell without the button is the release; only the button state differs from the
    // previous event.
    w.Post(s.Mouse(divX + 4, 29));
  });
  steps.Do([&] {
    EXPECT_EQ(s.tty->TakeShapes(), Shapes{"default"}) << "released over the status bar";
    auto pane = w.app->EditorGroup->Editor;
    // The pane's position is read anew, since the drag has moved its left edge.
    w.Post(s.Mouse(pane->GetRect().X + pane->GutterWidth() + 1, pane->GetRect().Y));
  });
  steps.Do([&] { EXPECT_EQ(s.tty->TakeShapes(), Shapes{"text"}); });
  steps.Run();
}

// The pointer stays on one cell throughout, so a change of shape can only come from the dialog
// opening or closing.
TEST(PointerShapeLoop, ModalDialogHidesTheEditorText) {
  ShapeWindow s;
  auto& w = *s.w;
  int64_t textX = 0, textY = 0;
  LoopSteps steps(w);
  steps.Do([&] {
    auto pane = w.app->EditorGroup->Editor;
    textX = pane->GetRect().X + pane->GutterWidth() + 1;
    textY = pane->GetRect().Y;
    w.Post(s.Mouse(textX, textY));
  });
  steps.Do([&] {
    EXPECT_EQ(s.tty->TakeShapes(), Shapes{"text"});
    auto dialog = widgets::NewDialogWidget(30, term::SingleBorderSet);
    w.app->ShowDialog(dialog);
    // Another event at the old position makes the loop look again at what is under the pointer.
    w.Post(s.Mouse(textX, textY));
  });
  steps.Do([&] {
    ASSERT_TRUE(w.app->Root->HasModalOverlay());
    EXPECT_EQ(s.tty->TakeShapes(), Shapes{"default"});
    w.app->DismissDialog();
    w.Post(s.Mouse(textX, textY));
  });
  steps.Do([&] { EXPECT_EQ(s.tty->TakeShapes(), Shapes{"text"}); });
  steps.Run();
}

}  // namespace
}  // namespace zuv::app
