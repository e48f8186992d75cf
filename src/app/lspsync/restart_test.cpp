/*
 * Checks what the user is told about a server's state, and that a restart brings the right
 * documents back in the right order. Fake servers record the traffic they receive, while a fake
 * host holds the tabs, the status messages and the posted records. Records are handled only when a
 * test drains the host, so a test can place an edit between two stages of a restart. Opens, edits
 * and restarts go through the real service and its workers, which is why the tests wait for
 * traffic before they compare it.
 */
#include <gtest/gtest.h>

#include "app/lspsync/fake_host_testing.h"
#include "base/tempdir.h"

namespace zuv::app {
namespace {

using namespace testing;
using lsp::testing::FakeServer;
using lsp::testing::WaitUntil;

TEST(ServerState, IconsAndLabels) {
  struct Case {
    lsp::ServerState state;
    bool installed;
    std::string icon;
    bool danger;
    std::string label;
  };
  // Only the stopped state depends on the installed flag, so it alone appears with both values.
  for (const auto& c : std::vector<Case>{
           {lsp::ServerState::kStarting, true, "◌", false, "starting"},
           {lsp::ServerState::kReady, true, "◉", false, "running"},
           {lsp::ServerState::kFailed, true, "⚠", true, "failed"},
           {lsp::ServerState::kStopped, true, "◌", false, "not started"},
           {lsp::ServerState::kStopped, false, "⚠", true, "not installed"},
       }) {
    StatusIcon icon = lspIcon(c.state, c.installed);
    EXPECT_EQ(icon.Text, c.icon) << c.label;
    EXPECT_EQ(icon.Danger, c.danger) << c.label;
    EXPECT_EQ(lspStateLabel(c.state, c.installed), c.label);
  }
  EXPECT_EQ(lspStatusMessage(base::Error::New(std::string(100, 'e'))), "LSP: " + std::string(60, 'e') + "…");
  EXPECT_EQ(lspStatusMessage(base::Error::New("short")), "LSP: short");
}

// The three servers differ in their command: one that exists, one whose path does not, and one
// that is empty. Only the missing path shows danger; the empty command counts as installed.
TEST(ServerState, FromTheManagerAndTheSearchPath) {
  FakeServer fake("");
  Rig rig(Servers({{"fake", {fake.Command(), {{".x", "xlang"}}}},
                   {"ghost", {{"/nonexistent/zuv-ghost"}, {{".g", "glang"}}}},
                   {"bare", {{}, {{".b", "blang"}}}}}));
  EXPECT_EQ(rig.svc->lspStatusIcon("/tmp/a.g", "").Text, "⚠");
  EXPECT_TRUE(rig.svc->lspStatusIcon("/tmp/a.g", "").Danger);
  EXPECT_EQ(rig.svc->lspServerState("bare"), std::make_pair(lsp::ServerState::kStopped, true));
  EXPECT_EQ(rig.svc->lspStatusIcon("/tmp/a.x", "").Text, "◌");
  EXPECT_EQ(rig.svc->lspStatusIcon("/tmp/a.txt", "").Text, "");  // no server
  // Starts the process directly through the manager, so the icon must follow the manager's state
  // and not a document being opened.
  ASSERT_TRUE(rig.manager->ClientForLanguage("fake", "/tmp").ok());
  EXPECT_EQ(rig.svc->lspStatusIcon("/tmp/a.x", "").Text, "◉");
}

TEST(ServerLog, NamesTheStateOrSaysThereIsNoServer) {
  FakeServer fake("");
  Rig rig(Servers({{"fake", {fake.Command(), {{".x", "xlang"}}}}}));
  // No tab is open yet, so the active path is empty and no server is looked up.
  EXPECT_FALSE(rig.svc->ShowLSPServerLog());
  EXPECT_EQ(rig.host.statuses.back(), std::make_pair(std::string("No language server for this file"), StatusLevel::Info));
  rig.host.tabs = {{"/tmp/zuv-log.x", "x", {"a"}}};
  rig.host.active = 0;
  EXPECT_TRUE(rig.svc->ShowLSPServerLog());
  EXPECT_EQ(rig.host.statuses.back().first, "fake: not started");
}

TEST(Restart, WithNoFileOpen) {
  Rig rig(Servers({}));
  rig.svc->RestartLSPServer();
  EXPECT_EQ(rig.host.statuses, (std::vector<std::pair<std::string, StatusLevel>>{
                                   {"No language server for the active file", StatusLevel::Warning}}));
}

// The servers come before the rig because its settings use their commands; members are also
// destroyed in reverse, so the rig goes first. The delay in A's initialize keeps notices queued
// long enough for the tests to act in between.
struct TwoServers {
  FakeServer a{"delay initialize 200\n"}, b{""};
  base::TempDir dir{"zuvrestart"};
  Rig rig{Servers({{"a", {a.Command(), {{".a", "alang"}}}}, {"b", {b.Command(), {{".b", "blang"}}}}})};
  std::string P(const std::string& n) { return dir.Join(n); }
  std::string U(const std::string& n) { return lsp::FileURI(P(n)); }
};

TEST(Restart, ReopensTheServersDocumentsOnANewProcessInOrder) {
  TwoServers t;
  Rig& rig = t.rig;
  rig.Open(t.P("b1.b"), "", {"b"});
  // Takes b1 to version 2, which the end of the test uses to show that restarting A did not reset
  // it.
  rig.Edit({"b2"}).Wait();
  rig.Open(t.P("a2.a"), "", {"two"});
  rig.Open(t.P("a1.a"), "", {"one"});
  ASSERT_TRUE(WaitUntil([&] { return Count(DocTraffic(t.a), "didOpen 1", t.U("a1.a")) == 1; }));
  // Gives A both a pushed and a pulled source, and B one of its own, so that clearing too little
  // or too much would show.
  rig.host.sources["lsp:a"][t.P("a1.a")] = {ui::Diagnostic{}};
  rig.host.sources["lsp:a:pull"][t.P("a2.a")] = {ui::Diagnostic{}};
  rig.host.sources["lsp:b"][t.P("b1.b")] = {ui::Diagnostic{}};

  rig.svc->RestartLSPServer();
  EXPECT_EQ(rig.host.statuses.back(), std::make_pair(std::string("Restarting a…"), StatusLevel::Info));
  // An edit made once the old server is gone reaches the new one after its re-open.
  ASSERT_TRUE(rig.host.DrainUntil([&] { return rig.host.cleared.size() == 2; }));
  EXPECT_EQ(rig.host.cleared, (std::vector<std::string>{"lsp:a", "lsp:a:pull"}));
  EXPECT_TRUE(rig.host.sources["lsp:a"].empty());
  EXPECT_NE(rig.host.Diags("lsp:b", t.P("b1.b")), nullptr);
  // Back at 1 as soon as the stop is handled, before the new process has the document. The edit
  // that follows becomes version 2 and waits behind the re-open.
  EXPECT_EQ(rig.svc->DocVersion(t.P("a1.a")), 1);
  rig.Edit({"one!"});
  EXPECT_EQ(rig.svc->DocVersion(t.P("a1.a")), 2);
  ASSERT_TRUE(rig.host.DrainUntil([&] { return rig.host.HasStatus("a restarted"); }));
  EXPECT_EQ(rig.host.restarted, std::vector<std::string>{"a"});
  EXPECT_EQ(t.a.Starts(), 2);
  ASSERT_TRUE(WaitUntil([&] { return Count(DocTraffic(t.a), "didChange 2", t.U("a1.a")) == 1; }));

  // After the second initialize: both documents of A at version 1 in tab order, then the edit.
  auto seen = DocTraffic(t.a);
  std::vector<std::string> after;
  int inits = 0;
  // Traffic before the second initialize belongs to the old process and is skipped; diagnostic
  // requests are left out because their timing is not part of the order under test.
  for (const auto& s : seen) {
    if (s.what == "initialize") inits++;
    else if (inits == 2 && s.what != "diagnostic") after.push_back(s.what + " " + s.uri);
  }
  EXPECT_EQ(after, (std::vector<std::string>{"didOpen 1 " + t.U("a2.a"), "didOpen 1 " + t.U("a1.a"),
                                            "didChange 2 " + t.U("a1.a")}));
  // B is left alone.
  EXPECT_EQ(rig.svc->DocVersion(t.P("b1.b")), 2);
  EXPECT_EQ(t.b.Starts(), 1);
  EXPECT_EQ(Count(DocTraffic(t.b), "didOpen 1", t.U("b1.b")), 1);
}

// The restart raises the epoch while the change still waits for the open, so the change is
// dropped. Its text arrives all the same, inside the re-open, which reads the document as it is
// now.
TEST(Restart, AChangeQueuedBeforeItReachesNeitherProcess) {
  TwoServers t;
  Rig& rig = t.rig;
  // The open waits for the slow start; the change waits behind it.
  rig.Open(t.P("a1.a"), "", {"one"});
  rig.Edit({"stale"});
  rig.svc->RestartLSPServer();
  ASSERT_TRUE(rig.host.DrainUntil([&] {
    // The first status is the restarting message, so a second one ends the wait after a failure as
    // well; the check below then tells the two apart.
    return rig.host.HasStatus("a restarted") || rig.host.statuses.size() > 1;
  }));
  EXPECT_TRUE(rig.host.HasStatus("a restarted"));
  ASSERT_TRUE(WaitUntil([&] {
    auto seen = DocTraffic(t.a);
    return !seen.empty() && seen.back().what == "didOpen 1" && seen.back().text == "stale";
  }));
  for (const auto& s : DocTraffic(t.a)) EXPECT_NE(s.what.rfind("didChange", 0), 0u) << s.what;
}

TEST(Restart, ANewServerThatCannotStart) {
  TwoServers t;
  Rig& rig = t.rig;
  rig.Open(t.P("a1.a"), "", {"one"});
  ASSERT_TRUE(WaitUntil([&] { return Count(DocTraffic(t.a), "didOpen 1", t.U("a1.a")) == 1; }));
  auto broken = Servers({{"a", {{"/nonexistent/zuv-a"}, {{".a", "alang"}}}}});
  // The running process is untouched by this; the broken command matters only when the restart
  // asks for a new client.
  rig.manager->SetSettings(broken);
  rig.svc->RestartLSPServer();
  // Two messages: that the restart began, and that it failed.
  ASSERT_TRUE(rig.host.DrainUntil([&] { return rig.host.statuses.size() == 2; }));
  EXPECT_EQ(rig.host.statuses[1].second, StatusLevel::Warning);
  EXPECT_EQ(rig.host.statuses[1].first.rfind("a failed to restart: ", 0), 0u) << rig.host.statuses[1].first;
  EXPECT_TRUE(rig.host.restarted.empty());
  // Later notices are not blocked behind the failed re-open.
  EXPECT_TRUE(rig.Edit({"later"}).Wait(base::Context::Background()) == base::Error());
  rig.svc->NotifyLSPSave(t.P("a1.a"), "", {"later"});
}

}  // namespace
}  // namespace zuv::app
