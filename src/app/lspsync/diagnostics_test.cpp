/*
 * Checks how server diagnostics reach the host: lists that a server pushes go to a source such as
 * "lsp:fake", reports that the client pulls go to "lsp:fake:pull", and neither replaces the other.
 * A scripted FakeServer answers or pushes by text rules, and a Rig joins it to the real services
 * and an in-memory host. Results posted from other threads wait in a queue, so a test must drain
 * the host before it sees them. Pull delays run on a manual clock, while server replies take real
 * time and are polled for. Counts of the messages the server received show which pulls were sent.
 */
#include <gtest/gtest.h>

#include "app/lspsync/fake_host_testing.h"
#include "base/log.h"
#include "base/tempdir.h"

namespace zuv::app {
namespace {

using namespace testing;
using lsp::testing::FakeServer;
using lsp::testing::WaitUntil;

// With interFileDependencies false, an edit in one document gives no reason to pull the others
// again. The test that needs true builds its own rule.
const char* kPullCaps = R"(reply initialize {"capabilities":{"diagnosticProvider":{"interFileDependencies":false}}})";
// Every pulled document gets this same item, so tests tell documents apart by path and request
// count, not by message.
const char* kFullReport =
    R"(reply textDocument/diagnostic {"kind":"full","items":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"message":"pulled","severity":2}]})";

// The newline ends a rule, so a rule must not contain one itself.
std::string Script(std::initializer_list<std::string> rules) {
  std::string s;
  for (const auto& r : rules) s += r + "\n";
  return s;
}

struct PullRig : Rig {
  // Supplies unique paths only: the documents exist as tabs and are not written to disk. As a
  // member of the derived struct it is destroyed before ~Rig shuts the manager down.
  base::TempDir dir{"zuvpull"};
  explicit PullRig(const FakeServer& fake) : Rig(Servers({{"fake", {fake.Command(), {{".x", "xlang"}}}}})) {}
  std::string Path(const std::string& name) { return dir.Join(name); }
  // Opens and waits until the server has it.
  void OpenReady(const FakeServer& fake, const std::string& name, std::vector<std::string> lines) {
    Open(Path(name), "x", std::move(lines));
    // Matches version 1 exactly, the version of the open notice. A failed ASSERT returns from this
    // helper only, not from the test that called it.
    ASSERT_TRUE(WaitUntil([&] { return Count(DocTraffic(fake), "didOpen 1", lsp::FileURI(Path(name))) == 1; }));
  }
  const std::vector<ui::Diagnostic>* Pulled(const std::string& name) {
    return host.Diags("lsp:fake:pull", Path(name));
  }
};

TEST(PushedDiagnostics, ReplaceTheirOwnSourceOnly) {
  base::TempDir dir("zuvpush");
  std::string closed = dir.WriteFile("closed.x", "ok\r\n\xF0\x9F\x98\x80" "bad\r\n");
  // No manager is needed, because the records are handed to HandleRecord directly.
  Rig rig(Servers({}), false);
  lsp::Diagnostic d;
  d.Range = {{1, 2}, {1, 5}};
  d.Message = "m";
  d.Severity = 1;
  rig.svc->HandleRecord(DiagnosticsResult{"s", closed, {d}});
  auto* got = rig.host.Diags("lsp:s", closed);
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)[0].StartCol, 1);  // read from disk, CRLF as LF
  EXPECT_EQ((*got)[0].EndCol, 4);

  // Seeds the pull source for the same path, to show that the empty pushed list below removes only
  // the entry under "lsp:s".
  rig.host.SetDiagnosticsSource("lsp:s:pull", closed, {ui::Diagnostic{}});
  rig.svc->HandleRecord(DiagnosticsResult{"s", closed, {}});
  EXPECT_EQ(rig.host.Diags("lsp:s", closed), nullptr);
  EXPECT_NE(rig.host.Diags("lsp:s:pull", closed), nullptr);
}

