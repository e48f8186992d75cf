/*
 * Renders Lua panels, written inline or loaded from script files, and checks the panel object
 * itself: widget keys, raw drawing, redraw requests, error records and limits. A test renders
 * through a PanelHarness and then looks at the descriptions, the cells of the test surface or the
 * log. Errors come by two routes: one in the render function is returned by Render(), while one
 * inside a container is only logged and the render succeeds.
 */
#include "plugin/panels/panel_proxy.h"

#include <gtest/gtest.h>

#include "plugin/lua_testutil.h"
#include "plugin/panels/panel_testutil.h"
#include "plugin/styles.h"

namespace zuv::plugin {
namespace {

using testing::PanelHarness;

// Covers one level only, so a container's children are compared separately.
std::vector<std::string> Keys(const std::vector<WidgetDesc>& ds) {
  std::vector<std::string> out;
  for (const auto& d : ds) out.push_back(d.Key);
  return out;
}

TEST(PanelProxy, KeysCountPerKindAndRestartInsideContainers) {
  PanelHarness h(R"(
function render(p)
  p:label("a")
  p:button({label = "b"})
  p:label("c")
  p:vstack({render = function(c) c:label("x"); c:label("y") end})
end)");
  ASSERT_FALSE(h.Render());
  // The button between the two labels does not disturb their numbering, as each kind has its own
  // counter.
  EXPECT_EQ(Keys(h.Descs()), (std::vector<std::string>{"label:0", "button:0", "label:1", "vstack:0"}));
  EXPECT_EQ(Keys(h.Descs()[3].Children), (std::vector<std::string>{"label:0", "label:1"}));
  EXPECT_EQ(h.Descs()[3].Children[1].Text, "y");
  EXPECT_TRUE(h.proxy->usedWidgets);
}

TEST(PanelProxy, RawDrawingClipsAndResolvesStyles) {
  PanelHarness h(R"(
function render(p)
  p:cell(1.7, 2.2, "abc")
  p:cell(-0.5, 0, "q")
  p:cell(5, 0, "")
  p:text(15, 1, "0123456789", {style = "danger"})
  p:text(0, 3, "plain", "no-such-style")
  p:text(0, 4, "styled", "muted")
  w, hh = p:size()
end)");
  ASSERT_FALSE(h.Render());
  // Only a widget declaration sets the flag; drawing cells and text does not.
  EXPECT_FALSE(h.proxy->usedWidgets);
  EXPECT_EQ(h.surface.CellAt(1, 2)->Ch, U'a');
  // Only the 'a' of "abc" is drawn, so the next cell stays blank.
  EXPECT_EQ(h.surface.CellAt(2, 2)->Ch, U' ');
  // -0.5 is cut to 0, so the 'q' lands in the first column and not off the surface.
  EXPECT_EQ(h.surface.CellAt(0, 0)->Ch, U'q');
  EXPECT_EQ(h.surface.CellAt(5, 0)->Ch, U' ');
  // The text gets the full width, so it runs to the surface's edge and no further.
  EXPECT_EQ(h.surface.RowText(1), std::string(15, ' ') + "01234");
  EXPECT_EQ(h.surface.CellAt(15, 1)->Style, 61);
  // An unknown style name still draws the text, in the default style.
  EXPECT_EQ(h.surface.CellAt(0, 3)->Style, 0);
  EXPECT_EQ(h.surface.CellAt(0, 4)->Style, StyleByName("muted").first);
  EXPECT_EQ(testing::GlobalText(*h.p, "w"), "20");
  EXPECT_EQ(testing::GlobalText(*h.p, "hh"), "5");
}

TEST(PanelProxy, RedrawCallsTheHostOnly) {
  PanelHarness h("function render(p) p:redraw() end");
  ASSERT_FALSE(h.Render());  // no host callback: nothing happens
  int asked = 0;
  h.p->RequestRedraw = [&] { ++asked; };
  ASSERT_FALSE(h.Render());
  // The callback was set after the first render, so the count comes from the second alone.
  EXPECT_EQ(asked, 1);
}

TEST(PanelProxy, RenderErrorsAreRecordedAsRender) {
  PanelHarness h(R"(function render(p) p:cell(0, 0, "k"); p:label("gone"); error("boom") end)");
  auto err = h.Render();
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("boom"), std::string::npos);
  EXPECT_EQ(h.surface.CellAt(0, 0)->Ch, U'k');  // raw drawing before the error stays
  // One failure gives one log entry and one counted error, besides the error Render() returns.
  ASSERT_EQ(h.log.size(), 1u);
  EXPECT_EQ(h.log[0].rfind("render: ", 0), 0u) << h.log[0];
  EXPECT_EQ(h.p->ErrorCount(), 1);
}

TEST(PanelProxy, OtherUserdataIsNotAPanel) {
  PanelHarness h(R"(
function render(p)
  local _, err = pcall(p.size, ud)
  msg = err
end)");
  // A bare userdata without a metatable: it passes the check for userdata and must fail the one
  // for the panel type.
  lua_newuserdata(h.p->State(), 8);
  lua_setglobal(h.p->State(), "ud");
  ASSERT_FALSE(h.Render());
  EXPECT_NE(testing::GlobalText(*h.p, "msg").find("bad argument #1 to '?' (panel expected)"),
            std::string::npos)
      << testing::GlobalText(*h.p, "msg");
}

// Each hostile render function fails cleanly; the sanitizers watch the rest.
TEST(PanelProxy, HostilePanelsFailCleanly) {
  struct Row {
    const char* file;
    const char* error;  // a part of the render error, or "" for none
  };
  // The nested row shows that widgets inside containers count toward the same limit as those
  // outside. In the dot_call row the first argument is the option table, since a dot call does not
  // pass the panel.
  const Row rows[] = {
      {"huge_coordinates.lua", ""},
      {"long_text.lua", ""},
      {"many_labels.lua", "too many widgets in one frame (limit 10000)"},
      {"many_labels_nested.lua", "too many widgets in one frame (limit 10000)"},
      {"dot_call.lua", "bad argument #1 to 'label' (userdata expected, got table)"},
      {"markdown_nan.lua", "wrap_width must be a positive integer"},
      {"image_no_data.lua", "image requires data (encoded PNG, JPEG or GIF bytes)"},
      {"image_cover.lua", "image fit must be \"contain\" or \"none\""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file);
    auto h = PanelHarness::FromFile(r.file);
    auto err = h.Render();
    if (*r.error == 0) {
      EXPECT_FALSE(err) << err.message();
    } else {
      ASSERT_TRUE(err);
      EXPECT_NE(err.message().find(r.error), std::string::npos) << err.message();
    }
  }
}

TEST(PanelProxy, TheWidgetLimitKeepsTheFirstTenThousand) {
  auto h = PanelHarness::FromFile("many_labels.lua");
  // The render does fail, yet the widgets declared before the limit are kept.
  ASSERT_TRUE(h.Render());
  EXPECT_EQ(h.Descs().size(), static_cast<size_t>(kMaxFrameWidgets));
  // The next frame starts a new count.
  ASSERT_TRUE(h.Render());
  EXPECT_EQ(h.Descs().size(), static_cast<size_t>(kMaxFrameWidgets));
}

TEST(PanelProxy, LongTextStopsAtTheSurfaceWidth) {
  // The surface is 8 cells wide and 1 high, so eight characters fill it.
  auto h = PanelHarness::FromFile("long_text.lua", 8, 1);
  ASSERT_FALSE(h.Render());
  EXPECT_EQ(h.surface.RowText(0), "xxxxxxxx");
}

// Stopped well before the interpreter's C-call limit, where finalizers due would fail
// and leave panel objects behind (the panel fuzz replay checks for leaks).
TEST(PanelProxy, DeepContainersStopAtTheDepthLimit) {
  auto h = PanelHarness::FromFile("deep_containers.lua");
  // The limit raises inside a container, so it is logged and the outer render still succeeds. The
  // enclosing containers add no entries of their own.
  ASSERT_FALSE(h.Render());
  ASSERT_EQ(h.log.size(), 1u);
  EXPECT_NE(h.log[0].find("widget builder: "), std::string::npos) << h.log[0];
  EXPECT_NE(h.log[0].find("containers nested too deeply (limit 32)"), std::string::npos) << h.log[0];
  int depth = 0;
  // Follows the first child down and counts the lists that are not empty, the top one included. A
  // result of 32 means the 32nd container was declared and nothing inside it was.
  for (const auto* d = &h.Descs(); !d->empty(); d = &(*d)[0].Children) ++depth;
  EXPECT_EQ(depth, kMaxContainerDepth);
}

TEST(PanelProxy, APanelKeptPastItsFrameDrawsNothing) {
  auto h = PanelHarness::FromFile("kept_panel.lua");
  ASSERT_FALSE(h.Render());
  // The late call must finish without an error as well as draw nothing: the panel object is still
  // valid, but its frame has no surface.
  ASSERT_FALSE(testing::CallGlobal(*h.p, "later"));
  EXPECT_EQ(h.surface.CellAt(0, 0)->Ch, U' ');
}

}  // namespace
}  // namespace zuv::plugin
