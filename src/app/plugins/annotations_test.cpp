/*
 * Runs Lua chunks in a plugin wired to a headless editor, then checks what reached the pane and
 * which events came back. The fixture opens a document, installs the bridge, puts a recording
 * dispatcher in place and then wires the plugin.
 */
#include "app/plugins/annotations.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include "app/commands/testing_commands_test.h"
#include "app/plugins/bridge.h"
#include "plugin/lua_testutil.h"
#include "plugin/plugin.h"
#include "plugin/styles.h"
#include "ui/pane/editor_pane.h"

namespace zuv::app {
namespace {

// A headless window with a.txt open and a wired plugin granted the annotations.
struct AnnotatedWindow : testing::EditorWindow {
  std::shared_ptr<plugin::Plugin> p = std::make_shared<plugin::Plugin>();
  std::vector<std::string> events;
  AnnotatedWindow() {
    tab("/d/a.txt", "1\n2\n3\n4\n5");
    InstallPluginBridge(app);
    // Flattens an event to its name and its string and integer arguments, separated by spaces;
    // other argument types are left out.
    app.hooks.DispatchPluginEvent = [this](const std::string& e, const std::vector<PluginArg>& args) {
      std::string s = e;
      for (const auto& a : args) {
        if (auto* t = std::get_if<std::string>(&a)) s += " " + *t;
        if (auto* i = std::get_if<int64_t>(&a)) s += " " + std::to_string(*i);
      }
      events.push_back(s);
    };
    p->Name = "ann";
    // Granted before the source runs, because that source already requires the three modules.
    p->Granted.EditorBookmarks = p->Granted.EditorDecorations = p->Granted.EditorDiagnostics = true;
    EXPECT_FALSE(p->InitFromSource(std::string(plugin::testing::kShowPrelude) +
                                   "marks = require('zuv.bookmarks'); deco = require('zuv.decorations');"
                                   "diag = require('zuv.diagnostics')"));
    WirePlugin(app, p);
  }
  std::string run(const std::string& code) { return plugin::testing::RunChunk(*p, code); }
};

TEST(PluginAnnotations, DiagnosticsKeepToTheirSource) {
  AnnotatedWindow w;
  // The first item's line and column lie far beyond the int64 range, so this also exercises number
  // conversion, and the Render below has to cope with the result.
  w.run("diag.publish('/d/a.txt', {{line = -1e300, col = 1e300, message = 'm'}, {line = 3, source = 'lint'}})");
  auto& diags = w.group().Editor->Diagnostics;
  ASSERT_EQ(diags.size(), 2u);
  EXPECT_EQ(diags[0].Source, "plugin:ann");
  EXPECT_EQ(diags[1].Source, "lint");
  widgets::VirtualSurface s(100, 28);
  w.group().Render(s);
  // Another source's diagnostics stay when the plugin clears all of its own.
  ui::Diagnostic lsp;
  lsp.StartLine = lsp.EndLine = 1;
  lsp.EndCol = 1;
  w.group().SetDiagnosticsSource("lsp", "/d/a.txt", {lsp});
  // The argument 5 is no path, and the call is expected to clear all of the plugin's diagnostics.
  // The one shown as lint goes too, since it was published under the plugin's source.
  w.run("diag.clear(5)");
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].StartLine, 1);
}

TEST(PluginAnnotations, BookmarksReachThePaneAndAnnounceTheirStyle) {
  AnnotatedWindow w;
  EXPECT_EQ(w.run("marks.set_all({{line = 2, icon = 'a'}, {line = 2, icon = 'b', style = 'bookmark'}, "
                  "{line = 1}}); out = marks.get_all()"),
            "{1={icon=\"\\000\",line=1,style=\"default\"},2={icon=\"b\",line=2,style=\"bookmark\"}}");
  w.events.clear();
  w.run("marks.set(1e12, '★', 'x'); marks.set(3, '*', 'bookmark')");
  widgets::VirtualSurface s(100, 28);
  w.group().Render(s);
  ASSERT_FALSE(w.events.empty());
  EXPECT_EQ(w.events.back(), "bookmark.change /d/a.txt 3 set * bookmark");
  w.run("marks.clear()");
  // Clearing leaves an empty map, not a null one, so the dereference holds.
  EXPECT_TRUE(w.group().Editor->Bookmarks->empty());
}

}  // namespace
}  // namespace zuv::app
