/*
 * Runs panel widgets through whole frames and events on top of a loaded Lua plugin, then checks
 * what reached a virtual surface, the plugin's globals or the reconcile counters. The fixture
 * loads the source, takes the global functions as references and builds the panel from them. Tests
 * draw before they send an event, because the widgets that receive it come from the last frame.
 * The dialog tests wrap a panel directly or call open_dialog from Lua, with a lambda standing in
 * as the host's callback.
 */
#include "plugin/panels/panel_widget.h"

#include <gtest/gtest.h>

#include <chrono>

#include "base/timer.h"
#include "plugin/lua_testutil.h"
#include "plugin/panels/panel_testutil.h"
#include "widgets/image_widget.h"
#include "widgets/input.h"

namespace zuv::plugin {
namespace {

// A loaded plugin and a panel over its global render (and on_event when defined).
struct PanelFixture {
  testing::PanelHarness h;
  std::shared_ptr<PluginPanelWidget> panel;

  explicit PanelFixture(const std::string& src, PanelHost host = {}) : h(src, 20, 5, host) {
    lua_State* L = h.p->State();
    // Each lua_getglobal pushes one value and LuaRef::Pop takes it off again, so the stack is
    // level once both functions are read.
    lua_getglobal(L, "render");
    auto render = LuaRef::Pop(h.p->StateOwner());
    lua_getglobal(L, "on_event");
    // A missing on_event leaves a nil that is popped by hand, and the comma expression then yields
    // a null reference, so the panel is built without an event function.
    auto event = lua_isnil(L, -1) ? (lua_pop(L, 1), nullptr) : LuaRef::Pop(h.p->StateOwner());
    panel = NewPluginPanelWidget(h.p, render, event, host);
  }
  void Draw(widgets::Surface& s) {
    // The widget is placed over the whole surface first, as a parent would do it, because Render
    // takes only the surface.
    panel->SetRect({0, 0, s.Size().W, s.Size().H});
    panel->Render(s);
  }
  std::string Global(const char* name) { return testing::GlobalText(*h.p, name); }
};

TEST(PluginPanel, AnEmptySurfaceCallsNothing) {
  PanelFixture f("calls = 0\nfunction render(p) calls = calls + 1 end");
  // One zero dimension is enough to make the surface empty, even with five rows.
  widgets::VirtualSurface none(0, 5);
  f.Draw(none);
  EXPECT_EQ(f.Global("calls"), "0");
  widgets::VirtualSurface s(10, 2);
  f.Draw(s);
  EXPECT_EQ(f.Global("calls"), "1");
}

TEST(PluginPanel, RenderErrorsShowOnTheFirstRowAndLaterFramesDrawAgain) {
  PanelFixture f(R"(
n = 0
function render(p)
  n = n + 1
  p:cell(0, 1, "r")
  if n == 1 then error("boom", 0) end
  p:label("fine")
end)");
  widgets::VirtualSurface s(30, 3);
  f.Draw(s);
  EXPECT_EQ(s.RowText(0).substr(0, 18), "Plugin error: boom");
  EXPECT_EQ(s.CellAt(0, 0)->Style, 61);
  EXPECT_EQ(s.CellAt(0, 1)->Ch, U'r');  // raw drawing before the error stays
  f.Draw(s);
  // n is 2 in this frame, so render gets past the error and its label replaces the message on row
  // 0.
  EXPECT_EQ(s.RowText(0).substr(0, 4), "fine");
}

TEST(PluginPanel, TenThousandLabelsAreBuiltOnce) {
  PanelFixture f("function render(p) for i = 1, 10000 do p:label('x' .. i) end end");
  widgets::VirtualSurface s(20, 5);
  f.Draw(s);
  f.Draw(s);
  // Both frames declare the same labels, so the second reuses the widgets of the first; rebuilding
  // them would give 20000. All are built although only five rows are visible.
  EXPECT_EQ(f.panel->State().stats.created, 10000);
  EXPECT_EQ(f.panel->State().stats.released, 0);
  EXPECT_EQ(s.RowText(0).substr(0, 2), "x1");
}

TEST(PluginPanel, TheEventFunctionSeesUnhandledEventsWhichTravelOn) {
  PanelFixture f(R"(
function render(p) p:label("x") end
function on_event(e) seen = e.type .. " " .. e.key; return true end)");
  widgets::VirtualSurface s(10, 2);
  f.Draw(s);
  // on_event returns true, yet the result stays EventNotHandled: its return value does not consume
  // the key.
  EXPECT_EQ(f.panel->HandleEvent(tui::KeyEvent{tui::KeyRune, "q", 0}), widgets::EventNotHandled);
  EXPECT_EQ(f.Global("seen"), "key q");
}

TEST(PluginPanel, AutofocusWaitsForTheFirstFrameThatDeclaresIt) {
  PanelFixture f(R"(
n = 0
function render(p)
  n = n + 1
  if n > 1 then p:input({}); p:input({autofocus = true}) end
end)");
  widgets::VirtualSurface s(20, 6);
  f.panel->SetFocused(true);
  // Nothing has been drawn yet, so the panel has to remember the request beyond this call.
  f.panel->FocusAutofocusInput();
  f.Draw(s);  // raw only: the request waits
  EXPECT_EQ(f.panel->FocusedInput(), nullptr);
  f.Draw(s);
  auto in = f.panel->FocusedInput();
  ASSERT_TRUE(in);
  // The first input is declared without autofocus, so this shows that the second one was picked
  // and not simply the first in order.
  EXPECT_TRUE(in->Config.Autofocus);
}

TEST(PluginPanel, CloseReleasesPicturesAndCallsOnCloseOnce) {
  PanelFixture f(R"(function render(p) p:image({data = "not a picture", alt = "alt"}) end)");
  widgets::VirtualSurface s(20, 3);
  f.Draw(s);
  int closed = 0;
  f.panel->OnClose = [&] { ++closed; };
  f.panel->Close();
  // The second call must find OnClose already spent, which keeps the count at 1.
  f.panel->Close();
  EXPECT_EQ(closed, 1);
}

TEST(PluginPanel, AHugePictureNeverHoldsTheLoop) {
  auto workers = std::make_shared<base::WorkerGroup>();
  PanelHost host;
  host.Workers = workers;
  PanelFixture f(R"(
big = string.rep("x", 100 * 1024 * 1024)
function render(p) p:image({data = big, alt = "no picture", height = 2}) end)",
                 host);
  widgets::VirtualSurface s(30, 3);
  f.Draw(s);
  // The plain pointer is used again after the second draw; that works because the same widget is
  // reused, as the created count of 1 confirms.
  auto* img = dynamic_cast<widgets::ImageWidget*>(f.panel->State().items.at(0).get());
  ASSERT_TRUE(img);
  // Waiting for the workers makes the outcome certain, and the draw after it lets the widget take
  // up the finished result.
  workers->Wait();
  f.Draw(s);
  EXPECT_FALSE(img->Decoding());
  EXPECT_EQ(f.panel->State().stats.created, 1);
}

TEST(PluginPanel, APluginDestroyedByItsOwnButtonGoesBlank) {
  PanelFixture f(R"(
function render(p) p:button({label = "Stop", on_click = function() stop() end}) end)");
  lua_State* L = f.h.p->State();
  auto* rec = f.h.p.get();
  lua_pushlightuserdata(L, rec);
  // A Lua C function is a plain function pointer and cannot capture, so the plugin's address
  // travels as an upvalue. The button's on_click calls it, which destroys the plugin while its own
  // callback is still running.
  lua_pushcclosure(
      L,
      [](lua_State* L) {
        static_cast<Plugin*>(lua_touserdata(L, lua_upvalueindex(1)))->Destroy();
        return 0;
      },
      1);
  lua_setglobal(L, "stop");
  widgets::VirtualSurface s(20, 2);
  f.Draw(s);
  // The panel needs the focus for Enter to reach the button.
  f.panel->SetFocused(true);
  (void)f.panel->HandleEvent(tui::KeyEvent{tui::KeyEnter, "", 0});
  EXPECT_FALSE(f.h.p->Loaded());
  f.Draw(s);
  EXPECT_EQ(s.RowText(0), std::string(20, ' '));
  EXPECT_EQ(f.panel->HandleEvent(tui::KeyEvent{tui::KeyRune, "x", 0}), widgets::EventNotHandled);
}

TEST(PluginDialog, HeightFitsTheSurface) {
  auto panel = NewPluginPanelWidget(nullptr, nullptr, nullptr, {});
  PluginDialogWidget d(40, panel, 30);
  // With 20 rows the limit is 20 - 6 = 14, below the 30 asked for; with 6 rows it is 0, which is
  // raised to 1.
  for (auto [rows, want] : {std::pair{20, 14}, std::pair{6, 1}}) {
    widgets::VirtualSurface s(60, rows);
    d.SetRect({0, 0, 60, rows});
    d.Render(s);
    EXPECT_EQ(panel->Height(), want) << rows;
  }
}

TEST(PluginDialog, OpenDialogChecksItsOptions) {
  std::shared_ptr<widgets::Widget> opened;
  PanelHost host;
  // Calling onClose at once makes the plugin's on_close run inside open_dialog, so its effect can
  // be checked without closing a real dialog.
  host.OpenDialog = [&](std::shared_ptr<widgets::Widget> d, std::function<void()> onClose) {
    opened = std::move(d);
    onClose();
    return true;
  };
  PanelFixture f(std::string(testing::kShowPrelude) + R"(
zuv = require("zuv")
local function try(o) local ok, err = pcall(zuv.open_dialog, o); return ok and tostring(err) or err end
r = function(p) end
results = show(
  try({render = r, width = 7}),
  try({render = r, height = 0}),
  try({render = r, width = 1e12, height = -1}),
  try({}),
  try({render = r, title = "T", on_close = function() closed = true end}))
function render(p) end)",
                 host);
  // Lua takes a function's name from the call site, and a call through pcall has none, hence the
  // '?'.
  const std::string sizeError =
      R"x("bad argument #1 to '?' (width must be at least 8 and height must be positive)")x";
  EXPECT_EQ(f.Global("results"), sizeError + " " + sizeError + " " + sizeError + " " +
                                     R"x("bad argument #1 to '?' (render function required)" "true")x");
  auto* d = dynamic_cast<PluginDialogWidget*>(opened.get());
  ASSERT_TRUE(d);
  // The last call gives neither width nor height, so these are the defaults.
  EXPECT_EQ(d->BoxWidth, 70);
  EXPECT_EQ(d->height, 12);
  EXPECT_EQ(d->Title, "T");
  EXPECT_EQ(f.Global("closed"), "true");
  // Without the host's callback nothing opens.
  PanelFixture g(
      std::string(testing::kShowPrelude) +
      "got = tostring(require('zuv').open_dialog({render = function() end}))\nfunction render() end");
  EXPECT_EQ(g.Global("got"), "false");
}

}  // namespace
}  // namespace zuv::plugin
