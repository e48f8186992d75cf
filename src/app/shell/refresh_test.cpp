/*
 * Tests how diagnostics become problem rows, how a pointer position becomes a hover request or a
 * dismissal, and how the window follows its workspace folders. No event loop runs: each case
 * builds an App with only the widgets it needs, fills its hooks with lambdas that record their
 * calls, and calls the App method directly. HoverWindow and WorkspaceWindow hold that setup, and
 * their lambdas capture the fixture itself, so a fixture must not be copied or moved.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/shell/app.h"
#include "base/tempdir.h"
#include "config/paths.h"
#include "ui/group/editor_group.h"
#include "ui/pane/editor_pane.h"
#include "ui/workbench/root.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/split_panel.h"
#include "widgets/labels.h"

namespace zuv::app {
namespace {

// The numbers are start line, start column, end line and end column. Severity keeps its default,
// which the problems test expects to be Error.
ui::Diagnostic Diag(int64_t sl, int64_t sc, int64_t el, int64_t ec, std::string msg, std::string source = "") {
  ui::Diagnostic d;
  d.StartLine = sl;
  d.StartCol = sc;
  d.EndLine = el;
  d.EndCol = ec;
  d.Message = std::move(msg);
  d.Source = std::move(source);
  return d;
}

TEST(Problems, OneGroupPerFileWhateverTheSource) {
  DiagnosticsBySource by;
  by["lsp:gopls"]["/w/a.go"] = {Diag(4, 1, 4, 2, "second", "gopls"), Diag(1, 0, 1, 3, "first", "gopls")};
  by["lsp:gopls"]["/w/b.go"] = {Diag(0, 0, 0, 1, "b")};
  by["lsp:vet"]["/w/a.go"] = {Diag(2, 5, 2, 6, "vet", "vet")};
  auto rows = ProblemRows(by);
  ASSERT_EQ(rows.size(), 4u);
  // The rows of a.go stand together, and the first source's keep its order.
  std::vector<std::string> files, msgs;
  for (const auto& r : rows) {
    files.push_back(r.File);
    msgs.push_back(r.Message);
  }
  EXPECT_EQ(files, (std::vector<std::string>{"/w/a.go", "/w/a.go", "/w/a.go", "/w/b.go"}));
  EXPECT_EQ(msgs, (std::vector<std::string>{"second", "first", "vet", "b"}));
  EXPECT_EQ(rows[0], (ProblemItem{"/w/a.go", 4, 1, ui::DiagnosticSeverity::Error, "second", "gopls"}));

  App app;
  app.EditorGroup = ui::NewEditorGroupWidget(term::SingleBorderSet, 4, true, "");
  for (const auto& [source, files] : by)
    for (const auto& [path, diags] : files) app.EditorGroup->SetDiagnosticsSource(source, path, diags);
  std::vector<ProblemItem> shown;
  // Must return quietly while setProblems is unset.
  app.refreshProblems();  // no problems list: nothing to do
  app.setProblems = [&](std::vector<ProblemItem> items) { shown = std::move(items); };
  app.refreshProblems();
  // The group has stored the same diagnostics source by source, so going through it must give the
  // rows computed directly.
  EXPECT_EQ(shown, rows);
}

// Both ranges hold 4:0, and "wide" is expected because it comes first in the list, not because of
// its size.
TEST(Hover, DiagnosticRangeIncludesItsStartAndExcludesItsEnd) {
  std::vector<ui::Diagnostic> diags = {Diag(3, 4, 5, 2, "wide"), Diag(4, 0, 4, 9, "inner")};
  struct Case {
    int64_t line, col;
    const char* want;  // nullptr: none
  } cases[] = {
      {4, 0, "wide"}, {5, 2, nullptr}, {5, 1, "wide"}, {3, 4, "wide"}, {3, 3, nullptr},
      {2, 9, nullptr}, {6, 0, nullptr},
  };
  for (const auto& c : cases) {
    const auto* d = diagnosticAt(diags, c.line, c.col);
    if (!c.want)
      EXPECT_EQ(d, nullptr) << c.line << ":" << c.col;
    else
      EXPECT_TRUE(d && d->Message == c.want) << c.line << ":" << c.col;
  }
}

// An editor group whose pane sits at the screen's origin with a one-cell gutter.
struct HoverWindow {
  App app;
  std::vector<HoverRequest> asked;
  int dismissed = 0;
  HoverWindow() {
    app.EditorGroup = ui::NewEditorGroupWidget(term::SingleBorderSet, 4, true, "");
    auto buf = std::make_shared<buffer::Buffer>();
    // Every line has ten characters, so a pointer at x 40 is past the text.
    buf->SetText("0123456789\n0123456789\n0123456789\n0123456789\n0123456789\n0123456789\n");
    auto vp = std::make_shared<view::Viewport>();
    vp->Width = 80;
    vp->Height = 24;
    auto pane = ui::NewEditorPaneWidget(buf, std::make_shared<cursor::Cursor>(), vp);
    // 81 columns are the one-cell gutter and 80 of text, so screen x is the text column plus one.
    pane->SetRect({0, 0, 81, 24});
    pane->Diagnostics = {Diag(3, 4, 5, 2, "unused variable")};
    app.EditorGroup->Editor = pane;
    app.DismissHover = [this] { dismissed++; };
    app.scheduleHover = [this](const HoverRequest& r) { asked.push_back(r); };
  }
};

TEST(Hover, PointerOverTextAsksWithTheDiagnosticThere) {
  HoverWindow w;
  w.app.checkMouseHover(1 + 0, 4);  // line 4, column 0
  ASSERT_EQ(w.asked.size(), 1u);
  EXPECT_EQ(w.asked[0].Line, 4);
  EXPECT_EQ(w.asked[0].Col, 0);
  EXPECT_EQ(w.asked[0].X, 1);
  EXPECT_EQ(w.asked[0].Y, 4);
  EXPECT_EQ(w.asked[0].Diagnostic, "unused variable");

  w.app.checkMouseHover(1 + 2, 5);  // the end column is outside
  ASSERT_EQ(w.asked.size(), 2u);
  EXPECT_EQ(w.asked[1].Diagnostic, "");
  EXPECT_EQ(w.dismissed, 0);
}

TEST(Hover, DismissesOffTheTextWhenTurnedOffOrWithoutAPane) {
  HoverWindow w;
  w.app.checkMouseHover(40, 2);  // past the line's end
  EXPECT_EQ(w.dismissed, 1);
  w.app.checkMouseHover(0, 2);  // the gutter
  EXPECT_EQ(w.dismissed, 2);

  // An explicit true asks once; the false that follows dismisses instead, leaving the request
  // count at one.
  w.app.Settings.LSP.Hover = true;
  w.app.checkMouseHover(3, 2);
  EXPECT_EQ(w.asked.size(), 1u);
  w.app.Settings.LSP.Hover = false;
  w.app.checkMouseHover(3, 2);
  EXPECT_EQ(w.dismissed, 3);

  // Back to unset, which counts as on, so the missing pane alone causes this dismissal.
  w.app.Settings.LSP.Hover.reset();
  w.app.EditorGroup->Editor = nullptr;
  w.app.checkMouseHover(3, 2);
  EXPECT_EQ(w.dismissed, 4);
  EXPECT_EQ(w.asked.size(), 1u);
}

// A window whose workspace folders the test sets.
struct WorkspaceWindow {
  // Declared first and so destroyed last: the folder outlives the App that uses it as its
  // configuration folder.
  base::TempDir dir{"zuv-refresh"};
  App app;
  std::vector<std::string> folders;
  bool blank = true;
  std::vector<std::string> calls;
  std::vector<std::string> searchDirs, repoDirs;
  WorkspaceWindow() {
    config::SetConfigDirOverride(dir.path());
    // Drops the callback, so no status timer ever fires during a test.
    app.statusTimer = [](std::chrono::nanoseconds, std::function<void()>) {};
    app.Sidebar = std::make_shared<ui::SidebarWidget>();
    app.Sidebar->AddPanel("explorer", "Explorer", std::make_shared<widgets::LabelWidget>());
    app.SplitPanel = std::make_shared<ui::SplitPanelWidget>();
    app.EditorGroup = ui::NewEditorGroupWidget(term::SingleBorderSet, 4, true, "");
    app.Root = std::make_shared<ui::Root>(nullptr);
    // The two explorer hooks stay unset, so the refresh falls back on lastFolderCount.
    auto& h = app.workspaceHooks;
    h.Folders = [this] { return folders; };
    h.RememberRecentFolders = [this] { calls.push_back("recent"); };
    h.EditorIsBlank = [this] { return blank; };
    // Sets both welcome flags and hides the sidebar, so a test can see the refresh undo all three.
    h.ShowEmptyState = [this] {
      calls.push_back("welcome");
      app.welcomeIsEmptyState = app.welcomeWhenEmpty = true;
      app.Sidebar->Visible = false;
    };
    h.SetSearchDirs = [this](const std::vector<std::string>& d) { searchDirs = d; };
    h.SetRepositoryDirs = [this](const std::vector<std::string>& d) { repoDirs = d; };
  }
  // The override is global and would otherwise point later tests at a deleted folder.
  ~WorkspaceWindow() { config::SetConfigDirOverride(""); }
};

TEST(WorkspaceRefresh, LastFolderGoneShowsWelcomeAndFirstFolderShowsTheSidebar) {
  WorkspaceWindow w;
  w.folders = {"/w/a"};
  w.app.refreshWorkspaceWidgets();
  EXPECT_EQ(w.searchDirs, w.folders);
  EXPECT_EQ(w.repoDirs, w.folders);

  w.folders.clear();  // the last folder removed while the editor area is blank
  w.app.refreshWorkspaceWidgets();
  // The first refresh adds only "recent", since it had a folder; the second found none and a blank
  // area, so "welcome" follows.
  EXPECT_EQ(w.calls, (std::vector<std::string>{"recent", "recent", "welcome"}));
  EXPECT_TRUE(w.searchDirs.empty());
  EXPECT_FALSE(w.app.Sidebar->Visible);

  w.folders = {"/w/b", "/w/c"};  // a first folder again
  // Set by hand, as the fixture's ShowEmptyState leaves this ID alone.
  w.app.EditorGroup->EmptyStateID = "welcome";
  w.app.refreshWorkspaceWidgets();
  EXPECT_FALSE(w.app.welcomeIsEmptyState);
  EXPECT_FALSE(w.app.welcomeWhenEmpty);
  EXPECT_EQ(w.app.EditorGroup->EmptyStateID, "");
  EXPECT_TRUE(w.app.Sidebar->Visible);
  EXPECT_EQ(w.repoDirs, w.folders);

  // The previous refresh stored a count of two, so this one does not take /w/d for a first folder
  // and leaves the sidebar hidden.
  w.app.HideSidebar();  // a further folder changes nothing here
  w.folders.push_back("/w/d");
  w.app.refreshWorkspaceWidgets();
  EXPECT_FALSE(w.app.Sidebar->Visible);
}

TEST(WorkspaceRefresh, NoFolderWithDocumentsOpenWaitsForAnEmptyArea) {
  WorkspaceWindow w;
  w.blank = false;
  size_t roots = 0;
  // With a root count available, the refresh uses it in place of lastFolderCount.
  w.app.workspaceHooks.ExplorerRootCount = [&] { return roots; };
  w.app.workspaceHooks.SetExplorerRoots = [&](const std::vector<std::string>& r) { roots = r.size(); };
  w.app.refreshWorkspaceWidgets();
  EXPECT_TRUE(w.app.welcomeWhenEmpty);
  EXPECT_EQ(std::count(w.calls.begin(), w.calls.end(), "welcome"), 0);

  // The area still reports that it is not blank, so this flag alone brings the page up.
  w.app.welcomeIsEmptyState = true;  // the page already stands in the area: shown again
  w.app.refreshWorkspaceWidgets();
  EXPECT_EQ(std::count(w.calls.begin(), w.calls.end(), "welcome"), 1);

  w.folders = {"/w/a"};
  // The count is still 0 when read and becomes 1 within the same call, which is what marks /w/a as
  // the first folder.
  w.app.refreshWorkspaceWidgets();
  EXPECT_EQ(roots, 1u);
  EXPECT_FALSE(w.app.welcomeIsEmptyState);
}

}  // namespace
}  // namespace zuv::app
