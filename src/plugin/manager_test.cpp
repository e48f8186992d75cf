/*
 * Runs a plugin manager over real folders in a temporary tree and checks which plugins it loads,
 * holds back for approval, reloads, updates and removes. The fixture's helpers write manifests,
 * Lua entry files and the registry; Make then builds a manager over those paths, and LoadAll turns
 * the tree into loaded plugins plus a returned list of waiting ones. The tests read the outcome
 * from the manager's lists, from the registry in memory or on disk, and from Lua globals that the
 * plugin code sets. Files have to be in place before LoadAll, and a second Make over the same
 * paths stands for a new start of the program.
 */
#include "plugin/manager.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/log.h"
#include "base/tempdir.h"
#include "base/testing/testing.h"
#include "plugin/lua_testutil.h"
#include "plugin/plugin.h"
#include "plugin/testing_editor_test.h"

namespace zuv::plugin {
namespace {

namespace fs = std::filesystem;

struct FakeEditor : testing::RecordingEditor {};

// Answers both request methods with an empty result and does no I/O, so a test can attach a
// network object without reaching a network.
struct NoNet : NetworkAPI {
  HTTPResult Get(const base::Context&, const std::string&, const std::optional<HTTPHeaders>&) override { return {}; }
  HTTPResult Post(const base::Context&, const std::string&, const std::optional<HTTPHeaders>&,
                  const std::string&) override {
    return {};
  }
};

// A network object that hands each plugin a view remembering its check.
struct ScopedNet : NoNet, PluginScopedNetwork {
  // Keeps the check it was given in a public field, so a test can call it directly instead of
  // sending a request.
  struct View : NoNet {
    URLCheck check;
  };
  // Makes a new view per call, so two plugins never share a check. The second callback is ignored.
  std::shared_ptr<NetworkAPI> ForPlugin(URLCheck check, std::function<bool()>) override {
    auto v = std::make_shared<View>();
    v->check = std::move(check);
    return v;
  }
};

// A config folder with the main plugins folder and registry, and a workspace folder.
class ManagerTest : public ::testing::Test {
 protected:
  // Declared before the paths below because their initialisers call tmp.Join, and members are
  // initialised in declaration order.
  base::TempDir tmp{"zuv-manager"};
  std::string mainDir = tmp.Join("config/plugins");
  // Several tests never create this folder, so LoadAll also runs with a workspace folder that does
  // not exist.
  std::string wsDir = tmp.Join("ws/plugins");
  std::string regPath = tmp.Join("config/plugins.zuv.json");
  std::vector<std::string> logs;  // "<plugin> <level> <text>"

  // Writes a plugin folder: manifest with perms (a JSON object) and main.lua.
  void Write(const std::string& dir, const std::string& name, const std::string& perms, const std::string& code,
             const std::string& version = "1.0") {
    // WriteFile is given paths relative to the temporary root, so the absolute dir is first turned
    // back into a relative one. Name, version and perms are pasted into the JSON unescaped: perms
    // must be valid JSON, and name must not hold a quote.
    tmp.WriteFile(fs::relative(dir + "/plugin.zuv.json", tmp.path()).string(),
                  R"({"name": ")" + name + R"(", "version": ")" + version +
                      R"(", "entry": "main.lua", "permissions": )" + perms + "}");
    tmp.WriteFile(fs::relative(dir + "/main.lua", tmp.path()).string(), code);
  }
  void Registry(const std::string& json) { tmp.WriteFile("config/plugins.zuv.json", json); }
  std::string RegistryText() { return zuv::testing::ReadFile(regPath); }

  // Builds a manager but loads nothing, which leaves a test free to attach host objects before it
  // calls LoadAll.
  std::unique_ptr<Manager> Make() {
    auto m = NewManager(mainDir, regPath, {wsDir});
    // 1 << 22 is 4,194,304 instructions and 16 << 20 is 16 MiB: small enough that a runaway plugin
    // is stopped quickly.
    m->InstructionLimit = int64_t{1} << 22;
    m->MemoryLimit = size_t{16} << 20;
    // Hostile plugins must meet the memory and processor limits, not a loaded machine's
    // wall clock.
    m->CallWallLimit = std::chrono::minutes(10);
    // The inner lambda copies the name because it is called after the factory has returned. It
    // also holds the fixture's this pointer, so the manager must not outlive the test; the tests
    // keep it in a local variable.
    m->SetLogFactory([this](const std::string& name) -> LogFunc {
      return [this, name](std::string_view level, std::string_view text) {
        logs.push_back(name + " " + std::string(level) + " " + std::string(text));
      };
    });
    m->SetAppVersion("9.9.9");
    return m;
  }

