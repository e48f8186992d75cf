// A whole window for the menu tests: built over a folder with notes.txt open, its
// commands registered, keys bound and the menu tables built, laid out by one frame.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/testing_shell_test.h"
#include "app/wiring/menus.h"
#include "app/wiring/registration.h"
#include "command/command.h"
#include "config/keys.h"
#include "ui/group/editor_group.h"
#include "ui/pane/editor_pane.h"
#include "ui/surface/surface.h"
#include "ui/workbench/contextmenu_widget.h"
#include "ui/workbench/root.h"
#include "widgets/testutil_test.h"

namespace zuv::app::testing {

constexpr int W = 80, H = 25;

// The menu on top of the window, or null.
inline std::shared_ptr<ui::ContextMenuWidget> TopMenu(App& app) {
  return std::dynamic_pointer_cast<ui::ContextMenuWidget>(app.Root->TopOverlayWidget());
}
// Row labels, "-" for a separator.
inline std::vector<std::string> RowLabels(const std::vector<ui::ContextMenuItem>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.IsSep ? "-" : r.Label);
  return out;
}
// The labels of the menu on top, none without one.
inline std::vector<std::string> MenuLabels(App& app) {
  auto m = TopMenu(app);
  return m ? RowLabels(m->Items) : std::vector<std::string>{};
}

// A built window over a folder with notes.txt open, its commands registered and keys
// bound, laid out by one frame.
struct Full {
  Sandbox box;
  command::Registry reg;
  std::unique_ptr<Window> win;
  App* app = nullptr;

  Full() {
    std::filesystem::create_directories(box.Work("proj"));
    box.Write("proj/notes.txt", "alpha beta\ngamma delta\n");
    win = std::make_unique<Window>(std::vector<std::string>{"proj", "proj/notes.txt"}, config::AppConfig{}, W, H);
    win->Init();
    app = win->app.get();
    app->Reg = &reg;
    initMenuText(*app);
    RegisterCommands(*app);
    app->Keybindings = config::DefaultKeybindings();
    app->RebindKeys();
    frame();
  }
  void frame() {
    auto grid = ui::NewCellGrid(W, H);
    app->Root->Render(grid);
  }
  std::shared_ptr<ui::ContextMenuWidget> menu() { return TopMenu(*app); }
  std::vector<std::string> labels() { return MenuLabels(*app); }
  // Chooses row i of the open menu with the keyboard.
  void choose(int64_t i) {
    auto m = menu();
    ASSERT_TRUE(m);
    m->Selected = i;
    app->Root->HandleEvent(widgets::testing::Key(tui::KeyEnter));
  }
  widgets::Rect editorRect() { return app->EditorGroup->Editor->GetRect(); }
};

}  // namespace zuv::app::testing
