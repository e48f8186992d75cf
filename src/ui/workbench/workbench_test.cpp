// The window as the application builds it (menu bar, an editor pane as the main
// widget, status bar) under the root, drawn through the renderer onto the headless
// screen and driven by keys.
#include <gtest/gtest.h>

#include "base/log.h"
#include "core/buffer/buffer.h"
#include "render/renderer.h"
#include "term/tcell_screen.h"
#include "ui/pane/editor_pane.h"
#include "ui/workbench/contextmenu_widget.h"
#include "ui/workbench/fakes_test.h"
#include "ui/workbench/menubar_widget.h"
#include "ui/workbench/statusbar_widget.h"
#include "ui/workbench/root.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/split_panel.h"
#include "ui/workbench/tabbar_widget.h"
#include "widgets/containers.h"

namespace zuv::ui {
namespace {

using testing::Char;
using testing::Key;

// Draws its lines from the top-left corner: the text beside the pane.
class TextLeaf : public widgets::testing::Leaf {
 public:
  // Left empty by the second test, whose leaves only fill their panels and draw nothing.
  std::vector<std::string> lines;
  void Render(widgets::Surface& s) override {
    for (size_t i = 0; i < lines.size(); i++) s.DrawText(0, static_cast<int64_t>(i), lines[i], 0, 0);
  }
};

// Row 0 holds the menu bar, rows 1 to 6 the middle and row 7 the status bar. In the middle the
// text leaf takes columns 0 to 15 and the pane the other 24.
struct Window {
  static constexpr int W = 40, H = 8;
  term::HeadlessScreen hs = term::NewHeadlessScreen(W, H);
  render::Renderer renderer;
  std::shared_ptr<MenuBarWidget> menu = std::make_shared<MenuBarWidget>();
  std::shared_ptr<EditorPaneWidget> pane;
  std::shared_ptr<TextLeaf> side = std::make_shared<TextLeaf>();
  std::shared_ptr<StatusBarWidget> bar = std::make_shared<StatusBarWidget>();
  // Shared with the bar: the test edits segments through this pointer and the bar draws them on
  // the next frame.
  std::shared_ptr<view::StatusBar> status = std::make_shared<view::StatusBar>();
  std::shared_ptr<Root> root;