  // Keeps the order of the list, so comparing the result with a Strings value checks the order as
  // well as the content.
  static std::vector<std::string> Names(const std::vector<std::shared_ptr<Plugin>>& ps) {
    std::vector<std::string> out;
    for (const auto& p : ps) out.push_back(p->Name);
    return out;
  }
};

using Strings = std::vector<std::string>;

// A destroyed or never started plugin has no Lua state to read. The marker text keeps that case
// apart from "nil", which is what an unset global reads as.
std::string Global(Plugin& p, const char* name) {
  if (!p.State()) return "<no state>";
  return testing::GlobalText(p, name);
}

// Sets up one folder for each decision LoadAll can reach: shadowed, broken, unknown, asking for
// more than was granted, and asking for less. A plugin's name comes from its manifest, not its
// folder, which is why the folder "late2" can supply "late".
TEST_F(ManagerTest, DiscoveryDecidesPerFolder) {
  // "dup" twice: the main folder's disabled copy still shadows the workspace's.
  Write(mainDir + "/dup", "dup", "{}", "x = 1");
  Write(wsDir + "/dup", "dup", "{}", "x = 2");
  // A broken manifest reserves no name: the next folder's "late" loads.
  tmp.WriteFile("config/plugins/late/plugin.zuv.json", "{");
  Write(mainDir + "/late2", "late", "{}", "x = 3");
  Write(mainDir + "/fresh", "fresh", "{}", "");
  Write(mainDir + "/wider", "wider", R"({"commands": true, "editor.read": true})", "");
  Write(mainDir + "/narrower", "narrower", R"({"system.exec": ["git"]})", "x = 4");
  // "fresh" is left out on purpose, as a plugin nobody has decided on yet. "wider" was granted
  // commands only, while its manifest also asks for editor.read.
  Registry(R"([
  {"name": "dup", "enabled": false, "permissions": {}},
  {"name": "late", "enabled": true, "permissions": {}},
  {"name": "wider", "enabled": true, "permissions": {"commands": true}},
  {"name": "narrower", "enabled": true, "permissions": {"commands": true, "system.exec": ["git", "make"]},
   "execPaths": ["/usr/bin/git", "/usr/bin/make"]}
])");
  auto m = Make();
  auto waiting = m->LoadAll();
  // "fresh" waits because it has no entry, "wider" because editor.read goes beyond its grant. The
  // disabled "dup" is in neither list: it is not loaded, and it is not offered again.
  EXPECT_EQ(Names(waiting), (Strings{"fresh", "wider"}));
  EXPECT_EQ(Names(m->Plugins()), (Strings{"late", "narrower"}));
  auto narrow = m->FindPlugin("narrower");
  // The live grant is what manifest and registry have in common. Commands is dropped because the
  // manifest no longer asks for it, and "make" for the same reason; "git" stays and the approved
  // path /usr/bin/git is added to it.
  EXPECT_FALSE(narrow->Granted.Commands);
  EXPECT_EQ(narrow->Granted.SystemExec, (Strings{"git", "/usr/bin/git"}));
  // Reads the file again instead of the manager's copy, to show that the narrowed grant was saved
  // by LoadAll and not just applied in memory.
  auto reread = LoadRegistry(regPath);
  ASSERT_TRUE(reread.ok());
  auto* e = reread->Find("narrower");
  EXPECT_FALSE(e->Permissions.Commands) << RegistryText();
  // /usr/bin/make goes together with the command "make" that it belonged to.
  EXPECT_EQ(e->ExecPaths, (Strings{"/usr/bin/git"}));
  // Follows the registry entries, not the loaded plugins: the disabled "dup" and the waiting
  // "wider" are listed, while "fresh" is on disk but has no entry.
  EXPECT_EQ(m->InstalledPluginNames(), (Strings{"dup", "late", "wider", "narrower"}));
}

