// Three files opened in a group under the root, drawn through the renderer onto the
// headless screen: one edited, one closed, the first saved under a new name.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/log.h"
#include "base/tempdir.h"
#include "core/undo/commands.h"
#include "icons/icons.h"
#include "render/renderer.h"
#include "term/tcell_screen.h"
#include "ui/group/editor_group.h"
#include "ui/group/testing_group_test.h"
#include "ui/workbench/root.h"
#include "widgets/testutil_test.h"

namespace zuv::ui {
namespace {

// A file that cannot be opened yields an empty string, so a missing file shows up as a failed
// comparison.
std::string readFile(const std::string& p) {
  std::ifstream f(p);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Follows three real files through the group and checks each step in three places: the tab state,
// the drawn strip and the disk. A change reaches the screen only through frame(), so each step
// redraws before it reads a row.
TEST(GroupFilesHeadlessTest, OpenEditCloseAndSaveAs) {
  base::ScopedLogCapture capture;
  base::TempDir dir;
  constexpr int W = 70, H = 8;
  term::HeadlessScreen hs = term::NewHeadlessScreen(W, H);
  render::Renderer renderer;
  auto group = testing::NewGroup();
  group->PreviewTabs = false;
  group->InsertFinalNewline = true;
  auto root = NewRoot(group);
  root->SetSize(W, H);
  root->SetFocus(group);
  auto frame = [&] {
    auto& grid = renderer.Prepare(W, H);
    root->Render(grid);
    renderer.Render(*hs.screen);
  };
  auto row = [&](int y) {
    std::string out;
    for (int x = 0; x < W; x++) {
      // A cell with no text is shown as "?", so it cannot pass for a blank.
      std::string t = hs.sim->Get(x, y).text;
      out += t.empty() ? "?" : t;
    }
    return out;
  };

  const auto one = dir.WriteFile("one.txt", "first\n");
  const auto two = dir.WriteFile("two.txt", "second\n");
  const auto three = dir.WriteFile("three.txt", "third\n");
  // OpenFile returns an error that is false on success.
  for (const auto& p : {one, two, three}) ASSERT_FALSE(group->OpenFile(p));
  frame();
  for (const char* name : {"one.txt", "two.txt", "three.txt"}) EXPECT_NE(row(1).find(name), std::string::npos) << name;

  ASSERT_TRUE(group->SwitchToTabByPath(one));
  group->Editor->ExecCommand(std::make_unique<undo::InsertStringCommand>(0, 0, "edited "));
  frame();
  EXPECT_TRUE(group->tabs[0].Buf->Dirty);
  EXPECT_NE(row(1).find(icons::Get("dirty")), std::string::npos);

  ASSERT_TRUE(group->SwitchToTabByPath(two));
  // Takes two out of index 1, which makes three the active tab. SaveAs works on the active tab, so
  // the test switches back to one first.
  group->CloseTab();
  frame();
  EXPECT_EQ(row(1).find("two.txt"), std::string::npos);
  EXPECT_EQ(group->closedTabs.back().path, two);

  ASSERT_TRUE(group->SwitchToTabByPath(one));
  const auto renamed = dir.Join("renamed.txt");
  ASSERT_TRUE(group->SaveAs(renamed));
  frame();
  EXPECT_NE(row(1).find("renamed.txt"), std::string::npos);
  EXPECT_EQ(row(1).find("one.txt"), std::string::npos);
  // The renamed document keeps its place at index 0.
  EXPECT_EQ(testing::Paths(*group), (std::vector<std::string>{renamed, three}));
  EXPECT_FALSE(group->tabs[0].Buf->Dirty);
  EXPECT_EQ(readFile(renamed), "edited first\n");
  EXPECT_EQ(readFile(one), "first\n") << "the old file is left as it was";
  // The closed file was never changed, so its content must be as written.
  EXPECT_EQ(readFile(two), "second\n");
}

}  // namespace
}  // namespace zuv::ui
