/*
 * Exercises the questions a group answers about its tabs: which documents are open, whether a path
 * is the active editable file, where the terminal cursor goes and which interfaces the active view
 * offers. Each test builds a fresh group, fills it with text tabs through AddTab or with widgets
 * through OpenPluginTab, and then asks. Both ways of adding make the new tab active, so the order
 * of additions decides what the active-tab queries see until SwitchTab is called. Small stub
 * widgets stand for plugin views, and tests change tab or pane fields directly to reach one state
 * at a time.
 */
#include <gtest/gtest.h>

#include "ui/group/editor_group.h"
#include "ui/group/testing_group_test.h"
#include "ui/workbench/capabilities.h"
#include "widgets/surface.h"

namespace zuv::ui {
namespace {

using testing::AddTab;
using testing::NewGroup;

// Claims raw keys on demand and reports a fixed, visible cursor. The cell 7, 3 differs from the
// hidden default 0, 0, so a test can tell the view's answer from the group's fallback.
class Term : public BaseWidget, public RawKeyConsumer, public widgets::CursorPositioner {
 public:
  bool raw = false;
  bool WantsRawKeys() override { return raw; }
  widgets::CursorPos CursorPosition() override { return {7, 3, true}; }
};

// Six tabs go in and two come out. The others drop out for having no language, being virtual,
// having no path, or holding a widget instead of text.
TEST(EditorGroupQueriesTest, OpenDocumentsListsLanguageTextTabsInOrder) {
  auto g = NewGroup();
  AddTab(*g, "a.go", "package a\nfunc f() {}").DetectedLanguage = "go";
  AddTab(*g, "notes.txt");  // no language: not handed to the language services
  AddTab(*g, "b.py", "x = 1\n").DetectedLanguage = "python";
  auto& virt = AddTab(*g, "diff:a.go", "v");
  virt.Virtual = true;
  virt.DetectedLanguage = "go";
  AddTab(*g, "", "untitled").DetectedLanguage = "go";
  g->OpenPluginTab("panel", "Panel", std::make_shared<Term>());

  // Lines joined: a final line ending adds no empty last line.
  const std::vector<OpenDocument> want{{"a.go", "go", "package a\nfunc f() {}"}, {"b.py", "python", "x = 1"}};
  EXPECT_EQ(g->OpenDocuments(), want);
  // The same tabs in the same order, with the text left empty.
  const std::vector<OpenDocument> paths{{"a.go", "go", ""}, {"b.py", "python", ""}};
  EXPECT_EQ(g->OpenFiles(), paths);
}

// Each row spoils one property of an otherwise editable tab, so a failing row names the condition
// that was not checked.
TEST(EditorGroupQueriesTest, IsActiveEditableFile) {
  struct Case {
    const char* name;
    std::function<void(editorTab&)> change;
    bool want;
  };
  const std::vector<Case> cases{
      {"plain", [](editorTab&) {}, true},
      {"read-only", [](editorTab& t) { t.ReadOnly = true; }, false},
      {"virtual", [](editorTab& t) { t.Virtual = true; }, false},
      {"placeholder", [](editorTab& t) { t.Placeholder = true; }, false},
      {"plugin key", [](editorTab& t) { t.PluginKey = "k"; }, false},
      {"inline diff", [](editorTab& t) { t.Diff = std::make_shared<Term>(); }, false},
      {"no document", [](editorTab& t) { t.Buf = nullptr; }, false},
  };
  for (const auto& c : cases) {
    auto g = NewGroup();
    // The change is made after the tab became active, so the answer must come from the tab's
    // current fields.
    c.change(AddTab(*g, "a.txt"));
    EXPECT_EQ(g->IsActiveEditableFile("a.txt"), c.want) << c.name;
    EXPECT_FALSE(g->IsActiveEditableFile("b.txt")) << c.name;
  }
  auto g = NewGroup();
  AddTab(*g, "a.txt");
  AddTab(*g, "b.txt");
  EXPECT_FALSE(g->IsActiveEditableFile("a.txt"));  // open, but not active
}

TEST(EditorGroupQueriesTest, TabDetailsAndActiveCursor) {
  auto g = NewGroup();
  auto& a = AddTab(*g, "a.txt");
  a.Buf->Dirty = true;
  AddTab(*g, "", "scratch");
  AddTab(*g, "diff:x", "d").Virtual = true;
  g->OpenPluginTab("panel", "Panel", std::make_shared<Term>());

  // Tabs sit at 0 to 3, and the plugin tab opened last is the active one.
  EXPECT_EQ(g->ActiveTabIndex(), 3);
  EXPECT_EQ(g->ActiveCursor(), nullptr);  // a content tab has no cursor
  EXPECT_EQ(g->TabInfo(0), (TabInfoResult{"a.txt", true}));
  EXPECT_EQ(g->TabInfo(3), (TabInfoResult{"panel", false}));
  // One below and one above the valid range 0 to 3: both get the default result and false instead
  // of an out-of-range access.
  for (int i : {-1, 4}) {
    EXPECT_EQ(g->TabInfo(i), TabInfoResult{}) << i;
    EXPECT_FALSE(g->IsTabUnnamed(i)) << i;
  }
  EXPECT_FALSE(g->IsTabUnnamed(0));
  // Tab 1 has an empty path and tab 2 is virtual, so both count as unnamed; the plugin tab at 3
  // has a key and does not.
  EXPECT_TRUE(g->IsTabUnnamed(1));
  EXPECT_TRUE(g->IsTabUnnamed(2));
  EXPECT_FALSE(g->IsTabUnnamed(3));

  g->SwitchTab(0);
  EXPECT_EQ(g->ActiveTabIndex(), 0);
  ASSERT_NE(g->ActiveCursor(), nullptr);
  // Compares pointers: callers get the tab's own cursor object, not a copy of its position.
  EXPECT_EQ(g->ActiveCursor(), g->tabs[0].Cur);
}

TEST(EditorGroupQueriesTest, RawKeysAndCursorFromContent) {
  auto g = NewGroup();
  AddTab(*g, "a.txt");
  EXPECT_FALSE(g->WantsRawKeys());
  auto term = std::make_shared<Term>();
  g->OpenPluginTab("term", "Terminal", term);
  // Implementing the interface is not enough; the view has to answer true. The flag flips below
  // while the tab is open, so the group must ask on each call.
  EXPECT_FALSE(g->WantsRawKeys());
  term->raw = true;
  EXPECT_TRUE(g->WantsRawKeys());
  const auto pos = g->CursorPosition();
  EXPECT_EQ(pos.X, 7);
  EXPECT_EQ(pos.Y, 3);
  EXPECT_TRUE(pos.Show);

  // A widget with neither interface yields a hidden cursor at 0, 0 and no raw keys, although the
  // terminal tab behind it still wants them.
  g->OpenPluginTab("plain", "Plain", std::make_shared<BaseWidget>());
  const auto none = g->CursorPosition();
  EXPECT_EQ(none.X, 0);
  EXPECT_EQ(none.Y, 0);
  EXPECT_FALSE(none.Show);
  EXPECT_FALSE(g->WantsRawKeys());
}

TEST(EditorGroupQueriesTest, CursorPositionOfTheTextPane) {
  auto g = NewGroup();
  g->LineNumbers = true;
  g->Editor->LineNumbers = true;
  auto& t = AddTab(*g, "a.txt", "one\ntwo\nthree");
  t.Cur->Line = 1;
  t.Cur->Col = 2;
  g->SetRect({0, 0, 40, 10});
  widgets::VirtualSurface s(40, 10);
  g->Render(s);

  const auto& p = *g->Editor;
  const widgets::Rect r = p.GetRect();
  const int64_t left = r.X + p.GutterWidth();
  // With an empty gutter, left would equal r.X and the gutter rows further down would prove
  // nothing.
  ASSERT_GT(p.GutterWidth(), 0);
  auto pos = g->CursorPosition();
  EXPECT_EQ(pos.X, left + 2);
  EXPECT_EQ(pos.Y, r.Y + 1);
  EXPECT_TRUE(pos.Show);

  // Cells the pane would report for a cursor scrolled away or over the gutter.
  struct Case {
    const char* name;
    int64_t x, y;
    bool wrap;
    bool want;
  };
  // Both bounds are exclusive: bottom and right are the first cells outside the text, which is why
  // right - 1 still shows the cursor.
  const int64_t bottom = r.Y + p.Viewport->Height;
  const int64_t right = left + p.Viewport->Width;
  const std::vector<Case> cases{
      {"in the gutter", r.X, r.Y, false, false},
      {"in the gutter, wrapped", r.X, r.Y, true, true},
      {"right of the text", right, r.Y, false, false},
      {"last text column", right - 1, r.Y, false, true},
      {"below the text", left, bottom, false, false},
      {"above the pane", left, r.Y - 1, true, false},
  };
  for (const auto& c : cases) {
    // Written straight into the pane with no render in between, so CursorPosition judges exactly
    // these cells. The gutter cell is hidden without wrapping but shown with it.
    g->Editor->CursorX = c.x;
    g->Editor->CursorY = c.y;
    g->Editor->WordWrap = c.wrap;
    EXPECT_EQ(g->CursorPosition().Show, c.want) << c.name;
  }
  g->Editor->WordWrap = false;

  // Several cursors: the pane draws them, the terminal cursor hides.
  g->Editor->ensureMulti();
  g->Editor->Multi->Add(0, 0);
  // Guards the checks below: the previous visible position must give way to the hidden 0, 0
  // because of the added cursor and nothing else.
  ASSERT_TRUE(g->Editor->isMultiActive());
  pos = g->CursorPosition();
  EXPECT_EQ(pos.X, 0);
  EXPECT_EQ(pos.Y, 0);
  EXPECT_FALSE(pos.Show);
}

// A view with a selection and diff layout of its own.
class Viewer : public BaseWidget, public TextSelectionContent, public DiffModeSurface {
 public:
  // The values returned by these stubs do not matter. The tests check which object the group hands
  // out, not what it answers.
  bool CopyTextSelection() override { return true; }
  void SelectAllText() override {}
  void ApplyDefaultMode(DiffMode) override {}
  void ApplyDefaultWrapMode(DiffWrapMode) override {}
  DiffMode Mode() override { return DiffMode::Split; }
  void SetDiffCollapsedEmphasis(bool) override {}
  void SetDiffHighContrast(bool) override {}
  void SetMode(DiffMode) override {}
  void SetWrapMode(DiffWrapMode) override {}
  DiffWrapMode WrapMode() override { return DiffWrapMode::Off; }
};

TEST(EditorGroupQueriesTest, ContractsOfTheActiveView) {
  auto g = NewGroup();
  // The root finds the raw-key question on the group itself.
  std::shared_ptr<widgets::Widget> asWidget = g;
  auto* raw = dynamic_cast<RawKeyConsumer*>(asWidget.get());
  ASSERT_NE(raw, nullptr);
  auto term = std::make_shared<Term>();
  term->raw = true;
  g->OpenPluginTab("term", "Terminal", term);
  EXPECT_TRUE(raw->WantsRawKeys());
  EXPECT_EQ(g->ActiveTextSelection(), nullptr);
  EXPECT_EQ(g->ActiveDiffModeSurface(), nullptr);

  auto viewer = std::make_shared<Viewer>();
  g->OpenPluginTab("view", "View", viewer);
  // The class has several bases, so each interface may sit at its own address inside the object;
  // the cast picks the one to compare with.
  EXPECT_EQ(g->ActiveTextSelection().get(), static_cast<TextSelectionContent*>(viewer.get()));
  EXPECT_EQ(g->ActiveDiffModeSurface().get(), static_cast<DiffModeSurface*>(viewer.get()));
  // This interface is not implemented by the viewer, so the query gives null rather than falling
  // back to another one.
  EXPECT_EQ(g->ActiveDiffContextSurface(), nullptr);

  // A text tab answers with its inline diff, never with a content of its own.
  auto& t = AddTab(*g, "a.txt");
  // No inline diff yet, so the answer is null even though the viewer tab is still open in the
  // background.
  EXPECT_EQ(g->ActiveDiffModeSurface(), nullptr);
  auto inline_ = std::make_shared<Viewer>();
  t.Diff = inline_;
  EXPECT_EQ(g->ActiveDiffModeSurface().get(), static_cast<DiffModeSurface*>(inline_.get()));
  // The inline viewer does implement text selection, yet a text tab does not offer it. Raw keys
  // are off too, since the terminal that wants them is no longer active.
  EXPECT_EQ(g->ActiveTextSelection(), nullptr);
  EXPECT_FALSE(raw->WantsRawKeys());
}

TEST(EditorGroupQueriesTest, TabWidthGoesToTheTabAndThePane) {
  auto g = NewGroup();
  AddTab(*g, "a.txt");
  AddTab(*g, "b.txt");
  g->SetTabSize(8);
  g->SetUseTabs(true);
  // Tab 1 is active, so it and the pane take the new values while tab 0 keeps its own.
  EXPECT_EQ(g->tabs[1].TabSize, 8);
  EXPECT_TRUE(g->tabs[1].UseTabs);
  EXPECT_EQ(g->Editor->TabSize, 8);
  EXPECT_TRUE(g->Editor->UseTabs);
  EXPECT_NE(g->tabs[0].TabSize, 8);
  EXPECT_FALSE(g->tabs[0].UseTabs);

  // Switching away and back keeps the active tab's choice.
  g->SwitchTab(0);
  // The pane is shared by all text tabs and must reload these settings on a switch, or tab 0 would
  // inherit the choice of tab 1.
  EXPECT_FALSE(g->Editor->UseTabs);
  g->SwitchTab(1);
  EXPECT_EQ(g->Editor->TabSize, 8);
  EXPECT_TRUE(g->Editor->UseTabs);
}

}  // namespace
}  // namespace zuv::ui
