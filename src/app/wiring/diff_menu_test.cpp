/*
 * Checks that the display-mode rows match the state of the active diff view and that both ways of
 * adding them to a menu keep the given rows first. A diff with three hunks supplies the full set
 * of rows; a plain text tab then shows that the rows vanish when the active view has no display
 * modes.
 */
#include "app/commands/testing_commands_test.h"
#include "ui/diffview/diff_editor.h"
#include "ui/workbench/contextmenu_widget.h"

namespace zuv::app {
namespace {

using testing::EditorWindow;
using testing::OpenThreeHunks;

TEST(DiffMenu, RowsFollowTheActiveView) {
  EditorWindow w;
  auto v = OpenThreeHunks(w);
  // Both modes are set explicitly, so the expected check marks for them do not depend on defaults.
  v->SetMode(ui::DiffMode::Unified);
  v->SetWrapMode(ui::DiffWrapMode::On);
  struct Row {
    std::string label, command;
    // The expected values are 2 for a checked row, 1 for an unchecked one and 0 for a separator.
    int checked;
    bool sep;
  };
  const std::vector<Row> want{{"Split", "diff.splitView", 1, false},
                              {"Unified", "diff.unifiedView", 2, false},
                              {"", "", 0, true},
                              {"Changes Only", "diff.changesOnlyView", 1, false},
                              {"Full File", "diff.fullFileView", 2, false},
                              {"", "", 0, true},
                              {"Wrap Lines", "diff.toggleWrap", 2, false}};
  const auto rows = w.app.BuildActiveDiffViewMenu();
  ASSERT_EQ(rows.size(), want.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].Label, want[i].label) << i;
    EXPECT_EQ(rows[i].Command, want[i].command) << i;
    EXPECT_EQ(rows[i].Checked, want[i].checked) << i;
    EXPECT_EQ(rows[i].IsSep, want[i].sep) << i;
  }

  const std::vector<ui::ContextMenuItem> given{{"Copy", "", "editor.copy"}};
  const auto inlineRows = w.app.withActiveDiffViewMenu(given);
  // The given row, one separator and the seven mode rows make nine.
  ASSERT_EQ(inlineRows.size(), 2 + want.size());
  EXPECT_TRUE(inlineRows[1].IsSep);
  const auto sub = w.app.withActiveDiffViewSubmenu(given);
  ASSERT_EQ(sub.size(), 3u);
  EXPECT_EQ(sub[2].Label, "Diff View");
  EXPECT_EQ(sub[2].Submenu.size(), want.size());
  // Both functions return new lists, so the one passed in still has its single row.
  EXPECT_EQ(given.size(), 1u);

  // A plain text tab adds nothing.
  w.tab("notes.txt");
  // Selects the last tab, making the text file the active view before the rows are built again.
  w.group().SwitchTab(static_cast<int>(w.group().tabs.size()) - 1);
  EXPECT_TRUE(w.app.BuildActiveDiffViewMenu().empty());
  EXPECT_EQ(w.app.withActiveDiffViewSubmenu(given).size(), 1u);
}

}  // namespace
}  // namespace zuv::app
