// The diff command family: hunk navigation and the display modes of the active diff.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/error.h"
#include "ui/diffview/rows.h"

namespace zuv::ui {
class EditorGroupWidget;
}

namespace zuv::app {

class App;

// The hunks of the active tab's diff, the number of the current one and how to go to
// a hunk; no go-to when the active tab shows no diff.
struct activeHunks {
  std::vector<ui::DiffHunk> hunks;
  int64_t current = 0;
  std::function<base::Error(int64_t)> goTo;
};
activeHunks activeDiffHunks(ui::EditorGroupWidget& group);

// The ten table commands that lead the editor table, and the two hidden aliases that follow the tab commands.
void registerDiffCommands(App& app);
void registerDiffAliases(App& app);

}  // namespace zuv::app