// Covers folder entries that are links, and manifests whose names cannot be used. A link to a
// plugin folder elsewhere is followed, a link to nothing is passed over, and a second route to
// "real" does not offer it twice.
TEST_F(ManagerTest, LinksAndBadNamesAreSkipped) {
  Write(mainDir + "/real", "real", "{}", "");
  Write(tmp.Join("elsewhere/outside"), "outside", "{}", "");
  ASSERT_EQ(::symlink((mainDir + "/real").c_str(), (mainDir + "/sibling").c_str()), 0);
  ASSERT_EQ(::symlink(tmp.Join("nowhere").c_str(), (mainDir + "/dangling").c_str()), 0);
  ASSERT_EQ(::symlink(tmp.Join("elsewhere/outside").c_str(), (mainDir + "/linked").c_str()), 0);
  for (const char* bad : {"dotdot", "slash"})
    fs::copy(std::string(ZUV_TESTDATA_DIR) + "/manager/names/" + bad, mainDir + "/" + bad);
  base::ScopedLogCapture capture;
  auto m = Make();
  auto waiting = m->LoadAll();
  EXPECT_EQ(Names(waiting), (Strings{"outside", "real"}));
  auto skips = capture.sink().Find("skip plugin");
  // Exactly two skips are expected, as many as the bad folders copied in above.
  ASSERT_EQ(skips.size(), 2u);
  EXPECT_NE(base::FormatLogRecord(skips[0]).find("invalid plugin name"), std::string::npos);
  // Denying a plugin with such a name touches nothing.
  auto bad = std::make_shared<Plugin>();
  // Built by hand because LoadAll never hands out a plugin with this name. Joined to the plugins
  // folder, ".." would mean the config folder, so a denial that built a path from the name would
  // reach far too much.
  bad->Name = bad->Manifest.Name = "..";
  bad->Dir = mainDir + "/dotdot";
  // An Error converts to true when it holds a failure, so EXPECT_FALSE here, and on the other
  // calls returning one, means that the call succeeded.
  EXPECT_FALSE(m->DenyPlugin(bad));
  EXPECT_TRUE(fs::exists(mainDir + "/dotdot/main.lua"));
  EXPECT_EQ(m->Registry().Entries.size(), 0u);
}

// The stored approval names no folder, so it does not cover a workspace plugin that merely has the
// same name. The plugin waits until the user approves this very folder.
TEST_F(ManagerTest, WorkspaceCopyOfAnApprovedNameWaits) {
  Write(wsDir + "/tool", "tool", R"({"commands": true})", "ran = true");
  Registry(R"([{"name": "tool", "enabled": true, "permissions": {"commands": true}}])");
  auto m = Make();
  auto waiting = m->LoadAll();
  ASSERT_EQ(Names(waiting), (Strings{"tool"}));
  EXPECT_EQ(m->PluginCount(), 0u);
  // The call itself succeeds and returns a plugin, but one that is not loaded: switching a name on
  // does not replace the approval.
  EXPECT_FALSE(m->SetEnabled("tool", true)->get()->Loaded()) << "enabling asks again";
  ASSERT_FALSE(m->ApproveAndLoad(waiting[0]));
  EXPECT_EQ(Global(*waiting[0], "ran"), "true");
  // The approval names the folder and survives a save and a new start.
  auto m2 = Make();
  // The second manager has only the files to go by, so an empty waiting list proves that the
  // approval was written to disk.
  EXPECT_TRUE(m2->LoadAll().empty());
  EXPECT_EQ(m2->PluginCount(), 1u);
  // The folder is stored with links resolved, so the expected value has to be made canonical too;
  // the temporary root may itself be reached through a link.
  EXPECT_EQ(m2->Registry().Find("tool")->Dir, fs::canonical(wsDir + "/tool").string());
  // An older file without the field still loads.
  auto old = ParseRegistry(R"([{"name": "a", "enabled": true, "permissions": {}}])", "p");
  ASSERT_TRUE(old.ok());
  EXPECT_EQ(old->Entries[0].Dir, "");
  // An empty folder is left out when encoding, so writing an old entry back does not add the key
  // to it.
  EXPECT_EQ(old->Encode().find("dir"), std::string::npos);
}

