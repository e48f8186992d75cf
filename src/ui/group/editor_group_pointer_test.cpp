// The pointer shape over the editor area: the strip, the shared pane, a diff tab and
// a content tab, under the root.
#include <gtest/gtest.h>

#include "ui/diffview/diff_editor.h"
#include "ui/group/editor_group.h"
#include "ui/group/testing_group_test.h"
#include "ui/group/workbench_strip.h"
#include "ui/surface/surface.h"
#include "ui/workbench/root.h"
#include "widgets/testutil_test.h"

namespace zuv::ui {
namespace {

using widgets::testing::Mouse;

// A group under a root, with a grid to draw into. The constructor only sets the size; call Frame
// before Find or any lookup by position, because the grid is filled and the widgets are laid out
// by rendering.
struct Area {
  static constexpr int W = 60, H = 12;
  std::shared_ptr<EditorGroupWidget> group = testing::NewGroup();
  std::shared_ptr<Root> root = NewRoot(group);
  CellGrid grid = NewCellGrid(W, H);

  Area() { root->SetSize(W, H); }
  void Frame() { root->Render(grid); }
  std::string Row(int y) const {
    std::string out;
    // A cell without a character becomes a space, so empty cells still take up room in the row
    // text.
    for (const auto& c : grid[static_cast<size_t>(y)]) out += c.Ch ? widgets::EncodeRunes(std::u32string(1, c.Ch)) : " ";
    return out;
  }
  // The cell column where text starts on row y; −1 when absent.
  int Find(int y, const std::string& text) const { return widgets::testing::CellColumnOf(Row(y), text); }
  std::string At(int x, int y) { return root->PointerShapeAt(x, y); }
};

TEST(GroupPointerShape, StripThenTheActiveTabsView) {
  Area a;
  // Asks the group directly, since the root would put its own default in place of an empty answer.
  EXPECT_EQ(a.group->PointerShapeAt(5, 5), "") << "no tab";
  testing::AddTab(*a.group, "/w/alpha.txt", "alpha text\nmore\n");
  testing::AddTab(*a.group, "/w/beta.txt", "beta text\n");
  a.Frame();
  // Tab positions are found from the drawn names on row 1 rather than fixed in the test.
  const int alpha = a.Find(1, "alpha.txt");
  ASSERT_GE(alpha, 0) << a.Row(1);
  const int64_t textY = a.group->Editor->GetRect().Y;
  // The text starts right of the gutter, so the gutter width is added to the pane's left edge.
  const int64_t textX = a.group->Editor->GetRect().X + a.group->Editor->GutterWidth();
  struct Case {
    int64_t x, y;
    const char* shape;
    const char* where;
  } cases[] = {
      {alpha + 1, 1, "pointer", "an inactive tab"},
      {a.W - 5, 1, "default", "strip beyond the tabs"},
      {textX, textY, "text", "the pane's text"},
      {textX, textY + 4, "default", "below the document"},
  };
  // beta.txt was added last and is active, which makes alpha.txt the inactive tab. Its single line
  // of text leaves the row at textY + 4 below the document.
  for (const auto& c : cases) EXPECT_EQ(a.At(c.x, c.y), c.shape) << c.where;
}

TEST(GroupPointerShape, GesturesKeepTheirShape) {
  Area a;
  testing::AddTab(*a.group, "/w/alpha.txt", "alpha text\nmore\n");
  testing::AddTab(*a.group, "/w/beta.txt", "beta text\n");
  a.Frame();
  const int alpha = a.Find(1, "alpha.txt");
  const int beta = a.Find(1, "beta.txt");
  ASSERT_GE(alpha, 0);
  ASSERT_GE(beta, 0);
  const int64_t textY = a.group->Editor->GetRect().Y;
  const int64_t textX = a.group->Editor->GetRect().X + a.group->Editor->GutterWidth();

  // A tab dragged over the text: the strip's drag shape wins.
  a.root->HandleEvent(Mouse(beta + 1, 1, tui::ButtonPrimary));
  // The button was pressed on beta and stays down, so this event and the next are drag moves:
  // along the strip to alpha, then out over the text.
  a.root->HandleEvent(Mouse(alpha + 1, 1, tui::ButtonPrimary));
  a.root->HandleEvent(Mouse(textX + 2, textY, tui::ButtonPrimary));
  ASSERT_TRUE(a.group->TabBar->PointerGestureActive());
  EXPECT_EQ(a.At(textX + 2, textY), "grabbing");
  // An event with no button ends the drag, and the same cell goes back to the pane's text shape.
  a.root->HandleEvent(Mouse(textX + 2, textY, tui::ButtonNone));
  a.Frame();
  EXPECT_FALSE(a.group->TabBar->PointerGestureActive());
  EXPECT_EQ(a.At(textX + 2, textY), "text");

  // A selecting drag over the strip: the pane holds the capture, tabs are not asked.
  a.root->HandleEvent(Mouse(textX + 1, textY, tui::ButtonPrimary));
  a.root->HandleEvent(Mouse(alpha + 1, 1, tui::ButtonPrimary));
  // The pointer is over a tab, yet the shape is the pane's because the drag began in the text.
  // After the release the same cell answers "pointer".
  EXPECT_EQ(a.At(alpha + 1, 1), "text");
  a.root->HandleEvent(Mouse(alpha + 1, 1, tui::ButtonNone));
  EXPECT_EQ(a.At(alpha + 1, 1), "pointer");
}

TEST(GroupPointerShape, DiffAndContentTabsAnswerForThemselves) {
  Area a;
  auto oldLines = std::make_shared<buffer::LineList>();
  auto newLines = std::make_shared<buffer::LineList>();
  for (int i = 1; i <= 30; ++i) {
    oldLines->push_back("line " + std::to_string(i));
    newLines->push_back(i == 20 ? "line 20 changed" : "line " + std::to_string(i));
  }
  diff::FileDiff fd = diff::Parse(diff::Generate(*oldLines, *newLines, "f.txt"));
  a.group->OpenDiffTab("diff:f.txt", "f.txt", "/w/f.txt", fd, oldLines, newLines, false);
  a.Frame();
  auto view = a.group->ActiveDiffWidget();
  ASSERT_TRUE(view);
  const widgets::Rect r = view->GetRect();
  // The view's first row is that gap, which can be clicked; two rows down is diff text.
  EXPECT_EQ(a.At(static_cast<int>(r.X + 10), static_cast<int>(r.Y)), "pointer") << "the gap above the hunk";
  EXPECT_EQ(a.At(static_cast<int>(r.X + 10), static_cast<int>(r.Y + 2)), "text");

  // A content tab without an opinion leaves the choice to the root.
  auto leaf = std::make_shared<widgets::testing::Leaf>();
  a.group->OpenPluginTab("plugin:x", "x", leaf);
  a.Frame();
  // The same cell said "text" for the diff; now the leaf gives no shape and the root supplies the
  // default.
  EXPECT_EQ(a.At(static_cast<int>(r.X + 10), static_cast<int>(r.Y + 2)), "default");
}

}  // namespace
}  // namespace zuv::ui
