#include "plugin/budget.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "base/tempdir.h"
#include "plugin/lua_testutil.h"
#include "plugin/manifest.h"
#include "plugin/plugin.h"

namespace zuv::plugin {
namespace {

using namespace std::chrono_literals;

// A clock the test moves: every reading of the monotonic time moves both clocks by
// perRead, as if each host call took that long; timers fire only when the test says.
struct StepClock : TimerClock {
  std::chrono::nanoseconds now{0}, cpu{0}, perRead{0};
  std::vector<std::function<void()>> armed;
  std::function<void()> AfterFunc(std::chrono::nanoseconds, std::function<void()> fn) override {
    armed.push_back(std::move(fn));
    return [] {};
  }
  void FireAll() {
    auto due = std::move(armed);
    armed.clear();
    for (auto& fn : due) fn();
  }
  std::chrono::nanoseconds Now() override {
    now += perRead;
    cpu += perRead;
    return now;
  }
  std::chrono::nanoseconds CpuNow() override { return cpu; }
};

// Writes nothing; each write takes the time the test gives it, waiting or working.
struct SlowFiles : FilesystemAPI {
  StepClock* clock = nullptr;
  std::chrono::nanoseconds wait{0}, work{0};
  bool FileExists(const std::string&) override { return false; }
  base::Result<std::vector<FileEntry>> ListDir(const std::string&) override { return base::Error::New("no"); }
  base::Result<std::string> ReadFile(const std::string&) override { return base::Error::New("no"); }
  base::Error WriteFile(const std::string&, std::string_view) override {
    clock->now += wait + work;
    clock->cpu += work;
    return {};
  }
  base::Error CheckRead(const std::string&) override { return {}; }
  base::Error CheckWrite(const std::string&) override { return {}; }
};

// A plugin of testdata/host_loops, loaded from its folder; what it posts to the UI loop
// waits in posted.
struct Spinner {
  base::TempDir tmp{"zuv-budget"};
  StepClock clock;
  std::shared_ptr<SlowFiles> files = std::make_shared<SlowFiles>();
  std::shared_ptr<Plugin> p = std::make_shared<Plugin>();
  std::deque<PluginAsyncResult> posted;

