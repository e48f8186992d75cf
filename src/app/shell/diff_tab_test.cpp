// A diff tab in the whole window: opened in the editor group of a headless application,
// drawn by the loop, read back through the screenshot and the state dump.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/shell/debug_dump.h"
#include "app/shell/testing_shell_test.h"
#include "ui/diffview/compact.h"
#include "ui/diffview/testing_diff_test.h"
#include "ui/group/editor_group.h"

namespace zuv::app {
namespace {

using testing::Sandbox;
using testing::Window;

TEST(DiffTabInWindow, ShowsBothPanesWithGuttersSignsAndGapsAndIsListed) {
  Sandbox sb;
  Window w({"--welcome"}, {}, 120, 30);
  w.Init();
  const ui::testing::Sides d = ui::testing::ThreeHunks();
  w.app->EditorGroup->OpenDiffTab("/w/f.txt (diff)", "", "/w/f.txt", d.fd, d.oldLines, d.newLines, false);
  w.RunQueued();

  const std::string shot = w.app->Screenshot();
  std::vector<std::string> rows;
  for (size_t at = 0; at < shot.size();) {
    size_t nl = shot.find('\n', at);
    if (nl == std::string::npos) nl = shot.size();
    rows.push_back(shot.substr(at, nl - at));
    at = nl + 1;
  }
  ASSERT_EQ(rows.size(), 30u) << shot;
  // Split panes, each with its gutter, the compact gap before the first hunk, and the
  // changed line faced by its old text.
  EXPECT_NE(rows[4].find("\u203A" + ui::collapsedDistanceLabel(6)), std::string::npos) << shot;
  EXPECT_EQ(rows[8].rfind("\u2502 10  line 10 ", 0), 0u) << shot;
  EXPECT_NE(rows[8].find("\u2502 10  line 10 changed"), std::string::npos) << shot;

  auto st = BuildDebugState(*w.app);
  ASSERT_TRUE(st["tabs"].is_array()) << st.dump();
  bool listed = false;
  for (const auto& t : st["tabs"]) listed = listed || t["path"] == "/w/f.txt (diff)";
  EXPECT_TRUE(listed) << st["tabs"].dump();
}

}  // namespace
}  // namespace zuv::app