// Follows four waiting plugins through what can happen to an approval: it is outdated, the
// plugin's code fails, or the user denies it for a workspace folder or for the main folder.
TEST_F(ManagerTest, Decisions) {
  Write(mainDir + "/stale", "stale", "{}", "");
  Write(mainDir + "/broken", "broken", "{}", "error('boom')");
  Write(wsDir + "/visitor", "visitor", R"({"commands": true})", "");
  Write(mainDir + "/handmade", "handmade", "{}", "");
  auto m = Make();
  auto waiting = m->LoadAll();
  ASSERT_EQ(Names(waiting), (Strings{"broken", "handmade", "stale", "visitor"}));
  // Gives a null pointer for an unknown name, so callers must use one of the four names asserted
  // above.
  auto get = [&](const char* n) {
    for (auto& p : waiting)
      if (p->Name == n) return p;
    return std::shared_ptr<Plugin>();
  };
  // Changes the registry after LoadAll has built the waiting list, as if the user had disabled the
  // plugin while the question was still open. ApproveAndLoad must look at the entry again and
  // refuse.
  m->Registry().AddOrUpdate("stale", "", "", "", "1", {});
  m->Registry().SetEnabled("stale", false);
  EXPECT_EQ(m->ApproveAndLoad(get("stale")).message(), "plugin \"stale\" is disabled: approval is stale");

  // The approval is recorded even though the entry script fails: the user's decision stands, and
  // just the loading is reported as an error.
  auto err = m->ApproveAndLoad(get("broken"));
  EXPECT_NE(err.message().find("boom"), std::string::npos);
  EXPECT_TRUE(m->Registry().Find("broken")->Enabled);
  EXPECT_EQ(m->PluginCount(), 0u);

  ASSERT_FALSE(m->DenyPlugin(get("visitor")));
  auto* v = m->Registry().Find("visitor");
  EXPECT_FALSE(v->Enabled);
  // The denied entry stores an empty permission set, although the manifest asked for commands, so
  // a denial leaves no grant behind.
  EXPECT_EQ(v->Permissions, PermissionSet{});
  // A folder the user put in the main folder by hand is not deleted on denial.
  ASSERT_FALSE(m->DenyPlugin(get("handmade")));
  EXPECT_TRUE(fs::exists(mainDir + "/handmade/main.lua"));
  EXPECT_FALSE(m->Registry().Find("handmade")->Enabled);

  // All four names have entries by now: "broken" is approved, the other three are disabled. The
  // new manager therefore has nothing to ask.
  auto m2 = Make();
  EXPECT_EQ(Names(m2->LoadAll()), Strings{}) << "denied plugins are not offered again";
}

// Walks one plugin through enabling, reloading and granting a program path, and ends with a reload
// that fails.
TEST_F(ManagerTest, EnableReloadAndExecPaths) {
  // The folder is "renamed" but the plugin is "other". Enabling looks for a folder called after
  // the plugin, and the error below names that missing path.
  Write(mainDir + "/renamed", "other", "{}", "");
  Write(mainDir + "/tool", "tool", R"({"system.exec": ["git"]})", "zuv = require('zuv')\nv = zuv.version()\nzuv.log('hi')");
  Registry(R"([{"name": "other", "enabled": false, "permissions": {}},
               {"name": "tool", "enabled": true, "permissions": {"system.exec": ["git"]}}])");
  auto m = Make();
  m->LoadAll();
  auto en = m->SetEnabled("other", true);
  ASSERT_FALSE(en.ok());
  EXPECT_NE(en.error().message().find("config/plugins/other"), std::string::npos) << en.error().message();

  // Reload attaches the host objects and the version before the entry runs.
  auto editor = std::make_shared<FakeEditor>();
  m->SetEditorAPI(editor);
  // LoadAll has already run the entry once and logged "hi". Without clearing, the exact comparison
  // below would see two lines.
  logs.clear();
  auto r = m->Reload("tool");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ((*r)->Editor, editor);
  // The script stores zuv.version() while it runs, so this value shows that the version was set
  // before the entry started.
  EXPECT_EQ(Global(**r, "v"), "9.9.9");
  EXPECT_EQ(logs, (Strings{"tool info hi"}));

  auto p = m->FindPlugin("tool");
  // Refused because the file name "make" is not among the granted commands, which hold "git"
  // alone. The next line checks that a refused path is not recorded either.
  EXPECT_FALSE(m->GrantExecPath(*p, "/usr/bin/make").message().empty());
  EXPECT_TRUE(m->Registry().Find("tool")->ExecPaths.empty());
  ASSERT_FALSE(m->GrantExecPath(*p, "/opt/bin/git"));
  EXPECT_EQ(m->Registry().Find("tool")->ExecPaths, (Strings{"/opt/bin/git"}));
  // CheckExec returns an error when a path is not allowed, so false means allowed. The running
  // plugin gets the new path at once, without a reload.
  EXPECT_FALSE(p->Granted.CheckExec("/opt/bin/git"));

  // Replaces the entry with text that does not compile. The reload reports it under the "reload
  // init: " prefix, and the count of zero shows that the previous instance is not kept running in
  // its place.
  Write(mainDir + "/tool", "tool", "{}", "this is not lua");
  auto bad = m->Reload("tool");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message().rfind("reload init: ", 0), 0u) << bad.error().message();
  EXPECT_EQ(m->PluginCount(), 0u);
}