  explicit Spinner(const std::string& name = "spinner") {
    std::string dir = std::string(ZUV_TESTDATA_DIR) + "/host_loops/" + name;
    auto m = LoadManifest(dir);
    EXPECT_TRUE(m.ok());
    p->Name = m->Name;
    p->Dir = dir;
    p->Manifest = *m;
    p->Granted = m->Permissions;
    p->StorageDir = tmp.Join("state");
    p->Clock = &clock;
    files->clock = &clock;
    p->Filesystem = files;
    EXPECT_FALSE(p->Init());
    p->SetPostAsync([this](PluginAsyncResult r) { posted.push_back(std::move(r)); });
  }
  // Runs the first posted callback, as the UI loop's next turn would.
  void RunPosted() {
    auto r = std::move(posted.front());
    posted.pop_front();
    if (r.Callback) r.Callback();
  }
  base::Error Call(const char* fn, LuaValue arg) {
    lua_getglobal(p->State(), fn);
    return p->CallLuaFunc(LuaRef::Pop(p->StateOwner()), {std::move(arg)});
  }
  std::string Global(const char* name) { return testing::GlobalText(*p, name); }
};

// Each loop body costs the plugin a few instructions and the host (or the library) two
// milliseconds: the call ends once its five seconds are spent, long before the loop,
// and the next call starts afresh.
TEST(CallBudget, LoopsOfHostCallsStopAtTheTimeLimit) {
  for (const char* what : {"storage", "write", "json", "regex", "width", "rep", "concat", "require", "caught"}) {
    Spinner s;
    s.clock.perRead = 2ms;
    auto err = s.Call("spin", std::string(what));
    EXPECT_NE(err.message().find(kRanTooLong), std::string::npos) << what << ": " << err.message();
    EXPECT_EQ(s.Global("done"), "nil") << what;
    int rounds = std::stoi(s.Global("rounds"));
    EXPECT_GT(rounds, 500) << what;
    EXPECT_LT(rounds, 5000) << what;
    if (std::string(what) == "storage") {
      EXPECT_TRUE(std::filesystem::exists(s.tmp.Join("state/spinner.json"))) << "a stopped call's changes are kept";
    }
    s.clock.perRead = 0ms;
    EXPECT_FALSE(s.Call("write_times", int64_t{3})) << what;
    EXPECT_EQ(s.Global("rounds"), "3") << what;
  }
}

// Every function the plugin can reach in its modules and libraries checks the call's
// time before it does anything: called when the time is already gone, each raises.
TEST(CallBudget, EveryHostFunctionChecksTheTimeFirst) {
  StepClock clock;
  auto p = std::make_shared<Plugin>();
  p->Name = "all";
  p->Clock = &clock;
  ASSERT_FALSE(p->Granted.UnmarshalJSON(R"({
    "panel.sidebar": true, "panel.bottom": true, "panel.drawer": true, "panel.editor": true,
    "commands": true, "keybindings": true, "editor.read": true, "editor.write": true,
    "editor.diagnostics": true, "editor.bookmarks": true, "editor.decorations": true,
    "editor.file_handlers": true, "fs.read": ["*"], "fs.write": ["*"],
    "system.exec": ["git"], "system.env": true, "terminal.control": true, "terminal.read": true,
    "terminal.palette": true, "network.http": ["a.com"], "network.rpc": ["unix:/s"],
    "events.file": true, "events.editor": true, "settings": true, "settings_keys": ["*"],
    "storage": true, "clipboard.read": true, "input": true, "screen.read": true})"));
  ASSERT_FALSE(p->InitFromSource(R"(
    local found = {}
    local function add(prefix, t)
      for k, v in pairs(t) do
        if type(v) == "function" then found[#found + 1] = {prefix .. k, v} end
      end
    end
    for _, m in ipairs({"zuv", "zuv.editor", "zuv.diagnostics", "zuv.decorations", "zuv.bookmarks",
                        "zuv.fs", "zuv.system", "zuv.terminal", "zuv.net", "zuv.rpc", "zuv.automation",
                        "zuv.events", "zuv.json", "zuv.regex", "zuv.text", "zuv.settings", "zuv.storage"}) do
      add(m .. ".", require(m))
    end
    add("zuv.command_line.", require("zuv").command_line)
    local re = require("zuv.regex").compile("a")
    add("regex:", {find = re.find, find_all = re.find_all})
    for _, lib in ipairs({"string", "table", "os", "crypto"}) do add(lib .. ".", _G[lib]) end
    add("", _G)
    fns = found
  )"));
  lua_State* L = p->State();
  lua_getglobal(L, "fns");
  int n = static_cast<int>(lua_objlen(L, -1));
  std::vector<std::pair<std::string, std::shared_ptr<LuaRef>>> fns;
  for (int i = 1; i <= n; ++i) {
    lua_rawgeti(L, -1, i);
    lua_rawgeti(L, -1, 1);
    std::string name = lua_tostring(L, -1);
    lua_pop(L, 1);
    lua_rawgeti(L, -1, 2);
    bool c = lua_iscfunction(L, -1);
    auto ref = LuaRef::Pop(p->StateOwner());
    lua_pop(L, 1);
    // ipairs and pairs hand back an iterator and do nothing else.
    if (c && name != "ipairs" && name != "pairs") fns.emplace_back(name, ref);
  }
  lua_pop(L, 1);
  EXPECT_GT(fns.size(), 150u);
  clock.perRead = 10s;
  for (const auto& [name, fn] : fns) {
    auto err = p->CallLuaFunc(fn);
    EXPECT_NE(err.message().find(kRanTooLong), std::string::npos) << name << ": " << err.message();
  }
}

// Processor time counts against five seconds, waits and work together against eight:
// a hundred writes that each wait 50 ms finish, a hundred that each wait a second are
// stopped after eight, a hundred that each work a tenth of a second after fifty.
TEST(CallBudget, WorkCountsAgainstProcessorTimeWaitsAgainstTheCeiling) {
  struct Case {
    std::chrono::nanoseconds wait, work;
    const char* rounds;
  } cases[] = {
      {0ms, 0ms, "100"},
      {50ms, 0ms, "100"},
      {1s, 0ms, "8"},
      {1s, 1ms, "8"},
      {0ms, 100ms, "50"},
      {1s, 100ms, "8"},
  };
  for (const auto& c : cases) {
    Spinner s;
    s.files->wait = c.wait;
    s.files->work = c.work;
    auto err = s.Call("write_times", int64_t{100});
    EXPECT_EQ(s.Global("rounds"), c.rounds) << c.wait.count() << " " << c.work.count();
    EXPECT_EQ(s.Global("done") == "true", std::string(c.rounds) == "100");
    EXPECT_EQ(bool(err), std::string(c.rounds) != "100") << err.message();
  }
}

// A clock the fakes below move; a context made by Until ends once the clock passes
// its time.
struct ManualClock : TimerClock {
  std::chrono::nanoseconds now{0}, cpu{0};
  std::vector<std::pair<std::chrono::nanoseconds, base::CancelHandle>> ends;
  std::function<void()> AfterFunc(std::chrono::nanoseconds, std::function<void()>) override {
    return [] {};
  }
  std::chrono::nanoseconds Now() override { return now; }
  std::chrono::nanoseconds CpuNow() override { return cpu; }
  std::pair<base::Context, base::CancelHandle> Until(const base::Context& parent,
                                                     std::chrono::nanoseconds at) override {
    auto outer = base::WithCancel(parent);
    auto inner = base::WithCancel(outer.first);
    ends.emplace_back(at, std::move(outer.second));
    Advance(0s);
    return inner;
  }
  void Advance(std::chrono::nanoseconds d) {
    now += d;
    for (auto& [at, cancel] : ends)
      if (at <= now) cancel.Cancel();
  }
};

// A server that sends a byte a second, for thirty seconds on "/slow" and five on
// "/five", and programs that take a tenth of a second each ("--version") or a minute
// ("sleep"), all on the manual clock. Each ends early once its context does. Past
// a hundred calls they burn the processor limit, so a loop the ceiling misses fails the
// test instead of holding it.
struct SlowHosts : NetworkAPI, SystemAPI {
  ManualClock* clock = nullptr;
  int calls = 0;
  void count() {
    if (++calls > 100) clock->cpu += 10s;
  }
  HTTPResult Get(const base::Context& ctx, const std::string& url, const std::optional<HTTPHeaders>&) override {
    count();
    HTTPResult r;
    int seconds = url.ends_with("/five") ? 5 : 30;
    for (int i = 0; i < seconds && !ctx.Done(); ++i) {
      clock->Advance(1s);
      r.Body += 'x';
    }
    if (ctx.Done()) return {0, "", std::nullopt, base::Error::New("request timed out")};
    r.Status = 200;
    return r;
  }
  HTTPResult Post(const base::Context& ctx, const std::string& url, const std::optional<HTTPHeaders>& h,
                  const std::string&) override {
    return Get(ctx, url, h);
  }
  std::string Env(const std::string&) override { return ""; }
  ExecOutcome Exec(const base::Context& ctx, const std::string&, const std::vector<std::string>& args,
                   const ExecOptions& opts) override {
    count();
    if (!args.empty() && args[0] == "sleep") {
      for (int i = 0; i < 60 && !ctx.Done(); ++i) clock->Advance(1s);
      return {"", "", ctx.Done() ? -1 : 0, {}};
    }
    clock->Advance(100ms);
    clock->cpu += 1ms;
    if (opts.Stdout) opts.Stdout->Write("git version 2\n");
    return {};
  }
  base::Result<std::shared_ptr<SpawnedProcess>> Spawn(const std::string&, const std::vector<std::string>&,
                                                      const SpawnOptions&) override {
    return base::Error::New("no");
  }
};

// Waiting counts toward the call's ceiling, and a wait inside a host function ends
// when the ceiling comes: a pcall loop of requests to a slow server is stopped inside
// its first request, a loop of quick programs once eight seconds have gone, and one
// program that would run a minute is cut at eight seconds; nothing after the cut runs.
// A wait that fits the call returns its result, and the next call starts afresh.
TEST(CallBudget, WaitsEndAtTheCallCeiling) {
  struct Case {
    const char* code;
    int calls;
  } cases[] = {
      {"while true do pcall(net.get, 'http://127.0.0.1:1/slow') end", 1},
      {"while true do pcall(net.post, 'http://127.0.0.1:1/slow', {body = 'x'}) end", 1},
      {"while true do xpcall(function() net.get('http://127.0.0.1:1/slow') end, function(e) return e end) end", 1},
      {"coroutine.wrap(function() while true do pcall(net.get, 'http://127.0.0.1:1/slow') end end)()", 1},
      {"while true do sys.exec('git', {'--version'}) end", 80},
      {"sys.exec('git', {'sleep'}) after = true", 1},
      {"pcall(sys.exec, 'git', {'sleep'}, {timeout_ms = 60000}) after = true", 1},
      {"net.get('http://127.0.0.1:1/five') sys.exec('git', {'sleep'}) after = true", 2},
  };
  for (const auto& c : cases) {
    ManualClock clock;
    auto hosts = std::make_shared<SlowHosts>();
    hosts->clock = &clock;
    auto p = std::make_shared<Plugin>();
    p->Name = "waiter";
    p->Clock = &clock;
    p->Network = hosts;
    p->System = hosts;
    ASSERT_FALSE(p->Granted.UnmarshalJSON(R"({"network.http": ["127.0.0.1:1"], "system.exec": ["git"]})"));
    ASSERT_FALSE(p->InitFromSource(std::string("net = require('zuv.net') sys = require('zuv.system')\n") +
                                   "function run() " + c.code + " end\n"
                                   "function fits() got = #net.get('http://127.0.0.1:1/five').body end"));
    auto err = testing::CallGlobal(*p, "run");
    EXPECT_NE(err.message().find(kRanTooLong), std::string::npos) << c.code << ": " << err.message();
    EXPECT_EQ(hosts->calls, c.calls) << c.code;
    EXPECT_EQ(clock.now, 8s) << c.code;
    EXPECT_EQ(testing::GlobalText(*p, "after"), "nil") << c.code;
    hosts->calls = 0;
    EXPECT_FALSE(testing::CallGlobal(*p, "fits")) << c.code;
    EXPECT_EQ(testing::GlobalText(*p, "got"), "5") << c.code;
    EXPECT_EQ(clock.now, 13s) << c.code;
  }
}

// The processor clock, a system call, is read only once monotonic time has moved by
// what is left of the limit.
TEST(CallBudget, ProcessorClockIsReadOnlyPastTheGate) {
  struct CountingClock : CallClock {
    std::chrono::nanoseconds now{0};
    int cpuReads = 0;
    std::chrono::nanoseconds Now() override { return now; }
    std::chrono::nanoseconds CpuNow() override {
      ++cpuReads;
      return now / 2;  // half the thread's time goes to others
    }
  } clock;
  CallBudget b;
  b.clock = &clock;
  b.Restart();
  EXPECT_EQ(clock.cpuReads, 1);
  for (int ms = 0; ms < 4999; ++ms) {
    clock.now += 1ms;
    ASSERT_TRUE(b.InTime());
  }
  EXPECT_EQ(clock.cpuReads, 1);
  clock.now += 1ms;
  EXPECT_TRUE(b.InTime()) << "2.5 s of processor time";
  EXPECT_EQ(clock.cpuReads, 2);
  clock.now += 2499ms;
  EXPECT_TRUE(b.InTime());
  EXPECT_EQ(clock.cpuReads, 2);
  clock.now = 10s + 2ms;
  EXPECT_FALSE(b.InTime());
  EXPECT_FALSE(b.Charge(1)) << "out of time spends the instructions";
  b.Idle();
  EXPECT_TRUE(b.InTime());
}

// Listeners of one event share the time of one call: the first one spends it, and the
// rest of that dispatch does not run.
TEST(CallBudget, ListenersOfOneEventShareOneCallsTime) {
  Spinner s("crowd");
  s.clock.perRead = 2ms;
  s.p->DispatchEvent("file.open", {});
  EXPECT_EQ(s.Global("started"), "1");
  EXPECT_NE(s.p->LastError.message().find(kRanTooLong), std::string::npos) << s.p->LastError.message();
}

// Timers that fall due together reach the UI loop one at a time: the next is posted only
// once the one before has run, behind whatever reached the loop meanwhile.
TEST(CallBudget, TimersDueTogetherTakeTurnsInTheLoop) {
  Spinner s("crowd");
  s.clock.perRead = 2ms;
  ASSERT_FALSE(s.Call("arm_timers", std::monostate{}));
  s.clock.FireAll();
  ASSERT_EQ(s.posted.size(), 1u);
  s.RunPosted();
  EXPECT_EQ(s.Global("started"), "1");
  ASSERT_EQ(s.posted.size(), 1u);
  s.RunPosted();
  EXPECT_EQ(s.Global("started"), "2");
  // The plugin gone, what waited is dropped and the posted one does nothing.
  s.p->Destroy();
  s.RunPosted();
  EXPECT_TRUE(s.posted.empty());
}

}  // namespace
}  // namespace zuv::plugin
