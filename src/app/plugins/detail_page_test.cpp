/*
 * Tests the plugin detail page in three stages: address building, fetches from a loopback HTTP
 * server, and whole pages drawn in an editor window. ReadmeServer makes itself the accepted code
 * host through two environment variables. DetailWindow wires the bridge, the panel and the
 * tab-close hook that the page reaches through the app. Page tests open an entry with
 * OpenPluginDetail, then read the result from the bridge's page map or from the drawn text. The
 * last test swaps the task runner for queues, so it decides when a read-me is fetched and when it
 * is applied.
 */
#include "app/plugins/detail_page.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "app/commands/testing_commands_test.h"
#include "app/plugins/bridge.h"
#include "app/plugins/flows.h"
#include "app/plugins/plugins_panel.h"
#include "app/plugins/testing_plugins_test.h"
#include "app/shell/openurl.h"
#include "base/tempdir.h"
#include "config/paths.h"
#include "plugin/manager.h"
#include "ui/panels/output_widget.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "widgets/button.h"
#include "widgets/containers.h"
#include "widgets/markdown_view.h"
#include "widgets/surface.h"

namespace zuv::app {
namespace {

using namespace std::chrono_literals;

// A trailing slash and a .git ending are dropped before the branch and folder are appended, so
// a/b, a/b/ and a/b.git/ give the same two addresses.
TEST(PluginDetail, AddressShapes) {
  struct Case {
    const char* repo;
    const char* path;
    // Empty where the repository has no raw-file address; the folder address then comes back as it
    // was given.
    const char* readme;
    const char* folder;
  } cases[] = {
      {"https://github.com/a/b", "", "https://raw.githubusercontent.com/a/b/main/README.md",
       "https://github.com/a/b"},
      {"https://github.com/a/b/", "", "https://raw.githubusercontent.com/a/b/main/README.md",
       "https://github.com/a/b"},
      {"https://github.com/a/b.git", "", "https://raw.githubusercontent.com/a/b/main/README.md",
       "https://github.com/a/b"},
      {"https://github.com/a/b.git/", "", "https://raw.githubusercontent.com/a/b/main/README.md",
       "https://github.com/a/b"},
      {"https://github.com/a/b", "plugins/x",
       "https://raw.githubusercontent.com/a/b/main/plugins/x/README.md",
       "https://github.com/a/b/tree/main/plugins/x"},
      {"https://gitlab.com/a/b", "", "", "https://gitlab.com/a/b"},
      {"http://github.com/a/b", "", "", "http://github.com/a/b"},
      {"https://github.com.evil/a/b", "", "", "https://github.com.evil/a/b"},
      {"file:///etc", "", "", "file:///etc"},
      {"javascript:x", "", "", "javascript:x"},
  };
  // The host has to match whole and the scheme has to be https: github.com.evil begins with the
  // accepted name and still gets no read-me address.
  for (const auto& c : cases) {
    EXPECT_EQ(repoToRawReadme(c.repo, c.path), c.readme) << c.repo << " " << c.path;
    EXPECT_EQ(repoFolderURL(c.repo, c.path), c.folder) << c.repo << " " << c.path;
  }
}

// A loopback code host: its web and raw hosts are both this server.
struct ReadmeServer {
  httplib::Server srv;
  std::thread th;
  // Read by the redirect handlers when a request arrives, so they can be registered before the
  // port is known.
  int port = 0;
  // Atomic because the test thread sets it while a server worker polls it.
  std::atomic<bool> stopping{false};
  // Returns only once the server is running. A path without a route answers 404, which is how the
  // tests get a missing read-me.
  ReadmeServer() {
    srv.Get("/o/r/main/README.md", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("# Root read-me", "text/markdown");
    });
    srv.Get("/o/esc/main/README.md", [](const httplib::Request&, httplib::Response& res) {
      // The literal is split before 1m because a hex escape takes all the hex digits that follow
      // it, and \x9b1 would not fit in a char.
      res.set_content(
          "before\x1b]52;c;aGk=\x07\x1b[2Jafter\xc2\x9b"
          "1m",
          "text/markdown");
    });
    srv.Get("/o/broken/main/README.md",
            [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
    srv.Get("/o/huge/main/README.md", [](const httplib::Request&, httplib::Response& res) {
      // 50 << 20 is 52428800 bytes, 25 times kMaxReadmeBytes, so the limit is passed long before
      // the body ends.
      res.set_content(std::string(50 << 20, 'x'), "text/markdown");
    });
    // Holds the request until the server is torn down, so it is the client's time limit that ends
    // the fetch.
    srv.Get("/o/slow/main/README.md", [this](const httplib::Request&, httplib::Response& res) {
      while (!stopping) std::this_thread::sleep_for(5ms);
      res.status = 500;
    });
    // Redirects: onwards on the same test host, and to plain http elsewhere.
    srv.Get("/o/hop/main/README.md", [this](const httplib::Request&, httplib::Response& res) {
      // The target is plain http, yet it is followed because its host is the configured test host.
      res.set_redirect("http://127.0.0.1:" + std::to_string(port) + "/o/r/main/README.md");
    });
    srv.Get("/o/away/main/README.md", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://localhost:" + std::to_string(port) + "/o/r/main/README.md");
    });
    // Binding is separate from listening so that port is set before the server thread starts.
    port = srv.bind_to_any_port("127.0.0.1");
    th = std::thread([this] { srv.listen_after_bind(); });
    while (!srv.is_running()) std::this_thread::sleep_for(1ms);
    std::string host = "127.0.0.1:" + std::to_string(port);
    // These variables apply to the whole process, so two of these servers cannot be in use at
    // once.
    setenv("ZUV_TEST_WEB_HOST", host.c_str(), 1);
    setenv("ZUV_TEST_RAW_HOST", host.c_str(), 1);
  }
  ~ReadmeServer() {
    unsetenv("ZUV_TEST_WEB_HOST");
    unsetenv("ZUV_TEST_RAW_HOST");
    // Must come before the stop and the join: the server thread waits for running handlers, and a
    // slow one would otherwise loop on and block the join.
    stopping = true;
    srv.stop();
    th.join();
  }
  std::string repo(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(port) + "/o/" + name;
  }
};

// Only the slow case is about the time limit; the others get a bound a loaded machine
// cannot reach (with 5 s the test failed at load 45).
std::string readme(const std::string& repo, const std::string& path,
                   std::chrono::milliseconds timeout = 120s) {
  auto r = fetchPluginReadme(base::Context::Background(), repo, path, timeout);
  // Text and failure share one string, so both kinds of outcome can be compared in the same way.
  return r.ok() ? *r : "error: " + r.error().message();
}

// A 404 in the subfolder moves the fetch on to the root, and a 404 there gives the missing error.
// A 500 is reported with its status instead of counting as missing.
TEST(PluginDetail, ReadmeFetchFallsBackAndRefusesHostileAnswers) {
  ReadmeServer s;
  EXPECT_EQ(readme(s.repo("r"), ""), "# Root read-me");
  EXPECT_EQ(readme(s.repo("r") + ".git/", "sub/dir"), "# Root read-me") << "a missing subfolder read-me";
  EXPECT_EQ(readme(s.repo("none"), "sub"), "error: no README found for repository " + s.repo("none"));
  EXPECT_EQ(readme(s.repo("none"), ""), "error: no README found for repository " + s.repo("none"));
  EXPECT_EQ(readme(s.repo("broken"), ""), "error: readme returned status 500");
  EXPECT_EQ(readme(s.repo("huge"), ""), "error: read readme: readme larger than 2097152 bytes");
  EXPECT_EQ(readme("https://gitlab.com/o/r", ""), "error: unsupported repository URL");
  EXPECT_EQ(readme("file:///etc", ""), "error: unsupported repository URL");
  EXPECT_EQ(readme(s.repo("hop"), ""), "# Root read-me");
  EXPECT_EQ(readme(s.repo("away"), ""), "error: fetch readme: redirect to http://localhost:" + std::to_string(s.port) +
                                            "/o/r/main/README.md refused: only https addresses are followed");
  // Only the prefix is compared, which leaves the wording of the timeout itself open.
  std::string slow = readme(s.repo("slow"), "", 200ms);
  EXPECT_TRUE(slow.starts_with("error: fetch readme: ")) << slow;
}

// A window with the Plugins panel over the plugins of testdata/detail, their folders
// standing for installed ones.
struct DetailWindow : testing::EditorWindow {
  // Serves as the config folder. Members are destroyed in reverse order, so the folder is still
  // there while panel and m are released.
  base::TempDir tmp{"zuv-detail"};
  std::shared_ptr<plugin::Manager> m;
  std::shared_ptr<PluginsPanel> panel;
  // One repo|path|name string for each OnInstall call, in order; the callback records the request
  // and installs nothing.
  std::vector<std::string> installs;
  DetailWindow() {
    // Redirected before the bridge and the plugins start, so what they read or write there stays
    // in the temporary folder.
    config::SetConfigDirOverride(tmp.path());
    app.Output = ui::NewOutputWidget();
    InstallPluginBridge(app);
    m = testing::StartTestPlugins(app, tmp, "detail");
    panel = NewPluginsPanel(m, false);
    panel->OnInstall = [this](const std::string& repo, const std::string& path, const std::string& name) {
      installs.push_back(repo + "|" + path + "|" + name);
    };
    bridgeState(app).pluginsPanel = panel;
    // Without this hook a closed tab would leave its page in the map and its fetch running.
    group().OnContentTabClose = [this](const std::string& id) { app.hooks.cleanupPluginDetailTab(id); };
  }
  ~DetailWindow() {
    // Runs before the override is replaced, so the shutdown still works with the temporary config
    // folder.
    ShutdownPlugins(app);
    config::SetConfigDirOverride("");
  }
  std::string screen() {
    // Text that does not fit in 100 by 28 cells is not found by the tests.
    widgets::VirtualSurface s(100, 28);
    group().Render(s);
    return testing::ShownText(s);
  }
  // Null when no such page is open. The caller shares ownership, so the state can outlive its
  // removal from the map.
  std::shared_ptr<pluginDetailState> page(const std::string& name) {
    auto& pages = bridgeState(app).pluginDetailWidgets;
    auto it = pages.find(name);
    return it == pages.end() ? nullptr : it->second;
  }
  // The header's second item.
  std::shared_ptr<widgets::ButtonWidget> sourceButton() {
    // Walks the widget tree by position. Each cast gives null when a widget has another type, and
    // the caller's ASSERT_TRUE turns that into a test failure.
    auto ad = std::dynamic_pointer_cast<ui::WidgetAdapter>(group().activeContent());
    auto pageStack = ad ? std::dynamic_pointer_cast<widgets::VStackWidget>(ad->Inner()) : nullptr;
    auto top = pageStack ? std::dynamic_pointer_cast<widgets::VStackWidget>(pageStack->Children[0]) : nullptr;
    auto header = top ? std::dynamic_pointer_cast<widgets::HStackWidget>(top->Children[0]) : nullptr;
    return header ? std::dynamic_pointer_cast<widgets::ButtonWidget>(header->Children[1]) : nullptr;
  }
  std::string button(const std::string& name) {
    auto p = page(name);
    if (!p) return "<no page>";
    return std::string(p->installBtn->ShownLabel()) + (p->installBtn->Disabled ? " (disabled)" : "");
  }
};

// No folder path is set, so a recorded install has nothing between its two bars.
plugin::RemoteRegistryEntry entry(const std::string& name, const std::string& repo) {
  plugin::RemoteRegistryEntry e;
  e.Name = name;
  e.DisplayName = "Pretty " + name;
  e.Repo = repo;
  e.Description = "Does things";
  e.Author = "Ann";
  e.Version = "1.5";
  e.Tags = {"git", "notes"};
  e.Featured = true;
  return e;
}

TEST(PluginDetail, PageShowsTheEntryAndItsButtonsFollowTheInstall) {
  DetailWindow w;
  int tabs = w.group().TabCount();
  OpenPluginDetail(w.app, entry("fresh", "https://gitlab.com/o/fresh"));
  ASSERT_EQ(w.group().TabCount(), tabs + 1);
  std::string s = w.screen();
  for (const char* want : {"Pretty fresh", "Source", "Install", "Featured · v1.5 · Ann", "Does things",
                           "git · notes", "Community plugin. Review its source before installing.",
                           "Could not load README: unsupported repository URL"})
    EXPECT_NE(s.find(want), std::string::npos) << want << "\n" << s;
  EXPECT_EQ(s.find("Handles:"), std::string::npos);

  auto click = [&] {
    // The handler is copied first, so it stays alive even if the click replaces the button's own
    // handler.
    auto f = w.page("fresh")->installBtn->Config.OnClick;
    f();
  };
  click();
  EXPECT_EQ(w.installs, std::vector<std::string>{"https://gitlab.com/o/fresh||fresh"});
  EXPECT_EQ(w.button("fresh"), "Installing... (disabled)");
  resetPluginDetailButton(w.app, "fresh");
  EXPECT_EQ(w.button("fresh"), "Install");
  click();
  updatePluginDetailButtons(w.app);
  EXPECT_EQ(w.button("fresh"), "Installing... (disabled)") << "not registered: left as it is";
  // The failed install's handler resets it through the seam.
  handlePluginInstallResult(w.app, {nullptr, "fresh", base::Error::New("no")});
  EXPECT_EQ(w.button("fresh"), "Install");

  // Opening it again keeps one tab and one page; closing forgets it.
  OpenPluginDetail(w.app, entry("fresh", "https://gitlab.com/o/fresh"));
  EXPECT_EQ(w.group().TabCount(), tabs + 1);
  EXPECT_EQ(bridgeState(w.app).pluginDetailWidgets.size(), 1u);
  // The identifier is kPluginDetailPrefix plus the name. Closing runs the OnContentTabClose hook,
  // which drops the page from the map.
  EXPECT_TRUE(w.group().ClosePluginTab("plugin-detail:fresh"));
  EXPECT_FALSE(w.page("fresh"));
}

TEST(PluginDetail, InstalledPluginShowsInstalledAndItsHandlers) {
  DetailWindow w;
  // notes is among the started test plugins, so its button is disabled as soon as the page opens.
  auto e = entry("notes", "https://github.com/quillorbex/notes");
  e.Featured = false;
  e.Tags.clear();
  OpenPluginDetail(w.app, e);
  EXPECT_EQ(w.button("notes"), "Installed (disabled)");
  std::string s = w.screen();
  EXPECT_NE(s.find("Handles: Notes (.md, .markdown)"), std::string::npos) << s;
  EXPECT_EQ(s.find("Community plugin"), std::string::npos) << "a maintained repository";
  EXPECT_NE(s.find("v1.5 · Ann"), std::string::npos) << s;
}

// Web addresses are opened in cleaned form, without .git or a trailing slash. Other schemes start
// nothing and leave a notice in the output.
TEST(PluginDetail, SourceOpensOnlyWebAddresses) {
  DetailWindow w;
  std::vector<std::string> started;
  auto saved = URLStarter();
  URLStarter() = [&](const std::vector<std::string>& argv) {
    // Only the last argument, the address, is kept, so the test does not depend on the command
    // before it.
    started.push_back(argv.back());
    return base::Error{};
  };
  struct Case {
    const char* repo;
    const char* opened;
    const char* notice;
  } cases[] = {
      {"https://github.com/o/r.git", "https://github.com/o/r", ""},
      {"https://gitlab.com/o/r/", "https://gitlab.com/o/r", ""},
      {"file:///etc", "", "Not opening file:///etc"},
      {"javascript:x", "", "Not opening javascript:x"},
  };
  for (const auto& c : cases) {
    started.clear();
    w.app.Output->Lines.clear();
    // The name is the same in each turn, so the tab is reused and its Source button must carry
    // this row's address, not the previous one.
    OpenPluginDetail(w.app, entry("src", c.repo));
    auto source = w.sourceButton();
    ASSERT_TRUE(source);
    ASSERT_EQ(source->ShownLabel(), "Source");
    auto f = source->Config.OnClick;
    f();
    EXPECT_EQ(started,
              std::string(c.opened).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opened})
        << c.repo;
    std::string notices;
    for (const auto& l : w.app.Output->Lines) notices += l.Message;
    EXPECT_EQ(notices, c.notice) << c.repo;
  }
  // The recording starter refers to a local vector and must not stay installed after the test.
  URLStarter() = saved;
}

TEST(PluginDetail, ReadmeArrivesOnlyWhileThePageIsOpen) {
  ReadmeServer s;
  DetailWindow w;
  std::vector<std::function<void()>> jobs, posted;
  // Both seams only queue: nothing is fetched or applied until drain runs.
  w.app.tasks.run = [&](std::function<void()> job) { jobs.push_back(std::move(job)); };
  w.app.tasks.post = [&](std::function<void()> fn) {
    posted.push_back(std::move(fn));
    return base::Error{};
  };
  // Runs the queued jobs, then the callbacks they posted. Each queue is moved out before its loop,
  // because a job or callback may add to it while it is being walked; later additions wait for the
  // next drain.
  auto drain = [&] {
    auto js = std::move(jobs);
    jobs.clear();
    for (auto& j : js) j();
    auto ps = std::move(posted);
    posted.clear();
    for (auto& p : ps) p();
  };

  OpenPluginDetail(w.app, entry("r", s.repo("r")));
  EXPECT_NE(w.screen().find("Loading README..."), std::string::npos);
  drain();
  EXPECT_NE(w.screen().find("Root read-me"), std::string::npos) << w.screen();

  // Escape sequences of the body never reach the terminal as controls.
  OpenPluginDetail(w.app, entry("esc", s.repo("esc")));
  drain();
  std::string shown = w.screen();
  // Both the ESC byte and the two-byte form of U+009B must be gone, with U+FFFD where the first
  // ESC stood.
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
  EXPECT_EQ(shown.find("\xc2\x9b"), std::string::npos) << shown;
  EXPECT_NE(shown.find("before\uFFFD"), std::string::npos) << shown;

  // A missing read-me gets its own sentence, not the load error that other failures show.
  OpenPluginDetail(w.app, entry("none", s.repo("none")));
  drain();
  EXPECT_NE(w.screen().find("No documentation is available for this plugin."), std::string::npos)
      << w.screen();

  // Closed while loading: the fetch is stopped and its answer never applied.
  OpenPluginDetail(w.app, entry("r", s.repo("r")));
  // Taken before the close, because the page then leaves the map and its widget could no longer be
  // reached.
  auto md = w.page("r")->markdown;
  ASSERT_TRUE(w.group().ClosePluginTab("plugin-detail:r"));
  // The job was queued before the close, so it still runs here; neither it nor a callback may
  // change the widget.
  drain();
  widgets::VirtualSurface sv(60, 5);
  md->SetRect({0, 0, 60, 5});
  // The widget has left the group, so it is drawn by itself. The loading text proves that no
  // answer was applied.
  md->Render(sv);
  EXPECT_EQ(sv.RowText(0).find("Root"), std::string::npos) << sv.RowText(0);
  EXPECT_NE(sv.RowText(0).find("Loading README..."), std::string::npos) << sv.RowText(0);
}

}  // namespace
}  // namespace zuv::app
