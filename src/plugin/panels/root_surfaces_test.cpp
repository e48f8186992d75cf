/*
 * Checks the module functions with which a plugin opens drawers, tabs, command-line prompts and
 * dialogs. The fixture uses the real panel factory but replaces the application's drawer and tab
 * callbacks with ones that log each request as text, so a test can compare order and arguments as
 * one joined string. Posted callbacks are stored and not run, which lets a test decide when the
 * later turn comes. Tests that leave out Wire exercise a plugin whose callbacks are not set yet.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <set>

#include "plugin/lua_testutil.h"
#include "plugin/panels/panel_widget.h"
#include "plugin/plugin.h"
#include "tui/event.h"

namespace zuv::plugin {
namespace {

// A plugin with the real panel layer whose drawer and tab callbacks record their calls;
// wire decides whether they are set before the entry code runs.
struct Surfaces {
  std::shared_ptr<Plugin> p = std::make_shared<Plugin>();
  std::vector<std::string> calls;
  std::vector<std::shared_ptr<PluginPanelWidget>> panels;
  std::vector<PluginAsyncResult> posted;
  // Keys opened so far; FocusTab answers from this set whether a tab exists.
  std::set<std::string> tabs;

  Surfaces() {
    p->Name = "t";
    // The grants have to be in place before Run, since the entry code opens its surfaces while it
    // loads.
    p->Granted.PanelDrawer = p->Granted.PanelEditor = p->Granted.Keybindings = true;
    p->Panels = NewPanelFactory();
  }
  // The callbacks capture this, so the struct must not be moved or copied while the plugin can
  // still call them.
  void Wire() {
    p->OpenDrawer = [this](std::shared_ptr<PluginPanelWidget> panel, int64_t w, int64_t m, const std::string& side) {
      calls.push_back(fmt::format("drawer {} {} {}", w, m, side));
      panels.push_back(std::move(panel));
    };
    p->OpenTab = [this](const std::string& key, const std::string& title, std::shared_ptr<PluginPanelWidget> panel) {
      calls.push_back("open " + key + " " + title);
      tabs.insert(key);
      panels.push_back(std::move(panel));
    };
    p->FocusTab = [this](const std::string& key, bool focus) {
      // The request is logged even when the tab does not exist, so a failed lookup shows up in the
      // call list.
      calls.push_back(fmt::format("focus {} {}", key, focus));
      return tabs.count(key) > 0;
    };
    p->SetPostAsync([this](PluginAsyncResult r) { posted.push_back(std::move(r)); });
  }
  std::string Run(const std::string& code) {
    auto err = p->InitFromSource(std::string(testing::kShowPrelude) + "zuv = require('zuv')\n" + code);
    return err ? "ERROR: " + err.message() : "";
  }
  std::string Call(const char* fn) {
    auto err = testing::CallGlobal(*p, fn);
    return err ? err.message() : "";
  }
};

TEST(RootSurfaces, DrawerOptionsAndTheirDefaults) {
  Surfaces s;
  s.Wire();
  ASSERT_EQ(s.Run(R"(
local r = function(p) end
zuv.open_drawer{render = r}
zuv.open_drawer{render = r, width = "wide", side = "top"}
zuv.open_drawer{render = r, width = 30.9, min_width = -3, side = "left"}
zuv.open_drawer{render = r, width = 0/0}
ok, err = pcall(zuv.open_drawer, {width = 5})
)"),
            "");
  // Values of the wrong type fall back to the defaults: "wide" to 40 and "top" to right. 30.9 is
  // cut to 30, -3 passes through unchanged and 0/0 becomes 0. The fifth call fails for want of a
  // render function before it reaches the callback, so four panels exist.
  EXPECT_EQ(fmt::format("{}", fmt::join(s.calls, "|")), "drawer 40 20 right|drawer 40 20 right|drawer 30 -3 left|drawer 0 20 right");
  EXPECT_EQ(testing::GlobalText(*s.p, "err"), "bad argument #1 to '?' (render function required)");
  ASSERT_EQ(s.panels.size(), 4u);
  EXPECT_NE(s.panels[0], s.panels[1]);  // every drawer gets a panel of its own
}

TEST(RootSurfaces, ADrawerOpenedBeforeWiringOpensOnceAfterIt) {
  Surfaces s;
  ASSERT_EQ(s.Run(R"(
zuv.open_drawer{render = function() end, width = 10}
zuv.open_drawer{render = function() end, width = 50}
)"),
            "");
  EXPECT_TRUE(s.calls.empty());
  s.p->FlushPendingDrawer();  // not wired yet: kept
  ASSERT_TRUE(s.p->pendingDrawer);
  s.Wire();
  s.p->FlushPendingDrawer();
  s.p->FlushPendingDrawer();
  // Just one drawer can be pending: the second request replaced the first, so width 50 opens and
  // 10 never does. The second flush finds nothing left.
  EXPECT_EQ(fmt::format("{}", fmt::join(s.calls, "|")), "drawer 50 20 right");
  // Destroy drops a pending drawer: its panel holds the record.
  Surfaces d;
  ASSERT_EQ(d.Run("zuv.open_drawer{render = function() end}"), "");
  // The pending panel holds the plugin and the plugin holds the pending panel. Unless Destroy
  // breaks that ring, the weak pointer would still be alive after d.p is reset.
  std::weak_ptr<Plugin> w = d.p;
  d.p->Destroy();
  EXPECT_FALSE(d.p->pendingDrawer);
  d.p.reset();
  EXPECT_TRUE(w.expired());
}

TEST(RootSurfaces, TabsAreKeyedFocusedAndOpenedOnce) {
  Surfaces s;
  s.Wire();
  ASSERT_EQ(s.Run(R"(
local r = function() end
ids = show(zuv.open_tab{render = r},
           zuv.open_tab{render = r, id = "a", title = "A", focus = 0},
           zuv.open_tab{render = r, id = "a", title = "again", focus = false},
           zuv.open_tab{render = r, id = 7, focus = false})
)"),
            "");
  // The plugin gets back its own id, without the "plugin:t:" the host's key carries; the number 7
  // comes back as text, and without an id the default title serves.
  EXPECT_EQ(testing::GlobalText(*s.p, "ids"), R"("Plugin" "a" "a" "7")");
  EXPECT_EQ(fmt::format("{}", fmt::join(s.calls, "|")),
            "open Plugin Plugin|focus Plugin true|"                           // no id: keyed by title, no lookup
            "focus plugin:t:a true|open plugin:t:a A|focus plugin:t:a true|"  // focus = 0 still focuses
            "focus plugin:t:a false|"                                         // exists: only asked
            "focus plugin:t:7 false|open plugin:t:7 Plugin");
}

TEST(RootSurfaces, ATabsOnCloseRunsOnALaterTurn) {
  Surfaces s;
  s.Wire();
  ASSERT_EQ(s.Run("zuv.open_tab{render = function() end, on_close = function() closed = (closed or 0) + 1 end}"), "");
  ASSERT_EQ(s.panels.size(), 1u);
  // Close runs the panel's OnClose, which only posts a callback; the Lua function waits until that
  // callback is run.
  s.panels[0]->Close();
  EXPECT_EQ(testing::GlobalText(*s.p, "closed"), "nil");  // not inside the host's closing
  ASSERT_EQ(s.posted.size(), 1u);
  s.posted[0].Callback();
  EXPECT_EQ(testing::GlobalText(*s.p, "closed"), "1");
  // Once the plugin is gone the posted callback does nothing.
  s.posted.clear();
  // This on_close raises an error on purpose: if it still ran after Destroy, the error count would
  // show it.
  ASSERT_EQ(s.Run("zuv.open_tab{render = function() end, id = 'b', on_close = function() error('late') end}"), "");
  s.panels.back()->Close();
  ASSERT_EQ(s.posted.size(), 1u);
  s.p->Destroy();
  s.posted[0].Callback();
  EXPECT_EQ(s.p->ErrorCount(), 0);
}

TEST(RootSurfaces, APromptKeyIsConsumedByATrueValue) {
  Surfaces s;
  std::vector<CommandLineOptions> shown;
  s.p->ShowCommandLine = [&](CommandLineOptions o) { shown.push_back(std::move(o)); };
  ASSERT_EQ(s.Run(R"(
zuv.command_line.show{on_key = function(k) last = k.key .. (k.mod or ""); return 0 end}
zuv.command_line.show{on_key = function(k) end}
zuv.command_line.show{on_key = function(k) error("bad key") end}
)"),
            "");
  ASSERT_EQ(shown.size(), 3u);
  tui::KeyEvent ev;
  ev.text = "x";
  ev.mod = tui::ModCtrl;
  // The handler returned 0, which is true in Lua, so the key is consumed. The two handlers below
  // return nothing and fail, and both leave the key unconsumed.
  EXPECT_TRUE(shown[0].OnKey(ev));
  EXPECT_EQ(testing::GlobalText(*s.p, "last"), "xctrl");
  EXPECT_FALSE(shown[1].OnKey(ev));
  EXPECT_FALSE(shown[2].OnKey(ev));
  EXPECT_EQ(s.p->ErrorCount(), 1);  // logged once, under its own context
}

TEST(RootSurfaces, DialogSizesAtTheirBounds) {
  Surfaces s;
  std::vector<int64_t> widths;
  auto host = PanelHost{};
  host.OpenDialog = [&](std::shared_ptr<widgets::Widget> d, std::function<void()>) {
    // Casting to a reference throws when the widget is of another type, so a wrong dialog cannot
    // slip by as a null pointer.
    widths.push_back(dynamic_cast<PluginDialogWidget&>(*d).BoxWidth);
    return true;
  };
  // Replaces the factory the constructor installed; it must happen before Run, because open_dialog
  // uses the host of the plugin's panel layer when it is called.
  s.p->Panels = NewPanelFactory(host);
  ASSERT_EQ(s.Run(R"(
local r = function() end
got = show(zuv.open_dialog{render = r, width = 8, height = 1}, (select(2, pcall(zuv.open_dialog, {render = r, width = 7.9}))),
           zuv.open_dialog{render = r, width = "wide"})
)"),
            "");
  EXPECT_EQ(testing::GlobalText(*s.p, "got"),
            R"x(true "bad argument #1 to '?' (width must be at least 8 and height must be positive)" true)x");
  // 7.9 is refused and not rounded up to 8, so it never reaches the host; "wide" is no number and
  // gives the default of 70.
  EXPECT_EQ(widths, (std::vector<int64_t>{8, 70}));
}

}  // namespace
}  // namespace zuv::plugin
