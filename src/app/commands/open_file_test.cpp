/*
 * Drives the open-file dialog and the folder picker against a small temporary folder, reading
 * their widgets straight from the dialog's content tree. The fixture writes the files first; a
 * test then opens a dialog, sets the text field and checks the two lists, the open dialog count or
 * the status message. The accessors walk the widget tree by position, so they depend on the
 * dialog's layout and work only while one is open.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "app/commands/testing_commands_test.h"
#include "base/tempdir.h"
#include "ui/group/editor_group.h"
#include "widgets/containers.h"
#include "widgets/tree.h"

namespace zuv::app {
namespace {

using V = std::vector<std::string>;

// A window with "Open File" and a folder holding docs/readme.md, Makefile, summa.txt.
struct OpenFileWindow {
  testing::EditorWindow w;
  base::TempDir dir{"zuv-open"};
  // Built from dir, so it must stay declared after it: members are initialised in declaration
  // order.
  std::string proj = dir.Join("proj");
  OpenFileWindow() {
    dir.WriteFile("proj/docs/readme.md", "hello readme");
    dir.WriteFile("proj/Makefile", "");
    dir.WriteFile("proj/summa.txt", "");
  }
  // Null when no dialog is open or its content is not a vertical stack; field() and row() use the
  // result unchecked.
  std::shared_ptr<widgets::VStackWidget> stack() {
    auto d = w.dialog();
    return d ? std::dynamic_pointer_cast<widgets::VStackWidget>(d->Content) : nullptr;
  }
  std::shared_ptr<widgets::InputWidget> field() {
    return std::dynamic_pointer_cast<widgets::InputWidget>(stack()->Children.front());
  }
  std::shared_ptr<widgets::HStackWidget> row() {
    return std::dynamic_pointer_cast<widgets::HStackWidget>(stack()->Children.back());
  }
  V rows(const widgets::TreeWidget& t) {
    V out;
    for (const auto& n : t.Config.Items) out.push_back(n->Label);
    return out;
  }
  V listRows() { return rows(*std::dynamic_pointer_cast<widgets::TreeWidget>(row()->Children.back())); }
  // The places tree sits inside a box, one level deeper than the file list, which is the row's
  // last child itself.
  V placeRows() {
    auto box = std::dynamic_pointer_cast<widgets::BoxWidget>(row()->Children.front());
    return rows(*std::dynamic_pointer_cast<widgets::TreeWidget>(box->Child));
  }
};

TEST(OpenFile, StartsInTheActiveFilesFolderAndTypingFilters) {
  OpenFileWindow o;
  o.w.tab(o.proj + "/docs/readme.md", "hello readme");
  ASSERT_TRUE(o.w.run("file.open"));
  ASSERT_TRUE(o.w.dialog());
  EXPECT_EQ(o.w.dialog()->Title, "Open File");
  EXPECT_EQ(o.field()->Text(), o.proj + "/docs");
  EXPECT_EQ(o.listRows(), (V{"..", "readme.md"}));
  o.field()->SetText(o.proj + "/MA");
  // "MA" matches without regard to case and anywhere in the name: "Makefile" and "summa.txt" both
  // contain "ma", while "docs" drops out. The ".." row stays whatever the filter.
  EXPECT_EQ(o.listRows(), (V{"..", "Makefile", "summa.txt"}));
  o.field()->SetText(o.proj + "/nowhere/x");  // no such folder: the listing stays
  EXPECT_EQ(o.listRows(), (V{"..", "Makefile", "summa.txt"}));
  // A folder is refused with the dialog still open.
  o.field()->SetText(o.proj + "/docs");
  o.w.press("Open");
  EXPECT_EQ(o.w.dialogs(), 1u);
  EXPECT_EQ(o.w.app.Status.Notification, "Cannot open file: path is a directory: " + o.proj + "/docs");
  o.field()->SetText(o.proj + "/nope.txt");
  o.w.press("Open");
  EXPECT_EQ(o.w.dialogs(), 1u);
  // rfind with position 0 tests for a prefix, leaving the reason at the end of the message open.
  EXPECT_EQ(o.w.app.Status.Notification.rfind("Cannot open file " + o.proj + "/nope.txt: ", 0), 0u)
      << o.w.app.Status.Notification;
}

TEST(OpenFile, ATildePathOpensTheFileInTheHomeFolder) {
  OpenFileWindow o;
  const char* old = getenv("HOME");
  // A copy is needed because setenv may invalidate the pointer getenv returned.
  std::optional<std::string> keep = old ? std::optional<std::string>(old) : std::nullopt;
  setenv("HOME", o.proj.c_str(), 1);
  o.w.app.Settings.Welcome.Favorites = {o.proj + "/docs"};
  ASSERT_TRUE(o.w.run("file.open"));
  V places = o.placeRows();
  ASSERT_GE(places.size(), 5u);
  // Just the first five labels are compared; further places may follow. The empty label is the row
  // between the two sections.
  EXPECT_EQ(V(places.begin(), places.begin() + 5), (V{"Favorites", "docs", "", "Places", "Home"}));
  o.field()->SetText("~/docs/readme.md");
  o.w.press("Open");
  // The environment belongs to the whole process, so HOME is set back, or removed if it was unset
  // before.
  if (keep)
    setenv("HOME", keep->c_str(), 1);
  else
    unsetenv("HOME");
  EXPECT_EQ(o.w.dialogs(), 0u);
  auto* tab = o.w.group().activeTab();
  ASSERT_TRUE(tab);
  EXPECT_EQ(tab->FilePath, o.proj + "/docs/readme.md");
  EXPECT_EQ(o.w.app.Root->Focused, o.w.app.EditorGroup);
}

// The window's one untitled tab has no folder.
TEST(OpenFile, WithoutAFileOrAWorkspaceItListsTheWorkingFolder) {
  OpenFileWindow o;
  ASSERT_TRUE(o.w.run("file.open"));
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  EXPECT_EQ(o.field()->Text(), cwd);
  EXPECT_EQ(o.placeRows().front(), "Places");  // no favourites
}

TEST(OpenFile, TheFolderPickerHandsOverTheTextAsTyped) {
  OpenFileWindow o;
  std::vector<std::string> got;
  o.w.app.ShowFolderPicker("Open Folder", "Open", "", [&](const std::string& t) { got.push_back(t); });
  o.field()->SetText(o.proj + "/");
  // The picker lists folders alone: Makefile and summa.txt are in proj but do not show.
  EXPECT_EQ(o.listRows(), (V{"..", "docs"}));
  EXPECT_EQ(o.placeRows().front(), "Places");
  // Outer spaces are trimmed, and a folder that does not exist is still handed over, unlike in the
  // open-file dialog, which refuses a missing file.
  o.field()->SetText("  " + o.proj + "/missing ");
  o.w.press("Open");
  EXPECT_EQ(o.w.dialogs(), 0u);
  EXPECT_EQ(got, V{o.proj + "/missing"});
}

}  // namespace
}  // namespace zuv::app
