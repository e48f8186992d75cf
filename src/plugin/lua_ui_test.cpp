/*
 * Tests the user-facing functions of the root module by running Lua code in a plugin whose host
 * callbacks write down what they receive. Host owns the plugin, Wire installs the recording
 * callbacks, and Run loads the code and returns the global "out". The tests cover values passed
 * through, defaults without callbacks, permission checks, and errors raised in callbacks. Wire has
 * to come before Run, because the calls happen while the source loads.
 */
#include <gtest/gtest.h>

#include <lua.hpp>

#include "plugin/lua_testutil.h"
#include "plugin/plugin.h"

namespace zuv::plugin {
namespace {

// A plugin whose host callbacks record what they were handed.
struct Host {
  // Held by a shared_ptr because the click and confirm handlers find the plugin again through
  // weak_from_this; without a shared owner they would do nothing.
  std::shared_ptr<Plugin> p = std::make_shared<Plugin>();
  std::vector<std::string> calls;
  // Hold the handlers the plugin hands over, so that a test can fire them after the Lua code has
  // finished.
  std::function<void()> click, confirm;

  explicit Host(PermissionSet perms = {}, std::string name = "t") {
    p->Name = std::move(name);
    p->Granted = perms;
  }
  // The callbacks capture this, so a Host must stay where it is once it is wired; a copy or move
  // would leave them pointing at the old object.
  void Wire() {
    p->Log = [this](std::string_view level, std::string_view msg) {
      calls.push_back("log " + std::string(level) + " " + std::string(msg));
    };
    p->Notify = [this](const std::string& m, const std::string& l) {
      calls.push_back("notify " + m + " " + l);
    };
    p->SetStatusItem = [this](const std::string& side, const std::string& key, const std::string& text,
                              int64_t prio, std::function<void()> onClick) {
      calls.push_back("status " + side + " " + key + " " + text + " " + std::to_string(prio));
      click = std::move(onClick);
    };
    p->ShowInfoDialog = [this](const std::string& title, const std::vector<InfoRow>& rows) {
      std::string s = "info " + title;
      for (const auto& r : rows) s += " [" + r.Key + "=" + r.Value + "]";
      calls.push_back(s);
    };
    p->ShowConfirmDialog = [this](const std::string& m, const std::string& ok, const std::string& cancel,
                                  std::function<void()> onConfirm) {
      calls.push_back("confirm " + m + " " + ok + " " + cancel);
      confirm = std::move(onConfirm);
    };
    p->ExecCommand = [this](const std::string& id) {
      calls.push_back("exec " + id);
      return true;
    };
    p->ClipboardRead = [this] {
      calls.push_back("read");
      return std::string("clip");
    };
    // Listing commands and reading graphics are not recorded, so neither appears in the expected
    // calls.
    p->ListCommands = [] { return std::vector<CommandInfo>{{"a", "A"}, {"b", "B"}}; };
    p->Graphics = [] { return GraphicsInfo{1, 8, 16}; };
  }
  // Runs code (statements) and returns the global "out" as tostring shows it.
  std::string Run(const std::string& code) {
    // The prelude defines show, which the snippets use to print several values at once. A load or
    // run error comes back as text starting with "ERROR: ", so a comparison fails with the reason
    // visible.
    auto err = p->InitFromSource(std::string(testing::kShowPrelude) + "zuv = require('zuv')\n" + code);
    if (err) return "ERROR: " + err.message();
    return testing::GlobalText(*p, "out");
  }
};

TEST(RootUI, CallsReachTheHostAsGiven) {
  PermissionSet perms;
  // exec_command and list_commands need the first grant and clipboard_read the second. Without
  // them the script would stop with an error before it sets out.
  perms.Commands = perms.ClipboardRead = true;
  Host h(perms);
  h.Wire();
  EXPECT_EQ(
      h.Run(R"(
zuv.log("hi")
zuv.log("warn", "hi")
zuv.notify("n")
zuv.set_status_item("left", "x", "t", {priority = "5"})
zuv.set_status_item("left", "x", "t", {priority = 2.9})
zuv.set_status_item("left", "x", "t", {priority = -1.5})
zuv.set_status_item("left", "x", "t", {priority = 1e300})
zuv.show_info("T", {"skip", {key = "k"}, {key = 1, value = true}})
zuv.confirm("sure?", function() error("nope") end)
out = show(zuv.exec_command("go"), zuv.clipboard_read(), zuv.list_commands(), zuv.graphics())
)"),
      R"(true "clip" {1={id="a",title="A"},2={id="b",title="B"}} {cell_h=16,cell_w=8,protocol="kitty"})");
  // Lua evaluates the arguments of show from left to right, so "exec go" comes before "read". The
  // four priorities show a string being ignored, fractions cut toward zero, and a huge number
  // clamped.
  EXPECT_EQ(h.calls,
            (std::vector<std::string>{"log info hi", "log warn hi", "notify n info", "status left t:x t 1000",
                                      "status left t:x t 2", "status left t:x t -1",
                                      "status left t:x t 9223372036854775807", "info T [k=] [1=true]",
                                      "confirm sure? OK Cancel", "exec go", "read"}));
  // A failing confirmation is one error, logged under its own context.
  int before = h.p->ErrorCount();
  // The Lua function raises "nope", yet the call returns normally; the error only shows in the
  // count.
  h.confirm();
  EXPECT_EQ(h.p->ErrorCount(), before + 1);
}

TEST(RootUI, UnwiredCallsGiveTheirDefaults) {
  PermissionSet perms;
  perms.Commands = perms.ClipboardRead = true;
  // Wire is deliberately not called here, so the callbacks stay unset. The grants are still
  // needed, since a missing host does not skip the permission check.
  Host h(perms);
  // Version and directory are plain fields read at call time, so they are set before Run.
  h.p->AppVersion = "1.2";
  h.p->Dir = "/plugins/t";
  EXPECT_EQ(h.Run(R"(
zuv.set_status_item("left", "x", "t")
zuv.quit()
out = show(zuv.exec_command("go"), zuv.clipboard_read(), zuv.list_commands(), zuv.graphics(),
           zuv.version(), zuv.plugin_dir(), zuv.platform(), type(zuv.executable_path()))
)"),
            R"(false "" {} {cell_h=0,cell_w=0,protocol="none"} "1.2" "/plugins/t" "linux" "string")");
}

TEST(RootUI, PermissionsComeBeforeArguments) {
  PermissionSet commandsOnly;
  commandsOnly.Commands = true;
  struct Case {
    PermissionSet perms;
    const char* call;
    const char* error;
  };
  // The first row shows that the commands grant does not cover reading the clipboard. The confirm
  // row needs no permission, so its argument error comes through even with no grants.
  const Case cases[] = {
      {commandsOnly, "zuv.clipboard_read()", "clipboard.read permission not granted"},
      {{}, "zuv.exec_command(nil)", "commands permission not granted"},
      {{}, "zuv.list_commands()", "commands permission not granted"},
      {{}, "zuv.clipboard_write('x')", "commands permission not granted"},
      {{}, "zuv.confirm('m', 5)", "bad argument #2 to 'confirm' (function expected, got number)"},
  };
  for (const auto& c : cases) {
    Host h(c.perms);
    h.Wire();
    // pcall catches the error inside Lua, so loading succeeds and the message can be read from
    // out.
    std::string out = h.Run(std::string("local ok, err = pcall(function() ") + c.call + " end)\nout = err");
    EXPECT_NE(out.find(c.error), std::string::npos) << c.call << ": " << out;
    // The callbacks are wired, so an empty list proves that the refused call stopped before the
    // host.
    EXPECT_TRUE(h.calls.empty()) << c.call;
  }
}

TEST(RootUI, StatusItemKeysAreScopedByPluginAndClicksLogOnce) {
  // Both plugins use the id 'x'; only their names differ, and these must show up in the keys.
  Host a({}, "a"), b({}, "b");
  a.Wire();
  b.Wire();
  a.Run("zuv.set_status_item('left', 'x', 't', {on_click = function() error('bad') end})");
  b.Run("zuv.set_status_item('left', 'x', 't')");
  EXPECT_EQ(a.calls.at(0), "status left a:x t 1000");
  EXPECT_EQ(b.calls.at(0), "status left b:x t 1000");
  // Checked first because calling an empty std::function would throw and hide the real failure.
  ASSERT_TRUE(a.click);
  a.click();
  EXPECT_EQ(a.p->ErrorCount(), 1);
}

}  // namespace
}  // namespace zuv::plugin
