/*
 * Runs the explorer commands by ID against a test window and checks what the user would notice:
 * clipboard text, status message, selected row, focus and terminals. The Explorer fixture puts
 * real files in a temporary folder, builds a panel over it and then registers the commands, in
 * that order, because some commands bind to the panel that exists at registration. Tests of the
 * path helpers and of the command table use a bare window with no panel. Tests choose the target
 * either by revealing a row, which selects it, or by setting ExplorerContextNode as an open menu
 * would.
 */
#include "app/commands/explorer_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/commands/testing_commands_test.h"
#include "base/tempdir.h"
#include "core/clipboard/clipboard.h"
#include "config/keys.h"
#include "ui/panels/explorer.h"
#include "ui/termview/terminal_widget.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "widgets/tree.h"

namespace zuv::app {
namespace {

namespace fs = std::filesystem;

// A window with a workspace folder "proj" in its explorer and the explorer commands.
struct Explorer : testing::EditorWindow {
  // Declared before `proj`, whose initializer calls it; members are initialized in the order they
  // are declared.
  base::TempDir dir{"zuv-explorer"};
  std::string proj = dir.Join("proj");
  Explorer() {
    // Switched off before a command can copy, so the tests read back through clipboard::Get what
    // the commands set and do not depend on a desktop.
    clipboard::DisableSystem();
    // Written before the panel is built over the folder, so both entries are on disk when it
    // looks.
    dir.WriteFile("proj/a.txt", "a");
    dir.WriteFile("proj/sub/b.txt", "b");
    app.Workspace.AddFolder(proj);
    app.Explorer = ui::NewNavigationPanel({}, "", {proj});
    registerExplorerCommands(app);
  }
  std::string selected() {
    auto n = app.Explorer->Tree->Selected();
    return n ? n->ID : "";
  }
  std::string shown() { return app.Status.Notification; }
  // Returns null if the flat list has no row with that path, so a test that relies on a row should
  // assert it first.
  widgets::TreeNodePtr row(const std::string& id) {
    for (const auto& n : app.Explorer->Tree->FlatList())
      if (n->ID == id) return n;
    return nullptr;
  }
};

TEST(ExplorerCommands, RecordsInOrderWithoutKeys) {
  testing::EditorWindow w;
  std::vector<std::string> order;
  // Hooked in before the registration below, so that every ID is caught in the order it arrives.
  w.reg.OnRegister = [&](const command::Command& c) { order.push_back(c.ID); };
  registerExplorerCommands(w.app);
  const std::vector<testing::CommandRecord> want = {
      {"explorer.find", "Explorer: Search in Folders", {"explorer", "search", "filter", "folder", "find"}, ""},
      {"explorer.refresh", "Explorer: Refresh", {"view", "file", "reload"}, ""},
      {"explorer.expandAll", "Explorer: Expand All", {"view", "file", "tree", "folder", "expand"}, ""},
      {"explorer.collapseAll", "Explorer: Collapse All", {"view", "file", "tree", "folder", "collapse"}, ""},
      {"explorer.open", "Explorer: Toggle Node", {"view", "file"}, ""},
      {"explorer.newFile", "Explorer: New File", {"view", "file", "create"}, ""},
      {"explorer.newFolder", "Explorer: New Folder", {"view", "file", "create", "directory"}, ""},
      {"explorer.rename", "Explorer: Rename", {"view", "file"}, ""},
      {"explorer.delete", "Explorer: Delete", {"view", "file", "remove"}, ""},
      {"file.copyAbsolutePath", "File: Copy Absolute Path", {"file", "path", "copy", "clipboard", "absolute"}, ""},
      {"file.copyRelativePath", "File: Copy Relative Path", {"file", "path", "copy", "clipboard", "relative"}, ""},
      {"explorer.reveal",
       "Explorer: Reveal in File Manager",
       {"explorer", "file", "reveal", "manager", "folder", "finder", "open"},
       ""},
      {"explorer.revealActiveFile",
       "Explorer: Reveal Active File",
       {"explorer", "file", "reveal", "locate", "sync", "tree", "select"},
       ""},
      {"explorer.copyAbsolutePath",
       "Explorer: Copy Absolute Path",
       {"explorer", "file", "path", "copy", "clipboard", "absolute"},
       ""},
      {"explorer.openInTerminal",
       "Explorer: Open in Terminal",
       {"explorer", "folder", "terminal", "shell", "cd", "open"},
       ""},
      {"explorer.copyRelativePath",
       "Explorer: Copy Relative Path",
       {"explorer", "file", "path", "copy", "clipboard", "relative"},
       ""},
      {"explorer.removeRoot",
       "Explorer: Remove Folder from Workspace",
       {"explorer", "workspace", "folder", "remove"},
       ""},
  };
  testing::ExpectRecords(w.reg, want);
  std::vector<std::string> ids;
  for (const auto& r : want) ids.push_back(r.id);
  // ExpectRecords is given the contents of the commands; this compares the sequence, so moving a
  // registration also means moving its entry in the table.
  EXPECT_EQ(order, ids);
  // No default key binding may name one of these commands, which matches the empty last field of
  // the records above.
  for (const auto& kb : config::DefaultKeybindings())
    EXPECT_EQ(std::find(ids.begin(), ids.end(), kb.Command), ids.end()) << kb.Command;
}

TEST(ExplorerCommands, RelativePaths) {
  // The first two cases swap the folder order to show that the longest match wins, not the first.
  // The others cover a file outside the folders, the folder itself, and a workspace with no
  // folder, where the path comes back unchanged.
  struct Case {
    std::vector<std::string> folders;
    std::string path, want;
  } cases[] = {
      {{"/w", "/w/sub"}, "/w/sub/a.txt", "a.txt"},
      {{"/w/sub", "/w"}, "/w/sub/a.txt", "a.txt"},
      {{"/w/sub"}, "/w/b.txt", "../b.txt"},
      {{"/w"}, "/w", "."},
      {{}, "/w/b.txt", "/w/b.txt"},
  };
  for (const auto& c : cases) {
    // A new window for each case, so folders do not pile up from one case to the next.
    testing::EditorWindow w;
    for (const auto& f : c.folders) w.app.Workspace.AddFolder(f);
    EXPECT_EQ(relativePath(w.app, c.path), c.want) << c.path;
  }
}

TEST(ExplorerCommands, ActiveFilePathOfDiffAndRelativeTabs) {
  testing::EditorWindow w;
  w.app.Workspace.AddFolder("/w");
  EXPECT_EQ(activeFilePath(w.app), "");
  testing::OpenThreeHunks(w);  // key "f.txt (diff)"
  // Both steps show here: the suffix is dropped from the key, and the relative rest is joined to
  // "/w".
  EXPECT_EQ(activeFilePath(w.app), "/w/f.txt");
  // A read-only diff view has nothing to reveal.
  EXPECT_EQ(revealableActiveFile(w.app), "");
  w.tab("/abs/g.txt");
  // An absolute path passes through although it lies outside "/w".
  EXPECT_EQ(revealableActiveFile(w.app), "/abs/g.txt");
  // The name alone does not make a tab untitled; the flag does, and it is set after the tab is
  // opened.
  w.tab("untitled").Virtual = true;
  EXPECT_EQ(activeFilePath(w.app), "");
}

TEST(ExplorerCommands, CopyActivePath) {
  Explorer w;
  // Run before a tab exists, to get the warning in place of a copy.
  w.run("file.copyAbsolutePath");
  EXPECT_EQ(w.shown(), "No file open");
  w.tab(w.proj + "/sub/b.txt");
  w.run("file.copyRelativePath");
  EXPECT_EQ(clipboard::Get(), "sub/b.txt");
  EXPECT_EQ(w.shown(), "Relative path copied to clipboard");
  w.run("file.copyAbsolutePath");
  EXPECT_EQ(clipboard::Get(), w.proj + "/sub/b.txt");
}

TEST(ExplorerCommands, TheMenuRowWinsOverTheSelectionAndIsForgotten) {
  Explorer w;
  // Selects a.txt, so the selection and the menu row set next name different entries and the
  // clipboard shows which one was used.
  ASSERT_TRUE(w.app.Explorer->RevealPath(w.proj + "/a.txt"));
  w.app.ExplorerContextNode = w.row(w.proj + "/sub");
  ASSERT_TRUE(w.app.ExplorerContextNode);
  w.run("explorer.copyRelativePath");
  EXPECT_EQ(clipboard::Get(), "sub");
  // The copy has used up the menu row, so the next command falls back to the selection, which did
  // not change.
  EXPECT_FALSE(w.app.ExplorerContextNode);
  // Without a menu row: the selected one.
  w.run("explorer.copyAbsolutePath");
  EXPECT_EQ(clipboard::Get(), w.proj + "/a.txt");

  // Rename keeps the row for the menu to forget.
  w.app.ExplorerContextNode = w.row(w.proj + "/sub");
  w.run("explorer.rename");
  // The dialog is filled with the current name, which shows that rename took the menu row and not
  // the selected a.txt.
  EXPECT_EQ(w.inputText(), "sub");
  EXPECT_TRUE(w.app.ExplorerContextNode);
}

// What an operation made or renamed becomes the selection, so the next one acts on it.
TEST(ExplorerCommands, TheEntryMadeOrRenamedIsSelected) {
  Explorer w;
  ASSERT_TRUE(w.app.Explorer->RevealPath(w.proj + "/a.txt"));
  w.run("explorer.newFile");
  // The name may hold folders. It is resolved against the folder of the selected a.txt, so the
  // file ends up in "proj/sub/deep".
  w.submit("sub/deep/c.txt");
  EXPECT_EQ(w.selected(), w.proj + "/sub/deep/c.txt");
  w.run("explorer.rename");
  EXPECT_EQ(w.inputText(), "c.txt");
  w.submit("d.txt");
  EXPECT_EQ(w.selected(), w.proj + "/sub/deep/d.txt");
  w.run("explorer.newFolder");
  // The selected row is now the file d.txt, so the new folder is made beside it, in "sub/deep".
  w.submit("e");
  EXPECT_EQ(w.selected(), w.proj + "/sub/deep/e");
}

TEST(ExplorerCommands, RevealActiveFile) {
  Explorer w;
  // Lies in the temporary folder but next to "proj", so the explorer has no row for it.
  w.tab(w.dir.Join("elsewhere.txt"));
  w.run("explorer.revealActiveFile");
  EXPECT_EQ(w.shown(), "File is not in the explorer");
  w.tab(w.proj + "/sub/b.txt");
  w.run("explorer.revealActiveFile");
  EXPECT_EQ(w.selected(), w.proj + "/sub/b.txt");
  // Makes a read-only diff the active view. The command then finds no path and warns, although a
  // file stands behind the diff.
  testing::OpenThreeHunks(w);
  w.run("explorer.revealActiveFile");
  EXPECT_EQ(w.shown(), "No file open");
}

TEST(ExplorerCommands, AutoRevealFollowsTheActiveTabWithoutTheFocus) {
  Explorer w;
  const std::string before = w.selected();
  w.tab(w.proj + "/a.txt");
  // The hook is called by hand here, in place of the tab switch that would trigger it.
  w.app.hooks.autoRevealActiveFile(w.proj + "/a.txt");
  EXPECT_EQ(w.selected(), before);  // off by default

  w.app.Settings.Explorer.AutoReveal = true;
  w.tab(w.proj + "/sub/b.txt");
  w.app.hooks.autoRevealActiveFile(w.proj + "/sub/b.txt");
  EXPECT_EQ(w.selected(), w.proj + "/sub/b.txt");
  // The selection has moved in the tree while the keys still go to the editor.
  EXPECT_EQ(w.app.Root->Focused, w.app.EditorGroup);
  // Back to the first tab, a.txt, to see that the selection follows in both directions.
  w.group().SwitchTab(0);
  w.app.hooks.autoRevealActiveFile(w.proj + "/a.txt");
  EXPECT_EQ(w.selected(), w.proj + "/a.txt");
}

TEST(ExplorerCommands, OpenInTerminalStartsInTheEntrysFolder) {
  Explorer w;
  w.app.Settings.Terminal.Shell = "/bin/sh";
  // The sleep keeps each terminal's process alive while the folders are compared; exec puts it in
  // the shell's place, so no second process is left to end.
  w.app.Settings.Terminal.Args = {"-c", "exec sleep 60"};
  w.app.Settings.Terminal.ShellIntegration = false;
  for (const char* row : {"/a.txt", "/sub", "/gone"}) {
    // The nodes are made by hand because "/gone" does not exist and so has no row to borrow.
    w.app.ExplorerContextNode = std::make_shared<widgets::TreeNode>();
    w.app.ExplorerContextNode->ID = w.proj + row;
    w.run("explorer.openInTerminal");
    EXPECT_FALSE(w.app.ExplorerContextNode);
  }
  std::vector<std::string> dirs;
  for (const auto& t : w.app.Terminals) dirs.push_back(t.Widget->WorkDir);
  // Two folders for three rows: a.txt starts in its parent, "sub" in itself, and "/gone" leaves no
  // terminal behind.
  EXPECT_EQ(dirs, (std::vector<std::string>{w.proj, w.proj + "/sub"}));
  // A path that cannot be examined is tried as the folder, and the terminal says why not.
  EXPECT_EQ(w.shown().rfind("Failed to open terminal: ", 0), 0u) << w.shown();
  w.app.CloseAllTerminals();
  w.app.Explorer = nullptr;  // no menu row and no selected row
  w.run("explorer.openInTerminal");
  EXPECT_EQ(w.shown(), "No file selected");
  EXPECT_TRUE(w.app.Terminals.empty());
}

TEST(ExplorerCommands, OpenActivatesTheMenuRowElseTheSelection) {
  Explorer w;
  std::vector<std::string> opened;
  // Replaces the panel's open callback, so a file activation is recorded and opens no tab.
  w.app.Explorer->OnOpenFile = [&](const std::string& p) { opened.push_back(p); };
  w.app.ExplorerContextNode = w.row(w.proj + "/a.txt");
  w.run("explorer.open");
  EXPECT_EQ(opened, std::vector<std::string>{w.proj + "/a.txt"});
  EXPECT_FALSE(w.app.ExplorerContextNode);
  ASSERT_TRUE(w.app.Explorer->RevealPath(w.proj + "/sub"));
  w.run("explorer.open");
  // For a folder, activation shows as the row being expanded.
  EXPECT_TRUE(w.row(w.proj + "/sub")->Expanded);
}

TEST(ExplorerCommands, FindShowsTheHiddenExplorerWithTheFilterTakingKeys) {
  Explorer w;
  auto adapter = ui::NewWidgetAdapter(w.app.Explorer->RootWidget());
  w.app.Explorer->Adapter = adapter;
  w.app.Sidebar = std::make_shared<ui::SidebarWidget>();
  w.app.Sidebar->AddPanel("explorer", "Explorer", adapter);
  w.app.Sidebar->AddPanel("other", "Other", std::make_shared<widgets::testing::Leaf>());
  // Another panel is in front and the sidebar is hidden, so the command has to undo both before
  // the filter can be seen.
  w.app.Sidebar->SetActivePanel("other");
  w.app.Sidebar->Visible = false;
  w.run("explorer.find");
  EXPECT_TRUE(w.app.Sidebar->Visible);
  EXPECT_EQ(w.app.Sidebar->ActivePanel, "explorer");
  EXPECT_EQ(w.app.Root->Focused, adapter);
  const auto& search = *w.app.Explorer->Search;
  EXPECT_TRUE(search.Visible() && search.Editing());
  // Sent through the window, not to the input directly, to prove that a typed key is routed to the
  // filter.
  w.key(tui::KeyEvent{tui::KeyRune, "s", 0});
  EXPECT_EQ(search.Input->Text(), "s");
  EXPECT_EQ(w.app.focusedWidgetInput(), search.Input);  // copy and paste reach the field
}

}  // namespace
}  // namespace zuv::app
