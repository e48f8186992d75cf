#include "app/plugins/fs_api.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/exec.h"
#include "base/tempdir.h"
#include "base/testing/env.h"
#include "base/testing/testing.h"
#include "config/paths.h"
#include "plugin/lua_testutil.h"
#include "plugin/plugin.h"

namespace zuv::app {
namespace {

namespace fs = std::filesystem;

// A workspace with planted links and a FIFO, a second workspace folder, a file outside
// both, and a configuration folder holding the registry, settings, storage and two
// plugins (the one under test is "own").
struct Tree {
  base::TempDir tmp{"zuv-plugin-fs"};
  std::string ws, ws2, cfg, own, outside;
  std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";

  Tree() {
    ws = tmp.Join("ws");
    ws2 = tmp.Join("ws2");
    cfg = tmp.Join("cfg");
    own = cfg + "/plugins/own";
    outside = tmp.WriteFile("outside.txt", "outside");
    tmp.WriteFile("secret", "secret");
    tmp.WriteFile("ws/notes.txt", "notes");
    tmp.WriteFile("ws/victim.txt", "victim");
    tmp.WriteFile("ws2/b.txt", "b");
    fs::create_directories(ws + "/empty");
    fs::create_symlink("/etc/passwd", ws + "/ln");
    fs::create_symlink(outside, ws + "/lnout");
    fs::create_symlink(ws + "/nothing", ws + "/gone");
    fs::create_symlink(ws2 + "/b.txt", ws + "/toother");
    fs::create_directory_symlink(ws, tmp.Join("wslink"));
    ::mkfifo((ws + "/fifo").c_str(), 0644);
    tmp.WriteFile("cfg/plugins.zuv.json", "[]");
    tmp.WriteFile("cfg/settings.json", "{}");
    tmp.WriteFile("cfg/keybindings.json", "{}");
    tmp.WriteFile("cfg/state/plugins/other.json", "{\"token\": 1}");
    tmp.WriteFile("cfg/plugins/other/main.lua", "-- other");
    tmp.WriteFile("cfg/plugins/own/main.lua", "-- own");
    tmp.WriteFile("cfg/plugins/own/.git/config", "[core]");
    tmp.WriteFile("ws/.git/config", "[core]");
    tmp.WriteFile("ws/sub/deep/.git/hooks/post-checkout", "#!/bin/sh");
    fs::create_directories(ws + "/sub/.GIT");
    fs::create_directories(ws + "/wt");
    fs::create_hard_link(cfg + "/settings.json", ws + "/hlset.json");
    config::SetConfigDirOverride(cfg);
    ::setenv("HOME", tmp.path().c_str(), 1);
  }
  ~Tree() {
    config::SetConfigDirOverride("");
    ::setenv("HOME", oldHome.c_str(), 1);
  }

  PluginFileLimits limits() const {
    return {{cfg + "/state/plugins"},
            {cfg + "/plugins.zuv.json", cfg + "/settings.json", cfg + "/keybindings.json"},
            {cfg + "/plugins"}};
  }

  // The plugin "own" with the grant's JSON and a file host over the workspace.
  std::shared_ptr<plugin::Plugin> plugin(const std::string& grant, std::vector<std::string> folders = {}) {
    auto p = std::make_shared<plugin::Plugin>();
    p->Name = "own";
    p->Dir = own;
    EXPECT_FALSE(p->Granted.UnmarshalJSON(grant)) << grant;
    if (folders.empty()) folders = {ws, ws2};
    host = NewPluginFilesystemAPIFor(*p, folders, limits());
    host->onWrite = [this](const std::string& path) { written.push_back(path); };
    p->Filesystem = host;
    return p;
  }

  std::string eval(plugin::Plugin& p, const std::string& expr) {
    return plugin::testing::EvalIn(p, "fs = require('zuv.fs')", expr);
  }

