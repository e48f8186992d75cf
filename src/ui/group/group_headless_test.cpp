// A group of three documents under the root, drawn through the renderer onto the
// headless screen and driven by the mouse.
#include <gtest/gtest.h>

#include "base/log.h"
#include "icons/icons.h"
#include "render/renderer.h"
#include "term/tcell_screen.h"
#include "ui/group/editor_group.h"
#include "ui/group/testing_group_test.h"
#include "ui/workbench/root.h"
#include "widgets/testutil_test.h"

namespace zuv::ui {
namespace {

// Joins a group, its root, a renderer and a simulated screen, so a test can click and then read
// what was drawn. The group is created before the constructor body builds the root around it.
struct Window {
  static constexpr int W = 60, H = 10;
  term::HeadlessScreen hs = term::NewHeadlessScreen(W, H);
  render::Renderer renderer;
  std::shared_ptr<EditorGroupWidget> group = testing::NewGroup();
  std::shared_ptr<Root> root;

  Window() {
    root = NewRoot(group);
    root->SetSize(W, H);
    root->SetFocus(group);
    // The owner wires closing, as the application does.
    std::weak_ptr<EditorGroupWidget> weak = group;
    // The group owns the tab bar and the bar owns this callback, so a strong handle here would
    // form a cycle that never frees the group. The weak one is locked for each call.
    group->TabBar->OnTabClose = [weak](int i) {
      if (auto g = weak.lock()) {
        // CloseTab closes the active tab, so the clicked one has to become active first.
        g->SwitchTab(i);
        g->CloseTab();
      }
    };
  }
  void frame() {
    auto& grid = renderer.Prepare(W, H);
    root->Render(grid);
    renderer.Render(*hs.screen);
  }
  std::string row(int y) {
    std::string out;
    for (int x = 0; x < W; x++) {
      std::string t = hs.sim->Get(x, y).text;
      // An empty cell becomes "?", which keeps it apart from a drawn space.
      out += t.empty() ? "?" : t;
    }
    return out;
  }
  // The screen column where text starts on row y; -1 when absent.
  int find(int y, const std::string& text) { return widgets::testing::CellColumnOf(row(y), text); }
  // A click is a press followed by a release at the same cell. The redraw matters because the next
  // find() reads the screen, and tabs may have moved.
  void click(int x, int y) {
    root->HandleEvent(widgets::testing::Mouse(x, y, tui::ButtonPrimary));
    root->HandleEvent(widgets::testing::Mouse(x, y, tui::ButtonNone));
    frame();
  }
};

TEST(GroupHeadlessTest, StripSwitchesPinsAndClosesTabs) {
  base::ScopedLogCapture capture;
  Window w;
  // This tab replaces the placeholder, so alpha, beta and gamma stand at 0, 1 and 2.
  testing::AddTab(*w.group, "/w/alpha.txt", "alpha text\n");
  testing::AddTab(*w.group, "/w/beta.txt", "beta text\nsecond\n");
  auto& gamma = testing::AddTab(*w.group, "/w/gamma.txt", "gamma\n");
  gamma.Buf->Dirty = true;
  *w.group->tabs[1].Cur = {1, 3};
  w.frame();

  EXPECT_NE(w.find(1, "alpha.txt"), -1);
  EXPECT_NE(w.find(1, "beta.txt"), -1);
  EXPECT_NE(w.find(1, "gamma.txt"), -1);
  EXPECT_NE(w.find(0, "┌"), -1) << "the active tab is framed";

  w.click(w.find(1, "beta.txt"), 1);
  EXPECT_EQ(w.group->ActiveFilePath(), "/w/beta.txt");
  EXPECT_EQ(w.group->Editor->Buf, w.group->tabs[1].Buf) << "the pane shows the active tab";
  EXPECT_EQ(*w.group->Editor->Cursor, (cursor::Cursor{1, 3}));
  // The strip takes rows 0 to 2, with the names on row 1, so the first text line is on row 3 and
  // the second on row 4.
  EXPECT_EQ(w.group->Editor->GetRect().Y, 3) << "the pane lies below the strip";
  EXPECT_NE(w.row(3).find("beta text"), std::string::npos) << w.row(3);
  EXPECT_NE(w.row(4).find("second"), std::string::npos) << w.row(4);
  EXPECT_EQ(w.row(3).find("alpha"), std::string::npos);

  // Pinning moves beta from index 1 to 0 and alpha to 1, which the drawn order must follow.
  w.group->TogglePinTab();
  w.frame();
  EXPECT_EQ(w.group->tabs[0].FilePath, "/w/beta.txt");
  EXPECT_LT(w.find(1, "beta.txt"), w.find(1, "alpha.txt")) << "the pinned tab stands first";
  EXPECT_NE(w.find(1, icons::Get("pinned")), -1) << "the pin mark replaces the close button";

  w.click(w.find(1, "gamma.txt"), 1);
  EXPECT_EQ(w.group->ActiveFilePath(), "/w/gamma.txt");
  EXPECT_NE(w.find(1, std::string(icons::Get("dirty"))), -1) << "the dirty mark";
  // The close cell follows the name after one space.
  const int gammaAt = w.find(1, "gamma.txt");
  ASSERT_GT(gammaAt, 0);
  // The name is plain ASCII, so its 9 bytes are 9 columns. If it starts at column 20, it ends at
  // 28, the space is at 29 and the close cell at 30.
  const int closeX = gammaAt + static_cast<int>(std::string("gamma.txt").size()) + 1;
  SCOPED_TRACE(w.row(0) + "\n" + w.row(1) + "\n" + w.row(2) + " close at " + std::to_string(closeX));
  // The order is now beta, alpha, gamma. Closing gamma at index 2 leaves two tabs, so active drops
  // to 1, which is alpha, and the pane must show its buffer.
  w.click(closeX, 1);
  EXPECT_EQ(w.group->TabCount(), 2);
  EXPECT_EQ(w.find(1, "gamma.txt"), -1);
  EXPECT_EQ(w.group->ActiveFilePath(), "/w/alpha.txt");
  EXPECT_EQ(w.group->Editor->Buf, w.group->tabs[1].Buf);
}

}  // namespace
}  // namespace zuv::ui
