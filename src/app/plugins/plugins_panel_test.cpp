/*
 * Checks which rows the plugins panel shows and which callbacks it makes. Most tests build a
 * PanelWindow, hand catalogue entries to the panel through handleRemoteRegistryResult or
 * SetAvailable, and compare the flattened trees with expected text. Fetching is tested apart,
 * against a loopback HTTP server, and the download on first draw against a port that refuses.
 * Panel and plugin flows meet in the bridge state of the window's app, so a panel must be stored
 * there before a registry result is handled.
 */
#include "app/plugins/plugins_panel.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <stdlib.h>

#include <any>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/commands/testing_commands_test.h"
#include "app/plugins/bridge.h"
#include "app/plugins/flows.h"
#include "app/plugins/testing_plugins_test.h"
#include "base/tempdir.h"
#include "config/paths.h"
#include "plugin/catalogue.h"
#include "plugin/manager.h"
#include "plugin/plugin.h"
#include "ui/workbench/sidebar_widget.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "widgets/input.h"
#include "widgets/surface.h"
#include "widgets/tree.h"

namespace zuv::app {
namespace {

using namespace std::chrono_literals;

// Read in binary so that the bytes served or parsed are exactly the file's. A file that cannot be
// opened gives an empty string, not a failure.
std::string catalogueFile(const std::string& name) {
  std::ifstream in(std::string(ZUV_SOURCE_DIR) + "/src/plugin/testdata/catalogue/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A loopback server for the catalogue files and the hostile answers.
struct CatalogueServer {
  httplib::Server srv;
  std::thread th;
  int port = 0;
  CatalogueServer() {
    srv.Get(R"(/files/(.+))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(catalogueFile(req.matches[1]), "application/json");
    });
    srv.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    srv.Get("/huge", [](const httplib::Request&, httplib::Response& res) {
      // 11 << 20 is 11534336 spaces, which with the brackets passes the limit of 10485760 bytes.
      // The body is still valid JSON, an empty array, so nothing but its size can make the fetch
      // fail.
      std::string body = "[" + std::string(11 << 20, ' ') + "]";
      res.set_content(body, "application/json");
    });
    // The .invalid domain is reserved and never resolves, so even a followed redirect would reach
    // no one.
    srv.Get("/elsewhere", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://example.invalid/community-plugins.json");
    });
    // The handler captures this because the port is known only after binding. It is set before the
    // listening thread starts, so a request reads its final value.
    srv.Get("/same", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://127.0.0.1:" + std::to_string(port) + "/files/three.json");
    });
    // The system picks a free port, so test runs side by side do not collide.
    port = srv.bind_to_any_port("127.0.0.1");
    // Listening blocks, hence the thread. The constructor then waits until the server runs, so a
    // test's first request cannot come too early.
    th = std::thread([this] { srv.listen_after_bind(); });
    while (!srv.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~CatalogueServer() {
    // Stopping makes the listening call return; without it the join would wait forever.
    srv.stop();
    th.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

// Folds both outcomes into one string, "ok 3" for three entries or else the error's message, so
// one comparison covers success and failure.
std::string fetchError(const std::string& url) {
  auto r = plugin::FetchRemoteRegistry(url, true);
  return r.ok() ? "ok " + std::to_string(r->size()) : r.error().message();
}

TEST(CatalogueFetch, HostileAnswers) {
  CatalogueServer s;
  EXPECT_EQ(fetchError(s.url("/files/three.json")), "ok 3");
  EXPECT_EQ(fetchError(s.url("/same")), "ok 3");
  // A catalogue without entries is a success with zero rows, not a parse error.
  EXPECT_EQ(fetchError(s.url("/files/null.json")), "ok 0");
  EXPECT_EQ(fetchError(s.url("/files/empty.json")), "ok 0");
  // rfind with position 0 tests for a prefix; the rest of the message is left open because it
  // carries the parser's own wording.
  EXPECT_EQ(fetchError(s.url("/files/object.json")).rfind("parse registry: ", 0), 0u);
  EXPECT_EQ(fetchError(s.url("/missing")), "registry returned status 404");
  EXPECT_EQ(fetchError(s.url("/huge")), "read registry: registry larger than 10485760 bytes");
  EXPECT_EQ(fetchError(s.url("/elsewhere")).rfind("fetch registry: ", 0), 0u);
  EXPECT_NE(fetchError(s.url("/elsewhere")).find("refused"), std::string::npos);
}

TEST(PluginsPanel, SearchRule) {
  plugin::RemoteRegistryEntry e;
  e.Name = "gitlens";
  e.DisplayName = "Lens Deluxe";
  e.Description = "Blame in the Gutter";
  e.Author = "Ann";
  e.Tags = {"SCM"};
  // Terms may match in different fields: "GIT gutter" finds "git" in the name and "gutter" in the
  // description, while "git python" fails on its second term alone. An empty query has no terms,
  // so nothing can fail.
  struct Case {
    const char* query;
    bool want;
  } cases[] = {
      {"", true},           {"GIT gutter", true}, {"ann scm", true}, {"  blame   ann ", true},
      {"deluxe", false},    {"git python", false}, {"lens", true},  // "lens" is in the name
  };
  for (const auto& c : cases) EXPECT_EQ(matchesSearch(e, c.query), c.want) << c.query;
  // The tag is stored as "SCM" and the term is lower-case, so this holds only if the entry's side
  // is lower-cased as well.
  EXPECT_TRUE(termMatches("scm", e));
  EXPECT_FALSE(termMatches("deluxe", e));
}

// Gives each row as icon, label, a bar and the badge. Catalogue rows have no icon and so start
// with their label.
std::vector<std::string> rows(const widgets::TreeWidget& t) {
  std::vector<std::string> out;
  for (const auto& n : t.FlatList()) out.push_back(n->Icon + n->Label + "|" + n->Badge);
  return out;
}

// The flows window: "one" and "two" approved; "two" then disabled.
struct PanelWindow : testing::EditorWindow {
  // Declared before the manager and the panel, so it is destroyed after both.
  base::TempDir tmp{"zuv-panel"};
  std::shared_ptr<plugin::Manager> m;
  std::shared_ptr<PluginsPanel> panel;
  PanelWindow() {
    // Set before the bridge and the plugins start, so that config paths they look up fall in the
    // temporary folder and not in the user's own.
    config::SetConfigDirOverride(tmp.path());
    InstallPluginBridge(app);
    m = testing::StartTestPlugins(app, tmp, "flows", false);
    // Disabled before the panel is built, so its very first listing must already show the state.
    PluginToggleByName(app, "two", false);
    panel = NewPluginsPanel(m, false);
    // The result handler is given only the app and has to find the panel through the bridge state.
    bridgeState(app).pluginsPanel = panel;
  }
  ~PanelWindow() {
    ShutdownPlugins(app);
    config::SetConfigDirOverride("");
  }
};

TEST(PluginsPanel, ListsFollowTheCatalogueTheRegistryAndTheSearch) {
  PanelWindow w;
  auto& p = *w.panel;
  EXPECT_EQ(p.Stack->Children.size(), 11u);
  // The filled circle marks the enabled plugin, the hollow one the disabled plugin.
  EXPECT_EQ(rows(*p.InstalledTree), (std::vector<std::string>{"\u25CFPlugin One|v1.2", "\u25CBtwo|v1"}));
  EXPECT_EQ(p.InstalledTree->FlatList()[1]->IconStyle, widgets::StyleMuted);
  EXPECT_EQ(p.SearchTree->Config.EmptyText, "Loading plugins...");
  EXPECT_TRUE(rows(*p.SearchTree).empty());

  auto entries = plugin::ParseRemoteRegistry(catalogueFile("three.json"));
  ASSERT_TRUE(entries.ok());
  // The empty error in the pair means the download succeeded.
  handleRemoteRegistryResult(w.app, {*entries, {}});
  EXPECT_EQ(rows(*p.SearchTree), (std::vector<std::string>{"Git Lens|Blame in the gutter", "Notes|Markdown notes"}))
      << "installed entries leave the search";
  // Installed plugins are left out here too: "one" carries the featured flag in the catalogue, as
  // the detail test shows, yet has no row.
  EXPECT_EQ(rows(*p.FeaturedTree), (std::vector<std::string>{"Git Lens|Blame in the gutter"}));
  p.SearchInput->SetText("git");
  p.SearchInput->Config.OnChange("git");
  EXPECT_EQ(rows(*p.SearchTree), (std::vector<std::string>{"Git Lens|Blame in the gutter"}));
  EXPECT_EQ(rows(*p.FeaturedTree).size(), 1u) << "the search does not filter the featured list";

  // A failed refresh keeps the catalogue but shows the failure in an emptied tree.
  handleRemoteRegistryResult(w.app, {{}, base::Error::New("down")});
  EXPECT_EQ(p.SearchTree->Config.EmptyText, "Could not load registry");
  EXPECT_TRUE(rows(*p.SearchTree).empty());
  EXPECT_EQ(rows(*p.FeaturedTree).size(), 1u);
}

TEST(PluginsPanel, TheCatalogueIsDownloadedWhenThePanelIsFirstDrawn) {
  // A refused connection: whatever is fetched fails at once.
  ::setenv("ZUV_TEST_CATALOGUE_URL", "http://127.0.0.1:9/catalogue.json", 1);
  for (bool approve : {true, false}) {
    testing::EditorWindow w;
    // No panel is made by hand here: starting the plugins in a window with a sidebar has to create
    // one.
    w.app.Sidebar = std::make_shared<ui::SidebarWidget>();
    base::TempDir tmp{"zuv-panel"};
    config::SetConfigDirOverride(tmp.path());
    InstallPluginBridge(w.app);
    testing::StartTestPlugins(w.app, tmp, "flows", approve);
    auto& st = bridgeState(w.app);
    ASSERT_TRUE(st.pluginsPanel);
    // A plugin waiting for approval is looked up in the catalogue: it is wanted at once.
    EXPECT_EQ(st.catalogueAsked, !approve) << "approve all: " << approve;
    widgets::VirtualSurface s(40, 20);
    st.pluginsPanel->Adapter->SetRect({0, 0, 40, 20});
    st.pluginsPanel->Adapter->Render(s);
    EXPECT_TRUE(st.catalogueAsked);
    // The hook is gone after the first draw, so later draws cannot ask for the catalogue again.
    EXPECT_FALSE(st.pluginsPanel->Adapter->BeforeFirstRender);
    ShutdownPlugins(w.app);
    config::SetConfigDirOverride("");
  }
  ::unsetenv("ZUV_TEST_CATALOGUE_URL");
}

TEST(PluginsPanel, AFailedFirstLoadLeavesNoListLoading) {
  PanelWindow w;
  auto& p = *w.panel;
  EXPECT_EQ(p.FeaturedTree->Config.EmptyText, "Loading plugins...");
  handleRemoteRegistryResult(w.app, {{}, base::Error::New("offline")});
  EXPECT_EQ(p.SearchTree->Config.EmptyText, "Could not load registry");
  // Without a catalogue nothing would ever replace the loading text, so the failure has to change
  // this list as well.
  EXPECT_EQ(p.FeaturedTree->Config.EmptyText, "No featured plugins");
  EXPECT_TRUE(rows(*p.FeaturedTree).empty());
}

TEST(PluginsPanel, ActivatingRowsOpensTheirDetail) {
  PanelWindow w;
  auto& p = *w.panel;
  auto entries = plugin::ParseRemoteRegistry(catalogueFile("three.json"));
  p.SetAvailable(*entries);
  std::vector<plugin::RemoteRegistryEntry> opened;
  p.OnOpenDetail = [&](const plugin::RemoteRegistryEntry& e) { opened.push_back(e); };
  // "one" is installed and not listed, so Git Lens is row 0 and "notes" is row 1.
  p.SearchTree->SetSelectedIndex(1);
  p.SearchTree->ActivateSelected();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].Name, "notes");
  // The flag must be present and false; an absent value would not compare equal.
  EXPECT_EQ(opened[0].Community, std::optional<bool>(false));

  // An installed row: catalogue flags, registry fields, then the manifest's.
  p.openInstalledDetail("one");
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1].Name, "one");
  EXPECT_TRUE(opened[1].Featured);
  EXPECT_EQ(opened[1].Description, "");
  EXPECT_EQ(opened[1].Version, "1");
  EXPECT_EQ(opened[1].Repo, "");
}

TEST(PluginsPanel, RowMenuCarriesTheEnabledState) {
  PanelWindow w;
  auto& p = *w.panel;
  std::vector<std::string> menus;
  p.OnRowMenu = [&](const std::string& n, bool enabled, int64_t, int64_t) {
    menus.push_back(n + (enabled ? " on" : " off"));
  };
  // Calls the menu handler directly in place of a mouse click. The callback gets the plugin's
  // name, "one", and not the label "Plugin One".
  for (const auto& node : p.InstalledTree->FlatList()) p.InstalledTree->Config.OnMenu({}, node, 1, 2);
  EXPECT_EQ(menus, (std::vector<std::string>{"one on", "two off"}));
}

TEST(PluginsPanel, HostileCatalogueRows) {
  PanelWindow w;
  auto& p = *w.panel;
  auto entries = plugin::ParseRemoteRegistry(catalogueFile("hostile.json"));
  ASSERT_TRUE(entries.ok());
  p.SetAvailable(*entries);
  ASSERT_EQ(rows(*p.SearchTree).size(), 2u) << "listed as they are";

  // Controls in a description never reach the terminal.
  widgets::VirtualSurface s(80, 4);
  p.SearchTree->SetRect({0, 0, 80, 4});
  p.SearchTree->Render(s);
  std::string drawn = testing::ShownText(s);
  // ESC and U+009B, whose UTF-8 form is c2 9b, both start terminal control sequences. The
  // replacement character must stand in their place, so that the reader sees something was there.
  EXPECT_EQ(drawn.find('\x1b'), std::string::npos) << drawn;
  EXPECT_EQ(drawn.find("\xc2\x9b"), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("before\uFFFD"), std::string::npos) << drawn;

  // Installing the entry that points outside the code host is refused by the installer.
  std::vector<std::any> posted;
  std::mutex mu;
  // Captures results instead of letting the app handle them. Workers may post from their own
  // threads, hence the lock.
  bridgeState(w.app).post = [&](std::any v) {
    std::lock_guard lock(mu);
    posted.push_back(std::move(v));
  };
  PluginInstallFromURL(w.app, (*entries)[1].Repo, (*entries)[1].Path, (*entries)[1].Name);
  // After this wait no install is still running, so the result can be read without the lock.
  bridgeState(w.app).workers->Wait();
  ASSERT_EQ(posted.size(), 1u);
  // The pointer form of any_cast gives null for another type, which the assertion reports instead
  // of an exception.
  const auto* r = std::any_cast<pluginInstallResult>(&posted[0]);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->err.message(), "only https:// URLs are allowed for plugin install");
}

TEST(PluginsPanel, LargeCatalogueIsListedAndSearched) {
  PanelWindow w;
  auto& p = *w.panel;
  std::vector<plugin::RemoteRegistryEntry> many(200000);
  for (size_t i = 0; i < many.size(); ++i) {
    many[i].Name = "entry" + std::to_string(i);
    many[i].Description = i % 2 ? "odd one" : "even one";
  }
  p.SetAvailable(std::move(many));
  EXPECT_EQ(p.SearchTree->FlatList().size(), 200000u);
  // Setting the text has to filter by itself, without a call to OnChange. 199999 is odd, so that
  // entry holds both terms, and no other name contains "entry199999".
  p.SearchInput->SetText("entry199999 odd");
  EXPECT_EQ(rows(*p.SearchTree), std::vector<std::string>{"entry199999|odd one"});
}

}  // namespace
}  // namespace zuv::app
