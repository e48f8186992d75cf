/*
 * Runs Manager against real child processes: each FakeServer takes a script of how to answer
 * requests and supplies the command line that Settings puts into the manager's configuration. The
 * tests follow a server from first use through ready, failed and stopped, and compare exact error
 * texts, so a reworded message breaks them. Watch records state changes and log lines through the
 * manager's callbacks. The last two tests only resolve documents to servers and start no process.
 */
#include "lsp/manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "lsp/fake_server_testing.h"
#include "lsp/uri.h"

namespace zuv::lsp {
namespace {

using namespace std::chrono_literals;
using testing::Alive;
using testing::FakeServer;
using testing::WaitUntil;

// The snapshot is filled here and handed over as pointer to const, so a test changes the settings
// only by passing a new snapshot to SetSettings.
std::shared_ptr<const config::LSPSettings> Settings(std::map<std::string, config::LSPServerConfig> servers) {
  auto s = std::make_shared<config::LSPSettings>();
  s->Servers = std::move(servers);
  return s;
}

// Records state changes and log lines.
struct Watch {
  // Guards both vectors, because the callbacks run on whichever thread caused them while the test
  // thread reads.
  std::mutex mu;
  std::vector<ServerState> states;
  std::vector<std::string> logs;
  // Call this before the first ClientForLanguage. The callbacks keep pointers to this Watch and to
  // the manager, so the tests declare the Watch first: it is then destroyed after the manager,
  // whose destructor still shuts servers down.
  void Attach(Manager& m, const std::string& name) {
    m.OnStateChange = [this, &m, name] {
      // Asking the manager from inside its own callback works because callbacks never run under
      // its lock. The state is the one at the time of the call, and that of the attached name,
      // whichever server changed.
      auto s = m.State(name);
      std::lock_guard<std::mutex> l(mu);
      states.push_back(s);
    };
    m.OnLog = [this](const std::string& server, const std::string& level, const std::string& msg) {
      std::lock_guard<std::mutex> l(mu);
      logs.push_back(server + " " + level + ": " + msg);
    };
  }
  // Matches the start of a line in the form "server level: message", so a test can leave out a
  // tail that varies.
  bool HasLog(const std::string& prefix) {
    std::lock_guard<std::mutex> l(mu);
    for (const auto& s : logs)
      if (s.rfind(prefix, 0) == 0) return true;
    return false;
  }
};

TEST(Manager, OneStartForConcurrentCallersAndStates) {
  FakeServer fake(R"(reply initialize {"capabilities":{"completionProvider":{"triggerCharacters":["."]}}})");
  Watch w;
  // The two calls below spell the name "fake" and "FAKE"; both must reach this one entry.
  Manager m(Settings({{"fake", {fake.Command(), {{".x", "xlang"}}}}}));
  w.Attach(m, "fake");
  EXPECT_EQ(m.State("fake"), ServerState::kStopped);
  // Empty while nothing runs; the "(" and "," expected further down are the fallback for a ready
  // server that named no signature triggers.
  EXPECT_TRUE(m.SignatureHelpTriggerCharacters("fake").empty());
  std::shared_ptr<Client> a, b;
  std::thread t1([&] { a = *m.ClientForLanguage("fake", fake.dir.path()); });
  std::thread t2([&] { b = *m.ClientForLanguage("FAKE", fake.dir.path()); });
  t1.join();
  t2.join();
  ASSERT_TRUE(a);
  // Same client object and a single process start: the later caller waited for the first one's
  // start instead of making its own.
  EXPECT_EQ(a, b);
  EXPECT_EQ(fake.Starts(), 1);
  EXPECT_EQ(m.State("fake"), ServerState::kReady);
  EXPECT_EQ(m.ReadyClient("Fake"), a);
  EXPECT_EQ(m.CompletionTriggerCharacters("fake"), std::vector<std::string>{"."});
  EXPECT_EQ(m.SignatureHelpTriggerCharacters("fake"), (std::vector<std::string>{"(", ","}));
  {
    // Exactly two changes, so the waiting caller caused no extra transition.
    std::lock_guard<std::mutex> l(w.mu);
    EXPECT_EQ(w.states, (std::vector<ServerState>{ServerState::kStarting, ServerState::kReady}));
  }
  EXPECT_TRUE(w.HasLog("fake info: starting " + fake.Command()[0]));
  EXPECT_TRUE(w.HasLog("fake info: ready"));
  EXPECT_NE(fake.WaitFor(R"("rootUri":")" + FileURI(fake.dir.path()) + "\""), "");
}

TEST(Manager, StartFailures) {
  FakeServer broken("error initialize -32000 - no thanks\n");
  Watch w;
  // Three ways to fail: no command at all, a program that cannot be found, and a server that
  // answers initialize with an error.
  Manager m(Settings({{"none", {{}, {}}},
                      {"missing", {{"zuv-no-such-language-server"}, {}}},
                      {"broken", {broken.Command(), {}}}}));
  // Only the state recording is tied to "missing"; log lines arrive for all servers, which is why
  // the "broken" line can be checked below.
  w.Attach(m, "missing");
  EXPECT_EQ(m.ClientForLanguage("Nowhere", "/tmp").error().message(),
            "no LSP server command configured for \"Nowhere\"");
  EXPECT_EQ(m.ClientForLanguage("none", "/tmp").error().message(), "no LSP server command configured for \"none\"");
  auto missing = m.ClientForLanguage("missing", "/tmp");
  ASSERT_FALSE(missing.ok());
  // Only the beginning is compared; the reason that follows the last colon is left open.
  EXPECT_EQ(missing.error().message().rfind("start LSP for missing: start zuv-no-such-language-server: ", 0), 0u)
      << missing.error().message();
  EXPECT_EQ(m.State("missing"), ServerState::kFailed);
  // The failure is remembered until Stop.
  EXPECT_EQ(m.ClientForLanguage("missing", "/tmp").error().message(), missing.error().message());
  auto bad = m.ClientForLanguage("broken", broken.dir.path());
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "initialize LSP for broken: initialize: jsonrpc error -32000: no thanks");
  EXPECT_TRUE(w.HasLog("broken error: initialize failed: initialize: jsonrpc error -32000: no thanks"));
  EXPECT_EQ(m.State("broken"), ServerState::kFailed);
  // False because no start was ever tried under this name, so there is no entry to remove.
  EXPECT_FALSE(m.Stop("never-started"));
}

