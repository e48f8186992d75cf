/*
 * Drives a Manager through installs, updates and uninstalls with the real git program. A test
 * publishes a repository with makeRepo, changes its working copy and pushes, then calls the
 * manager and compares messages, file contents and the folders left behind. The listings of the
 * plugins and temporary folders show whether a failed run cleaned up. Tests that expect a pull to
 * work call serveOverHTTP before the push that the pull should bring.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <map>

#include "base/file.h"
#include "base/log.h"
#include "base/tempdir.h"
#include "base/testing/env.h"
#include "base/testing/testing.h"
#include "plugin/manager.h"
#include "plugin/plugin.h"
#include "plugin/testing_remotes_test.h"

namespace zuv::plugin {
namespace {

namespace fs = std::filesystem;

using zuv::testing::ReadFile;
using zuv::testing::RunProgram;
using zuv::testing::ScopedEnv;
using zuv::testing::WriteFile;

// The .invalid ending is reserved and does not resolve, so an address that misses the redirect
// fails instead of reaching a real server.
constexpr const char* kHost = "https://example.invalid/";

// The name is pasted in without JSON escaping, so it must hold no quote or backslash.
std::string manifest(const std::string& name) {
  return R"({"name":")" + name + R"(","entry":"main.lua","version":"1.0"})";
}

// Real git against local bare repositories: a test-only global configuration maps
// https://example.invalid/ to them, so nothing leaves the machine and the https-only
// rule still applies. TMPDIR points into the fixture to watch temporary folders.
struct GitFixture : ::testing::Test {
  // Declared first because the members below build their paths from it. For the same reason it is
  // destroyed last, after the manager and the HTTP server.
  base::TempDir root{"zuv-install-test"};
  std::string remotes = root.Join("remotes");
  std::string config = root.Join("config");
  std::string tmp = root.Join("tmp");
  std::unique_ptr<Manager> m;
  std::unique_ptr<testing::HTTPRemotes> http;
  // With its own home and configuration and without the system one, git does not pick up settings
  // of the machine running the tests.
  ScopedEnv home{"HOME", root.Join("home").c_str()};
  ScopedEnv global{"GIT_CONFIG_GLOBAL", root.Join("gitconfig").c_str()};
  ScopedEnv nosystem{"GIT_CONFIG_NOSYSTEM", "1"};
  ScopedEnv tmpdir{"TMPDIR", root.Join("tmp").c_str()};

  GitFixture() {
    fs::create_directories(root.Join("home"));
    // mkdtemp does not create missing parents, so the folder TMPDIR names must exist before the
    // first subfolder install.
    fs::create_directories(tmp);
    fs::create_directories(remotes);
    WriteFile(root.Join("gitconfig"), "[user]\n\tname = T\n\temail = t@example.invalid\n"
                                      "[init]\n\tdefaultBranch = main\n"
                                      "[advice]\n\tdetachedHead = false\n"
                                      "[pull]\n\trebase = false\n"
                                      "[url \"file://" + remotes + "/\"]\n\tinsteadOf = " + kHost + "\n");
    // This file lies beside the plugins folder. It would vanish if a delete for a name like ".."
    // reached the parent.
    WriteFile(config + "/keep.txt", "config");
    m = NewManager(config + "/plugins", config + "/plugins.zuv.json", {});
    fs::create_directories(m->pluginsDir);
  }
  // A pull in a plugin folder runs without the local transport: from here on the
  // remotes are served over HTTP.
  void serveOverHTTP() {
    http = std::make_unique<testing::HTTPRemotes>(remotes);
    http->Redirect(root.Join("gitconfig"));
  }

  std::string work(const std::string& name) { return root.Join("work/" + name); }
  // A repository "name" whose working copy holds files; published as remotes/name.git.
  void makeRepo(const std::string& name, const std::map<std::string, std::string>& files) {
    std::string w = work(name);
    fs::create_directories(w);
    RunProgram("git", w, {"init", "-q"});
    for (const auto& [p, data] : files) WriteFile(w + "/" + p, data);
    commit(name);
    RunProgram("git", root.path(), {"clone", "-q", "--bare", w, remotes + "/" + name + ".git"});
    RunProgram("git", w, {"remote", "add", "origin", remotes + "/" + name + ".git"});
  }
  void commit(const std::string& name) {
    // git refuses a commit without changes, so a test must change something in the working copy
    // before it calls push.
    RunProgram("git", work(name), {"add", "-A"});
    RunProgram("git", work(name), {"commit", "-q", "-m", "c"});
  }
  void push(const std::string& name) {
    commit(name);
    // The target branch is spelled out because the working copy has no upstream set.
    RunProgram("git", work(name), {"push", "-q", "origin", "HEAD:main"});
    // Until serveOverHTTP has run there is no server, and a push reaches only the bare repository.
    if (http) http->Refresh(name);
  }
  std::vector<std::string> tempFolders() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(tmp)) out.push_back(e.path().filename().string());
    return out;
  }
  // Sorted because folder listings have no fixed order. Hidden entries are listed too, so a
  // leftover ".zuv-update-" folder would show up.
  std::vector<std::string> pluginFolders() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(m->pluginsDir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Folds success and failure into one string, so a single comparison covers both.
std::string installError(Manager& m, const std::string& url, const std::string& sub = "") {
  auto r = m.Install(url, sub);
  return r.ok() ? "ok" : r.error().message();
}

// No repository is published here, so a case that did reach git would fail with a clone message
// instead. The address ending in "/.git" has an empty name once the suffix is cut, and the one
// ending in "/.." would name the parent folder.
TEST_F(GitFixture, RefusedBeforeGitRuns) {
  struct Case {
    std::string url, sub, want;
  };
  const Case cases[] = {
      {"http://example.invalid/repo", "", "only https:// URLs are allowed for plugin install"},
      {"git@example.invalid:repo.git", "", "only https:// URLs are allowed for plugin install"},
      {std::string(kHost) + ".git", "", "invalid repository URL"},
      {std::string(kHost) + "..", "", "invalid repository URL"},
      {std::string(kHost) + "repo", "../x", R"(invalid repository path "../x")"},
      {std::string(kHost) + "repo", "/abs", R"(invalid repository path "/abs")"},
      {std::string(kHost) + "repo", "a/../../x", R"(invalid repository path "a/../../x")"},
  };
  for (const auto& c : cases) EXPECT_EQ(installError(*m, c.url, c.sub), c.want) << c.url << " " << c.sub;
  EXPECT_TRUE(pluginFolders().empty());
  EXPECT_TRUE(tempFolders().empty());
}

TEST_F(GitFixture, WholeRepositoryInstall) {
  makeRepo("repo", {{"plugin.zuv.json", manifest("repo")}, {"main.lua", "-- x"}});
  auto p = m->Install(std::string(kHost) + "repo.git", "");
  ASSERT_TRUE(p.ok()) << p.error().message();
  EXPECT_EQ((*p)->Name, "repo");
  EXPECT_EQ((*p)->Dir, m->pluginsDir + "/repo");
  EXPECT_EQ((*p)->Repo, std::string(kHost) + "repo.git");
  // Installing only places the files; starting the plugin is a separate step.
  EXPECT_FALSE((*p)->Loaded());
  EXPECT_EQ(ReadFile(m->pluginsDir + "/repo/main.lua"), "-- x");
  // The same repository without ".git" names the same folder.
  EXPECT_EQ(installError(*m, std::string(kHost) + "repo/"), R"(plugin "repo" already exists)");
}

TEST_F(GitFixture, CloneIsNamedAfterTheManifest) {
  makeRepo("zuv-foo", {{"plugin.zuv.json", manifest("foo")}, {"main.lua", ""}});
  // A second repository with another name but the same manifest name, to collide only after its
  // clone.
  makeRepo("foo-again", {{"plugin.zuv.json", manifest("foo")}, {"main.lua", ""}});
  auto p = m->Install(std::string(kHost) + "zuv-foo", "");
  ASSERT_TRUE(p.ok()) << p.error().message();
  EXPECT_EQ((*p)->Dir, m->pluginsDir + "/foo");
  EXPECT_EQ(pluginFolders(), std::vector<std::string>{"foo"});
  // The clone first lands in foo-again and is deleted when foo turns out to be taken. The listing
  // below shows that foo itself survived.
  EXPECT_EQ(installError(*m, std::string(kHost) + "foo-again"), R"(plugin "foo" already exists)");
  EXPECT_EQ(pluginFolders(), std::vector<std::string>{"foo"});
}

TEST_F(GitFixture, UnusableManifestNamesDeleteOnlyTheClone) {
  struct Case {
    std::string name, want;
  };
  const Case cases[] = {
      {"..", R"(invalid plugin name "..")"},
      {"a/b", R"(invalid plugin name "a/b")"},
      {"", "invalid plugin: manifest missing required field: name"},
  };
  int i = 0;
  for (const auto& c : cases) {
    std::string repo = "bad" + std::to_string(i++);
    // The same manifest at the top and in sub lets one repository test both install routes.
    makeRepo(repo, {{"plugin.zuv.json", manifest(c.name)}, {"main.lua", ""}, {"sub/plugin.zuv.json", manifest(c.name)}});
    EXPECT_EQ(installError(*m, std::string(kHost) + repo), c.want);
    EXPECT_EQ(installError(*m, std::string(kHost) + repo, "sub"), c.want);
    EXPECT_TRUE(pluginFolders().empty()) << c.name;
    EXPECT_TRUE(tempFolders().empty()) << c.name;
    // With the name "..", a delete by manifest name would have hit the config folder and this
    // file.
    EXPECT_EQ(ReadFile(config + "/keep.txt"), "config");
  }
}

TEST_F(GitFixture, SubfolderInstallCopiesPlainFilesAndInsideLinksOnly) {
  WriteFile(root.Join("secret.txt"), "secret");
  makeRepo("multi", {{"plugins/p/plugin.zuv.json", manifest("p")},
                     {"plugins/p/main.lua", "-- p"},
                     {"plugins/p/run.sh", "#!/bin/sh\n"},
                     {"plugins/shared.txt", "shared"}});
  std::string w = work("multi");
  // The mode change and the links are made after makeRepo, so they reach the remote only with the
  // push below.
  ASSERT_EQ(::chmod((w + "/plugins/p/run.sh").c_str(), 0755), 0);
  fs::create_symlink("../shared.txt", w + "/plugins/p/inside");
  fs::create_symlink(root.Join("secret.txt"), w + "/plugins/p/outside");
  // Surplus ".." steps at the root stay there, so this relative link reaches the secret from
  // inside the temporary clone without naming an absolute path.
  fs::create_symlink("../../../../../../../../../../../../.." + root.Join("secret.txt"), w + "/plugins/p/climbing");
  fs::create_symlink("missing", w + "/plugins/p/dangling");
  push("multi");

  auto p = m->Install(std::string(kHost) + "multi", "plugins/p");
  ASSERT_TRUE(p.ok()) << p.error().message();
  std::string dir = m->pluginsDir + "/p";
  EXPECT_EQ((*p)->RepoPath, "plugins/p");
  EXPECT_EQ(ReadFile(dir + "/inside"), "shared");
  // symlink_status does not follow links, so this tells a plain copy from a link with the same
  // content.
  EXPECT_FALSE(fs::symlink_status(dir + "/inside").type() == fs::file_type::symlink);
  // A plain exists would follow a copied link and miss a dangling one. Asking for the link's own
  // status proves that nothing was created under the name.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir + "/outside")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir + "/climbing")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir + "/dangling")));
  struct stat st;
  ASSERT_EQ(::stat((dir + "/run.sh").c_str(), &st), 0);
  // The copy is written with mode 0644, so the 0755 of the source is lost.
  EXPECT_EQ(st.st_mode & 0111, 0u);
  EXPECT_TRUE(tempFolders().empty());
  // For a subfolder the existing-plugin check comes after the clone, by manifest name.
  EXPECT_EQ(installError(*m, std::string(kHost) + "multi", "plugins/p"), R"(plugin "p" already exists)");
  EXPECT_TRUE(tempFolders().empty());
}

TEST_F(GitFixture, SubfolderMissingOrLeadingOut) {
  makeRepo("multi", {{"plugins/p/plugin.zuv.json", manifest("p")}, {"plugins/p/main.lua", ""}});
  // "escape/config" is fine as text and exists through this link. Only resolving it shows that it
  // leaves the clone.
  fs::create_symlink(root.path(), work("multi") + "/escape");
  push("multi");
  EXPECT_EQ(installError(*m, std::string(kHost) + "multi", "sub"), R"(path "sub" not found in repository)");
  EXPECT_EQ(installError(*m, std::string(kHost) + "multi", "escape/config"), R"(invalid repository path "escape/config")");
  EXPECT_TRUE(tempFolders().empty());
  EXPECT_TRUE(pluginFolders().empty());
}

TEST_F(GitFixture, FailedLanguagePreparationDeletesTheTarget) {
  makeRepo("repo", {{"plugin.zuv.json", manifest("repo")}, {"main.lua", ""}});
  std::string seenBase;
  // Starts as a context of its own and is replaced in the callback, so the last checks see the one
  // the install passed on.
  base::Context seenCtx = base::Context::Background();
  m->prepareLanguageSources = [&](const base::Context& ctx, const std::string& base, const Manifest&) {
    seenBase = base;
    seenCtx = ctx;
    return base::Error::New("boom");
  };
  EXPECT_EQ(installError(*m, std::string(kHost) + "repo"), "prepare language source: boom");
  // The sources are cached in the folder that holds the registry file, not in the plugin.
  EXPECT_EQ(seenBase, config);
  // Preparation comes after the clone, so a folder did exist and had to be deleted.
  EXPECT_TRUE(pluginFolders().empty());
  // The downloads end with the manager's background work, which a quit stops.
  EXPECT_FALSE(seenCtx.Done());
  m->StopBackground();
  EXPECT_TRUE(seenCtx.Done());
}

TEST_F(GitFixture, PullNeverRunsHooksOrMonitorOfThePluginFolder) {
  makeRepo("hooked", {{"plugin.zuv.json", manifest("hooked")}, {"main.lua", "v1"}});
  ASSERT_TRUE(m->Install(std::string(kHost) + "hooked", "").ok());
  std::string dir = m->pluginsDir + "/hooked";
  // Each planted program touches a marker of its own, so the checks can tell which one ran.
  std::string hookMarker = root.Join("hook-ran"), monitorMarker = root.Join("monitor-ran");
  WriteFile(dir + "/.git/hooks/post-merge", "#!/bin/sh\ntouch '" + hookMarker + "'\n");
  ASSERT_EQ(::chmod((dir + "/.git/hooks/post-merge").c_str(), 0755), 0);
  // The script fails on purpose: git then falls back to looking at the files itself, and the pull
  // at the end still works.
  WriteFile(root.Join("monitor.sh"), "#!/bin/sh\ntouch '" + monitorMarker + "'\nexit 1\n");
  ASSERT_EQ(::chmod(root.Join("monitor.sh").c_str(), 0755), 0);
  RunProgram("git", dir, {"config", "core.fsmonitor", root.Join("monitor.sh")});
  std::string smudgeMarker = root.Join("smudge-ran");
  // A smudge filter's output becomes the file's content, so it ends in cat to pass the text
  // through.
  RunProgram("git", dir, {"config", "filter.p.smudge", "touch '" + smudgeMarker + "'; cat"});
  // Applies the filter to every file in the folder without changing a tracked one.
  WriteFile(dir + "/.git/info/attributes", "* filter=p\n");

  serveOverHTTP();
  WriteFile(work("hooked") + "/main.lua", "v2");
  push("hooked");
  auto u = m->PrepareUpdate("hooked");
  // The plugin has no repository in the registry, so Fetch takes the pull route this test is
  // about.
  EXPECT_EQ(u.repo, "");
  // The second Fetch in the message runs only if the first one failed.
  ASSERT_FALSE(u.Fetch()) << u.Fetch().message();
  EXPECT_EQ(ReadFile(dir + "/main.lua"), "v2");
  EXPECT_EQ(u.manifest.Name, "hooked");
  EXPECT_FALSE(fs::exists(hookMarker));
  EXPECT_FALSE(fs::exists(monitorMarker));
  EXPECT_FALSE(fs::exists(smudgeMarker));

  // A remote on this machine would run the upload program the folder names.
  RunProgram("git", dir, {"config", "remote.origin.url", remotes + "/hooked.git"});
  RunProgram("git", dir, {"config", "remote.origin.uploadpack", "touch '" + root.Join("upload-ran") + "'; false"});
  // The failure must come from the refused transport. Another error would also leave the marker
  // missing and prove nothing.
  EXPECT_NE(m->PrepareUpdate("hooked").Fetch().message().find("transport 'file' not allowed"), std::string::npos);
  EXPECT_FALSE(fs::exists(root.Join("upload-ran")));
  // Puts the remote back, or the plain pull below would fail for the wrong reason.
  RunProgram("git", dir, {"config", "--unset", "remote.origin.uploadpack"});
  RunProgram("git", dir, {"config", "remote.origin.url", std::string(kHost) + "hooked"});

  // The same pull without the overrides would have run them: the fixture is live.
  WriteFile(work("hooked") + "/main.lua", "v3");
  push("hooked");
  RunProgram("git", dir, {"pull", "-q"});
  EXPECT_TRUE(fs::exists(hookMarker));
  EXPECT_TRUE(fs::exists(monitorMarker));
  EXPECT_TRUE(fs::exists(smudgeMarker));
}

TEST_F(GitFixture, PullBringingAnInvalidManifestKeepsTheFiles) {
  makeRepo("repo", {{"plugin.zuv.json", manifest("repo")}, {"main.lua", ""}});
  ASSERT_TRUE(m->Install(std::string(kHost) + "repo", "").ok());
  serveOverHTTP();
  // Valid JSON but without an entry, so it is the manifest check that fails, after the pull has
  // finished.
  WriteFile(work("repo") + "/plugin.zuv.json", R"({"name":"repo"})");
  WriteFile(work("repo") + "/new.txt", "new");
  push("repo");
  auto u = m->PrepareUpdate("repo");
  EXPECT_EQ(u.Fetch().message(), "invalid manifest after update: manifest missing required field: entry");
  EXPECT_EQ(ReadFile(m->pluginsDir + "/repo/new.txt"), "new");
  EXPECT_EQ(m->PrepareUpdate("absent").Fetch().message(), R"(plugin "absent" not found)");
  // The folder ".." does exist, so this message shows that the name is checked before the path.
  EXPECT_EQ(m->PrepareUpdate("..").Fetch().message(), R"(invalid plugin name "..")");
}

TEST_F(GitFixture, SubfolderUpdateSwapsInOrLeavesTheOldFolder) {
  makeRepo("multi", {{"plugins/p/plugin.zuv.json", manifest("p")}, {"plugins/p/main.lua", "v1"}});
  std::string url = std::string(kHost) + "multi";
  ASSERT_TRUE(m->Install(url, "plugins/p").ok());
  // The update takes its address and subfolder from the registry, so the test enters them itself.
  // The entry "bare" covers one without an address.
  m->registry.AddOrUpdate("p", "P", url, "plugins/p", "1.0", PermissionSet{});
  m->registry.AddOrUpdate("bare", "", "", "", "1.0", PermissionSet{});
  // Taken before the push: it holds only settings, and the clone made in Fetch still brings v2.
  auto u = m->PrepareUpdate("p");
  EXPECT_EQ(u.repo, url);
  EXPECT_EQ(u.repoPath, "plugins/p");
  EXPECT_EQ(u.dir, m->pluginsDir + "/p");
  EXPECT_EQ(u.sourceDir, config);
  EXPECT_EQ(m->PrepareUpdate("bare").repo, "");

  WriteFile(work("multi") + "/plugins/p/main.lua", "v2");
  push("multi");
  ASSERT_FALSE(u.Fetch());
  EXPECT_EQ(ReadFile(m->pluginsDir + "/p/main.lua"), "v2");
  // Only p is left, so the stage folder with the old version is gone.
  EXPECT_EQ(pluginFolders(), std::vector<std::string>{"p"});

  // A link to a folder cannot be copied as a file: the update fails, the plugin stays.
  WriteFile(work("multi") + "/plugins/p/main.lua", "v3");
  fs::create_directories(work("multi") + "/plugins/data");
  WriteFile(work("multi") + "/plugins/data/x", "x");
  // The target lies inside the clone, so the link is not skipped as an outside one and the copy
  // has to fail on it.
  fs::create_symlink("../data", work("multi") + "/plugins/p/data");
  push("multi");
  auto err = m->PrepareUpdate("p").Fetch();
  EXPECT_EQ(err.message().rfind("copy plugin: ", 0), 0u) << err.message();
  EXPECT_EQ(ReadFile(m->pluginsDir + "/p/main.lua"), "v2");
  EXPECT_EQ(pluginFolders(), std::vector<std::string>{"p"});
  EXPECT_TRUE(tempFolders().empty());

  auto noRepo = m->PrepareUpdate("p");
  // The fields are changed by hand to reach refusals that the registry entry of p would not cause.
  noRepo.repo.clear();
  EXPECT_EQ(noRepo.Fetch().message(), R"(plugin "p" has no repository URL)");
  auto climbing = m->PrepareUpdate("p");
  climbing.repoPath = "../x";
  EXPECT_EQ(climbing.Fetch().message(), R"(invalid repository path "../x")");
}

// A server that takes the connection and never answers: git waits on it until the
// manager stops its background work, as shutdown does, and leaves nothing behind.
TEST_F(GitFixture, StoppingBackgroundEndsRunsThatHangOnTheNetwork) {
  // Keeps a proxy set in the environment from taking the request meant for the local server.
  ScopedEnv direct{"no_proxy", "*"};
  base::UniqueFd server(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_GE(server.get(), 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The port stays 0, so the system picks a free one, and getsockname below reads which.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(server.get(), reinterpret_cast<sockaddr*>(&addr), len), 0);
  // The system completes connections to a listening socket by itself. git therefore connects and
  // sends its request though nothing here calls accept.
  ASSERT_EQ(::listen(server.get(), 8), 0);
  ASSERT_EQ(::getsockname(server.get(), reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string silent = "https://silent.invalid/";
  WriteFile(root.Join("gitconfig"), ReadFile(root.Join("gitconfig")) + "[url \"http://127.0.0.1:" +
                                        std::to_string(ntohs(addr.sin_port)) + "/\"]\n\tinsteadOf = " + silent +
                                        "\n");
  // Fetch first asks whether the plugin's folder exists; an empty one is enough to get it to the
  // clone.
  fs::create_directories(m->pluginsDir + "/p");
  auto u = m->PrepareUpdate("p");
  // Set by hand because p has no registry entry, which would otherwise send Fetch to the pull
  // route.
  u.repo = silent + "repo";
  u.repoPath = "plugins/p";

  // Each call blocks until its git ends, so all three run on threads of their own and hang at the
  // same time.
  auto whole = std::async(std::launch::async, [&] { return installError(*m, silent + "repo"); });
  auto part = std::async(std::launch::async, [&] { return installError(*m, silent + "repo", "plugins/p"); });
  auto update = std::async(std::launch::async, [&] { return u.Fetch(); });
  // Shows that the run really waits on the server. If it had failed at once, stopping it would
  // prove nothing.
  EXPECT_EQ(whole.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  m->StopBackground();
  for (auto* f : {&whole, &part}) {
    // The limit turns a run that is not stopped into a failed check at this line. It lies well
    // above the 5 seconds runGit sets as its wait delay.
    ASSERT_EQ(f->wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(f->get().rfind("git clone failed: ", 0), 0u);
  }
  ASSERT_EQ(update.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(update.get().message().rfind("git clone failed: ", 0), 0u);
  // The whole install was cloning into a folder named repo; its absence shows that the stopped git
  // cleaned up.
  EXPECT_EQ(pluginFolders(), std::vector<std::string>{"p"});
  EXPECT_TRUE(tempFolders().empty());
  // Stopped for good: a later install does not start git.
  EXPECT_NE(installError(*m, silent + "other"), "ok");
}

TEST_F(GitFixture, UninstallRemovesFolderStorageAndEntry) {
  base::ScopedLogCapture log;
  m->registry.AddOrUpdate("gone", "", "", "", "1.0", PermissionSet{});
  // Saving must drop only the named entry, so a second one has to survive in memory and in the
  // file.
  m->registry.AddOrUpdate("kept", "", "", "", "1.0", PermissionSet{});
  WriteFile(m->storageDir + "/gone.json", "{}");
  // "with" has a folder but no entry or storage, and "gone" the reverse. Neither may log an error
  // about the folder, so a missing part is accepted.
  WriteFile(m->pluginsDir + "/with/main.lua", "");
  EXPECT_FALSE(m->Uninstall("gone"));
  EXPECT_FALSE(fs::exists(m->storageDir + "/gone.json"));
  EXPECT_EQ(m->registry.Find("gone"), nullptr);
  EXPECT_NE(m->registry.Find("kept"), nullptr);
  EXPECT_NE(ReadFile(config + "/plugins.zuv.json").find("kept"), std::string::npos);
  EXPECT_FALSE(m->Uninstall("with"));
  EXPECT_FALSE(fs::exists(m->pluginsDir + "/with"));
  EXPECT_TRUE(log.sink().Find("remove plugin directory").empty());

  // Joined to the plugins folder these names mean its parent or the folder itself. The call still
  // reports success, but neither may be deleted.
  for (const char* bad : {"..", "", "."}) {
    EXPECT_FALSE(m->Uninstall(bad));
    EXPECT_EQ(ReadFile(config + "/keep.txt"), "config");
    EXPECT_TRUE(fs::exists(m->pluginsDir));
  }
  // One refusal is logged for each of the three names, and none came from the two uninstalls
  // before.
  EXPECT_EQ(log.sink().Find("remove plugin directory").size(), 3u);
}

TEST(PluginCopyDir, NameRules) {
  // "..a" starts with two dots but is an ordinary name; only the exact "." and ".." are special.
  for (const char* ok : {"foo", "a.b", "..a", "日本"}) EXPECT_TRUE(validPluginName(ok)) << ok;
  using namespace std::string_view_literals;
  // The sv suffix keeps the text behind the zero byte, so "a\0b" has 3 characters. As a plain C
  // string it would end at "a", which is a valid name.
  for (std::string_view bad : {""sv, "."sv, ".."sv, "a/b"sv, "a\nb"sv, "a\0b"sv, "a\x7f"sv})
    EXPECT_FALSE(validPluginName(bad)) << bad;
}

}  // namespace
}  // namespace zuv::plugin