// Loads three plugins with the same code and checks panels, events, keys and the network object
// across them. The steps build on each other: "got" collects text from every file.save, and
// re-enabling "a" changes the order of the panels.
TEST_F(ManagerTest, DeliveryToLoadedPlugins) {
  // Each file.save appends the argument count, a colon and the joined arguments to "got". The key
  // listener returns the global "consume", which the loop below sets in front of this text: true
  // for "b", false for the others.
  const char* listen = R"(
local events = require("zuv.events")
local zuv = require("zuv")
got = ""
events.on("file.save", function(...) got = got .. select("#", ...) .. ":" .. table.concat({...}, ",") end)
events.on("key.press", function(k) seen = k.key; return consume end)
zuv.register({sidebar = {title = "S", render = function() end}, bottom = {title = "B", render = function() end}})
)";
  const char* perms = R"({"events.file": true, "keybindings": true, "panel.sidebar": true, "panel.bottom": true})";
  for (const char* n : {"a", "b", "c"}) Write(mainDir + "/" + n, n, perms, std::string("consume = ") + (std::string(n) == "b" ? "true" : "false") + listen);
  Registry(R"([{"name": "a", "enabled": true, "permissions": {"events.file": true, "keybindings": true, "panel.sidebar": true, "panel.bottom": true}},
               {"name": "b", "enabled": true, "permissions": {"events.file": true, "keybindings": true, "panel.sidebar": true, "panel.bottom": true}},
               {"name": "c", "enabled": true, "permissions": {"events.file": true, "keybindings": true, "panel.sidebar": true, "panel.bottom": true}}])");
  auto m = Make();
  auto editor = std::make_shared<FakeEditor>();
  m->SetEditorAPI(editor);  // before loading: reaches them through wireAPIs
  m->LoadAll();
  ASSERT_EQ(m->PluginCount(), 3u);
  EXPECT_EQ(m->FindPlugin("c")->Editor, editor);
  EXPECT_EQ(m->SidebarPanels.size(), 3u);
  EXPECT_EQ(m->BottomPanels.size(), 3u);
  // Collecting the same plugin again replaces its panels instead of adding to them. The counts
  // stay at 3 and the panel of "a" moves to the end, which the check on back() relies on.
  m->collectRegistrations(m->FindPlugin("a"));
  EXPECT_EQ(m->SidebarPanels.size(), 3u);
  EXPECT_EQ(m->BottomPanels.size(), 3u);
  EXPECT_EQ(m->SidebarPanels.back().ID, "plugin.a");
  // Disabling unloads the plugin and its panels with it.
  ASSERT_TRUE(m->SetEnabled("a", false).ok());
  EXPECT_EQ(m->SidebarPanels.size(), 2u);
  EXPECT_EQ(m->BottomPanels.size(), 2u);
  ASSERT_TRUE(m->SetEnabled("a", true).ok());
  EXPECT_EQ(m->SidebarPanels.size(), 3u);

  EXPECT_TRUE(m->HasEventListeners("file.save"));
  EXPECT_FALSE(m->HasEventListeners("file.open"));
  // The empty middle value is dropped instead of being passed as nil: three values go in and Lua
  // counts two, giving "2:x.txt,7".
  m->DispatchEvent("file.save", {std::string("x.txt"), std::monostate{}, int64_t{7}});
  EXPECT_EQ(Global(*m->FindPlugin("a"), "got"), "2:x.txt,7");

  // Called once per plugin, because a Lua table belongs to one state and cannot be handed to
  // another. It builds a table whose field key is "Enter" on the plugin's stack, and Pop moves it
  // into a reference. runProtected keeps a Lua error raised on the way from escaping.
  auto keyFor = [](Plugin& p) {
    std::shared_ptr<LuaRef> ref;
    (void)runProtected(p.State(), [&](lua_State* L) {
      lua_newtable(L);
      lua_pushstring(L, "Enter");
      lua_setfield(L, -2, "key");
      ref = LuaRef::Pop(p.StateOwner());
    });
    return ref;
  };
  // "b" returns true, so delivery stops there and "c", which comes later, keeps its unset global.
  // The call returns true because some plugin consumed the key.
  EXPECT_TRUE(m->DispatchKeyEvent(keyFor));
  EXPECT_EQ(Global(*m->FindPlugin("b"), "seen"), "Enter");
  EXPECT_EQ(Global(*m->FindPlugin("c"), "seen"), "nil") << "b consumed the key";

  // Destroys the plugin behind the manager's back, so it is still listed but has no Lua state. The
  // next event has to pass over it and still reach the others.
  m->FindPlugin("a")->Destroy();
  m->DispatchEvent("file.save", {std::string("y")});
  // The two deliveries run together without a separator: "2:x.txt,7" followed by "1:y".
  EXPECT_EQ(Global(*m->FindPlugin("b"), "got"), "2:x.txt,71:y");
  EXPECT_FALSE(m->FindPlugin("a")->Loaded());

  auto net = std::make_shared<ScopedNet>();
  // Set after loading, unlike the editor above, so it has to reach plugins that are already
  // running. Since the object is also a PluginScopedNetwork, "b" receives a view of its own, which
  // the cast below confirms.
  m->SetNetworkAPI(net);
  auto b = m->FindPlugin("b");
  auto* view = dynamic_cast<ScopedNet::View*>(b->Network.get());
  ASSERT_NE(view, nullptr);
  ParsedURL url{"https", "example.com", "", "example.com"};
  // The check returns an error for a refused host, so true means refused. Changing the live grant
  // afterwards is enough to make the same view accept the host.
  EXPECT_TRUE(view->check(url)) << "not granted";
  b->Granted.NetworkHTTP.Hosts = {"example.com"};
  EXPECT_FALSE(view->check(url)) << "the grant is read at each call";
}