// Each script breaks the connection on the hover request in its own way: the process exits, sends
// a length that is not a number, or sends a huge message. The caller must see the same error for
// all three, and the process must be gone afterwards.
TEST(Manager, CrashedServerFailsUntilStopped) {
  for (const char* script : {"exit textDocument/hover 1\n", "raw textDocument/hover Content-Length: abc\\r\\n\\r\\n\n",
                             "huge textDocument/hover\n"}) {
    FakeServer fake(script);
    Watch w;
    Manager m(Settings({{"fake", {fake.Command(), {}}}}));
    w.Attach(m, "fake");
    auto c = m.ClientForLanguage("fake", fake.dir.path());
    ASSERT_TRUE(c.ok()) << c.error().message();
    pid_t pid = (*c)->Pid();
    auto r = (*c)->HoverContext(base::Context::Background(), "file:///a", 0, 0);
    EXPECT_EQ(r.error().message(), "connection closed") << script;
    // The hover call can return before the manager has noted the failure and the process has been
    // reaped, so both are polled.
    EXPECT_TRUE(WaitUntil([&] { return m.State("fake") == ServerState::kFailed; })) << script;
    EXPECT_TRUE(WaitUntil([&] { return !Alive(pid); })) << script;
    EXPECT_TRUE(w.HasLog("fake error: server exited unexpectedly: ")) << script;
    // Gives up this test's reference to the dead client before asking again.
    c = base::Error::New("dropped");
    EXPECT_EQ(m.ClientForLanguage("fake", fake.dir.path()).error().message(),
              "LSP server fake exited; restart it to retry");
    EXPECT_TRUE(m.Stop("fake"));
    EXPECT_EQ(m.State("fake"), ServerState::kStopped);
    auto again = m.ClientForLanguage("fake", fake.dir.path());
    ASSERT_TRUE(again.ok()) << again.error().message();
    // The first start and the one after Stop; the refused call in between launched nothing.
    EXPECT_EQ(fake.Starts(), 2);
  }
}

