/*
 * Drives the document sync service against a fake language server and checks which notices reach
 * it, in what order and with which version. A test builds a FakeServer and a Rig around settings
 * that map file extensions to it, calls the service through the rig, then reads the fake's log
 * back. Sending runs apart from the calls, so a DoneSignal tells when a notice was sent, and
 * WaitUntil polls the log before exact contents are compared. The rig's host records
 * notifications, opened URLs and wake-ups, and its clock moves only when a test advances it.
 */
#include <gtest/gtest.h>

#include "app/lspsync/fake_host_testing.h"
#include "base/tempdir.h"
#include "base/testing/count_allocations.h"
#include "i18n/i18n.h"

namespace zuv::app {
namespace {

using namespace testing;
using lsp::testing::FakeServer;
using lsp::testing::WaitUntil;

TEST(DoneSignal, ClosesOnceForEveryWaiter) {
  DoneSignal d = DoneSignal::Make();
  EXPECT_FALSE(d.Closed());
  std::atomic<int> woke{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; i++) waiters.emplace_back([&] {
    d.Wait();
    woke++;
  });
  d.Close();
  d.Close();
  // The joins come before the count is read: a waiter released by Close may not have reached its
  // increment yet.
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woke, 3);
  EXPECT_TRUE(DoneSignal().Closed());  // no predecessor: nothing to wait for

  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  DoneSignal open = DoneSignal::Make();
  // Nothing closes this signal, so only the cancel can end the wait. It gives the same error
  // whether it comes before or during Wait.
  std::thread t([&, c = std::move(cancel)]() mutable { c(); });
  EXPECT_TRUE(open.Wait(ctx).Is(base::ErrCanceled()));
  t.join();
  EXPECT_FALSE(d.Wait(base::Context::Background()));
}

TEST(DocumentSync, NoticesArriveInOrderWhileTheServerStarts) {
  FakeServer fake("delay initialize 300\n");
  Rig rig(Servers({{"fake", {fake.Command(), {{".x", "xlang"}}}}}));
  base::TempDir dir("zuvsync");
  std::string path = dir.Join("a.x"), uri = lsp::FileURI(path);

  rig.Open(path, "x", {"one"});
  rig.Edit({"one", "two"});
  rig.Edit({"one", "two", "three"});
  DoneSignal last = rig.Edit({"one", "two", "three", "four"});
  // The open is version 1 and each of the three edits adds one. The count moves with the calls,
  // whether or not the server has read them.
  EXPECT_EQ(rig.svc->DocVersion(path), 4);
  last.Wait();
  // Sent is not yet read: wait until the server logged all of it.
  ASSERT_TRUE(WaitUntil([&] { return Whats(DocTraffic(fake), uri).size() >= 5; }));
  auto seen = DocTraffic(fake);
  EXPECT_EQ(Whats(seen, uri),
            (std::vector<std::string>{"initialize", "didOpen 1", "didChange 2", "didChange 3", "didChange 4"}));
  // Each change is checked by number above; the last one carries the whole document, its lines
  // joined by newlines with none at the end.
  EXPECT_EQ(seen.back().text, "one\ntwo\nthree\nfour");

  // Close cuts the chain; a new open starts again at 1.
  rig.svc->NotifyLSPClose(path, "x");
  EXPECT_EQ(rig.svc->DocVersion(path), std::nullopt);
  ASSERT_NE(fake.WaitFor("didClose"), "");
  rig.svc->NotifyLSPOpen(path, "x", {""});
  // The log keeps the first open, also numbered 1, so the reopened document shows as a count of 2.
  ASSERT_TRUE(WaitUntil([&] { return Count(DocTraffic(fake), "didOpen 1", uri) == 2; }));
  EXPECT_EQ(DocTraffic(fake).back().text, "");  // one empty line is the empty text
  // A save waits for its chain and keeps the version.
  rig.svc->NotifyLSPSave(path, "x", {"saved"});
  EXPECT_NE(fake.WaitFor("didSave"), "");
  EXPECT_EQ(rig.svc->DocVersion(path), 1);
  // Closing and reopening the document stayed with the same server process.
  EXPECT_EQ(fake.Starts(), 1);
}

// The change notice comes on every key: the document's lines are read only for a file a
// server takes, and a file none takes gets a closed signal.
TEST(DocumentSync, ChangedLinesAreReadOnlyForAServerThatTakesTheFile) {
  FakeServer fake("");
  Rig rig(Servers({{"fake", {fake.Command(), {{".x", "xlang"}}}}}));
  base::TempDir dir("zuvsync");
  const std::string taken = dir.Join("a.x"), other = dir.Join("b.y");
  rig.Open(taken, "x", {"one"});
  int reads = 0;
  auto lines = [&] {
    reads++;
    return std::vector<std::string>{"one", "two"};
  };
  DoneSignal none = rig.svc->NotifyLSPChange(other, "y", lines);
  EXPECT_EQ(reads, 0);
  // A default-made signal also reports Closed, so the signal itself is tested as well.
  EXPECT_TRUE(none && none.Closed());
  EXPECT_EQ(zuv::testing::AllocationsOf([&] { none = rig.svc->NotifyLSPChange(other, "y", lines); }), 0);
  EXPECT_TRUE(none && none.Closed());
  EXPECT_EQ(rig.svc->DocVersion(other), std::nullopt);
  rig.svc->NotifyLSPChange(taken, "x", lines).Wait();
  // Three change calls were made by now, two for the other file, so a count of 1 also shows that
  // the call measured for allocations read nothing.
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(rig.svc->DocVersion(taken), 2);
  // Three entries are initialize, didOpen 1 and didChange 2.
  ASSERT_TRUE(WaitUntil([&] { return Whats(DocTraffic(fake), lsp::FileURI(taken)).size() >= 3; }));
  EXPECT_EQ(DocTraffic(fake).back().text, "one\ntwo");
}

TEST(DocumentSync, DisabledSendsNothing) {
  FakeServer fake("");
  auto settings = Servers({{"fake", {fake.Command(), {{".x", "xlang"}}}}});
  settings->Enabled = false;
  {
    // The rig lives in its own block, so its teardown is over when the fake's starts and messages
    // are checked.
    Rig rig(settings);
    rig.Open("/tmp/zuv-none.x", "x", {"a"});
    // With syncing disabled the signal must still close, or this wait would hang the test.
    rig.Edit({"b"}).Wait();
    rig.svc->NotifyLSPSave("/tmp/zuv-none.x", "x", {"b"});
    rig.svc->NotifyLSPClose("/tmp/zuv-none.x", "x");
    rig.svc->ScheduleDiagnosticPull(true);
    EXPECT_EQ(rig.svc->DocVersion("/tmp/zuv-none.x"), std::nullopt);
  }
  EXPECT_EQ(fake.Starts(), 0);
  EXPECT_TRUE(fake.Messages().empty());
}

TEST(DocumentSync, RootFolders) {
  struct Case {
    std::vector<std::string> folders;
    std::string path, want;
  };
  // The innermost folder wins in either listing order: /w/a/b/x gives /w/a/b. /w/ab/x lies in
  // neither folder and gets /w/a. Without folders the file's own directory is used, and an empty
  // path gives an empty result.
  for (const auto& c : std::vector<Case>{
           {{"/w/a", "/w/a/b"}, "/w/a/b/x", "/w/a/b"},
           {{"/w/a/b", "/w/a"}, "/w/a/b/x", "/w/a/b"},
           {{"/w/a", "/w/a/b"}, "/w/ab/x", "/w/a"},
           {{"/w/a", "/w/a/b"}, "/w/a/y", "/w/a"},
           {{}, "/tmp/f.go", "/tmp"},
           {{}, "", ""},
       }) {
    Rig rig(Servers({}), false);
    rig.host.folders = c.folders;
    EXPECT_EQ(rig.svc->lspWorkDir(c.path), c.want) << c.path;
  }
}

TEST(DocumentSync, MissingProgramShowsTheHintOnce) {
  FakeServer fake("");
  base::TempDir dir("zuvhint");
  auto settings = Servers({{"ghost", {{dir.Join("no-such-server")}, {{".g", "glang"}}}}});
  Rig rig(settings);
  rig.Open(dir.Join("a.g"), "Ghost", {"x"});
  rig.Open(dir.Join("b.g"), "Ghost", {"y"});
  EXPECT_EQ(rig.svc->DocVersion(dir.Join("a.g")), std::nullopt);
  // Two files were opened for the same missing program, yet only one hint is shown.
  ASSERT_EQ(rig.host.notifications.size(), 1u);
  const Notification& n = rig.host.notifications[0];
  EXPECT_EQ(n.Text, i18n::Format("lsp.installServerHint", {{"lang", "Ghost"}}));
  EXPECT_EQ(n.Level, StatusLevel::Warning);
  EXPECT_EQ(n.Duration, 10s);
  EXPECT_EQ(n.Label, "Docs");
  EXPECT_EQ(n.Secondary, "Don't show again");
  n.Action();
  ASSERT_EQ(rig.host.urls.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(rig.host.urls[0].rfind("https://", 0), 0u);
  EXPECT_TRUE(rig.host.urls[0].ends_with("/guides/lsp/#ghost")) << rig.host.urls[0];
  n.SecondaryAction();
  EXPECT_EQ(rig.host.persisted, 1);
  EXPECT_EQ(rig.host.saved.NotifyAvailability, false);

  // The wake-up that removes the expired notification.
  rig.clock->Advance(9s);
  EXPECT_EQ(rig.host.Drain(), 0);
  rig.clock->Advance(1s);
  rig.host.Drain();
  EXPECT_EQ(rig.host.wakeUps, 1);

  // Once the program exists, the next ensure-open opens the document.
  auto fixed = Servers({{"ghost", {fake.Command(), {{".g", "glang"}}}}});
  // The manager and the service each take the new settings, so both are given the same object.
  rig.manager->SetSettings(fixed);
  rig.svc->SetSettings(fixed);
  rig.host.active = 0;
  rig.svc->EnsureLSPOpen(dir.Join("a.g"));
  EXPECT_EQ(rig.svc->DocVersion(dir.Join("a.g")), 1);
  EXPECT_TRUE(WaitUntil([&] { return Count(DocTraffic(fake), "didOpen 1", lsp::FileURI(dir.Join("a.g"))) == 1; }));
  // Already open: nothing more.
  rig.svc->EnsureLSPOpen(dir.Join("a.g"));
  EXPECT_EQ(rig.host.notifications.size(), 1u);
}

TEST(DocumentSync, HintRespectsTheSetting) {
  auto settings = Servers({{"ghost", {{"/nonexistent/zuv-ghost"}, {{".g", "glang"}}}}});
  settings->NotifyAvailability = false;
  Rig rig(settings);
  rig.Open("/tmp/a.g", "Ghost", {"x"});
  EXPECT_TRUE(rig.host.notifications.empty());
  EXPECT_EQ(rig.host.persisted, 0);
  // No hint means no expiry to wait for, so no timer may be left armed.
  EXPECT_EQ(rig.clock->Armed(), 0u);
}

TEST(DocumentSync, EnsureOpenSkipsContentAndVirtualTabs) {
  FakeServer fake("");
  // The server takes .x files, so it is not the extension that keeps the two tabs below from being
  // opened.
  Rig rig(Servers({{"fake", {fake.Command(), {{".x", "xlang"}}}}}));
  rig.host.tabs = {{"/tmp/c.x", "x", {"a"}, false, false}, {"/tmp/v.x", "x", {"a"}, true, true}};
  rig.host.active = 0;
  rig.svc->EnsureLSPOpen("/tmp/c.x");
  rig.host.active = 1;
  rig.svc->EnsureLSPOpen("/tmp/v.x");
  rig.svc->EnsureLSPOpen("");
  EXPECT_EQ(rig.svc->DocVersion("/tmp/c.x"), std::nullopt);
  EXPECT_EQ(rig.svc->DocVersion("/tmp/v.x"), std::nullopt);
}

}  // namespace
}  // namespace zuv::app