// The plugin "b" is disabled from inside its own event listener, so its state goes away while its
// Lua code is still on the call stack and while the manager is going through its plugins.
TEST_F(ManagerTest, AListenerDestroyingItsPluginDoesNotStopDelivery) {
  const char* code = R"(
local events = require("zuv.events")
local zuv = require("zuv")
events.on("file.save", function() got = true; if kill then zuv.exec_command("kill") end end)
)";
  const char* perms = R"({"events.file": true, "commands": true})";
  for (const char* n : {"a", "b", "c"}) Write(mainDir + "/" + n, n, perms, std::string("kill = ") + (std::string(n) == "b" ? "true" : "false") + code);
  Registry(R"([{"name": "a", "enabled": true, "permissions": {"events.file": true, "commands": true}},
               {"name": "b", "enabled": true, "permissions": {"events.file": true, "commands": true}},
               {"name": "c", "enabled": true, "permissions": {"events.file": true, "commands": true}}])");
  auto m = Make();
  m->LoadAll();
  // Set after loading because the command runs only once the event arrives. The listener calls
  // zuv.exec_command, which ends up here and disables "b" in the middle of the dispatch.
  m->FindPlugin("b")->ExecCommand = [&](const std::string&) {
    (void)m->SetEnabled("b", false);
    return true;
  };
  m->DispatchEvent("file.save", {std::string("p")});
  // "b" has left the list, and "c", which comes after it, still got the event. Losing an element
  // during delivery must not cut the loop short.
  EXPECT_EQ(Names(m->Plugins()), (Strings{"a", "c"}));
  EXPECT_EQ(Global(*m->FindPlugin("c"), "got"), "true");
}

