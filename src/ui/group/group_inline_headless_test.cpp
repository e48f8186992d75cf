// A live inline diff of a 200-line document, edited by key events through the root and
// drawn through the renderer onto the headless screen.
#include <gtest/gtest.h>

#include "render/renderer.h"
#include "term/tcell_screen.h"
#include "ui/diffview/diff_editor.h"
#include "ui/group/editor_group.h"
#include "ui/group/testing_group_test.h"
#include "ui/workbench/root.h"

namespace zuv::ui {
namespace {

// Puts a group under a root and feeds it key events. The root is initialised from the group, so
// group has to stay declared before it.
struct InlineWindow {
  static constexpr int W = 100, H = 30;
  term::HeadlessScreen hs = term::NewHeadlessScreen(W, H);
  render::Renderer renderer;
  std::shared_ptr<EditorGroupWidget> group = testing::NewGroup();
  std::shared_ptr<Root> root = NewRoot(group);

  InlineWindow() {
    root->SetSize(W, H);
    root->SetFocus(group);
  }
  void frame() {
    auto& grid = renderer.Prepare(W, H);
    root->Render(grid);
    renderer.Render(*hs.screen);
  }
  std::string row(int y) {
    std::string out;
    // Cells are joined and trailing blanks dropped. An empty cell adds nothing, so an offset in
    // this string need not be a screen column.
    for (int x = 0; x < W; x++) out += hs.sim->Get(x, y).text;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }
  // Sends the key through the root, so it takes the route of real input to the focused group. The
  // text is needed only for typed characters.
  void key(int k, const std::string& text = "") {
    tui::KeyEvent e;
    e.key = k;
    e.text = text;
    root->HandleEvent(tui::Event{e});
  }
  // The screen row showing text, or -1.
  int find(const std::string& text) {
    // Searches from the top and returns the first match, so "row 1" would also match "row 10" if
    // that came first.
    for (int y = 0; y < H; ++y)
      if (row(y).find(text) != std::string::npos) return y;
    return -1;
  }
};

TEST(GroupInlineHeadless, TypedLinesShowAsAdded) {
  InlineWindow w;
  std::string text;
  auto base = std::make_shared<buffer::LineList>();
  for (int i = 1; i <= 200; ++i) {
    text += "row " + std::to_string(i) + "\n";
    // The base gets the same 200 lines as the document, so the diff starts without changes and
    // every mark seen later comes from the typing.
    base->push_back("row " + std::to_string(i));
  }
  testing::AddTab(*w.group, "notes.txt", text);
  w.group->Editor->LineNumbers = true;
  w.group->SetDiffSigns(true);
  w.group->SetDiffDefaults(DiffMode::Unified, DiffContextMode::Full, false);
  ASSERT_TRUE(w.group->EnableInlineDiff("notes.txt", base));
  w.frame();
  EXPECT_NE(w.find("row 1"), -1);

  // Down to "row 4", type at its start, then open a new line below it.
  for (int i = 0; i < 3; ++i) w.key(tui::KeyDown);
  w.key(tui::KeyRune, "X");
  w.key(tui::KeyEnd);
  w.key(tui::KeyEnter);
  w.key(tui::KeyRune, "N");
  w.frame();
  const int typed = w.find("Xrow 4");
  ASSERT_NE(typed, -1);
  EXPECT_NE(w.row(typed).find("+"), std::string::npos) << w.row(typed);
  // The new line must come directly below the edited one, and its mark stands right before the
  // text, as "+N".
  EXPECT_NE(w.row(typed + 1).find("+"), std::string::npos) << w.row(typed + 1);
  EXPECT_NE(w.row(typed + 1).find("+N"), std::string::npos) << w.row(typed + 1);
  const int plain = w.find("row 6");
  ASSERT_NE(plain, -1);
  // An untouched line must have no mark; without this check, marking every line would also pass.
  EXPECT_EQ(w.row(plain).find("+"), std::string::npos) << w.row(plain);
}

}  // namespace
}  // namespace zuv::ui
