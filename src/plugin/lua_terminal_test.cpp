/*
 * Evaluates small Lua expressions against the zuv.terminal module and checks both the text they
 * return and the host calls they cause. Each table row gives a new plugin one of three grants and
 * a FakeTerminals host, then EvalIn loads the module and runs the expression. The fake appends
 * what it is asked to do to a vector, which the test joins and compares with the row. A last check
 * runs a plugin that has no host at all.
 */
#include <gtest/gtest.h>

#include "plugin/lua_testutil.h"
#include "plugin/plugin.h"

namespace zuv::plugin {
namespace {

// Records each call and answers from fixed values.
struct FakeTerminals : TerminalAPI {
  std::vector<std::string> calls;
  std::vector<TerminalInfo> list;
  void RequestTerminalPalette() override { calls.push_back("request"); }
  // Fails for any id, so the close row can show how a host error reaches Lua: nil followed by the
  // message, not a raised error.
  base::Error TerminalClose(const std::string& id) override {
    calls.push_back("close " + id);
    return base::Errorf("terminal \"{}\" not found", id);
  }
  base::Error TerminalFocus(const std::string& id) override {
    calls.push_back("focus " + id);
    return {};
  }
  // The list, palette and screen getters leave the calls vector alone, so rows that use them
  // expect an empty call text.
  std::vector<TerminalInfo> TerminalList() override { return list; }
  std::pair<std::string, std::map<std::string, std::string>> TerminalPalette() override {
    return {"complete", {{"10", "rgb:ffff/ffff/ffff"}}};
  }
  base::Result<std::string> TerminalScreen(const std::string& id) override { return "screen of " + id; }
  base::Error TerminalSend(const std::string& id, std::string_view text) override {
    calls.push_back("send " + id + " " + std::string(text));
    return {};
  }
  // The brackets keep empty fields visible: t.spawn{} records "spawn [] [] [] []". In the full row
  // the numeric argument 1 arrives as "1", the env pair B = 2 as "B=2", and cwd = 5, which is not
  // a string, arrives as an empty Cwd.
  base::Result<std::string> TerminalSpawn(const TerminalSpawnSpec& s) override {
    std::string c = "spawn [" + s.Shell + "]";
    for (const auto& a : s.Args) c += " a:" + a;
    for (const auto& e : s.Env) c += " e:" + e;
    c += " [" + s.Cwd + "] [" + s.Label + "] [" + s.Location + "]";
    calls.push_back(c);
    return std::string("terminal-1");
  }
  // The line count is recorded because t.read('terminal-1') passes none, and the row expects 0 to
  // reach the host.
  base::Result<std::string> TerminalTail(const std::string& id, int64_t lines) override {
    calls.push_back("tail " + id + " " + std::to_string(lines));
    return std::string("out");
  }
};

TEST(LuaTerminal, CallsTheHostWithinTheGrant) {
  struct Row {
    const char* grant;
    const char* code;
    const char* want;
    const char* calls;
  } rows[] = {
      {"read", "t.spawn", "nil", ""},
      {"read", "t.read('terminal-1')", "\"out\"", "tail terminal-1 0"},
      {"read", "t.list()", "{}", ""},
      {"read", "t.screen('x')", "\"screen of x\"", ""},
      {"control", "t.read", "nil", ""},
      {"control", "t.spawn{}", "\"terminal-1\"", "spawn [] [] [] []"},
      {"control", "t.spawn()", "nil \"terminal.spawn expects a table: {shell, args, cwd, label}\"", ""},
      {"control", "t.spawn{location = 'tab'}", "nil \"terminal.spawn: location must be \\\"panel\\\" or \\\"editor\\\"\"", ""},
      {"control", "t.spawn{shell = '/bin/sh', args = {'-c', 1}, env = {'A=1', B = 2}, cwd = 5, label = 'plug', location = 'editor'}",
       "\"terminal-1\"", "spawn [/bin/sh] a:-c a:1 e:A=1 e:B=2 [] [plug] [editor]"},
      {"control", "t.send('terminal-1', 'ls\\n')", "true", "send terminal-1 ls\n"},
      {"control", "t.close('terminal-99')", "nil \"terminal \\\"terminal-99\\\" not found\"", "close terminal-99"},
      {"control", "t.focus('terminal-1')", "true", "focus terminal-1"},
      {"palette", "t.palette()", "{colors={10=\"rgb:ffff/ffff/ffff\"},status=\"complete\"}", ""},
      {"palette", "t.request_palette()", "true", "request"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.code);
    auto p = std::make_shared<Plugin>();
    p->Name = "t";
    std::string g = r.grant;
    // Exactly one grant is on per row. Functions outside it are absent from the module table,
    // which is why t.spawn under "read" shows as plain nil.
    p->Granted.TerminalRead = g == "read";
    p->Granted.TerminalControl = g == "control";
    p->Granted.TerminalPalette = g == "palette";
    auto host = std::make_shared<FakeTerminals>();
    // The test keeps its own pointer to the host so that it can read the recorded calls after the
    // evaluation.
    p->Terminal = host;
    EXPECT_EQ(testing::EvalIn(*p, "t = require('zuv.terminal')", r.code), r.want);
    std::string calls;
    for (const auto& c : host->calls) calls += (calls.empty() ? "" : "|") + c;
    EXPECT_EQ(calls, r.calls);
  }
  // Without a host object every function answers the same, before checking arguments.
  auto bare = std::make_shared<Plugin>();
  bare->Granted.TerminalControl = true;
  EXPECT_EQ(testing::EvalIn(*bare, "t = require('zuv.terminal')", "t.send()"), "nil \"terminal API not available\"");
}

}  // namespace
}  // namespace zuv::plugin