// Takes installed plugins through updates that ask for less, ask for more, or concern a disabled
// plugin. The "up" steps share one registry entry, so the version left by the first update is what
// the second one must not change.
TEST_F(ManagerTest, UpdatesAndRemoval) {
  // The uninstall hook raises its error with level 0, which keeps Lua from putting the script
  // position in front, so the message is exactly "no way".
  const char* code = R"(zuv = require("zuv")
zuv.register({sidebar = {title = "S", render = function() end}, bottom = {title = "B", render = function() end}})
zuv.on_uninstall(function() error("no way", 0) end)
require("zuv.events").on("file.save", function() got = true end))";
  std::string perms = R"({"panel.sidebar": true, "panel.bottom": true, "events.file": true, "commands": true})";
  Write(mainDir + "/up", "up", perms, code);
  Write(mainDir + "/off", "off", "{}", "");
  Registry(R"([{"name": "up", "enabled": true, "version": "1.0", "permissions": )" + perms + R"(},
               {"name": "off", "enabled": false, "version": "1.0", "permissions": {"commands": true}}])");
  auto m = Make();
  m->LoadAll();
  ASSERT_EQ(m->PluginCount(), 1u);
  EXPECT_EQ(m->RunUninstallHook("up").message(), "no way");
  // A name with no loaded plugin has no hook to run, and that counts as success.
  EXPECT_FALSE(m->RunUninstallHook("nothing"));

  // Overwrites the folder in place, then prepares, fills in the manifest and applies. The manifest
  // has to be read after the new files are written, since ApplyUpdate is given it to decide on the
  // permissions. Dereferencing the load result assumes a valid manifest.
  auto update = [&](const std::string& name, const std::string& newPerms, const std::string& version) {
    Write(mainDir + "/" + name, name, newPerms, code, version);
    auto u = m->PrepareUpdate(name);
    u.manifest = *LoadManifest(u.dir);
    return m->ApplyUpdate(u);
  };
  // Asking for less: reloaded narrowed with the new version.
  auto less = update("up", R"({"panel.sidebar": true, "panel.bottom": true, "events.file": true})", "1.1");
  ASSERT_TRUE(less.ok()) << less.error().message();
  EXPECT_FALSE(less->needsApproval);
  EXPECT_TRUE(less->plugin->Loaded());
  EXPECT_FALSE(less->plugin->Granted.Commands);
  EXPECT_EQ(m->Registry().Find("up")->Version, "1.1");
  // One panel, not two: the panel of the old instance went away with it.
  EXPECT_EQ(m->SidebarPanels.size(), 1u);
  // Asking for more: unloaded, back for approval, registry unchanged.
  auto more = update("up", R"({"panel.sidebar": true, "panel.bottom": true, "events.file": true, "input": true})", "1.2");
  ASSERT_TRUE(more.ok());
  EXPECT_TRUE(more->needsApproval);
  EXPECT_EQ(m->PluginCount(), 0u);
  EXPECT_TRUE(m->SidebarPanels.empty()) << "an unloaded plugin keeps no panel";
  EXPECT_TRUE(m->BottomPanels.empty());
  EXPECT_EQ(m->Registry().Find("up")->Version, "1.1");
  // Disabled: only the version is recorded.
  auto off = update("off", "{}", "2.0");
  ASSERT_TRUE(off.ok());
  EXPECT_FALSE(off->needsApproval);
  EXPECT_FALSE(off->plugin->Loaded());
  EXPECT_EQ(m->Registry().Find("off")->Version, "2.0");
  EXPECT_EQ(m->PluginCount(), 0u);
}

// Starts with two working plugins, breaks one by an update and uninstalls the other, checking each
// time that nothing of the affected plugin stays behind in the panels.
TEST_F(ManagerTest, FailedUpdateAndUninstall) {
  std::string perms = R"({"panel.sidebar": true, "panel.bottom": true, "events.file": true})";
  const char* code = R"(zuv = require("zuv")
zuv.register({sidebar = {title = "S", render = function() end}, bottom = {title = "B", render = function() end}})
require("zuv.events").on("file.save", function() got = true end))";
  Write(mainDir + "/up", "up", perms, code);
  Write(mainDir + "/gone", "gone", perms, code);
  Registry(R"([{"name": "up", "enabled": true, "permissions": )" + perms + R"(},
               {"name": "gone", "enabled": true, "permissions": )" + perms + "}]");
  auto m = Make();
  m->LoadAll();
  ASSERT_EQ(m->SidebarPanels.size(), 2u);
  Write(mainDir + "/up", "up", perms, "error('broken')", "2.0");
  auto u = m->PrepareUpdate("up");
  u.manifest = *LoadManifest(u.dir);
  auto r = m->ApplyUpdate(u);
  // The update fails when the new entry script runs, after the old instance is already gone, so
  // just the panel of "gone" is left.
  ASSERT_FALSE(r.ok());
  ASSERT_EQ(m->SidebarPanels.size(), 1u);
  EXPECT_EQ(m->SidebarPanels[0].ID, "plugin.gone");
  // The failed new instance stays in the manager under its name but without a running state, so
  // later calls must cope with an unloaded plugin in the list.
  auto successor = m->FindPlugin("up");
  ASSERT_TRUE(successor);
  EXPECT_FALSE(successor->Loaded());
  m->DispatchEvent("file.save", {std::string("x")});  // reaches "gone" only, without a fault

  // This shared pointer keeps the object alive after the manager has dropped it, so its state can
  // still be asked for below.
  auto gone = m->FindPlugin("gone");
  EXPECT_FALSE(m->Uninstall("gone"));
  EXPECT_FALSE(gone->Loaded());
  EXPECT_TRUE(m->SidebarPanels.empty());
  EXPECT_TRUE(m->BottomPanels.empty());
  EXPECT_FALSE(fs::exists(mainDir + "/gone"));
  EXPECT_EQ(m->Registry().Find("gone"), nullptr);
}

