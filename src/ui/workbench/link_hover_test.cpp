// The root's link-hover routing with a real editor pane as the main widget.
#include <gtest/gtest.h>

#include "ui/pane/editor_pane.h"
#include "ui/surface/surface.h"
#include "ui/workbench/root.h"

namespace zuv::ui {
namespace {

struct HoverRoot {
  HoverRoot() {
    auto buf = std::make_shared<buffer::Buffer>();
    buf->SetText("open https://example.com/x now\nsecond line");
    pane = NewEditorPaneWidget(buf, std::make_shared<cursor::Cursor>(), std::make_shared<view::Viewport>());
    pane->Selection = std::make_shared<selection::Selection>();
    pane->GutterStyle = "minimal";
    pane->OnOpenURL = [this](const std::string& url) { opened.push_back(url); };
    root = NewRoot(pane);
    pane->OnLinkHover = [this](const std::shared_ptr<EditorPaneWidget>& p) { root->TrackEditorLinkHover(p); };
    root->SetSize(40, 6);
    grid = NewCellGrid(40, 6);
  }
  void Draw() { root->Render(grid); }
  widgets::EventResult Mouse(int x, int y, uint16_t mod, uint16_t buttons = tui::ButtonNone) {
    return root->HandleEvent(tui::MouseEvent{x, y, buttons, mod});
  }
  std::shared_ptr<EditorPaneWidget> pane;
  std::shared_ptr<Root> root;
  CellGrid grid;
  std::vector<std::string> opened;
};

TEST(RootLinkHover, APressSwallowsTheMouseUntilReleaseThenThePaneIsForgotten) {
  HoverRoot h;
  h.Mouse(1, 0, tui::ModCtrl);
  ASSERT_TRUE(h.pane->LinkHoverActive());
  h.Draw();
  EXPECT_TRUE(h.grid[0][5].Underline);
  EXPECT_EQ(h.Mouse(10, 0, tui::ModCtrl, tui::ButtonPrimary), widgets::EventHandled);
  EXPECT_EQ(h.opened, std::vector<std::string>{"https://example.com/x"});
  // The drag after the press reaches nobody: the cursor stays and no selection starts.
  EXPECT_EQ(h.Mouse(3, 1, 0, tui::ButtonPrimary), widgets::EventHandled);
  EXPECT_EQ(h.pane->Cursor->Line, 0);
  EXPECT_FALSE(h.pane->mouseDown);
  EXPECT_EQ(h.Mouse(3, 1, 0), widgets::EventHandled);
  EXPECT_FALSE(h.pane->LinkPressActive());
  EXPECT_FALSE(h.pane->LinkHoverActive());
  // Forgotten: the next plain click is the pane's own.
  h.Mouse(3, 1, 0, tui::ButtonPrimary);
  h.Mouse(3, 1, 0);
  EXPECT_EQ(h.pane->Cursor->Line, 1);
  EXPECT_EQ(h.pane->Cursor->Col, 3);
  EXPECT_EQ(h.opened.size(), 1u);
}

TEST(RootLinkHover, TheRootShowsEveryEventToTheHoverPane) {
  HoverRoot h;
  h.Mouse(1, 0, tui::ModCtrl);
  h.Draw();
  // A key goes to the focused widget (none here), yet the hover pane still sees it.
  h.root->HandleEvent(tui::KeyEvent{tui::KeyRune, "x", tui::ModNone});
  EXPECT_FALSE(h.pane->LinkHoverActive());
  EXPECT_TRUE(h.pane->links.hits.empty());

  // Tracking another pane drops the first one's hover.
  h.Mouse(1, 0, tui::ModCtrl);
  ASSERT_TRUE(h.pane->LinkHoverActive());
  auto other = NewEditorPaneWidget(std::make_shared<buffer::Buffer>(), std::make_shared<cursor::Cursor>(),
                                   std::make_shared<view::Viewport>());
  h.root->TrackEditorLinkHover(other);
  EXPECT_FALSE(h.pane->LinkHoverActive());
  h.root->ClearEditorLinkHover();
}

}  // namespace
}  // namespace zuv::ui