TEST(Manager, StopDuringStartCancelsTheWaiters) {
  FakeServer slow("never initialize\n");
  Manager m(Settings({{"slow", {slow.Command(), {}}}}));
  // Far longer than the test should take, so the waits end through Stop and not through a
  // time-out.
  m.RequestTimeout = 20s;
  base::Error first, second;
  std::thread t1([&] { first = m.ClientForLanguage("slow", slow.dir.path()).error(); });
  // Once initialize has reached the server, the first caller is surely in the middle of its start.
  ASSERT_NE(slow.WaitFor(R"("method":"initialize")"), "");
  std::atomic<bool> t2_called{false}, t2_returned{false};
  std::thread t2([&] {
    t2_called = true;
    second = m.ClientForLanguage("slow", slow.dir.path()).error();
    t2_returned = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return t2_called.load(); }, 5s));
  // The flag only shows that the thread is about to call; the pause gives it time to join the
  // running start.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(m.State("slow"), ServerState::kStarting);
  EXPECT_TRUE(m.SignatureHelpTriggerCharacters("slow").empty());
  EXPECT_EQ(m.ReadyClient("slow"), nullptr);
  EXPECT_TRUE(m.Stop("slow"));
  t1.join();
  // On a loaded machine the second caller may reach the manager only after the stop, and then
  // starts a fresh attempt of its own: stop that one too, which must cancel it the same way.
  EXPECT_TRUE(WaitUntil([&] { return t2_returned || m.State("slow") == ServerState::kStarting; }, 10s));
  if (!t2_returned) {
    EXPECT_TRUE(m.Stop("slow"));
  }
  t2.join();
  // Reading both without a lock is fine after the joins. The second error is a cancellation
  // whether that caller shared the first start or made its own.
  EXPECT_TRUE(first.Is(base::ErrCanceled())) << first.message();
  EXPECT_TRUE(second.Is(base::ErrCanceled())) << second.message();
  EXPECT_EQ(m.State("slow"), ServerState::kStopped);
}

TEST(Manager, ShutdownStopsEveryServer) {
  // The third server never answers shutdown, so it must be killed once the wait is over.
  FakeServer a(""), b(""), stubborn("never shutdown\n");
  Manager m(Settings({{"a", {a.Command(), {}}}, {"b", {b.Command(), {}}}, {"c", {stubborn.Command(), {}}}}));
  m.ShutdownWait = 1500ms;
  base::ScopedLogCapture logs;
  std::vector<pid_t> pids;
  for (const char* n : {"a", "b", "c"}) {
    auto c = m.ClientForLanguage(n, "/tmp");
    ASSERT_TRUE(c.ok()) << c.error().message();
    pids.push_back((*c)->Pid());
  }
  auto start = std::chrono::steady_clock::now();
  m.Shutdown();
  // A lower bound only: Shutdown has to give the silent server its full 1500 ms before killing it.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1500ms);
  for (pid_t p : pids) EXPECT_FALSE(Alive(p));
  bool stubborn_killed = false;
  for (const auto& r : logs.sink().Find("lsp shutdown timeout, killing")) stubborn_killed |= *r.Attr("language") == "c";
  EXPECT_TRUE(stubborn_killed);
  EXPECT_EQ(m.ClientForLanguage("a", "/tmp").error().message(), "language server manager is closed");
  EXPECT_EQ(m.State("a"), ServerState::kStopped);
}