// A failing install hook takes the whole approval back, unlike a failing entry script in the
// Decisions test, where the entry stays enabled. Registry entry and stored state are both removed.
TEST_F(ManagerTest, FailingInstallHookUndoesTheApproval) {
  // This test never calls Write, so the plugins folder must be made first: fs::copy does not
  // create missing parent folders.
  fs::create_directories(mainDir);
  fs::copy(std::string(ZUV_TESTDATA_DIR) + "/manager/install_hook/hooked", mainDir + "/hooked");
  auto m = Make();
  auto waiting = m->LoadAll();
  ASSERT_EQ(waiting.size(), 1u);
  // Stands for state saved under the plugin's name. It is written before the approval so that the
  // check below can see it being removed.
  tmp.WriteFile("config/state/plugins/hooked.json", "{}");
  auto err = m->ApproveAndLoad(waiting[0]);
  EXPECT_EQ(err.message(), "on_install: cannot set up");
  EXPECT_EQ(m->Registry().Find("hooked"), nullptr);
  EXPECT_EQ(m->PluginCount(), 0u);
  EXPECT_FALSE(fs::exists(tmp.Join("config/state/plugins/hooked.json")));
  EXPECT_TRUE(fs::exists(mainDir + "/hooked")) << "not installed by this run: kept";
}

// Loads every folder of a test set in one manager under the small limits from Make. Plugins that
// exceed a limit must end with an error, and the ones after them must still load.
TEST_F(ManagerTest, HostilePluginsAreStoppedAndOthersLoad) {
  fs::create_directories(mainDir);
  std::string reg = "[";
  for (const auto& e : fs::directory_iterator(std::string(ZUV_TESTDATA_DIR) + "/manager/hostile")) {
    std::string n = e.path().filename().string();
    fs::copy(e.path(), mainDir + "/" + n);
    // The comma is added once reg holds more than the opening bracket. Directory iteration has no
    // fixed order, so the entries may come in any order; the lists compared below cannot depend on
    // it.
    reg += std::string(reg.size() > 1 ? "," : "") + R"({"name": ")" + n +
           R"(", "enabled": true, "permissions": {"events.file": true}})";
  }
  Registry(reg + "]");
  auto m = Make();
  EXPECT_TRUE(m->LoadAll().empty());
  // "a_spin" and "b_hog" are missing because their entry scripts ran into the processor and memory
  // limits, as the log lines below show.
  EXPECT_EQ(Names(m->Plugins()), (Strings{"c_loops", "d_floods", "e_ok"}));
  // The prefix must stand at the start of the line, which ties the text to one plugin and one
  // level.
  auto logged = [&](const std::string& prefix, const std::string& text) {
    for (const auto& l : logs)
      if (l.rfind(prefix, 0) == 0 && l.find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(logged("a_spin error init:", "plugin code ran too long"));
  EXPECT_TRUE(logged("b_hog error init:", "not enough memory"));

  auto loops = m->FindPlugin("c_loops");
  // Both functions must be stopped by the limit. Calling "works" on the same state afterwards
  // shows that the budget starts afresh with each call and that the stop leaves the state usable.
  for (const char* fn : {"resume_forever", "pcall_forever"}) {
    auto err = testing::CallGlobal(*loops, fn);
    EXPECT_NE(err.message().find("plugin code ran too long"), std::string::npos) << fn << ": " << err.message();
    lua_getglobal(loops->State(), "works");
    EXPECT_FALSE(loops->CallLuaFunc(LuaRef::Pop(loops->StateOwner()))) << "the next call runs";
  }

  auto floods = m->FindPlugin("d_floods");
  EXPECT_EQ(Global(*floods, "timer_ok"), "false");
  EXPECT_NE(Global(*floods, "timer_err").find("too many timers (limit 1000)"), std::string::npos);
  EXPECT_NE(Global(*floods, "listener_err").find("too many listeners for \"file.save\" (limit 1000)"),
            std::string::npos);
  // The timers created before the limit was hit stay alive; only the one beyond 1000 is refused.
  EXPECT_EQ(floods->LiveTimers(), 1000u);
  // The local pointer still holds the plugin after Shutdown, so the timer count can be read and
  // must have dropped to zero.
  m->Shutdown();
  EXPECT_EQ(floods->LiveTimers(), 0u);
}

}  // namespace
}  // namespace zuv::plugin