TEST(PushedDiagnostics, ArriveThroughTheManager) {
  base::TempDir dir("zuvpushm");
  std::string path = dir.Join("a.x");
  // The rule fires when the server receives didOpen, so opening the tab is enough to set off the
  // push.
  FakeServer fake(Script({std::string("notify textDocument/didOpen textDocument/publishDiagnostics ") +
                          R"({"uri":")" + lsp::FileURI(path) +
                          R"(","diagnostics":[{"range":{"start":{"line":0,"character":1},"end":{"line":0,"character":2}},"message":"pushed","source":"fk","code":"C7"}]})"}));
  Rig rig(Servers({{"fake", {fake.Command(), {{".x", "xlang"}}}}}));
  rig.Open(path, "x", {"abc"});
  ASSERT_TRUE(rig.host.DrainUntil([&] { return rig.host.Diags("lsp:fake", path) != nullptr; }));
  const auto& d = (*rig.host.Diags("lsp:fake", path))[0];
  EXPECT_EQ(d.Message, "pushed");
  EXPECT_EQ(d.Source, "fk");
  EXPECT_EQ(d.Code, "C7");
  EXPECT_GT(rig.host.stateChanges, 0);  // starting, ready
  // LogOutput may append from another thread, so the list is read under the host's lock.
  std::lock_guard<std::mutex> lock(rig.host.mu);
  bool logged = false;
  for (const auto& l : rig.host.output) logged |= l.rfind("lsp:fake info: ", 0) == 0;
  EXPECT_TRUE(logged);
}

// A server that pushes list after list costs the UI loop a step per batch: only each
// path's latest list is applied.
TEST(PushedDiagnostics, AFloodIsAppliedInBatchesOfTheLatestLists) {
  base::TempDir dir("zuvpushf");
  const std::string a = dir.Join("a.x"), b = dir.Join("b.x");
  auto push = [](const std::string& path, const std::string& message) {
    return std::string("notify textDocument/didOpen textDocument/publishDiagnostics ") + R"({"uri":")" +
           lsp::FileURI(path) +
           R"(","diagnostics":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"message":")" +
           message + R"("}]})";
  };
  std::string script;
  constexpr int kPushes = 1000;
  // Even pushes go to a and odd ones to b, so with 1000 pushes the last messages are "n998" for a
  // and "n999" for b.
  for (int i = 0; i < kPushes; ++i) script += push(i % 2 ? b : a, "n" + std::to_string(i)) + "\n";
  FakeServer fake(script);
  Rig rig(Servers({{"fake", {fake.Command(), {{".x", "xlang"}}}}}));
  // This one didOpen sets off all the pushes, including those for b, which has no tab.
  rig.Open(a, "x", {"abc"});
  int handled = 0;
  // Empty unless exactly one diagnostic is stored, so lists that were added together instead of
  // replaced would never satisfy done().
  auto last = [&](const std::string& path) {
    const auto* d = rig.host.Diags("lsp:fake", path);
    return d && d->size() == 1 ? (*d)[0].Message : std::string();
  };
  auto done = [&] { return last(a) == "n" + std::to_string(kPushes - 2) && last(b) == "n" + std::to_string(kPushes - 1); };
  // Written out instead of using DrainUntil, because that discards the number of records each
  // Drain handled.
  for (const auto end = std::chrono::steady_clock::now() + 60s; !done() && std::chrono::steady_clock::now() < end;) {
    handled += rig.host.Drain();
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(done());
  // The total includes other records, such as state changes, so the bound is loose: under 500
  // records for 1000 lists.
  EXPECT_LT(handled, kPushes / 2) << "not one record per pushed list";
}

TEST(PulledDiagnostics, QuickEditsPullOnceForTheLastVersionAfterItWasSent) {
  FakeServer fake(Script({kPullCaps, kFullReport}));
  PullRig rig(fake);
  rig.OpenReady(fake, "a.x", {"a"});
  std::string uri = lsp::FileURI(rig.Path("a.x"));
  // Opening was version 1, so the three edits are versions 2, 3 and 4. They come at 0, 200 and 400
  // ms, and each restarts the 500 ms delay, which makes the pull due at 900 ms.
  rig.Edit({"ab"}, true);
  rig.clock->Advance(200ms);
  rig.Edit({"abc"}, true);
  rig.clock->Advance(200ms);
  rig.Edit({"abcd"}, true);
  rig.clock->Advance(499ms);
  // The clock stands at 899 ms. A delay counted from the first or second edit would have run out
  // at 500 or 700 ms and shown up here or in the final count.
  EXPECT_EQ(Count(DocTraffic(fake), "diagnostic", uri), 0);
  rig.clock->Advance(1ms);
  ASSERT_TRUE(rig.host.DrainUntil([&] { return rig.Pulled("a.x") != nullptr; }));
  auto w = Whats(DocTraffic(fake), uri);
  EXPECT_EQ(std::count(w.begin(), w.end(), "diagnostic"), 1);
  auto change4 = std::find(w.begin(), w.end(), "didChange 4");
  auto pull = std::find(w.begin(), w.end(), "diagnostic");
  // If the change had never arrived, change4 would be the end iterator and this would fail too.
  EXPECT_TRUE(change4 < pull);
  EXPECT_EQ((*rig.Pulled("a.x"))[0].Message, "pulled");
  EXPECT_EQ((*rig.Pulled("a.x"))[0].Severity, ui::DiagnosticSeverity::Warning);
}