  Window() {
    auto buf = std::make_shared<buffer::Buffer>();
    buf->SetText("hello world\nsecond line\n");
    pane = NewEditorPaneWidget(buf, std::make_shared<cursor::Cursor>(), std::make_shared<view::Viewport>());
    menu->Items = {{"File"}, {"Edit"}};
    bar->Status = status;
    side->width = 16;
    side->lines = {"hello world", "second line"};
    // The order of the children is the order on screen: side text on the left, pane on the right.
    auto middle = std::make_shared<widgets::HStackWidget>(std::vector<widgets::WidgetPtr>{side, pane});
    auto stack = std::make_shared<widgets::VStackWidget>(std::vector<widgets::WidgetPtr>{menu, middle, bar});
    root = NewRoot(stack);
    // The same size that frame() asks of the renderer, so layout and grid agree.
    root->SetSize(W, H);
    // The pane starts with the focus, which is what the test expects to get back once the menu has
    // closed.
    root->SetFocus(pane);
  }
  // Draws in two steps: the root paints into the renderer's grid, then the renderer puts that grid
  // on the headless screen. row() reads the screen, so a change shows there only after a call to
  // this.
  void frame() {
    auto& grid = renderer.Prepare(W, H);
    root->Render(grid);
    renderer.Render(*hs.screen);
  }
  // Cells x0 … x1 - 1 of row y.
  std::string row(int y, int x0 = 0, int x1 = W) {
    // The bounds count cells, not bytes: row(1, 1, 16) yields 15 glyphs, even where a box
    // character takes three bytes.
    std::string out;
    for (int x = x0; x < x1; x++) {
      std::string t = hs.sim->Get(x, y).text;
      // A cell without text becomes "?", so it can't pass for a blank or shift the cells after it.
      out += t.empty() ? "?" : t;
    }
    return out;
  }
  // Redraws after the event, so that the checks that follow see its effect on the screen.
  void key(const tui::Event& ev) {
    root->HandleEvent(ev);
    frame();
  }
};

// Makes a binding for either sort of key: Ctrl+B passes a key code with a modifier and rune 0,
// while a plain "m" passes KeyRune with the character in rune.
GlobalKeyBinding bindKey(int key, uint16_t mod, char32_t rune, std::function<void()> h) {
  GlobalKeyBinding b;
  b.Key = key;
  b.Mod = mod;
  b.Rune = rune;
  b.Handler = std::move(h);
  return b;
}

TEST(WorkbenchTest, HeadlessWindowDrivenByKeys) {
  base::ScopedLogCapture capture;
  Window w;
  auto menuOverlay = std::make_shared<ContextMenuWidget>();
  std::vector<std::string> ran;

  // The handler leaves a mark that can be checked, the "branch" segment. The test uses it twice:
  // once to see the key work, and once to see that an open menu keeps the key from it.
  w.root->AddGlobalKey(bindKey('B', tui::ModCtrl, 0, [&] {
    view::StatusSegment s;
    s.ID = "branch";
    s.Side = "right";
    s.Text = "main";
    w.status->SetSegment(s);
  }));
  ChordKeyBinding chord;
  // Ctrl+K, then a plain m. The steps have no handlers of their own; the work is in the chord's
  // handler.
  chord.Steps = {bindKey('K', tui::ModCtrl, 0, nullptr), bindKey(tui::KeyRune, 0, U'm', nullptr)};
  chord.Handler = [&] {
    menuOverlay->Items = {{"Open", "", "file.open"}, {"Save", "", "file.save"}};
    menuOverlay->Selected = 0;
    menuOverlay->AnchorX = 1;
    menuOverlay->AnchorY = 1;
    // Captures by reference, so the menu doesn't hold a shared pointer to itself through its own
    // callback. The callback therefore depends on the test's locals being alive.
    menuOverlay->OnExec = [&](const std::string& cmd) {
      ran.push_back(cmd);
      // RemoveOverlay hands back the widget that should have the focus next, and it must be passed
      // to SetFocus here. The test later checks that it is the pane.
      auto back = w.root->RemoveOverlay(menuOverlay.get());
      w.root->SetFocus(back);
    };
    // The second field makes the overlay modal. It is pushed while the pane still has the focus,
    // and only then is the focus moved to the menu.
    w.root->PushOverlay({menuOverlay, true});
    w.root->SetFocus(menuOverlay);
  };
  w.root->AddChordKey(chord);

  w.frame();
  EXPECT_EQ(w.row(0).substr(0, 14), "  File   Edit ");
  EXPECT_EQ(w.row(1, 0, 12), "hello world ");
  EXPECT_EQ(w.row(2, 0, 12), "second line ");
  EXPECT_EQ(w.pane->GetRect().X, 16) << "the pane takes the rest of the middle row";
  // 8 rows less one for the menu bar and one for the status bar.
  EXPECT_EQ(w.pane->GetRect().H, 6);
  // Searched for within the pane's columns instead of compared at a fixed one, so the check
  // doesn't depend on what the pane draws before the text.
  EXPECT_NE(w.row(1, 16, Window::W).find("hello world"), std::string::npos) << w.row(1, 16, Window::W);
  EXPECT_NE(w.row(2, 16, Window::W).find("second line"), std::string::npos) << w.row(2, 16, Window::W);

  w.key(Key('B', "", tui::ModCtrl));
  // The right-hand segment ends one cell before the edge: 35 blanks and "main " fill the 40
  // columns.
  EXPECT_EQ(w.row(7), std::string(35, ' ') + "main ");

  w.key(Key('K', "", tui::ModCtrl));
  // After the first step the chord is only pending; the menu must not open until m arrives.
  EXPECT_TRUE(w.root->ChordInProgress());
  w.key(Char("m"));
  ASSERT_TRUE(w.root->HasModalOverlay());
  // The box starts at the anchor (1, 1) and is 15 cells wide, so its corners stand in columns 1
  // and 15, over the side text and clear of the pane.
  EXPECT_EQ(w.row(1, 1, 16), "┌─────────────┐");
  EXPECT_EQ(w.row(2, 1, 8), "│ Open ");
  EXPECT_EQ(w.row(3, 1, 8), "│ Save ");

  // The modal menu takes the keys: the global key does nothing now.
  w.status->RemoveSegment("branch");
  // Moves the selection from "Open" at index 0 to "Save" at index 1, which is why Enter runs
  // file.save below.
  w.key(Key(tui::KeyDown));
  w.key(Key('B', "", tui::ModCtrl));
  // The segment was removed before the key was sent, so finding it here would mean that the global
  // handler had run.
  EXPECT_EQ(w.status->Segment("branch"), nullptr);
  w.key(Key(tui::KeyEnter));
  EXPECT_EQ(ran, std::vector<std::string>{"file.save"});
  EXPECT_FALSE(w.root->HasOverlay());
  EXPECT_EQ(w.root->Focused, w.pane);
  // The menu's top border lay across this row, so the text shows that the frame after the removal
  // painted over it.
  EXPECT_EQ(w.row(1, 0, 12), "hello world ") << "the menu is gone";

  auto recs = capture.sink().Find("root");
  // Without this flag the loop would pass even if no push had been logged.
  bool pushed = false;
  for (const auto& r : recs) {
    if (*r.Attr("action") == "pushOverlay") {
      pushed = true;
      EXPECT_EQ(*r.Attr("count"), "1");
      EXPECT_EQ(*r.Attr("modal"), "true");
    }
  }
  EXPECT_TRUE(pushed);
}

// The editor area as the editor group lays it out: the tab strip on the top 3 rows,
// the pane below.
class EditorArea : public BaseWidget, public widgets::ContainerWidget {
 public:
  std::shared_ptr<TabBarWidget> strip = NewTabBarWidget(std::nullopt);
  std::shared_ptr<EditorPaneWidget> pane;
  std::vector<widgets::WidgetPtr> WidgetChildren() override { return {strip, pane}; }
  void Render(widgets::Surface& s) override {
    auto [w, h] = s.Size();
    // Rects include this widget's own origin, while Sub takes coordinates local to the surface.
    // The two differ as soon as the area isn't at the window's corner.
    strip->SetRect({rect.X, rect.Y, w, 3});
    auto top = s.Sub({0, 0, w, 3});
    strip->Render(*top);
    // The pane gets what the strip leaves: of 18 rows it has 15, starting at row 3.
    pane->SetRect({rect.X, rect.Y + 3, w, h - 3});
    auto rest = s.Sub({0, 3, w, h - 3});
    pane->Render(*rest);
  }
};

TEST(WorkbenchTest, HeadlessMiddleOfTheWindow) {
  constexpr int W = 100, H = 30;
  term::HeadlessScreen hs = term::NewHeadlessScreen(W, H);
  render::Renderer renderer;

  auto sidebar = std::make_shared<SidebarWidget>();
  sidebar->AddPanel("files", "Files", std::make_shared<TextLeaf>());
  sidebar->AddPanel("search", "Search", std::make_shared<TextLeaf>());
  auto area = std::make_shared<EditorArea>();
  area->pane = NewEditorPaneWidget(std::make_shared<buffer::Buffer>(), std::make_shared<cursor::Cursor>(),
                                   std::make_shared<view::Viewport>());
  std::vector<Tab> tabs;
  for (const char* n : {"main.cpp", "util.h", "README.md", "notes.txt", "Makefile"}) {
    Tab t;
    t.Name = n;
    t.Closable = true;
    tabs.push_back(t);
  }
  // README.md is the third of five tabs, so its frame is drawn with neighbours on both sides.
  tabs[2].Active = true;
  area->strip->SetTabs(tabs);
  auto panel = std::make_shared<BottomPanelWidget>();
  panel->AddPanel("output", "Output", std::make_shared<TextLeaf>());
  panel->AddPanel("problems", "Problems", std::make_shared<TextLeaf>());
  auto content = std::make_shared<ContentSplitWidget>();
  content->Top = area;
  content->Bottom = panel;
  content->ShowBottom = true;
  // Counting up from the bottom of the 30 rows: the border is row 29, the panel rows 19 to 28, the
  // dividing line row 18, and the editor area rows 0 to 17.
  content->BottomH = 10;
  auto split = std::make_shared<SplitPanelWidget>();
  split->Left = sidebar;
  split->Right = content;
  split->DividerPos = 20;
  // Hands the split's value on to the content, so that both agree on where the right border
  // begins; the table below expects its corner at row 2.
  content->RightBorderStartY = split->RightBorderStartY;
  auto root = NewRoot(split);
  root->SetSize(W, H);

  auto& grid = renderer.Prepare(W, H);
  root->Render(grid);
  renderer.Render(*hs.screen);
  auto cell = [&](int x, int y) { return hs.sim->Get(x, y).text; };
  auto row = [&](int y, int x0, int x1) {
    std::string out;
    for (int x = x0; x < x1; x++) out += cell(x, y);
    return out;
  };

  // Sample cells of the frame lines. The sidebar's box runs from column 0 to 21, leaving 20 cells
  // inside, and the content fills columns 22 to 98 with its right border in column 99.
  struct Want {
    int x, y;
    const char* ch;
  } frame[] = {
      {0, 0, "┌"},  {21, 0, "┐"},  {0, 29, "└"},  {21, 29, "┴"}, {99, 29, "┘"}, {0, 10, "│"},
      {21, 10, "│"}, {99, 2, "┐"}, {99, 10, "│"}, {50, 29, "─"}, {1, 2, "─"},   {20, 2, "─"},
      {30, 18, "─"}, {98, 18, "─"}, {30, 20, "─"}, {98, 2, "─"},
  };
  for (const auto& f : frame) EXPECT_EQ(cell(f.x, f.y), f.ch) << f.x << "," << f.y;
  EXPECT_NE(row(1, 1, 21).find("Files"), std::string::npos) << row(1, 1, 21);
  EXPECT_NE(row(19, 22, 99).find("Output"), std::string::npos) << row(19, 22, 99);
  std::string strip = row(1, 22, 99);
  for (const char* n : {"main.cpp", "util.h", "README.md", "notes.txt", "Makefile"}) {
    EXPECT_NE(strip.find(n), std::string::npos) << n << " in " << strip;
  }
  // The active tab's frame: open towards the pane below.
  const auto& sp = area->strip->TabSpans()[2];
  // Spans count from the strip's left edge, which is column 22 of the window, and their end is
  // exclusive, hence the - 1 for the right side.
  int L = 22 + static_cast<int>(sp.start), R = 22 + static_cast<int>(sp.end - 1);
  EXPECT_EQ(cell(L, 0), "┌");
  EXPECT_EQ(cell(R, 0), "┐");
  // On the strip's last row the corners turn outwards and the cells between them are blank, so the
  // active tab runs into the pane with no line in between.
  EXPECT_EQ(cell(L, 2), "┘");
  EXPECT_EQ(cell(R, 2), "└");
  EXPECT_EQ(cell(L + 1, 2), " ");
  EXPECT_EQ(area->pane->GetRect().Y, 3);
  EXPECT_EQ(area->pane->GetRect().H, 15);
  EXPECT_EQ(panel->GetRect().Y, 19);
}

}  // namespace
}  // namespace zuv::ui
