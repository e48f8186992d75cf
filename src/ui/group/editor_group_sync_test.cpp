/*
 * Checks that a group's shared pane and tab strip stay in step with its active tab, and that
 * unchanged frames cost no extra work. Tests alter tab records directly, run syncTabs or Render,
 * and compare the strip's records or the pane's handles with the tab. The counters stripSends,
 * paneHandleCopies and paneBinds are read before a change and again after it to show whether work
 * was done. AddTab and SwitchTab bring the group up to date themselves, so some checks follow them
 * with no syncTabs between. Where a table of changes runs on one group, its order matters, as each
 * case starts from what the last one left.
 */
#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

#include "base/log.h"
#include "base/tempdir.h"
#include "ui/group/editor_group.h"
#include "ui/group/testing_group_test.h"
#include "ui/group/workbench_strip.h"
#include "widgets/surface.h"
#include "widgets/testutil_test.h"

namespace zuv::ui {
namespace {

using testing::AddTab;
using testing::NewGroup;

TEST(EditorGroupSyncTest, DuplicateIdentitiesGetFreshOnes) {
  auto g = NewGroup();
  AddTab(*g, "a").ID = "editor-tab-7";
  AddTab(*g, "b").ID = "editor-tab-7";
  AddTab(*g, "c").ID = "editor-tab-2";  // what the counter gives next
  g->syncTabs();
  EXPECT_EQ(g->tabs[0].ID, "editor-tab-7") << "the first holder keeps it";
  EXPECT_EQ(g->tabs[1].ID, "editor-tab-4");
  EXPECT_EQ(g->tabs[2].ID, "editor-tab-2");
  // Read after the sync, so that the expected identity does not depend on how many were used while
  // the tabs were opened.
  const uint64_t counter = g->nextTabIdentity;
  g->tabs[2].ID.clear();
  g->syncTabs();
  EXPECT_EQ(g->tabs[2].ID, "editor-tab-" + std::to_string(counter + 1)) << "never reused";
  g->syncTabs();
  EXPECT_EQ(g->nextTabIdentity, counter + 1) << "distinct identities are left as they are";

  // Many tabs: the last one repeats the first's identity, or has none.
  for (const char* last : {"editor-tab-7", ""}) {
    auto many = NewGroup();
    for (int i = 0; i < 20; i++) AddTab(*many, "t" + std::to_string(i)).ID = "x" + std::to_string(i);
    // The first tab was x0 at the last check, so the comparison now stops at index 0 and all
    // twenty tabs are looked at again. The repeat at index 19 is then found in the set, and an
    // empty identity there is replaced without a lookup.
    many->tabs[0].ID = "editor-tab-7";
    many->tabs[19].ID = last;
    many->syncTabs();
    EXPECT_EQ(many->tabs[0].ID, "editor-tab-7");
    EXPECT_NE(many->tabs[19].ID, "editor-tab-7");
    EXPECT_FALSE(many->tabs[19].ID.empty());
    EXPECT_EQ(many->tabs[18].ID, "x18");
  }
}

TEST(EditorGroupSyncTest, LonePlaceholderIsClosableOnlyOnceTouched) {
  struct Case {
    std::string text;
    bool dirty;
    bool closable;
  } cases[] = {
      {"", false, false},
      {"", true, true},
      {"x", false, true},
      {"\n\n", false, true},
  };
  // Each case gets a fresh group whose single tab is the placeholder. Empty text that is not dirty
  // counts as untouched; the two line breaks of the last case are enough to make the tab closable.
  for (const auto& c : cases) {
    auto g = NewGroup();
    g->tabs[0].Buf->SetText(c.text);
    g->tabs[0].Buf->Dirty = c.dirty;
    g->syncTabs();
    ASSERT_EQ(g->TabBar->Tabs().size(), 1u);
    EXPECT_EQ(g->TabBar->Tabs()[0].Closable, c.closable) << "text " << c.text << " dirty " << c.dirty;
  }
  auto g = NewGroup();
  g->EmptyStateID = "welcome";
  g->tabs[0].FilePath = "welcome";
  // With this mark off, the match between EmptyStateID and FilePath is what keeps the tab from
  // being closable.
  g->tabs[0].Placeholder = false;
  g->syncTabs();
  EXPECT_FALSE(g->TabBar->Tabs()[0].Closable) << "the lone welcome tab";
  AddTab(*g, "a");
  EXPECT_TRUE(g->TabBar->Tabs()[0].Closable);
  EXPECT_TRUE(g->TabBar->Tabs()[1].Closable);
}

// syncTabs runs on every frame: the strip is handed its tabs only when what it shows
// changed, and it follows each kind of change.
TEST(EditorGroupSyncTest, StripIsGivenItsTabsOnlyWhenTheyChange) {
  auto g = NewGroup();
  for (const char* path : {"/w/a.txt", "/w/b.txt", "/w/c.txt"}) AddTab(*g, path);
  using Strip = std::vector<StripTab>;
  // The changes build on each other: after the swap Bee is at index 2, and the removal at index 1
  // takes out /w/c.txt, so Bee moves back to 1. In the last case the records are equal and just
  // the widget differs, which must still cause one send.
  struct Case {
    const char* what;
    std::function<void(EditorGroupWidget&)> change;
    std::function<bool(const Strip&)> shown;
  } cases[] = {
      {"title", [](auto& w) { w.tabs[1].Title = "Bee"; }, [](const Strip& s) { return s[1].Name == "Bee"; }},
      {"dirty", [](auto& w) { w.tabs[0].Buf->Dirty = true; }, [](const Strip& s) { return s[0].Dirty; }},
      {"pinned", [](auto& w) { w.pinnedCount = 1; }, [](const Strip& s) { return s[0].Pinned && !s[1].Pinned; }},
      {"order", [](auto& w) { std::swap(w.tabs[1], w.tabs[2]); },
       [](const Strip& s) { return s[1].Name == "/w/c.txt" && s[2].Name == "Bee"; }},
      {"active", [](auto& w) { w.active = 0; }, [](const Strip& s) { return s[0].Active && !s[1].Active; }},
      {"read-only", [](auto& w) { w.tabs[2].ReadOnly = true; }, [](const Strip& s) { return s[2].ReadOnly; }},
      {"added",
       [](auto& w) {
         // Pushed straight into tabs, because AddTab would sync by itself and make the new tab
         // active.
         auto buf = std::make_shared<buffer::Buffer>();
         w.tabs.push_back(w.newTextTab("/w/d.txt", buf));
       },
       [](const Strip& s) { return s.size() == 4 && s[3].Name == "/w/d.txt"; }},
      {"removed", [](auto& w) { w.tabs.erase(w.tabs.begin() + 1); },
       [](const Strip& s) { return s.size() == 3 && s[1].Name == "Bee" && s[2].Name == "/w/d.txt"; }},
      {"dirty cleared", [](auto& w) { w.tabs[0].Buf->Dirty = false; }, [](const Strip& s) { return !s[0].Dirty; }},
      {"another strip",
       [](auto& w) { w.TabBar = std::make_shared<WorkbenchTabStrip>(NewTabBarWidget(term::SingleBorderSet)); },
       [](const Strip& s) { return s.size() == 3 && s[0].Active; }},
  };
  for (const auto& c : cases) {
    const uint64_t sends = g->stripSends;
    c.change(*g);
    g->syncTabs();
    EXPECT_EQ(g->stripSends, sends + 1) << c.what;
    EXPECT_TRUE(c.shown(g->TabBar->Tabs())) << c.what;
    // The scratch records now hold what was shown before the change, so a field that a refill
    // failed to overwrite would show up here as another send.
    g->syncTabs();
    g->syncTabs();
    EXPECT_EQ(g->stripSends, sends + 1) << c.what << ": unchanged frames";
  }
}

TEST(EditorGroupSyncTest, StripRecordsFollowTheTabs) {
  base::TempDir dir;
  const std::string ro = dir.WriteFile("ro.txt", "locked\n");
  // Mode 0444 takes away write permission, while the tab's own ReadOnly stays unset, so the
  // strip's flag has to come from ReadOnlyOnDisk.
  ASSERT_EQ(::chmod(ro.c_str(), 0444), 0);
  auto g = NewGroup();
  auto buf = std::make_shared<buffer::Buffer>();
  ASSERT_FALSE(buf->LoadFile(ro));
  g->tabs[0] = g->newTextTab(ro, buf);
  auto& b = AddTab(*g, "/w/b.txt", "b");
  b.Buf->Dirty = true;
  b.Title = "Bee";
  g->active = 0;
  // Pins the active tab, so active is set first. It also refreshes the strip, which the checks
  // below read without a syncTabs.
  g->TogglePinTab();
  const auto& strip = g->TabBar->Tabs();
  ASSERT_EQ(strip.size(), 2u);
  EXPECT_TRUE(strip[0].ReadOnly) << "read-only on disk though the tab is not";
  EXPECT_TRUE(strip[0].Pinned);
  EXPECT_TRUE(strip[0].Active);
  EXPECT_EQ(strip[0].Name, ro);
  EXPECT_EQ(strip[1].Name, "Bee");
  EXPECT_EQ(strip[1].FilePath, "/w/b.txt");
  EXPECT_TRUE(strip[1].Dirty);
  EXPECT_FALSE(strip[1].Active);
}

TEST(EditorGroupSyncTest, LargeFileNoticeEachTimeThePaneTakesIt) {
  auto g = NewGroup();
  g->Editor->BracketPairColorization = true;
  std::vector<std::string> notes;
  g->OnNotify = [&](const std::string& m) { notes.push_back(m); };
  std::string big;
  // 12000 lines are above kBracketColorMaxLines, so the notice is due each time the pane changes
  // to this buffer.
  for (int i = 0; i < 12000; i++) big += "x\n";
  AddTab(*g, "big.txt", big);
  AddTab(*g, "small.txt", "s");
  EXPECT_EQ(notes.size(), 1u);
  g->syncTabs();
  g->syncTabs();
  EXPECT_EQ(notes.size(), 1u) << "only a re-pointing sends it";
  // The first and third switch take the big file and add a notice each, while the one to small.txt
  // adds none: 1 + 2 = 3.
  g->SwitchTab(0);
  g->SwitchTab(1);
  g->SwitchTab(0);
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[2], "Bracket pair colorization disabled for large file");
}

TEST(EditorGroupSyncTest, ActiveTabChangeOnlyOnNewIdentityOrDocument) {
  auto g = NewGroup();
  int changes = 0;
  g->OnActiveTabChange = [&] { changes++; };
  AddTab(*g, "a");
  EXPECT_EQ(changes, 1) << "the placeholder was replaced by a new record";
  g->syncTabs();
  g->SwitchTab(0);
  EXPECT_EQ(changes, 1);
  // The tab keeps its identity, so the callback can fire here just because the new buffer has
  // another Id.
  g->tabs[0].Buf = std::make_shared<buffer::Buffer>();  // a reload swapped the document
  g->syncTabs();
  EXPECT_EQ(changes, 2);
  AddTab(*g, "b");
  EXPECT_EQ(changes, 3);
}

TEST(EditorGroupSyncTest, PaneTakesTheActiveTabsState) {
  auto g = NewGroup();
  auto& a = AddTab(*g, "a.py", "one\ntwo\n");
  a.TabSize = 2;
  a.UseTabs = true;
  a.ReadOnly = true;
  a.Diagnostics.push_back(Diagnostic{});
  g->syncTabs();
  const auto& p = *g->Editor;
  EXPECT_EQ(p.Buf, g->tabs[0].Buf);
  EXPECT_EQ(p.Cursor, g->tabs[0].Cur);
  EXPECT_EQ(p.Viewport, g->tabs[0].Vp);
  EXPECT_EQ(p.Undo, g->tabs[0].Undo);
  EXPECT_EQ(p.Selection, g->tabs[0].Sel);
  EXPECT_EQ(p.autoClosing, g->tabs[0].autoClosing);
  EXPECT_EQ(p.autoClosingPath, "a.py");
  EXPECT_EQ(p.TabSize, 2);
  EXPECT_TRUE(p.UseTabs);
  EXPECT_TRUE(p.ReadOnly);
  // A read-only pane still takes keys, for moving about, but is not offered for editing.
  EXPECT_EQ(g->editableKeyEditor(), nullptr);
  EXPECT_EQ(g->keyEditor(), g->Editor.get());

  auto& b = AddTab(*g, "b.py", "b");
  b.TabSize = 0;
  g->syncTabs();
  EXPECT_EQ(p.TabSize, 2) << "0 keeps the pane's width";
  EXPECT_FALSE(p.ReadOnly);
}

// Frames on the same tab copy none of the pane's shared handles; a change of tab or of
// one handle copies what differs, and the pane then holds the tab's.
TEST(EditorGroupSyncTest, FramesCopyOnlyThePaneHandlesThatChanged) {
  auto g = NewGroup();
  AddTab(*g, "/w/a.c", "one\n");
  AddTab(*g, "/w/b.c", "two\n");
  widgets::VirtualSurface s(60, 12);
  g->Render(s);
  // Compares pointers, not contents: the pane has to share the tab's objects, or what it changes
  // would not reach the tab.
  auto holdsTab = [&](const editorTab& t) {
    const auto& p = *g->Editor;
    return p.Buf == t.Buf && p.Cursor == t.Cur && p.Viewport == t.Vp && p.Undo == t.Undo && p.Selection == t.Sel &&
           p.Multi == t.Multi && p.Highlighter == t.Highlighter && p.Folds == t.Folds && p.autoClosing == t.autoClosing;
  };
  struct Case {
    const char* what;
    std::function<void()> change;
    bool copies;
  } cases[] = {
      {"an unchanged frame", [] {}, false},
      {"a key typed", [&] { g->HandleEvent(tui::KeyEvent{tui::KeyRune, "k", tui::ModNone}); }, false},
      {"another tab", [&] { g->SwitchTab(0); }, true},
      {"a new cursor record",
       [&] {
         // The tab and its buffer stay the same, so this passes only if handles are compared one
         // by one.
         g->tabs[0].Cur = std::make_shared<cursor::Cursor>();
       },
       true},
      {"unchanged again", [] {}, false},
  };
  for (const auto& c : cases) {
    // Read before the change, as SwitchTab may already copy handles ahead of Render. The test asks
    // whether the counter moved, not by how much, since two tabs may have some equal handles.
    const uint64_t copies = g->paneHandleCopies;
    c.change();
    g->Render(s);
    EXPECT_EQ(g->paneHandleCopies > copies, c.copies) << c.what;
    EXPECT_TRUE(holdsTab(g->tabs[g->active])) << c.what;
  }
}

// syncTabs runs on every frame; the pane's full binding (diagnostics copied and indexed,
// bracket colours and overlay re-attached) only when something it reads changed.
TEST(EditorGroupSyncTest, PaneIsBoundAgainOnlyWhenWhatItReadsChanged) {
  auto g = NewGroup();
  AddTab(*g, "/w/a.c", "one\ntwo\n");
  AddTab(*g, "/w/b.c", "int x;\n");
  widgets::VirtualSurface s(60, 12);
  auto frame = [&] {
    g->Editor->FlushOnChange();
    g->Render(s);
  };
  frame();
  auto& p = *g->Editor;
  uint64_t binds = g->paneBinds;
  for (const char* k : {"a", "b", "c"}) {
    g->HandleEvent(tui::KeyEvent{tui::KeyRune, k, tui::ModNone});
    frame();
  }
  // Moving the cursor alters neither the line count nor a generation, so it must not cause a bind.
  g->HandleEvent(tui::KeyEvent{tui::KeyLeft, "", tui::ModNone});
  frame();
  frame();
  EXPECT_EQ(g->Editor->Buf->Lines()[0].str(), "abcint x;");
  EXPECT_EQ(g->paneBinds, binds) << "keys and frames on the same tab";

  const Diagnostic far{3, 0, 3, 1, DiagnosticSeverity::Warning, 0, "far", "", ""};
  // One case replaces these marks on the pane alone. The pane's own counter then differs from the
  // bound one, and the next bind puts the tab's marks back.
  const std::vector<diff::LineChangeKind> marks{diff::LineChangeKind::Added, diff::LineChangeKind::None};
  struct Case {
    const char* what;
    std::function<void(EditorGroupWidget&)> change;
    std::function<bool(const EditorPaneWidget&)> bound;
  } cases[] = {
      {"diagnostics published",
       [&](auto& w) { w.SetDiagnosticsSource("lsp", "/w/b.c", {far}); },
       [&](const auto& q) { return q.Diagnostics.size() == 1 && q.diagByLine.empty(); }},
      {"lines added under the diagnostic",
       [](auto& w) {
         // All three keys come before the next frame, so three new lines cost one bind.
         for (int i = 0; i < 3; i++) w.HandleEvent(tui::KeyEvent{tui::KeyEnter, "", tui::ModNone});
       },
       [](const auto& q) { return q.diagByLine.count(3) == 1; }},
      {"change marks", [&](auto& w) { w.SetLineChanges("/w/b.c", marks); },
       [&](const auto& q) { return q.LineChanges == marks; }},
      {"the pane's marks replaced elsewhere", [](auto& w) { w.Editor->SetLineChanges({}); },
       [&](const auto& q) { return q.LineChanges == marks; }},
      {"another tab", [](auto& w) { w.SwitchTab(0); },
       [&](const auto& q) { return q.Buf == g->tabs[0].Buf && q.Diagnostics.empty() && q.LineChanges.empty(); }},
      {"a reloaded document",
       [](auto& w) {
         auto b = std::make_shared<buffer::Buffer>();
         b->SetText("new");
         w.tabs[0].Buf = b;
       },
       [&](const auto& q) { return q.Buf == g->tabs[0].Buf; }},
      {"back to a tab with diagnostics", [](auto& w) { w.SwitchTab(1); },
       [&](const auto& q) { return q.Diagnostics.size() == 1 && q.diagByLine.count(3) == 1; }},
      {"diagnostics cleared", [](auto& w) { w.ClearDiagnosticsSource("lsp"); },
       [](const auto& q) { return q.Diagnostics.empty() && q.diagByLine.empty(); }},
  };
  for (const auto& c : cases) {
    binds = g->paneBinds;
    c.change(*g);
    frame();
    EXPECT_EQ(g->paneBinds, binds + 1) << c.what;
    EXPECT_TRUE(c.bound(p)) << c.what;
    frame();
    // Typed within a line, so LineCount and with it the binding stay as they are.
    g->HandleEvent(tui::KeyEvent{tui::KeyRune, "z", tui::ModNone});
    frame();
    EXPECT_EQ(g->paneBinds, binds + 1) << c.what << ": a key and frames after it";
  }
}

// The pane's overlay follows the tab's decorations, and leaves an inline diff's.
TEST(EditorGroupSyncTest, PaneOverlayFollowsTheActiveTab) {
  auto g = NewGroup();
  AddTab(*g, "/w/a.c", "one\ntwo\n");
  AddTab(*g, "/w/b.c", "b\n");
  // Set on a.c while b.c is active, so the pane must not pick it up before the switch.
  g->SetDecorations("lint", "/w/a.c", {Decoration{0, 0, 0, 0, false, "", 7}});
  EXPECT_EQ(g->Editor->DiffOverlay, nullptr) << "b has none";
  g->SwitchTab(0);
  ASSERT_NE(g->tabs[0].Annotations, nullptr);
  EXPECT_EQ(g->Editor->DiffOverlay, g->tabs[0].Annotations);
  // Taken once the overlay is attached; another SetDiffOverlay during the two syncs would be
  // expected to move it.
  const uint64_t phantomGen = g->Editor->phantomGen;
  g->syncTabs();
  g->syncTabs();
  EXPECT_EQ(g->Editor->phantomGen, phantomGen) << "the same overlay is not attached again";
  // A tab without an overlay must also take the old one off the pane, so null is compared like any
  // other pointer.
  g->tabs[0].Annotations = nullptr;
  g->syncTabs();
  EXPECT_EQ(g->Editor->DiffOverlay, nullptr);
  EXPECT_TRUE(g->EnableInlineDiff("/w/a.c", nullptr));
  EXPECT_NE(g->Editor->DiffOverlay, nullptr) << "the diff view's";
  g->DisableInlineDiff("/w/a.c");
  g->syncTabs();
  EXPECT_EQ(g->Editor->DiffOverlay, nullptr);
}

TEST(EditorGroupSyncTest, BookmarksFollowTheirFile) {
  auto g = NewGroup();
  AddTab(*g, "a", "1\n2\n3\n");
  // The mark goes into the map stored under "a" when the pane moves to b's buffer. No map is
  // stored for "b", so the pane gets null there, and switching back finds the first map again.
  g->Editor->SetBookmark(1, U'*', 5);
  AddTab(*g, "b", "1\n");
  EXPECT_FALSE(g->Editor->GetBookmark(1).second);
  g->SwitchTab(0);
  EXPECT_TRUE(g->Editor->GetBookmark(1).second);
}

TEST(EditorGroupSyncTest, TinySurfaceDrawsNothing) {
  auto g = NewGroup();
  AddTab(*g, "a");
  // Three rows are just the strip's height, so Render returns before drawing even the strip, and
  // the '#' fill must survive.
  widgets::VirtualSurface s(20, 3);
  term::Cell hash;
  hash.Ch = U'#';
  s.Fill(hash);
  g->SetRect({0, 0, 20, 3});
  g->Render(s);
  for (int64_t x = 0; x < 20; x++) EXPECT_EQ(s.CellAt(x, 1)->Ch, U'#');
}

// A content widget that counts what it sees and does not handle events.
class Card : public BaseWidget, public ContentCloser, public widgets::FocusableWidget {
 public:
  int closes = 0;
  int events = 0;
  bool focus = false;
  // Refusing each event brings out what the group itself does with one its content did not want.
  widgets::EventResult HandleEvent(const tui::Event&) override {
    events++;
    return widgets::EventNotHandled;
  }
  void Close() override { closes++; }
  bool Focusable() override { return true; }
  bool IsFocused() override { return focus; }
  void SetFocused(bool f) override { focus = f; }
};

TEST(EditorGroupSyncTest, ContentTabConsumesUnhandledClicksOnly) {
  auto g = NewGroup();
  auto card = std::make_shared<Card>();
  editorTab t;
  t.FilePath = "pic.bin";
  t.Content = card;
  // Pushed by hand, so the placeholder stays at index 0 and the card has to be made active at 1.
  g->tabs.push_back(std::move(t));
  g->active = 1;
  g->SetRect({0, 0, 40, 10});
  widgets::VirtualSurface s(40, 10);
  g->Render(s);
  // Row 6 lies below the strip's rows 0 to 2, so the click gets as far as the card.
  EXPECT_EQ(g->HandleEvent(widgets::testing::Mouse(5, 6, tui::ButtonPrimary)), widgets::EventHandled);
  EXPECT_EQ(g->HandleEvent(widgets::testing::Char("a")), widgets::EventNotHandled);
  // The card saw both events: the click was reported as handled by the group, not because it was
  // kept from the card.
  EXPECT_EQ(card->events, 2);
  EXPECT_EQ(g->keyEditor(), nullptr);
}

}  // namespace
}  // namespace zuv::ui