TEST(PulledDiagnostics, SavesPullOnceUnlessTheFirstFailed) {
  for (bool fail_first : {false, true}) {
    SCOPED_TRACE(fail_first);
    std::vector<std::string> rules = {kPullCaps, kFullReport};
    // Only the first pull gets the error; later ones fall through to the full report.
    if (fail_first) rules.push_back("errortimes textDocument/diagnostic 1 -32001 - busy");
    std::string script;
    for (const auto& r : rules) script += r + "\n";
    FakeServer fake(script);
    PullRig rig(fake);
    base::ScopedLogCapture logs;
    rig.OpenReady(fake, "a.x", {"a"});
    std::string uri = lsp::FileURI(rig.Path("a.x"));
    rig.svc->NotifyLSPSave(rig.Path("a.x"), "x", {"a"});
    rig.svc->ScheduleDiagnosticPull(true);
    // Waits for either outcome, since the failing run stores nothing and can be recognised only by
    // its log line.
    ASSERT_TRUE(rig.host.DrainUntil([&] {
      return rig.Pulled("a.x") != nullptr || !logs.sink().Find("lsp diagnostic pull failed").empty();
    }));
    // Saves the same text again. After a good report there is nothing new to ask for, while after
    // a failure the document still needs its pull.
    rig.svc->NotifyLSPSave(rig.Path("a.x"), "x", {"a"});
    rig.svc->ScheduleDiagnosticPull(true);
    if (fail_first) {
      ASSERT_TRUE(rig.host.DrainUntil([&] { return rig.Pulled("a.x") != nullptr; }));
    } else {
      std::this_thread::sleep_for(300ms);  // room for a pull that must not come
    }
    rig.host.Drain();
    EXPECT_EQ(Count(DocTraffic(fake), "diagnostic", uri), fail_first ? 2 : 1);
  }
}

TEST(PulledDiagnostics, StaleReportsAreNotStored) {
  FakeServer fake(Script({kPullCaps, kFullReport}));
  PullRig rig(fake);
  rig.Open(rig.Path("a.x"), "x", {"a"});
  rig.Edit({"b"});  // version 2
  // Holds one diagnostic because the host drops a path whose list is empty, and the last check
  // could not tell that from a refusal.
  pulledDiagnostics full{{lsp::Diagnostic{}}, true};
  struct Case {
    pullKey key;
    pulledDiagnostics res;
    bool want;
  };
  // The accepted case comes last, so the stored list found afterwards belongs to it. The document
  // is at version 2 and, with no restart, in generation 0.
  for (const auto& c : std::vector<Case>{
           {{rig.Path("a.x"), 1, 0}, full, false},               // an edit came after it
           {{rig.Path("a.x"), 2, 0}, {{lsp::Diagnostic{}}, false}, false},  // unchanged report
           {{rig.Path("b.x"), 1, 0}, full, false},               // not open
           {{rig.Path("a.x"), 2, 1}, full, false},               // another generation
           {{rig.Path("a.x"), 2, 0}, full, true},
       }) {
    EXPECT_EQ(rig.svc->setPulledDiagnostics("fake", c.key, c.res), c.want) << c.key.version << " " << c.key.epoch;
  }
  EXPECT_NE(rig.Pulled("a.x"), nullptr);
}

TEST(PulledDiagnostics, ANewReportPullsTheOtherDocumentsUnlessUnchanged) {
  for (bool inter : {false, true}) {
    SCOPED_TRACE(inter);
    FakeServer fake(Script({std::string(R"(reply initialize {"capabilities":{"diagnosticProvider":{"interFileDependencies":)") +
                                (inter ? "true" : "false") + "}}}",
                            kFullReport}));
    PullRig rig(fake);
    rig.OpenReady(fake, "b.x", {"b"});
    rig.OpenReady(fake, "a.x", {"a"});  // active
    std::string a = lsp::FileURI(rig.Path("a.x")), b = lsp::FileURI(rig.Path("b.x"));
    // The first pull is for a.x, the active tab. Its report sets off the background pull that
    // brings in b.x, so waiting for b.x covers both.
    rig.svc->ScheduleDiagnosticPull(true);
    ASSERT_TRUE(rig.host.DrainUntil([&] { return rig.Pulled("b.x") != nullptr; }));
    EXPECT_EQ(Count(DocTraffic(fake), "diagnostic", b), 1);
    // Taken after both first pulls have been delivered, so the wait below counts only what the
    // edit causes.
    int before = rig.host.deliveries;
    rig.Edit({"a2"}, true);
    rig.clock->Advance(500ms);
    // The foreground delivery, then the background one.
    ASSERT_TRUE(rig.host.DrainUntil([&] { return rig.host.deliveries >= before + 2; }));
    EXPECT_EQ(Count(DocTraffic(fake), "diagnostic", a), 2);
    // b.x itself did not change. Only a server that declares dependencies between files makes its
    // old report worth replacing.
    EXPECT_EQ(Count(DocTraffic(fake), "diagnostic", b), inter ? 2 : 1);
  }
}

