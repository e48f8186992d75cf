// An application with an editor group, the editor commands and the built-in keys, and
// helpers to answer its dialogs.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/editor_commands.h"
#include "app/commands/style_pickers.h"
#include "app/shell/app.h"
#include "base/tempdir.h"
#include "command/command.h"
#include "config/keys.h"
#include "config/paths.h"
#include "config/settings.h"
#include "ui/group/editor_group.h"
#include "ui/group/testing_group_test.h"
#include "ui/workbench/root.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "widgets/dialog.h"
#include "widgets/input.h"
#include "widgets/labels.h"
#include "widgets/select.h"
#include "widgets/testutil_test.h"

namespace zuv::app::testing {

struct EditorWindow {
  App app;
  command::Registry reg;
  std::vector<std::string> errors;

  EditorWindow() {
    app.Reg = &reg;
    app.statusTimer = [](std::chrono::nanoseconds, std::function<void()>) {};
    app.Root = ui::NewRoot(std::make_shared<widgets::testing::Leaf>());
    app.Root->SetSize(100, 30);
    app.EditorGroup = ui::testing::NewGroup();
    app.EditorGroup->SetRect({0, 0, 100, 28});
    app.EditorGroup->OnError = [this](const std::string& m) { errors.push_back(m); };
    app.Root->SetFocus(app.EditorGroup);
    registerEditorCommands(app);
    app.Keybindings = config::DefaultKeybindings();
    app.RebindKeys();
  }
  ui::EditorGroupWidget& group() { return *app.EditorGroup; }
  ui::editorTab& tab(const std::string& path, std::string_view text = "x") {
    return ui::testing::AddTab(group(), path, text);
  }
  bool run(const std::string& id) { return reg.Execute(id); }
  void key(const tui::Event& ev) { app.Root->HandleEvent(ev); }

  // The dialog on top, or null.
  std::shared_ptr<widgets::DialogWidget> dialog() {
    auto ad = std::dynamic_pointer_cast<ui::WidgetAdapter>(app.Root->TopOverlayWidget());
    return ad ? std::dynamic_pointer_cast<widgets::DialogWidget>(ad->Inner()) : nullptr;
  }
  // The list of the select dialog on top, or null, and its labels.
  std::shared_ptr<widgets::SelectWidget> select() {
    auto d = dialog();
    return d ? std::dynamic_pointer_cast<widgets::SelectWidget>(d->Content) : nullptr;
  }
  std::vector<std::string> selectLabels() {
    std::vector<std::string> out;
    if (auto s = select())
      for (const auto& i : s->Config.Items) out.push_back(i.Label);
    return out;
  }
  size_t dialogs() const { return app.Root->Overlays.size(); }
  std::string message() {
    auto d = dialog();
    if (!d) return "<no dialog>";
    if (auto p = std::dynamic_pointer_cast<widgets::ParagraphWidget>(d->Content)) return p->Text;
    return "";
  }
  std::vector<std::string> buttons() {
    std::vector<std::string> out;
    if (auto d = dialog())
      for (const auto& b : d->Buttons) out.push_back(b.Label);
    return out;
  }
  // Presses the button whose label (without its "&") is text.
  void press(const std::string& text) {
    auto d = dialog();
    ASSERT_TRUE(d) << "no dialog for " << text;
    for (const auto& b : d->Buttons) {
      if (b.Label == "&" + text) {
        auto h = b.Handler;
        h();
        return;
      }
    }
    ADD_FAILURE() << "no button " << text;
  }
  // Types into the input dialog on top and submits it.
  void submit(const std::string& text) {
    auto d = dialog();
    ASSERT_TRUE(d);
    auto in = std::dynamic_pointer_cast<widgets::InputWidget>(d->Content);
    ASSERT_TRUE(in) << "not an input dialog";
    in->SetText(text);
    auto h = d->Buttons.back().Handler;
    h();
  }
  std::string inputText() {
    auto d = dialog();
    auto in = d ? std::dynamic_pointer_cast<widgets::InputWidget>(d->Content) : nullptr;
    return in ? in->Text() : "<no input>";
  }
};

// An editor window whose configuration folder (settings file, themes) is a temporary
// folder, with the style labels built: nothing of the user's is read or written.
struct SettingsWindow {
  EditorWindow w;
  base::TempDir dir;
  std::string path;
  explicit SettingsWindow(std::string_view prefix) : dir(prefix), path(dir.Join("settings.json")) {
    config::SetConfigDirOverride(dir.path());
    initStyleText(w.app);
    w.app.settingsFile = path;
  }
  ~SettingsWindow() { config::SetConfigDirOverride(""); }
  config::Settings saved() { return config::ReadSettingsFile(path).settings; }
};

// What the registry must hold for one command; a null shortcut is not checked.
struct CommandRecord {
  const char* id;
  const char* title;
  std::vector<std::string> keywords;
  const char* shortcut = nullptr;
};

inline void ExpectRecords(const command::Registry& reg, const std::vector<CommandRecord>& records) {
  for (const auto& r : records) {
    auto [c, ok] = reg.Get(r.id);
    ASSERT_TRUE(ok) << r.id;
    EXPECT_EQ(c.Title, r.title) << r.id;
    EXPECT_EQ(c.Keywords, r.keywords) << r.id;
    if (r.shortcut) {
      EXPECT_EQ(c.Shortcut, r.shortcut) << r.id;
    }
    EXPECT_FALSE(c.Hidden) << r.id;
    EXPECT_TRUE(c.Handler) << r.id;
  }
}

// 40 numbered lines, then the same with lines 10, 20 and 35 changed (3 hunks).
inline std::pair<std::shared_ptr<buffer::LineList>, std::shared_ptr<buffer::LineList>> ThreeHunkLines() {
  auto a = std::make_shared<buffer::LineList>(), b = std::make_shared<buffer::LineList>();
  for (int i = 1; i <= 40; ++i) {
    a->push_back("line " + std::to_string(i));
    b->push_back("line " + std::to_string(i) + (i == 10 || i == 20 || i == 35 ? " changed" : ""));
  }
  return {a, b};
}

// Opens a diff tab of ThreeHunkLines.
inline std::shared_ptr<ui::DiffEditorWidget> OpenThreeHunks(EditorWindow& w, bool fullFile = true) {
  auto [a, b] = ThreeHunkLines();
  auto fd = diff::Parse(diff::Generate(*a, *b, "f.txt"));
  w.group().OpenDiffTab("f.txt (diff)", "", "f.txt", fd, a, b, fullFile);
  return w.group().ActiveDiffWidget();
}

}  // namespace zuv::app::testing