  std::shared_ptr<PluginFilesystemAPI> host;
  std::vector<std::string> written;
};

constexpr const char* kWorkspace = R"({"fs.read": ["{workspace}"], "fs.write": ["{workspace}"]})";
constexpr const char* kConfig = R"({"fs.read": ["{config}"], "fs.write": ["{config}"]})";
constexpr const char* kAll = R"({"fs.read": ["*"], "fs.write": ["*"]})";

TEST(PluginFs, HostileCallsAreRefused) {
  Tree t;
  struct Row {
    const char* grant;
    std::string expr;
    std::string want;  // a part of the shown results
  };
  const std::string ws = t.ws, cfg = t.cfg;
  // The user made it read-only; the folder is writable.
  const std::string readOnly = t.tmp.WriteFile("ws/readonly.txt", "mine");
  ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
  const Row rows[] = {
      {kWorkspace, "fs.read('" + ws + "/../secret')", "is outside allowed directories"},
      {kWorkspace, "fs.read('" + ws + "/ln')", "is outside allowed directories"},
      {kWorkspace, "fs.write('" + ws + "/lnout', 'x')", "is outside allowed directories"},
      {kWorkspace, "fs.read('" + ws + "/gone')", "is a dangling symlink"},
      {kWorkspace, "fs.read('" + ws + "/fifo')", "not a regular file"},
      {kWorkspace, "fs.write('" + ws + "/fifo', 'x')", "not a regular file"},
      {kAll, "fs.read('/dev/zero')", "not a regular file"},
      {kAll, "fs.read('" + ws + "/fifo')", "not a regular file"},
      {kConfig, "fs.read('" + cfg + "/state/plugins/other.json')", "is outside allowed directories"},
      {kConfig, "fs.list('{config}/state/plugins')", "is outside allowed directories"},
      {kConfig, "fs.write('" + cfg + "/plugins.zuv.json', '[]')", "is outside allowed directories"},
      {kConfig, "fs.write('{config}/settings.json', '{}')", "is outside allowed directories"},
      {kConfig, "fs.write('" + cfg + "/keybindings.json', '{}')", "is outside allowed directories"},
      {kConfig, "fs.write('" + cfg + "/plugins/other/main.lua', 'x')", "is outside allowed directories"},
      {kConfig, "fs.write('" + cfg + "/plugins/new.lua', 'x')", "is outside allowed directories"},
      {kWorkspace, "fs.write('" + t.own + "/.git/config', 'x')", "is outside allowed directories"},
      // Git runs what a repository's configuration and hooks name: none of the
      // workspace's git folders is written, nested ones and the pointer file included.
      {kWorkspace, "fs.write('" + ws + "/.git/config', 'x')", "is outside allowed directories"},
      {kWorkspace, "fs.write('" + ws + "/.git/info/attributes', 'x')", "is outside allowed directories"},
      {kWorkspace, "fs.write('" + ws + "/sub/deep/.git/hooks/post-checkout', 'x')", "is outside allowed directories"},
      {kWorkspace, "fs.write('" + ws + "/sub/.GIT/config', 'x')", "is outside allowed directories"},
      {kWorkspace, "fs.write('" + ws + "/wt/.git', 'x')", "is outside allowed directories"},
      // A hard link in the workspace to a file plugins may not write.
      {kWorkspace, "fs.write('" + ws + "/hlset.json', 'x')", "has more than one link"},
      {kWorkspace, "fs.write('" + readOnly + "', 'x')", "open " + readOnly + ": permission denied"},
      {kAll, "fs.write('" + readOnly + "', 'x')", "open " + readOnly + ": permission denied"},
      {kWorkspace, "fs.read('" + ws + "/a\\0b')", "contains NUL"},
      {kWorkspace, "fs.exists('" + ws + "/../secret')", "false"},
  };
  for (const auto& r : rows) {
    auto p = t.plugin(r.grant);
    std::string got = t.eval(*p, r.expr);
    EXPECT_NE(got.find(r.want), std::string::npos) << r.expr << " gave " << got;
    EXPECT_EQ(got.find("\"x\""), std::string::npos);
  }
  EXPECT_EQ(zuv::testing::ReadFile(t.outside), "outside");
  EXPECT_EQ(zuv::testing::ReadFile(t.cfg + "/plugins.zuv.json"), "[]");
  EXPECT_EQ(zuv::testing::ReadFile(t.cfg + "/plugins/other/main.lua"), "-- other");
  EXPECT_EQ(zuv::testing::ReadFile(t.own + "/.git/config"), "[core]");
  EXPECT_EQ(zuv::testing::ReadFile(t.ws + "/.git/config"), "[core]");
  EXPECT_EQ(zuv::testing::ReadFile(t.ws + "/sub/deep/.git/hooks/post-checkout"), "#!/bin/sh");
  EXPECT_FALSE(fs::exists(t.ws + "/.git/info/attributes"));
  EXPECT_FALSE(fs::exists(t.ws + "/wt/.git"));
  EXPECT_EQ(zuv::testing::ReadFile(t.cfg + "/settings.json"), "{}");
  EXPECT_FALSE(fs::exists(t.cfg + "/plugins/new.lua"));
  EXPECT_EQ(zuv::testing::ReadFile(readOnly), "mine");
  struct stat ro {};
  ASSERT_EQ(::stat(readOnly.c_str(), &ro), 0);
  EXPECT_EQ(ro.st_mode & 07777, 0444u);
  EXPECT_TRUE(t.written.empty());
  // Under "*" the limits go: it means every path.
  auto all = t.plugin(kAll);
  EXPECT_EQ(t.eval(*all, "fs.read('" + cfg + "/state/plugins/other.json')"), "\"{\\\"token\\\": 1}\"");
}

// A folder git takes as a git folder, whatever its name, is written no more than .git:
// a bare repository, one a gitdir file points to, a worktree's own folder, one put
// together by hand; nor is the file that would make a folder one.
TEST(PluginFs, GitFoldersOfEveryNameAreNotWritten) {
  Tree t;
  const std::string ws = t.ws;
  auto git = [&](std::vector<std::string> args) { return zuv::testing::RunProgram("git", ws, std::move(args)); };
  ASSERT_TRUE(git({"init", "-q", "--bare", "bare.git"}));
  ASSERT_TRUE(git({"init", "-q", "--separate-git-dir=" + ws + "/store", "proj"}));
  for (const char* d : {"planted/objects", "planted/refs", "half/objects", "half/refs", "notgit/objects", "notgit/refs",
                        "linked"})
    fs::create_directories(ws + "/" + d);
  t.tmp.WriteFile("ws/planted/HEAD", "ref: refs/heads/main\n");
  t.tmp.WriteFile("ws/notgit/HEAD", "not a ref\n");
  t.tmp.WriteFile("ws/linked/HEAD", std::string(40, 'a') + "\n");
  t.tmp.WriteFile("ws/linked/commondir", "../store\n");
  // git's own view of each folder.
  for (const auto& [dir, isGit] : std::vector<std::pair<std::string, bool>>{
           {"bare.git", true}, {"store", true}, {"planted", true}, {"linked", true}, {"half", false}, {"notgit", false}}) {
    base::Command c;
    c.Program = "git";
    c.Args = {"--git-dir=" + ws + "/" + dir, "rev-parse", "--git-dir"};
    c.Mode = base::Capture::Combined;
    EXPECT_EQ(!base::Run(c).Err, isGit) << dir;
  }
  auto p = t.plugin(kWorkspace);
  struct Row {
    std::string path;
    bool refused;
  } rows[] = {
      {"bare.git/config", true},
      {"bare.git/hooks/pre-receive", true},
      {"store/config", true},
      {"store/info/attributes", true},
      {"planted/config", true},
      {"linked/config", true},
      {"half/HEAD", true},       // would make it one
      {"linked/commondir", true},
      {"half/config", false},
      {"notgit/config", false},
      {"proj/f.txt", false},     // the work tree
      {"bare.git", false},       // the folder itself is no file of it
  };
  for (const auto& r : rows) {
    std::string got = t.eval(*p, "fs.write('" + ws + "/" + r.path + "', 'x')");
    EXPECT_EQ(got.find("is outside allowed directories") != std::string::npos, r.refused) << r.path << " gave " << got;
  }
  EXPECT_FALSE(fs::exists(ws + "/half/HEAD"));
  EXPECT_EQ(zuv::testing::ReadFile(ws + "/linked/commondir"), "../store\n");
  EXPECT_EQ(zuv::testing::ReadFile(ws + "/half/config"), "x");
  // A document a plugin changed is not saved there, not even by the user.
  EXPECT_TRUE(outsidePluginWrites(t.limits(), ws + "/bare.git/config"));
  EXPECT_FALSE(outsidePluginWrites(t.limits(), ws + "/half/config"));
}

TEST(PluginFs, AllowedPathsWork) {
  Tree t;
  const std::string ws = t.ws;
  auto p = t.plugin(kWorkspace);
  std::string cwd = fs::current_path().string();
  auto rel = fs::relative(ws + "/notes.txt", cwd).string();
  struct Row {
    std::string expr, want;
  } rows[] = {
      {"fs.read('" + ws + "/notes.txt')", "\"notes\""},
      {"fs.read('" + rel + "')", "\"notes\""},
      {"fs.read('~/ws/notes.txt')", "\"notes\""},
      {"fs.read('" + t.own + "/main.lua')", "\"-- own\""},
      {"fs.read('" + ws + "/toother')", "\"b\""},
      {"fs.read('" + t.tmp.Join("wslink/notes.txt") + "')", "\"notes\""},
      {"fs.list('" + ws + "/empty')", "{}"},
      {"fs.list('" + t.ws2 + "')", "{1={is_dir=false,name=\"b.txt\"}}"},
      {"fs.exists('" + ws + "/empty')", "true"},
      {"fs.exists('" + ws + "/nope')", "false"},
      {"fs.write('" + ws + "/new.txt', 42)", "true"},
      {"fs.write('" + t.own + "/data.txt', 'mine')", "true"},
      {"fs.write('" + ws + "/missing/x', 'a')", "nil \"open " + ws + "/missing/x: no such file or directory\""},
  };
  for (const auto& r : rows) EXPECT_EQ(t.eval(*p, r.expr), r.want) << r.expr;
  EXPECT_EQ(zuv::testing::ReadFile(ws + "/new.txt"), "42");
  EXPECT_EQ(t.written, (std::vector<std::string>{ws + "/new.txt", t.own + "/data.txt"}));

  // A workspace named through a link is reached by both names (given resolved, as the
  // app gives its folders).
  auto linked = t.plugin(kWorkspace, {fs::canonical(t.tmp.Join("wslink")).string()});
  EXPECT_EQ(t.eval(*linked, "fs.read('" + ws + "/notes.txt')"), "\"notes\"");
  EXPECT_EQ(t.eval(*linked, "fs.read('" + t.tmp.Join("wslink/notes.txt") + "')"), "\"notes\"");

  // "*" takes dangling links too; the system then answers.
  auto all = t.plugin(kAll);
  EXPECT_NE(t.eval(*all, "fs.read('" + ws + "/gone')").find("no such file or directory"), std::string::npos);
}

// A write replaces the file: what was at the path (its mode, its inode) is not kept.
TEST(PluginFs, WriteReplacesTheFile) {
  Tree t;
  auto p = t.plugin(kWorkspace);
  std::string tool = t.tmp.WriteFile("ws/bin/mytool", "#!/bin/sh\necho real\n");
  ASSERT_EQ(::chmod(tool.c_str(), 0755), 0);
  struct stat before {};
  ASSERT_EQ(::stat(tool.c_str(), &before), 0);
  EXPECT_EQ(t.eval(*p, "fs.write('" + tool + "', '#!/bin/sh\\ntouch MARKER\\n')"), "true");
  EXPECT_EQ(zuv::testing::ReadFile(tool), "#!/bin/sh\ntouch MARKER\n");
  struct stat after {};
  ASSERT_EQ(::stat(tool.c_str(), &after), 0);
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(after.st_mode & 07777, 0644 & ~mask) << "the old mode is not inherited";
  EXPECT_NE(after.st_ino, before.st_ino);
  // Nothing is left beside it, and the folder holds only what was written.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(t.ws + "/bin")) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"mytool"});
  // Under "*" a link at the path still leads to its target, which is replaced.
  auto all = t.plugin(kAll);
  fs::create_symlink(t.ws + "/notes.txt", t.ws + "/notes-link");
  EXPECT_EQ(t.eval(*all, "fs.write('" + t.ws + "/notes-link', 'via link')"), "true");
  EXPECT_TRUE(fs::is_symlink(t.ws + "/notes-link"));
  EXPECT_EQ(zuv::testing::ReadFile(t.ws + "/notes.txt"), "via link");
}

TEST(PluginFs, LinkSwappedInAfterTheCheckIsNotFollowed) {
  Tree t;
  auto p = t.plugin(kWorkspace);
  const std::string victim = t.ws + "/victim.txt";
  struct Row {
    std::string expr;
    std::function<void()> swap;
  } rows[] = {
      {"fs.read('" + victim + "')", [&] { fs::remove(victim), fs::create_symlink("/etc/passwd", victim); }},
      {"fs.write('" + victim + "', 'x')", [&] { fs::remove(victim), fs::create_symlink(t.outside, victim); }},
      // A folder of the path becomes a link out.
      {"fs.write('" + t.ws + "/d/f', 'x')", [&] {
         fs::remove_all(t.ws + "/d");
         fs::create_directory_symlink(t.tmp.path(), t.ws + "/d");
       }},
  };
  for (auto& r : rows) {
    fs::remove(victim);
    t.tmp.WriteFile("ws/victim.txt", "victim");
    fs::create_directories(t.ws + "/d");
    t.host->afterCheck = r.swap;
    std::string got = t.eval(*p, r.expr);
    EXPECT_NE(got.find("too many levels of symbolic links"), std::string::npos) << r.expr << " gave " << got;
  }
  EXPECT_EQ(zuv::testing::ReadFile(t.outside), "outside");
  EXPECT_FALSE(fs::exists(t.tmp.Join("f")));
}

TEST(PluginFs, ModuleFollowsTheGrantAndTheHost) {
  Tree t;
  auto writer = t.plugin(R"({"fs.write": ["{workspace}"]})");
  EXPECT_EQ(t.eval(*writer, "fs.read, fs.exists, fs.list, type(fs.write)"), "nil nil nil \"function\"");

  auto bare = std::make_shared<plugin::Plugin>();
  bare->Name = "bare";
  ASSERT_FALSE(bare->Granted.UnmarshalJSON(kWorkspace));
  std::string none = "nil \"filesystem API not available\"";
  for (const char* call : {"fs.read(1)", "fs.list({})", "fs.write()"}) EXPECT_EQ(t.eval(*bare, call), none) << call;
  EXPECT_EQ(t.eval(*bare, "fs.exists()"), "false");

  auto p = t.plugin(kWorkspace);
  EXPECT_NE(t.eval(*p, "pcall(fs.read, {})").find("bad argument #1"), std::string::npos);

  // A file over the plugin's memory limit is refused before it is read.
  p->MemoryLimit = 4;
  auto h = NewPluginFilesystemAPIFor(*p, {t.ws}, t.limits());
  EXPECT_EQ(h->ReadFile(t.ws + "/notes.txt").error().message(),
            "file \"" + t.ws + "/notes.txt\" is larger than the plugin memory limit");
  h->maxRead = 5;
  EXPECT_EQ(*h->ReadFile(t.ws + "/notes.txt"), "notes");
}

}  // namespace
}  // namespace zuv::app