TEST(PulledDiagnostics, RetriggerPullsAgainAfterTheDelay) {
  FakeServer fake(Script({kPullCaps, kFullReport,
                          R"(errortimes textDocument/diagnostic 1 -32802 {"retriggerRequest":true} again)"}));
  PullRig rig(fake);
  base::ScopedLogCapture logs;
  rig.OpenReady(fake, "a.x", {"a"});
  std::string uri = lsp::FileURI(rig.Path("a.x"));
  rig.svc->ScheduleDiagnosticPull(true);
  ASSERT_TRUE(rig.host.DrainUntil([&] { return !logs.sink().Find("lsp diagnostic pull failed").empty(); }));
  // The retry waits on the manual clock, so however long the drain took, no second pull is sent
  // before the clock moves.
  EXPECT_EQ(Count(DocTraffic(fake), "diagnostic", uri), 1);
  rig.clock->Advance(500ms);
  ASSERT_TRUE(rig.host.DrainUntil([&] { return rig.Pulled("a.x") != nullptr; }));
  EXPECT_EQ(Count(DocTraffic(fake), "diagnostic", uri), 2);
}

TEST(PulledDiagnostics, RefreshPullsEveryOpenDocumentOfTheServer) {
  FakeServer fake(Script({kPullCaps, kFullReport}));
  PullRig rig(fake);
  rig.OpenReady(fake, "b.x", {"b"});
  rig.OpenReady(fake, "a.x", {"a"});
  std::string a = lsp::FileURI(rig.Path("a.x")), b = lsp::FileURI(rig.Path("b.x"));
  rig.svc->ScheduleDiagnosticPull(true);
  ASSERT_TRUE(rig.host.DrainUntil([&] { return rig.Pulled("b.x") != nullptr; }));
  int before = rig.host.deliveries;
  // Neither document has changed since its last report, so a refresh must pull even where the
  // version is the same.
  rig.svc->HandleRecord(LSPDiagnosticRefresh{"fake"});
  // One delivery is enough to wait for: by then the requests for both documents must have reached
  // the server.
  ASSERT_TRUE(rig.host.DrainUntil([&] { return rig.host.deliveries > before; }));
  EXPECT_EQ(Count(DocTraffic(fake), "diagnostic", a), 2);
  EXPECT_EQ(Count(DocTraffic(fake), "diagnostic", b), 2);
}

TEST(PulledDiagnostics, ServerWithoutProviderGetsNoPulls) {
  base::TempDir dir("zuvnopull");
  std::string path = dir.Join("a.x");
  FakeServer fake(Script({std::string("notify textDocument/didOpen textDocument/publishDiagnostics ") +
                          R"({"uri":")" + lsp::FileURI(path) +
                          R"(","diagnostics":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"message":"pushed"}]})"}));
  Rig rig(Servers({{"fake", {fake.Command(), {{".x", "xlang"}}}}}));
  rig.Open(path, "x", {"a"});
  // Added directly instead of through Open, so that a.x stays the active tab.
  rig.host.tabs.push_back({dir.Join("b.x"), "x", {"b"}});
  rig.svc->NotifyLSPOpen(dir.Join("b.x"), "x", {"b"});
  rig.svc->ScheduleDiagnosticPull(true);
  // A pull attempt still ends in a delivery although no request is sent, which gives the test
  // something definite to wait for.
  ASSERT_TRUE(rig.host.DrainUntil([&] { return rig.host.deliveries >= 1 && rig.host.Diags("lsp:fake", path); }));
  // The empty skip path excludes neither document, so this covers the background route as well as
  // the foreground one above.
  rig.svc->pullOpenDocuments("fake", "", true);
  ASSERT_TRUE(rig.host.DrainUntil([&] { return rig.host.deliveries >= 2; }));
  for (const auto& s : DocTraffic(fake)) EXPECT_NE(s.what, "diagnostic");
  // Indexing creates an empty entry if the source was never set, so a missing source passes as
  // well.
  EXPECT_TRUE(rig.host.sources["lsp:fake:pull"].empty());
}

}  // namespace
}  // namespace zuv::app