TEST(Manager, ResolveLanguage) {
  Manager m(Settings({{"gopls", {{"gopls"}, {{".go", "go"}}}}, {"python", {{"pyls"}, {}}}, {"Clangd", {{"clangd"}, {{".c", "c"}}}}}));
  struct Case {
    std::string path, lang;
    std::optional<std::string> server, id;
  };
  // In order: the extension is lower-cased; a file without one falls back to the editor language;
  // a dot in a directory name is no extension and the language may be in capitals; no match gives
  // nothing; the result keeps the configured spelling "Clangd".
  Case cases[] = {
      {"/w/x.GO", "", "gopls", "go"},
      {"/w/Makefile", "python", "python", "python"},
      {"/w.d/file", "PYTHON", "python", "python"},
      {"/w/a.txt", "", std::nullopt, std::nullopt},
      {"/w/main.c", "", "Clangd", "c"},
  };
  for (const auto& c : cases) {
    auto r = m.ResolveLanguage(c.path, c.lang);
    EXPECT_EQ(r.has_value(), c.server.has_value()) << c.path;
    if (r && c.server) {
      EXPECT_EQ(r->Name, *c.server) << c.path;
      EXPECT_EQ(r->LanguageID, *c.id) << c.path;
    }
  }
  // Resolving by extension and looking up by name differ: "GOPLS" finds the entry "gopls", but an
  // entry configured with a capital is not found by name, even in its own spelling.
  EXPECT_EQ(m.ClientForLanguage("Clangd", "/tmp").error().message(), "no LSP server command configured for \"Clangd\"");
  EXPECT_EQ(m.State("clangd"), ServerState::kStopped);
  EXPECT_TRUE(m.ServerConfig("GOPLS").has_value());
  EXPECT_FALSE(m.ServerConfig("Clangd").has_value());
}

// Counts the scans of the settings to show that only the last question's answer is kept, and that
// SetSettings drops it.
TEST(Manager, ResolveLanguageAnswersAgainUntilTheSettingsChange) {
  Manager m(Settings({{"gopls", {{"gopls"}, {{".go", "go"}}}}, {"python", {{"pyls"}, {}}}}));
  auto name = [&m](std::string_view path, std::string_view lang) {
    auto r = m.ResolveLanguage(path, lang);
    return r ? r->Name + "/" + r->LanguageID : std::string("-");
  };
  // The same file asked for on every key, then another file, language or settings.
  struct Step {
    std::string path, lang, want;
    uint64_t scans;
  };
  // Going back to x.go after y.go scans again (3), since one answer is kept. Adding a language
  // scans too (4) although the result is the same, so the language is part of the key. "No server"
  // is also kept: the count stays at 6.
  const Step steps[] = {
      {"/w/x.go", "", "gopls/go", 1}, {"/w/x.go", "", "gopls/go", 1},     {"/w/x.go", "", "gopls/go", 1},
      {"/w/y.go", "", "gopls/go", 2}, {"/w/x.go", "", "gopls/go", 3},     {"/w/x.go", "python", "gopls/go", 4},
      {"/w/x", "python", "python/python", 5}, {"/w/x", "python", "python/python", 5}, {"/w/x", "", "-", 6},
      {"/w/x", "", "-", 6},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(name(s.path, s.lang), s.want) << s.path << " " << s.lang;
    EXPECT_EQ(m.ResolveScans(), s.scans) << s.path << " " << s.lang;
  }
  m.SetSettings(Settings({{"golsp", {{"golsp"}, {{".go", "golang"}}}}}));
  // The same question as the last step, yet it must scan again under the new settings. This call
  // and the two lookups after it bring the count from 6 to 9.
  EXPECT_EQ(name("/w/x", ""), "-");
  EXPECT_EQ(name("/w/x.go", ""), "golsp/golang");
  m.SetSettings(Settings({}));
  EXPECT_EQ(name("/w/x.go", ""), "-");
  EXPECT_EQ(m.ResolveScans(), 9u);
}

}  // namespace
}  // namespace zuv::lsp
