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
#include "widgets/containers.h"

namespace zuv::ui {
namespace {

using testing::Char;
using testing::Key;

// Draws its lines from the top-left corner: the text beside the pane.
class TextLeaf : public widgets::testing::Leaf {
 public:
  std::vector<std::string> lines;
  void Render(widgets::Surface& s) override {
    for (size_t i = 0; i < lines.size(); i++) s.DrawText(0, static_cast<int64_t>(i), lines[i], 0, 0);
  }
};

struct Window {
  static constexpr int W = 40, H = 8;
  term::HeadlessScreen hs = term::NewHeadlessScreen(W, H);
  render::Renderer renderer;
  std::shared_ptr<MenuBarWidget> menu = std::make_shared<MenuBarWidget>();
  std::shared_ptr<EditorPaneWidget> pane;
  std::shared_ptr<TextLeaf> side = std::make_shared<TextLeaf>();
  std::shared_ptr<StatusBarWidget> bar = std::make_shared<StatusBarWidget>();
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
    auto middle = std::make_shared<widgets::HStackWidget>(std::vector<widgets::WidgetPtr>{side, pane});
    auto stack = std::make_shared<widgets::VStackWidget>(std::vector<widgets::WidgetPtr>{menu, middle, bar});
    root = NewRoot(stack);
    root->SetSize(W, H);
    root->SetFocus(pane);
  }
  void frame() {
    auto& grid = renderer.Prepare(W, H);
    root->Render(grid);
    renderer.Render(*hs.screen);
  }
  // Cells x0 … x1 - 1 of row y.
  std::string row(int y, int x0 = 0, int x1 = W) {
    std::string out;
    for (int x = x0; x < x1; x++) {
      std::string t = hs.sim->Get(x, y).text;
      out += t.empty() ? "?" : t;
    }
    return out;
  }
  void key(const tui::Event& ev) {
    root->HandleEvent(ev);
    frame();
  }
};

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

  w.root->AddGlobalKey(bindKey('B', tui::ModCtrl, 0, [&] {
    view::StatusSegment s;
    s.ID = "branch";
    s.Side = "right";
    s.Text = "main";
    w.status->SetSegment(s);
  }));
  ChordKeyBinding chord;
  chord.Steps = {bindKey('K', tui::ModCtrl, 0, nullptr), bindKey(tui::KeyRune, 0, U'm', nullptr)};
  chord.Handler = [&] {
    menuOverlay->Items = {{"Open", "", "file.open"}, {"Save", "", "file.save"}};
    menuOverlay->Selected = 0;
    menuOverlay->AnchorX = 1;
    menuOverlay->AnchorY = 1;
    menuOverlay->OnExec = [&](const std::string& cmd) {
      ran.push_back(cmd);
      auto back = w.root->RemoveOverlay(menuOverlay.get());
      w.root->SetFocus(back);
    };
    w.root->PushOverlay({menuOverlay, true});
    w.root->SetFocus(menuOverlay);
  };
  w.root->AddChordKey(chord);

  w.frame();
  EXPECT_EQ(w.row(0).substr(0, 14), "  File   Edit ");
  EXPECT_EQ(w.row(1, 0, 12), "hello world ");
  EXPECT_EQ(w.row(2, 0, 12), "second line ");
  EXPECT_EQ(w.pane->GetRect().X, 16) << "the pane takes the rest of the middle row";
  EXPECT_EQ(w.pane->GetRect().H, 6);

  w.key(Key('B', "", tui::ModCtrl));
  EXPECT_EQ(w.row(7), std::string(35, ' ') + "main ");

  w.key(Key('K', "", tui::ModCtrl));
  EXPECT_TRUE(w.root->ChordInProgress());
  w.key(Char("m"));
  ASSERT_TRUE(w.root->HasModalOverlay());
  EXPECT_EQ(w.row(1, 1, 16), "┌─────────────┐");
  EXPECT_EQ(w.row(2, 1, 8), "│ Open ");
  EXPECT_EQ(w.row(3, 1, 8), "│ Save ");

  // The modal menu takes the keys: the global key does nothing now.
  w.status->RemoveSegment("branch");
  w.key(Key(tui::KeyDown));
  w.key(Key('B', "", tui::ModCtrl));
  EXPECT_EQ(w.status->Segment("branch"), nullptr);
  w.key(Key(tui::KeyEnter));
  EXPECT_EQ(ran, std::vector<std::string>{"file.save"});
  EXPECT_FALSE(w.root->HasOverlay());
  EXPECT_EQ(w.root->Focused, w.pane);
  EXPECT_EQ(w.row(1, 0, 12), "hello world ") << "the menu is gone";

  auto recs = capture.sink().Find("root");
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

}  // namespace
}  // namespace zuv::ui
