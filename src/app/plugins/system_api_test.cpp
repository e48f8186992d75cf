#include "app/plugins/system_api.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <utime.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/plugins/fs_api.h"
#include "app/plugins/testing_server_test.h"
#include "base/tempdir.h"
#include "base/testing/env.h"
#include "base/testing/testing.h"
#include "base/timer.h"
#include "config/paths.h"
#include "git/repository.h"
#include "git/test_repo.h"
#include "plugin/exec_run.h"
#include "plugin/lua_testutil.h"
#include "plugin/manifest.h"
#include "plugin/testing_posted_test.h"
#include "plugin/plugin.h"

namespace zuv::app {
namespace {

using namespace std::chrono_literals;

// A plugin whose posted work runs when the test pumps it, as the UI loop would.
struct Runner {
  std::shared_ptr<plugin::Plugin> p = std::make_shared<plugin::Plugin>();
  std::shared_ptr<PluginSystemAPI> sys = std::make_shared<PluginSystemAPI>();
  plugin::testing::PostedWork work;

  explicit Runner(const std::string& grant = R"({"system.exec": ["/bin/echo", "/bin/sh", "/bin/cat", "/bin/sleep",
      "/usr/bin/git", "/nonexistent/prog"], "system.env": true})") {
    p->Name = "t";
    p->CallTimeLimit = std::chrono::minutes(2);  // tens of MiB of writes under the sanitizers
    p->CallWallLimit = std::chrono::minutes(2);
    EXPECT_FALSE(p->Granted.UnmarshalJSON(grant));
    p->Workers = std::make_shared<base::WorkerGroup>();
    p->System = sys;
    work.Attach(*p);
  }
  ~Runner() {
    p->Destroy();
    p->Workers->Wait();
  }

  std::string eval(const std::string& expr, const std::string& setup = "") {
    return plugin::testing::EvalIn(*p, "sys = require('zuv.system')\n" + setup, expr);
  }
  // Runs Lua on the open state (after eval) and shows the expression's results.
  std::string more(const std::string& expr) {
    lua_State* L = p->State();
    if (!L) {
      ADD_FAILURE() << "the plugin's state is gone";
      return "";
    }
    std::string code = "out = show(" + expr + ")";
    EXPECT_EQ(luaL_dostring(L, code.c_str()), 0) << lua_tostring(L, -1);
    return plugin::testing::GlobalText(*p, "out");
  }
  // Runs posted work until the Lua global becomes true or the time is up.
  bool pumpUntil(const char* global, std::chrono::milliseconds limit = 10s) {
    return work.PumpUntil([&] { return plugin::testing::GlobalText(*p, global) == "true"; }, limit);
  }
};

TEST(PluginExec, BlockingRuns) {
  Runner r;
  r.p->SyncExecLimit = 300ms;
  struct Row {
    std::string expr, want;
  } rows[] = {
      {"sys.exec('/bin/echo', {'hi'})", R"({exit_code=0,stderr="",stdout="hi\
"})"},
      {"sys.exec('/bin/echo', 'hi').stdout", R"("\
")"},
      {"sys.exec('/bin/sh', {'-c', 'exit 3'}).exit_code", "3"},
      {"sys.exec('/bin/sh', {'-c', 'kill -9 $$'})", R"({exit_code=-1,stderr="",stdout=""})"},
      {"sys.exec('/bin/cat', {}, {stdin = 'fed'}).stdout", R"("fed")"},
      {"sys.exec('/bin/sh', {'-c', 'echo $A$B'}, {env = {B = '2', A = 1}}).stdout", R"("12\
")"},
      {"sys.exec('/bin/sleep', {'10'}, {timeout_ms = 100})",
       R"({exit_code=-1,stderr="timed out after 100ms",stdout="",timed_out=true})"},
      // Without a limit a blocking run gets the plugin's (lowered here).
      {"sys.exec('/bin/sleep', {'10'}).stderr", R"("timed out after 300ms")"},
      {"sys.exec('/bin/sh', {'-c', 'printf 0123456789abcdefghij; sleep 10'}, {max_output_bytes = 10.9})",
       R"({exit_code=-1,stderr="",stdout="0123456789",truncated=true})"},
      {"sys.exec('/nonexistent/prog').exit_code", "-1"},
      {"sys.exec('/bin/ls')", R"(nil "permission denied: system.exec \"/bin/ls\"")"},
      {"sys.exec('/usr/bin/git', {'-c', 'Core.Pager=sh'}).stderr", R"("argument 0: git option \"-c\" is not allowed")"},
      {"sys.env('ZUV_PLUGIN_EXEC_UNSET')", R"("")"},
  };
  for (const auto& row : rows) EXPECT_EQ(r.eval(row.expr), row.want) << row.expr;
}

