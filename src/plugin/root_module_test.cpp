/*
 * Exercises the table a script gets from require("zuv"): its entries and their order, the
 * permission checks, how arguments are converted on the way to the host, and what comes back. The
 * host is replaced by callbacks that append one line per call to a list, and the disk by a map.
 * Most checks compare that list and a Lua global with expected text, so a call that should have
 * been refused shows up as an extra line. The last tests cover a plugin without any host
 * callbacks, the two grants that open focus_tab, and prompt callbacks that fail or arrive after
 * Destroy.
 */
#include <gtest/gtest.h>

#include <lua.hpp>

#include "plugin/lua_root.h"
#include "plugin/lua_testutil.h"
#include "plugin/manifest.h"
#include "plugin/plugin.h"

namespace zuv::plugin {
namespace {

// Writes go to a map instead of the disk.
struct FakeFiles : FilesystemAPI {
  // Holds the last text written to each path, so a test can check a file's content without
  // touching the disk.
  std::map<std::string, std::string> written;
  bool FileExists(const std::string&) override { return false; }
  base::Result<std::vector<FileEntry>> ListDir(const std::string&) override { return std::vector<FileEntry>{}; }
  base::Result<std::string> ReadFile(const std::string&) override { return std::string(); }
  base::Error WriteFile(const std::string& path, std::string_view text) override {
    // The check comes first, so a refused path leaves no entry in the map.
    if (auto err = CheckWrite(path)) return err;
    written[path] = std::string(text);
    return {};
  }
  // "/denied" is the one path refused, for reading here and for writing below; any other path
  // passes. The two messages differ, so a test can tell which check a call went through.
  base::Error CheckRead(const std::string& path) override {
    if (path == "/denied") return base::Error::New("fs.read permission denied for /denied");
    return {};
  }
  base::Error CheckWrite(const std::string& path) override {
    if (path == "/denied") return base::Error::New("fs.write permission denied for /denied");
    return {};
  }
};

// Puts "|" between the items, which lets a whole call list be compared as one string. An empty
// list gives "", the expected value where no host call may happen.
std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += (s.empty() ? "" : "|") + x;
  return s;
}

// Sets every window callback of p to one that records its call in calls.
void recordCalls(Plugin& p, std::vector<std::string>& calls) {
  // The callbacks copy this pointer and not the list, so calls has to outlive any use of them.
  auto* c = &calls;
  p.ShowPanel = [c](const std::string& area, bool focus) -> base::Result<bool> {
    c->push_back("ShowPanel " + area + " " + std::to_string(focus));
    // Fails only for the bottom panel with focus. The same area thus gives true through show_panel
    // and an error through focus_panel, which passes focus as 1.
    if (area == "bottom" && focus) return base::Error::New("plugin t has no bottom panel");
    return true;
  };
  p.OpenDrawer = [c](std::shared_ptr<PluginPanelWidget>, int64_t w, int64_t m, const std::string& side) {
    c->push_back("OpenDrawer " + std::to_string(w) + " " + std::to_string(m) + " " + side);
  };
  p.CloseDrawer = [c] { c->push_back("CloseDrawer"); };
  p.OpenTab = [c](const std::string& key, const std::string& title, std::shared_ptr<PluginPanelWidget>) {
    c->push_back("OpenTab " + key + " " + title);
  };
  p.FocusTab = [c](const std::string& key, bool focus) {
    c->push_back("FocusTab " + key + " " + std::to_string(focus));
    // Knows one plain key and one with the plugin's prefix. Focusing "bare" therefore misses as
    // "plugin:t:bare" first and succeeds on the second try with the plain key.
    return key == "bare" || key == "plugin:t:open";
  };
  p.CloseTab = [c](const std::string& key) {
    c->push_back("CloseTab " + key);
    // Reports that no tab was closed, so close_tab goes on from the prefixed key to the plain one
    // and both attempts are recorded.
    return false;
  };
  p.SimulateClick = [c](int64_t x, int64_t y) {
    c->push_back(fmt::format("Click {} {}", x, y));
    return base::Error{};
  };
  p.SimulateDrag = [c](int64_t a, int64_t b, int64_t x, int64_t y) {
    c->push_back(fmt::format("Drag {} {} {} {}", a, b, x, y));
    return base::Error{};
  };
  p.SimulateKeys = [c](const std::string& k) -> base::Error {
    c->push_back("Keys " + k);
    // One key text is refused, to show how a host error reaches the script; other keys are
    // accepted unparsed.
    if (k == "ctrl++") return base::Error::New("cannot parse key \"ctrl++\"");
    return {};
  };
  p.SimulateText = [c](const std::string& t) -> base::Error {
    c->push_back("Text " + t);
    return {};
  };
  p.ScreenText = [c] {
    c->push_back("ScreenText");
    return std::string("SCREEN");
  };
  p.DebugState = [c]() -> base::Result<std::string> {
    c->push_back("DebugState");
    return std::string("{}");
  };
  p.OpenFile = [c](const std::string& path, int64_t line, bool ro) {
    c->push_back(fmt::format("OpenFile {} {} {}", path, line, ro));
  };
  p.OpenDiff = [c](const std::string& path, const std::vector<std::string>& a, const std::vector<std::string>& b,
                   const std::string& title, bool full, const std::string& patch) {
    // The two line lists are bracketed, so an empty list shows as [] and cannot be mistaken for a
    // missing argument.
    c->push_back(fmt::format("OpenDiff {} [{}] [{}] {} {} {}", path, joined(a), joined(b), title, full, patch));
  };
  p.OpenReadOnly = [c](const std::string& title, const std::string& path, const std::vector<std::string>& lines) {
    c->push_back(fmt::format("OpenReadOnly {} {} [{}]", title, path, joined(lines)));
  };
  p.OpenChanges = [c](const ChangesOptions& o) -> base::Result<std::string> {
    c->push_back(fmt::format("OpenChanges {} {} {} {}", o.ID, o.Title, o.Description, o.Diff));
    // The id "fails" stands in for a host that rejects the diff; any other id is returned with the
    // prefix "changes:".
    if (o.ID == "fails") return base::Error::New("diff holds no files");
    return "changes:" + o.ID;
  };
  p.ShowCommandLine = [c](CommandLineOptions o) {
    // For the four callbacks only their presence is recorded, as true or false in the order
    // change, submit, cancel, key.
    c->push_back(fmt::format("ShowCommandLine {}{} {}{}{}{}", o.Prefix, o.Text, bool(o.OnChange), bool(o.OnSubmit),
                             bool(o.OnCancel), bool(o.OnKey)));
  };
  p.HideCommandLine = [c] { c->push_back("HideCommandLine"); };
  p.SetCommandLineText = [c](const std::string& t) { c->push_back("SetCommandLineText " + t); };
  p.CommandLineActive = [c] {
    c->push_back("CommandLineActive");
    return true;
  };
  p.ExecCommand = [c](const std::string& id) {
    c->push_back("ExecCommand " + id);
    return true;
  };
  p.ListCommands = [c] {
    c->push_back("ListCommands");
    return std::vector<CommandInfo>{};
  };
  // The text is not recorded, only that the call was made.
  p.ClipboardWrite = [c](const std::string&) { c->push_back("ClipboardWrite"); };
  p.ClipboardRead = [c] {
    c->push_back("ClipboardRead");
    return std::string();
  };
  p.RenderMarkdown = [c](const std::string& text) {
    c->push_back("RenderMarkdown " + text);
    // Two lines with three spans between them. In the expected output style 75 becomes "bold",
    // while 0 and 9999 both become "default", so an unfamiliar style number does not fail the
    // call.
    return std::vector<MarkdownLine>{{{"Title", 75}, {" plain", 0}}, {{"odd", 9999}}};
  };
}

// Grants what the calls in these tests ask for. File access is not among the grants, because
// FakeFiles decides about paths by itself.
PermissionSet everything() {
  PermissionSet s;
  s.PanelSidebar = s.PanelBottom = s.PanelDrawer = s.PanelEditor = s.FileHandlers = true;
  s.Commands = s.Keybindings = s.Input = s.ScreenRead = s.EditorRead = s.TerminalRead = s.ClipboardRead = true;
  return s;
}

// Requiring the module twice gives the same table, and clear_interval is the very same function as
// clear_timeout. Both names still count towards the 48 entries.
TEST(RootModule, HoldsEveryEntryInOrder) {
  auto p = std::make_shared<Plugin>();
  p->Name = "t";
  ASSERT_FALSE(p->InitFromSource(R"(
local zuv = require("zuv")
same = zuv == require("zuv")
aliased = zuv.clear_interval == zuv.clear_timeout
count = 0
for _ in pairs(zuv) do count = count + 1 end
cl = type(zuv.command_line.show) .. type(zuv.command_line.hide) .. type(zuv.command_line.set_text) ..
     type(zuv.command_line.active)
fresh = zuv.command_line ~= nil
)"));
  EXPECT_EQ(testing::GlobalText(*p, "same"), "true");
  EXPECT_EQ(testing::GlobalText(*p, "aliased"), "true");
  EXPECT_EQ(testing::GlobalText(*p, "count"), "48");
  EXPECT_EQ(testing::GlobalText(*p, "cl"), "functionfunctionfunctionfunction");

  // Lua's pairs promises no order, so the script above can only count. The order is taken from
  // fillRootTable, which reports the names as it adds them.
  std::vector<std::string> order;
  // Filling the table can raise Lua errors, and runProtected turns those into a returned error.
  // The table is popped again to leave the stack as it was found.
  ASSERT_FALSE(runProtected(p->State(), [&](lua_State* L) {
    lua_newtable(L);
    fillRootTable(L, *p, &order);
    lua_pop(L, 1);
  }));
  // A new entry in the root table has to be added here at its place and also raises the count
  // checked above.
  const std::vector<std::string> want{
      "open_dialog", "close_dialog", "open_changes", "register", "log", "notify", "set_status_item",
      "remove_status_item", "set_echo", "clear_echo", "exec_command", "command_line", "list_commands",
      "clipboard_write", "clipboard_read", "show_info", "confirm", "open_drawer", "show_panel", "focus_panel",
      "close_drawer", "open_tab", "focus_tab", "close_tab", "click", "drag", "key", "type", "screenshot", "debug",
      "quit", "open_file", "open_diff", "open_readonly", "plugin_dir", "graphics", "platform", "arch", "version",
      "executable_path", "set_timeout", "set_interval", "debounce", "clear_timeout", "clear_interval",
      "on_install", "on_uninstall", "markdown"};
  EXPECT_EQ(order, want);
}

// Each plugin is granted exactly what its manifest says; none of its calls reaches the
// host.
TEST(RootModule, HostileCallsReachNoHost) {
  struct Row {
    const char* dir;
    std::vector<const char*> want;
  };
  // Each expected line is the label the fixture script gives a call, followed by the error that
  // call raised. The order is that of the calls in the script, so adding one to a fixture means
  // adding its line here at the same position.
  const Row rows[] = {
      {"granted_nothing",
       {"exec_command: bad argument #1 to '?' (commands permission not granted)",
        "list_commands: bad argument #1 to '?' (commands permission not granted)",
        "clipboard_write: bad argument #1 to '?' (commands permission not granted)",
        "click: bad argument #1 to '?' (input permission not granted)",
        "drag: bad argument #1 to '?' (input permission not granted)",
        "key: bad argument #1 to '?' (input permission not granted)",
        "type: bad argument #1 to '?' (input permission not granted)",
        "screenshot: bad argument #1 to '?' (screen.read permission not granted)",
        "focus_panel: bad argument #1 to '?' (area must be \"bottom\" or \"sidebar\")",
        "open_drawer: bad argument #1 to '?' (panel.drawer permission not granted)",
        "open_tab: bad argument #1 to '?' (panel.editor permission not granted)",
        "focus_tab: bad argument #1 to '?' (panel.editor permission not granted)",
        "command_line.show: bad argument #1 to '?' (keybindings permission not granted)",
        "open_changes blank: bad argument #1 to '?' (diff must be a non-empty string)",
        "open_changes title: bad argument #1 to '?' (title must be a string)"}},
      {"commands_only", {"clipboard_read: bad argument #1 to '?' (clipboard.read permission not granted)"}},
      {"screen_editor_read", {"debug: bad argument #1 to '?' (terminal.read permission not granted)"}},
      {"screen_read", {"screenshot: bad argument #1 to '?' (filesystem API not available)"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.dir);
    auto p = std::make_shared<Plugin>();
    p->Dir = std::string(ZUV_TESTDATA_DIR) + "/root_module/" + r.dir;
    auto m = LoadManifest(p->Dir);
    ASSERT_TRUE(static_cast<bool>(m)) << m.error().message();
    p->Manifest = *m;
    p->Name = m->Name;
    p->Granted = m->Permissions;
    std::vector<std::string> calls;
    // The callbacks are installed although the calls should be refused: without them a missing
    // permission check would go unnoticed.
    recordCalls(*p, calls);
    // The scripts catch the refusals themselves, so loading succeeds and the messages are read
    // from the global result.
    ASSERT_FALSE(p->Init());
    std::string want;
    // Newlines go between the lines but not before the first, matching the text the scripts build.
    for (const char* w : r.want) want += (want.empty() ? "" : "\n") + std::string(w);
    EXPECT_EQ(testing::GlobalText(*p, "result"), want);
    // The screen text may be read before the write fails; nothing else is.
    std::erase(calls, "ScreenText");
    EXPECT_EQ(joined(calls), "");
  }
}

// Lua code run by a plugin granted everything, the host calls it makes and its result.
TEST(RootModule, SurfacesCallTheirHost) {
  struct Case {
    const char* code;
    const char* calls;
    const char* out;
  };
  const Case cases[] = {
      {"show(zuv.show_panel('bottom'))", "ShowPanel bottom 0", "true"},
      {"show(zuv.focus_panel('sidebar'))", "ShowPanel sidebar 1", "true"},
      {"show(pcall(zuv.focus_panel, 'bottom'))", "ShowPanel bottom 1", "false \"plugin t has no bottom panel\""},
      {"show(zuv.close_drawer())", "CloseDrawer", ""},
      {"show(zuv.focus_tab('bare'))", "FocusTab plugin:t:bare 1|FocusTab bare 1", "true"},
      {"show(zuv.focus_tab('nope'))", "FocusTab plugin:t:nope 1|FocusTab nope 1", "false"},
      {"show(zuv.close_tab('x'))", "CloseTab plugin:t:x|CloseTab x", ""},
      {"zuv.click(1.9, -2.5)", "Click 1 -2", "nil"},
      {"zuv.drag(0, 0, 5, 3)", "Drag 0 0 5 3", "nil"},
      {"zuv.type('hi')", "Text hi", "nil"},
      {"show(pcall(zuv.key, 'ctrl++'))", "Keys ctrl++",
       "false \"bad argument #1 to '?' (cannot parse key \\\"ctrl++\\\")\""},
      {"show(zuv.screenshot())", "ScreenText", "\"SCREEN\""},
      {"show(zuv.screenshot('/tmp/s.txt'))", "ScreenText", ""},
      {"show(pcall(zuv.screenshot, '/denied'))", "ScreenText",
       "false \"bad argument #1 to '?' (fs.write permission denied for /denied)\""},
      {"show(zuv.debug())", "DebugState", "\"{}\""},
      {"zuv.open_file('a.txt')", "OpenFile a.txt 0 false", "nil"},
      {"zuv.open_file('a.txt', 3.7, 1)", "OpenFile a.txt 3 false", "nil"},
      {"zuv.open_file('a.txt', 3, true)", "OpenFile a.txt 3 true", "nil"},
      {"show(pcall(zuv.open_file, '/denied'))", "",
       "false \"bad argument #1 to '?' (fs.read permission denied for /denied)\""},
      {"zuv.open_diff('p', {'a'}, {'b'}, 't')", "OpenDiff p [a] [b] t true ", "nil"},
      {"zuv.open_diff('p', {'a'}, {'b'}, 't', nil)", "OpenDiff p [a] [b] t false ", "nil"},
      {"zuv.open_diff('p', {}, {1, 2}, nil, true, '@@')", "OpenDiff p [] [1|2]  true @@", "nil"},
      {"zuv.open_readonly('T', {'a', nil, 'c', x = 'y'})", "OpenReadOnly T  [a|c]", "nil"},
      {"zuv.open_readonly('T', {'a', 'b'}, 'f.go')", "OpenReadOnly T f.go [a|b]", "nil"},
      {"show(zuv.open_changes{diff = 'd'})", "OpenChanges Changes Changes  d", "\"changes:Changes\""},
      {"show(zuv.open_changes{diff = ' d ', title = 'T', description = 'D', id = 'i'})",
       "OpenChanges i T D  d ", "\"changes:i\""},
      {"show(zuv.open_changes{diff = 'd', id = 'fails'})", "OpenChanges fails Changes  d",
       "nil \"diff holds no files\""},
      {"show(pcall(zuv.open_changes, {diff = 'd', title = '  '}))", "",
       "false \"bad argument #1 to '?' (non-empty id or title required)\""},
      {"zuv.command_line.show()", "ShowCommandLine : falsefalsefalsefalse", "nil"},
      {"zuv.command_line.show{prefix = 5, text = 't', on_submit = 'x', on_change = 1, on_cancel = function() end}",
       "ShowCommandLine 5t falsefalsetruefalse", "nil"},
      {"zuv.command_line.set_text('x'); zuv.command_line.hide()", "SetCommandLineText x|HideCommandLine", "nil"},
      {"show(zuv.command_line.active())", "CommandLineActive", "true"},
      {"show(zuv.markdown('# Title'))", "RenderMarkdown # Title",
       "{1={1={style=\"bold\",text=\"Title\"},2={style=\"default\",text=\" plain\"}},2={1={style=\"default\","
       "text=\"odd\"}}}"},
      {"show(pcall(zuv.markdown))", "", "false \"bad argument #1 to '?' (string expected, got no value)\""},
  };
  // Each row gets a fresh plugin, file map and call list, so no row can see the effects of
  // another.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    auto p = std::make_shared<Plugin>();
    p->Name = "t";
    p->Granted = everything();
    auto files = std::make_shared<FakeFiles>();
    p->Filesystem = files;
    std::vector<std::string> calls;
    recordCalls(*p, calls);
    // Code starting with show( is an expression and becomes the value of out. Anything else is a
    // statement, so it is put after "out = nil; " and out reads "nil".
    std::string src = std::string(testing::kShowPrelude) + "zuv = require('zuv')\nout = " +
                      (std::string(c.code).rfind("show(", 0) == 0 ? c.code : std::string("nil; ") + c.code);
    auto err = p->InitFromSource(src);
    ASSERT_FALSE(err) << err.message();
    // An empty expected string means the call failed before it reached the host, as with open_file
    // on "/denied".
    EXPECT_EQ(joined(calls), c.calls);
    EXPECT_EQ(testing::GlobalText(*p, "out"), c.out);
    if (std::string(c.code).find("/tmp/s.txt") != std::string::npos) {
      // With a path, screenshot returns nothing and writes the screen text to that file instead.
      EXPECT_EQ(files->written["/tmp/s.txt"], "SCREEN");
    }
  }
}

TEST(RootModule, UnwiredCallsGiveTheirDefaults) {
  auto p = std::make_shared<Plugin>();
  p->Name = "t";
  p->Granted = everything();
  // Neither host callbacks nor a filesystem are set. Panels and tabs report false, text calls give
  // "", and markdown returns an empty table even without its argument, which is an error once the
  // callback exists. open_tab still returns a key: the id as text, or "Plugin" when none is given.
  // open_changes stands last because only the last call in a Lua list keeps all its results, here
  // nil and the message.
  EXPECT_EQ(testing::EvalIn(*p, "zuv = require('zuv')",
                            "zuv.show_panel('bottom'), zuv.focus_tab('x'), zuv.command_line.active(), "
                            "zuv.markdown(), zuv.screenshot(), zuv.debug(), "
                            "zuv.open_tab{render = function() end, id = 5}, zuv.open_tab{render = function() end}, "
                            "zuv.open_changes{diff = 'd'}"),
            "false false false {} \"\" \"\" \"5\" \"Plugin\" nil \"changes view unavailable\"");
}

TEST(RootModule, FocusTabTakesEitherGrant) {
  PermissionSet handlers;
  // Set alone, without the editor panel grant that the refusal message for focus_tab names: a
  // plugin that only handles files can still focus its tabs.
  handlers.FileHandlers = true;
  auto p = std::make_shared<Plugin>();
  p->Name = "t";
  p->Granted = handlers;
  std::vector<std::string> calls;
  recordCalls(*p, calls);
  // The result is true through the second, unprefixed try of the recording callback.
  EXPECT_EQ(testing::EvalIn(*p, "zuv = require('zuv')", "zuv.focus_tab('bare')"), "true");
}

TEST(RootModule, PromptCallbackFailuresAreLoggedOnce) {
  auto p = std::make_shared<Plugin>();
  p->Name = "t";
  p->Granted = everything();
  std::vector<std::string> logs;
  p->Log = [&](std::string_view level, std::string_view msg) { logs.push_back(std::string(level) + " " + std::string(msg)); };
  CommandLineOptions got;
  // Keeps the options after the script has ended, so the Lua callback can be called from C++
  // later, as a host would when the user submits.
  p->ShowCommandLine = [&](CommandLineOptions o) { got = std::move(o); };
  ASSERT_FALSE(p->InitFromSource(R"(
local zuv = require("zuv")
zuv.command_line.show{on_submit = function(t) seen = t; error("boom") end}
)"));
  ASSERT_TRUE(got.OnSubmit);
  // The Lua function stores its argument before it raises, so "seen" proves that it ran with the
  // typed text. The error does not come back to the caller here; it goes to the log.
  got.OnSubmit("typed");
  EXPECT_EQ(testing::GlobalText(*p, "seen"), "typed");
  ASSERT_EQ(logs.size(), 1u);
  // Only the start is compared, because the rest holds Lua's own error text. The prefix names the
  // level and the callback that failed.
  EXPECT_EQ(logs[0].rfind("error command_line.on_submit: ", 0), 0u) << logs[0];
  // The failure is counted on the plugin as well as logged.
  EXPECT_EQ(p->ErrorCount(), 1);
  // The host may still hold a callback when the plugin goes away, so calling it after Destroy must
  // be harmless and add no log line.
  p->Destroy();
  got.OnSubmit("late");  // the state is gone: nothing runs
  EXPECT_EQ(logs.size(), 1u);
}

}  // namespace
}  // namespace zuv::plugin