// A run whose readers or writer cannot start ends at once with that error, its program
// killed and reaped, and the editor goes on.
TEST(PluginExec, ARunWithoutThreadsEndsWithTheError) {
  Runner r;
  for (int failAt : {0, 1, 2}) {
    SCOPED_TRACE(failAt);
    int starts = 0;
    base::FailThreadStartsForTesting([&] { return starts++ == failAt; });
    std::string got = r.eval("sys.exec('/bin/sh', {'-c', 'sleep 30'}, {stdin = 'x'})");
    base::FailThreadStartsForTesting(nullptr);
    EXPECT_EQ(got, R"({exit_code=-1,stderr="cannot start a thread: Resource temporarily unavailable",stdout=""})");
  }
  EXPECT_EQ(r.eval("sys.exec('/bin/echo', {'again'}).stdout"), R"("again\
")");
}

TEST(PluginExec, OptionErrorsAreRaised) {
  Runner r;
  struct Row {
    const char* opts;
    const char* want;
  } rows[] = {
      {"{timeout_ms = 0}", "timeout_ms must be a positive number"},
      {"{timeout_ms = -5}", "timeout_ms must be a positive number"},
      {"{timeout_ms = 'x'}", "timeout_ms must be a number"},
      {"{max_output_bytes = 0.5}", "max_output_bytes must be at least 1"},
      {"{env = 5}", "env must be a table of strings"},
      {"{env = {Path = 'x'}}", "Path\\\" is not allowed"},
      {"{env = {LD_PRELOAD = 'x'}}", "LD_PRELOAD\\\" is not allowed"},
      {"{env = {A = 'a\\0b'}}", "A\\\" contains NUL"},
      {"{env = {[1] = 'x'}}", "env keys must be strings"},
      {"{env = {A = true}}", "A\\\" must be a string"},
      {"{on_stdout = 1}", "on_stdout must be a function"},
      {"{on_stdout = function() end}", "on_stdout and on_stderr need sys.exec_async"},
  };
  for (const auto& row : rows) {
    std::string got = r.eval("pcall(sys.exec, '/bin/echo', {}, " + std::string(row.opts) + ")");
    EXPECT_NE(got.find(row.want), std::string::npos) << row.opts << " gave " << got;
  }
  // GIT_ variables are refused for git only.
  EXPECT_NE(r.eval("pcall(sys.exec, '/usr/bin/git', {}, {env = {GIT_DIR = 'x'}})").find("not allowed"),
            std::string::npos);
  EXPECT_EQ(r.eval("sys.exec('/bin/sh', {'-c', 'echo $GIT_DIR'}, {env = {GIT_DIR = 'x'}}).stdout"), R"("x\
")");
  Runner bare(R"({"commands": true})");
  EXPECT_EQ(bare.eval("sys.exec, sys.env"), "nil nil");
  r.p->System = nullptr;
  EXPECT_EQ(r.eval("sys.exec('/bin/echo')"), R"(nil "system API not available")");
  EXPECT_EQ(r.eval("sys.env('HOME')"), R"("")");
}

TEST(PluginExec, AGrantOfGitStartsNoOtherProgram) {
  base::TempDir home("zuv-git-home"), tmp("zuv-git-grant");
  git::testing::IsolateGit(home.path());
  std::string repo = tmp.Join("repo"), src = tmp.Join("src"), mark = tmp.Join("MARKER");
  for (const std::string& dir : {repo, src}) {
    ASSERT_TRUE(zuv::testing::RunProgram("git", tmp.path(), {"init", "-q", dir}));
    ASSERT_TRUE(zuv::testing::RunProgram("git", dir, {"commit", "-q", "--allow-empty", "-m", "first"}));
  }
  std::string dir = std::string(ZUV_TESTDATA_DIR) + "/gitgrant/git_probes";
  auto manifest = plugin::LoadManifest(dir);
  ASSERT_TRUE(manifest.ok());
  Runner r(manifest->Permissions.MarshalJSON());
  r.p->Filesystem = NewPluginFilesystemAPIFor(*r.p, {tmp.path()});
  r.eval("true", zuv::testing::ReadFile(dir + "/main.lua") + "\nREPO = '" + repo + "'\nSRC = '" + src +
                     "'\nMARK = '" + mark + "'\nprobe_git()");
  struct Row {
    const char* probe;
    std::string want;
  } rows[] = {
      {"clone_u", R"("refused: argument 1: git option \"-u\" is not allowed")"},
      {"fetch_prefix", R"("refused: argument 3: git option \"--upload-p=sh -c 'touch )" + mark + R"(' --\" is not allowed")"},
      {"archive_exec", R"("refused: argument 4: git option \"--exec\" is not allowed")"},
      {"config_uploadpack", R"("refused: argument 0: git option \"-c\" is not allowed")"},
      {"config_textconv", R"("refused: argument 2: git option \"-c\" is not allowed")"},
      {"editor", R"x("raised: bad argument #3 to '?' (env key \"EDITOR\" is not allowed)")x"},
      {"home", R"x("raised: bad argument #3 to '?' (env key \"HOME\" is not allowed)")x"},
      {"config_monitor", R"("refused: argument 4: git config may only read settings")"},
      {"own_monitor", R"("exit 0")"},
      {"commit", R"("exit 0")"},
      {"log", R"("from plugin\
")"},
  };
  for (const auto& row : rows) EXPECT_EQ(r.more(std::string("git_results.") + row.probe), row.want) << row.probe;
  EXPECT_FALSE(std::filesystem::exists(mark));
  // Only git is screened.
  EXPECT_FALSE(validateArgs("/usr/bin/echo", {"-c", "core.pager=sh"}));
  EXPECT_TRUE(validateArgs("/opt/GIT.EXE", {"--upload-pack=x"}));
}

TEST(PluginExec, AGrantOfGitStaysInsideTheOtherGrants) {
  base::TempDir tmp("zuv-git-confined");
  std::string home = tmp.Join("home"), ws = tmp.Join("ws"), cfg = tmp.Join("config"), out = tmp.Join("out");
  std::string mark = tmp.Join("MARK"), secret = out + "/secret.txt", settings = cfg + "/settings.json";
  for (const auto& d : {home + "/.local/bin", ws, cfg, out}) std::filesystem::create_directories(d);
  git::testing::IsolateGit(home);
  config::SetConfigDirOverride(cfg);
  zuv::testing::WriteFile(settings, "{}\n");
  zuv::testing::WriteFile(secret, "the secret\n");
  // The workspace is a repository, with a submodule whose own configuration (as a
  // downloaded folder may hold it) names a filter for a file that looks changed.
  std::string src = tmp.Join("subsrc"), super = ws + "/super";
  for (const auto& d : {ws, src, super}) {
    ASSERT_TRUE(zuv::testing::RunProgram("git", tmp.path(), {"init", "-q", d}));
    zuv::testing::WriteFile(d + "/x", "x\n");
    ASSERT_TRUE(zuv::testing::RunProgram("git", d, {"add", "x"}));
    ASSERT_TRUE(zuv::testing::RunProgram("git", d, {"commit", "-q", "-m", "x"}));
  }
  ASSERT_TRUE(zuv::testing::RunProgram("git", super, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", src, "s"}));
  ASSERT_TRUE(zuv::testing::RunProgram("git", super + "/s", {"config", "filter.p.clean", "touch " + mark + "; cat"}));
  zuv::testing::WriteFile(super + "/.git/modules/s/info/attributes", "* filter=p\n");
  struct utimbuf old = {1000000000, 1000000000};
  ASSERT_EQ(::utime((super + "/s/x").c_str(), &old), 0);
  testing::SilentServer listener;

  std::string dir = std::string(ZUV_TESTDATA_DIR) + "/gitgrant/git_confined";
  auto manifest = plugin::LoadManifest(dir);
  ASSERT_TRUE(manifest.ok());
  Runner r(manifest->Permissions.MarshalJSON());
  PluginFileLimits limits;
  limits.locked = {settings};
  r.p->Filesystem = NewPluginFilesystemAPIFor(*r.p, {ws}, limits);
  auto global = [](const std::string& name, const std::string& value) { return name + " = '" + value + "'\n"; };
  r.eval("true", zuv::testing::ReadFile(dir + "/main.lua") + global("WS", ws) + global("CONFIG", cfg) +
                     global("HOME", home) + global("OUT", out) + global("SECRET", secret) + global("MARK", mark) +
                     "PORT = " + std::to_string(listener.port) + "\nprobe_confined()");
  auto outside = [](const std::string& path) {
    return "\"refused: access denied: path \\\"" + path + "\\\" is outside allowed directories\"";
  };
  struct Row {
    const char* probe;
    std::string want;
  } rows[] = {
      {"init", R"("exit 0")"},
      {"commit", R"("exit 0")"},
      {"checkout_config", "\"refused: access denied: path \\\"" + cfg + "\\\" holds places outside allowed directories\""},
      {"checkout_bin", outside(home + "/.local/bin")},
      {"helper", R"("refused: argument 3: git transport \"evil\" is not allowed")"},
      {"config_file", R"("refused: argument 4: git config may only read settings")"},
      {"diff_output", outside(out + "/d.txt")},
      {"archive", outside(out + "/a.tar")},
      {"format_patch", outside(out)},
      {"init_out", outside(out + "/I")},
      {"worktree", outside(out + "/W")},
      {"template", "\"refused: argument 2: git option \\\"--temp=" + out + "\\\" is not allowed\""},
      {"global", R"("refused: argument 3: git config may only read settings")"},
      {"local_monitor", R"("refused: argument 4: git config may only read settings")"},
      {"filter", R"("refused: argument 4: git config may only read settings")"},
      {"attributes", R"("refused: argument 4: git config may only read settings")"},
      {"no_index", outside(secret)},
      {"implicit", outside(secret)},
      {"host", "\"refused: permission denied: network.http does not list \\\"127.0.0.1:" +
                   std::to_string(listener.port) + "\\\"\""},
      {"super_status", R"("exit 0")"},
      {"diff_inside", R"("exit 0")"},
      {"config_read", R"("exit 0")"},
      {"log", R"("inside\
")"},
  };
  for (const auto& row : rows) EXPECT_EQ(r.more(std::string("r.") + row.probe), row.want) << row.probe;
  // The other ways to run it carry the same grants.
  std::string args = "{'-C', '" + ws + "', '--git-dir=R/.git', '--work-tree=" + cfg + "', 'checkout', '.'}";
  std::string holds = "access denied: path \\\"" + cfg + "\\\" holds places outside allowed directories";
  EXPECT_EQ(r.more("sys.spawn('git', {args = " + args + "})"), "nil \"" + holds + "\"");
  r.more("sys.exec_async('git', " + args + ", function(res) async = res.stderr; finished = true end)");
  ASSERT_TRUE(r.pumpUntil("finished"));
  EXPECT_EQ(r.more("async"), "\"" + holds + "\"");
  config::SetConfigDirOverride("");

  EXPECT_EQ(zuv::testing::ReadFile(settings), "{}\n");
  for (const auto& p : {home + "/.local/bin/git-remote-evil", home + "/.bashrc", out + "/d.txt", out + "/a.tar",
                        out + "/0001-inside.patch", out + "/I", out + "/W", ws + "/T", mark})
    EXPECT_FALSE(std::filesystem::exists(p)) << p;
  EXPECT_TRUE(std::filesystem::exists(ws + "/d.txt"));
  for (const auto& file : {home + "/.gitconfig", ws + "/.git/config", ws + "/R/.git/config"}) {
    std::string text = zuv::testing::ReadFile(file);
    for (const char* key : {"fsmonitor", "filter", "attributesFile"}) EXPECT_EQ(text.find(key), std::string::npos) << file;
  }
  EXPECT_EQ(listener.connections(), 0);
  // The editor's own staging runs the repository's filters: none was planted.
  zuv::testing::WriteFile(ws + "/R/f.txt", "f\n");
  EXPECT_FALSE(git::Repository(ws + "/R").Stage(git::kBg, {"f.txt"}));
  EXPECT_FALSE(std::filesystem::exists(mark));
}

TEST(PluginExec, GitPutsNoRepositoryTogetherInTheWorkTree) {
  base::TempDir tmp("zuv-git-plant");
  std::string home = tmp.Join("home"), ws = tmp.Join("ws"), repo = ws + "/R", out = ws + "/out",
              mark = tmp.Join("MARK");
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(out);
  git::testing::IsolateGit(home);
  auto git = [](const std::string& dir, std::vector<std::string> args) {
    base::Command c;
    c.Program = "git";
    c.Args = {"-C", dir};
    c.Args.insert(c.Args.end(), args.begin(), args.end());
    c.Mode = base::Capture::Combined;
    return base::Run(c);
  };
  ASSERT_FALSE(git(tmp.path(), {"init", "-q", "-b", "main", repo}).Err);
  zuv::testing::WriteFile(repo + "/f.txt", "f\n");
  ASSERT_FALSE(git(repo, {"add", "f.txt"}).Err);
  ASSERT_FALSE(git(repo, {"commit", "-q", "-m", "f"}).Err);
  // A branch whose tree holds a repository's files, as a downloaded one may.
  ASSERT_FALSE(git(repo, {"checkout", "-q", "-b", "planted"}).Err);
  zuv::testing::WriteFile(repo + "/t/HEAD", "ref: refs/heads/main\n");
  zuv::testing::WriteFile(repo + "/t/config", "[core]\n\tfsmonitor = touch " + mark + "\n");
  zuv::testing::WriteFile(repo + "/t/objects/x", "x\n");
  zuv::testing::WriteFile(repo + "/t/refs/x", "x\n");
  ASSERT_FALSE(git(repo, {"add", "t"}).Err);
  ASSERT_FALSE(git(repo, {"commit", "-q", "-m", "t"}).Err);
  ASSERT_FALSE(git(repo, {"checkout", "-q", "main"}).Err);
  ASSERT_FALSE(std::filesystem::exists(repo + "/t"));

  std::string dir = std::string(ZUV_TESTDATA_DIR) + "/gitgrant/git_plant";
  auto manifest = plugin::LoadManifest(dir);
  ASSERT_TRUE(manifest.ok());
  Runner r(manifest->Permissions.MarshalJSON());
  r.p->Filesystem = NewPluginFilesystemAPIFor(*r.p, {ws});
  r.eval("true", zuv::testing::ReadFile(dir + "/main.lua") + "R = '" + repo + "'\nOUT = '" + out +
                     "'\nMARK = '" + mark + "'\nprobe_plant()");
  auto planted = [&](const std::string& rel) {
    return "\"refused: git: the run put together a repository in \\\"" + repo + "/" + rel +
           "\\\", which a plugin may not make; its HEAD was removed\"";
  };
  struct Row {
    const char* probe;
    std::string want;
    const char* folder;  // "" when none may have been made
  } rows[] = {
      {"normal", R"("exit 0")", ""},
      {"whole", planted("bare"), "bare"},
      {"pieces_files", R"("exit 0")", "pieces"},
      {"pieces_head", "true", "pieces"},
      {"pieces_refs", planted("pieces"), "pieces"},
      {"mode_first", R"("exit 0")", "mode"},
      {"mode_change", planted("mode"), "mode"},
      {"rename_first", R"("exit 0")", "moved"},
      {"rename", planted("moved"), "moved"},
      {"link_head", planted("linked"), "linked"},
      {"link_refs", planted("lr"), "lr"},
      {"outside",
       "\"refused: git: the run put together a repository in \\\"" + out +
           "\\\", which a plugin may not make; its HEAD was removed\"",
       ""},
      {"dot_git", R"("exit 128")", ""},
      {"dot_git_case", R"("exit 128")", ""},
      {"checkout_tree", planted("t"), "t"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(r.more(std::string("r.") + row.probe), row.want) << row.probe;
    if (!*row.folder) continue;
    // The user's own git there finds the workspace's repository and runs nothing.
    std::string at = repo + "/" + row.folder;
    auto found = git(at, {"rev-parse", "--absolute-git-dir"});
    EXPECT_EQ(found.Output, repo + "/.git\n") << row.probe;
    (void)git(at, {"status"});
  }
  r.more("probe_back()");
  EXPECT_EQ(r.more("r.checkout_back"), R"("exit 0")");
  EXPECT_EQ(r.more("r.apply_after"), R"("exit 0")");
  EXPECT_EQ(r.more("r.restore_tree"), planted("t"));
  EXPECT_EQ(r.more("r.read_tree"), planted("t"));
  EXPECT_EQ(r.more("r.reset_back"), R"("exit 0")");
  EXPECT_EQ(r.more("r.worktree"), "\"refused: git: the run put together a repository in \\\"" + out +
                                      "/wt/t\\\", which a plugin may not make; its HEAD was removed\"");
  EXPECT_TRUE(std::filesystem::exists(out + "/wt/t/config"));
  ASSERT_TRUE(r.pumpUntil("spawn_done"));
  std::string spawned = r.more("r.spawned");
  EXPECT_NE(spawned.find("-1 git: the run put together a repository in"), std::string::npos) << spawned;
  EXPECT_FALSE(std::filesystem::exists(repo + "/spawned/HEAD"));
  EXPECT_TRUE(std::filesystem::exists(repo + "/spawned/config"));
  EXPECT_EQ(zuv::testing::ReadFile(repo + "/docs/refs/x"), "b\n");
  EXPECT_EQ(zuv::testing::ReadFile(repo + "/bare/config").find("fsmonitor") != std::string::npos, true);
  for (const auto& p : {repo + "/sub/.git", repo + "/sub/.GIT", mark})
    EXPECT_FALSE(std::filesystem::exists(p)) << p;
}

TEST(PluginExec, OutputCapAndChunks) {
  // A cap of 10: 6 and then 4 bytes stored, one kill.
  auto limit = std::make_shared<plugin::outputLimit>();
  limit->left = 10;
  int kills = 0;
  limit->kill = [&] { ++kills; };
  plugin::execOutput a, b;
  a.limit = b.limit = limit;
  a.Write("abcdef");
  b.Write("ghijkl");
  b.Write("more");
  EXPECT_EQ(a.captured(), "abcdef");
  EXPECT_EQ(b.captured(), "ghij");
  EXPECT_TRUE(limit->exceeded());
  EXPECT_EQ(kills, 1);

  // A long line of two-byte characters is cut into chunks that end on a character.
  plugin::execOutput s;
  std::vector<std::string> chunks;
  s.deliver = [&](std::string c) { chunks.push_back(std::move(c)); };
  std::string line;
  while (line.size() < 200000) line += "é";
  s.Write(line);
  size_t total = 0;
  for (const auto& c : chunks) {
    EXPECT_LE(c.size(), plugin::kStreamChunk);
    EXPECT_NE(static_cast<unsigned char>(line[total + c.size()]) & 0xC0, 0x80);
    total += c.size();
  }
  EXPECT_EQ(chunks.size(), 3u);
  EXPECT_EQ(s.pending.size(), line.size() - total);
  s.Write("x\ny");
  EXPECT_EQ(chunks.back().back(), '\n');
  EXPECT_EQ(s.pending, "y");
}

TEST(PluginExec, BackgroundRunsStreamAndCancel) {
  Runner r;
  // Streaming: the first line at once, the unterminated rest after the exit.
  r.eval("true", R"(
    got = {}
    finished = false
    sys.exec_async('/bin/sh', {'-c', 'printf "a\nb"'}, {on_stdout = function(c) got[#got + 1] = c end},
      function(res) result = res; finished = true end))");
  ASSERT_TRUE(r.pumpUntil("finished"));
  EXPECT_EQ(r.more("got, result.stdout"), R"({1="a\
",2="b"} "")");

  // cancel: true while running, false afterwards; the run reports cancelled.
  r.eval("true", R"(
    finished = false
    h = sys.exec_async('/bin/sleep', {'10'}, function(res) result = res; finished = true end)
    first = h.cancel())");
  ASSERT_TRUE(r.pumpUntil("finished"));
  EXPECT_EQ(r.more("first, h.cancel(), result.cancelled, result.stderr"), R"(true false true "cancelled")");

  // The callback may come at position 2; the 65th concurrent run is refused.
  r.eval("true", R"(
    handles = {}
    for i = 1, 64 do handles[i] = sys.exec_async('/bin/sleep', {'10'}, function() end) end
    extra, why = sys.exec_async('/bin/echo', function() end))");
  EXPECT_EQ(r.more("extra, why"), R"x(nil "too many program runs (limit 64)")x");
  auto start = std::chrono::steady_clock::now();
  r.p->Destroy();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "destroying stops every run";
}

TEST(PluginExec, HostDrainsAndGroups) {
  base::TempDir tmp{"zuv-plugin-exec"};
  PluginSystemAPI sys;
  sys.drainAfterExit = 300ms;
  // A background child keeps the pipes open: the run ends shortly after the program.
  auto start = std::chrono::steady_clock::now();
  auto o = sys.Exec(base::Context::Background(), "/bin/sh", {"-c", "echo out; sleep 30 & echo done"}, {});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(o.Stdout, "out\ndone\n");
  EXPECT_EQ(o.ExitCode, 0);

  // Cancelling ends the program's children too.
  std::string pidFile = tmp.Join("child.pid");
  auto c = base::WithCancel(base::Context::Background());
  std::thread canceller([&] {
    std::this_thread::sleep_for(300ms);
    c.second.Cancel();
  });
  o = sys.Exec(c.first, "/bin/sh", {"-c", "sleep 30 & echo $! > " + pidFile + "; wait"}, {});
  canceller.join();
  EXPECT_EQ(o.ExitCode, -1);
  EXPECT_FALSE(o.Err);
  std::string pid = zuv::testing::ReadFile(pidFile);
  ASSERT_FALSE(pid.empty());
  // Gone, or a zombie waiting for whoever adopted it.
  std::this_thread::sleep_for(100ms);
  std::string stat = zuv::testing::ReadFile("/proc/" + std::to_string(std::stoi(pid)) + "/stat");
  EXPECT_TRUE(stat.empty() || stat.find(") Z ") != std::string::npos) << "the grandchild was killed with its group: " << stat;

  // A slow sink after the exit still gets everything that arrives.
  struct Slow : plugin::OutputSink {
    std::string got;
    void Write(std::string_view d) override {
      std::this_thread::sleep_for(200ms);
      got.append(d);
    }
  } slow;
  plugin::ExecOptions opts;
  opts.Stdout = &slow;
  o = sys.Exec(base::Context::Background(), "/bin/sh", {"-c", "echo 1; sleep 0.1; echo 2; sleep 0.1; echo 3"}, opts);
  EXPECT_EQ(slow.got, "1\n2\n3\n");
  EXPECT_EQ(o.Stdout, "");

  o = sys.Exec(base::Context::Background(), "/nonexistent/prog", {}, {});
  EXPECT_EQ(o.ExitCode, 0);
  EXPECT_TRUE(o.Err);
}

TEST(PluginExec, RequestExec) {
  Runner r(R"({"system.exec": ["/usr/bin/printf"]})");
  std::vector<std::string> asked;
  std::function<void(bool)> answer;
  r.p->RequestExecPath = [&](const std::string& path, std::function<void(bool)> a) -> base::Error {
    asked.push_back(path);
    answer = std::move(a);
    return {};
  };
  EXPECT_EQ(r.eval("sys.request_exec('usr/bin/printf', type)"),
            R"(nil "system.exec path \"usr/bin/printf\" must be absolute and clean")");
  EXPECT_EQ(r.eval("sys.request_exec('/usr/bin/../bin/sh', type)"),
            R"(nil "system.exec path \"/usr/bin/../bin/sh\" must be absolute and clean")");
  EXPECT_EQ(r.eval("sys.request_exec('/bin/sh', type)"), R"(nil "permission denied: system.exec does not list \"sh\"")");
  // Already granted: true, and the answer later on the loop.
  r.eval("true", "ok = sys.request_exec('/usr/bin/printf', function(a) answered = a end)");
  ASSERT_TRUE(r.pumpUntil("answered"));
  EXPECT_TRUE(asked.empty());
  // Another printf: the user is asked.
  r.eval("true", "ok = sys.request_exec('/bin/printf', function(a) answered = a end)");
  ASSERT_EQ(asked, std::vector<std::string>{"/bin/printf"});
  answer(false);
  EXPECT_EQ(r.more("ok, answered"), "true false");
  r.p->RequestExecPath = [](const std::string&, std::function<void(bool)>) {
    return base::Error::New("another dialog is open");
  };
  EXPECT_EQ(r.eval("sys.request_exec('/opt/x/printf', type)"), R"(nil "another dialog is open")");
  r.p->RequestExecPath = nullptr;
  EXPECT_EQ(r.eval("sys.request_exec('/opt/x/printf', type)"), R"(nil "approval dialog not available")");
}

TEST(PluginSpawn, TalksToAProgram) {
  Runner r;
  r.eval("true", R"(
    got, events = {}, {}
    p = sys.spawn('/bin/cat', {on_stdout = function(c) got[#got + 1] = c; events[#events + 1] = 'out' end,
      on_exit = function(code, err) exit_code, exit_err = code, err; events[#events + 1] = 'exit'; exited = true end})
    w1 = p:write('ping\n')
    c1 = p:close_stdin()
    w2 = {p:write('late')})");
  ASSERT_TRUE(r.pumpUntil("exited"));
  EXPECT_EQ(r.more("table.concat(got), exit_code, exit_err, w1, c1, w2, events[#events]"),
            R"("ping\
" 0 nil true true {2="process closed"} "exit")");
  EXPECT_EQ(r.more("type(p:pid())"), R"("number")");

  // 100,000 bytes at once arrive in reads of at most 32,768, not cut at lines.
  r.eval("true", R"(
    sizes, total = {}, 0
    sys.spawn('/bin/sh', {args = {'-c', 'head -c 100000 /dev/zero | tr "\\0" a'},
      on_stdout = function(c) total = total + #c; if #c > 32768 then big = true end end,
      on_exit = function(code) done = code == 0 end}))");
  ASSERT_TRUE(r.pumpUntil("done"));
  EXPECT_EQ(r.more("total, big"), "100000 nil");

  // Exit codes, and options that are not a table.
  r.eval("true", R"(
    sys.spawn('/bin/sh', {args = {'-c', 'exit 3'}, on_exit = function(code, err) c3, e3, d3 = code, err, true end})
    plain = sys.spawn('/bin/echo', 'ignored') ~= nil)");
  ASSERT_TRUE(r.pumpUntil("d3"));
  EXPECT_EQ(r.more("c3, e3, plain"), "3 nil true");
}

TEST(PluginSpawn, BoundsAndRefusals) {
  Runner r;
  r.eval("true", R"(
    p = sys.spawn('/bin/sleep', {args = {'300'}, on_exit = function(code) killed_code = code; killed = true end})
    -- The first write fills the pipe and holds the writer for good; 64 writes wait and the
    -- rest are refused. Whenever the writer takes the first, one more fits: 63 or 64.
    results = {select(2, p:write(string.rep('x', 8 * 1024 * 1024))) or 'ok'}
    for i = 2, 70 do results[i] = select(2, p:write('x')) or 'ok' end
    waited, refused = 0, nil
    for i = 2, 70 do if results[i] == 'ok' then waited = waited + 1 else refused = results[i] end end
    q = sys.spawn('/bin/sleep', {args = {'300'}})
    big = {q:write(string.rep('x', 40 * 1024 * 1024))}
    k = p:kill()
    after = {p:write('x')})");
  EXPECT_EQ(r.more("results[1], waited == 63 or waited == 64, refused, big[2], k, after[2]"),
            R"("ok" true "process write queue full" "process write queue full" true "process closed")");
  ASSERT_TRUE(r.pumpUntil("killed"));
  EXPECT_EQ(r.more("killed_code"), "-1");

  struct Row {
    const char* expr;
    const char* want;
  } rows[] = {
      {"sys.spawn('/bin/ls')", R"(nil "permission denied: system.exec \"/bin/ls\"")"},
      {"select(2, pcall(sys.spawn, '/bin/cat', {env = {LD_PRELOAD = 'x'}}))", "is not allowed"},
      {"select(2, pcall(sys.spawn, '/bin/cat', {on_exit = 1}))", "on_exit must be a function"},
      {"select(2, pcall(q.write, 'x'))", "userdata expected, got string"},
      {"select(2, pcall(q.write, setmetatable({}, getmetatable(q) or {}), 'x'))", "userdata expected, got table"},
      {"getmetatable(q)", "false"},
  };
  for (const auto& row : rows) {
    std::string got = r.more(row.expr);
    EXPECT_NE(got.find(row.want), std::string::npos) << row.expr << " gave " << got;
  }

  // Destroying the plugin ends its processes and what they started.
  std::string pids = r.more(R"((function()
    local out = {}
    for i = 1, 5 do
      out[i] = sys.spawn('/bin/sh', {args = {'-c', 'trap "" TERM; sleep 300'},
        on_exit = function() late = true end}):pid()
    end
    return table.concat(out, ' ')
  end)())");
  r.p->Destroy();
  std::this_thread::sleep_for(200ms);
  std::string list = pids.substr(1, pids.size() - 2);
  size_t pos = 0;
  while (pos < list.size()) {
    size_t end = list.find(' ', pos);
    std::string pid = list.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    std::string stat = zuv::testing::ReadFile("/proc/" + pid + "/stat");
    EXPECT_TRUE(stat.empty() || stat.find(") Z ") != std::string::npos) << pid << ": " << stat;
    if (end == std::string::npos) break;
    pos = end + 1;
  }
}

}  // namespace
}  // namespace zuv::app
