/*
 * Tests the client end to end against a scripted server process. Each script line names a method
 * and what the server does when it arrives, such as reply, stay silent or exit. The tests then
 * compare three things: the result of the call, the messages the server received, and the log
 * lines and exits gathered in Recorder. Since hooks, callbacks and replies run on different
 * threads, the tests wait for a condition before they check what those threads leave behind.
 */
#include "lsp/client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "jsonrpc/codec.h"
#include "lsp/fake_server_testing.h"
#include "lsp/results.h"

namespace zuv::lsp {
namespace {

using namespace std::chrono_literals;
using testing::Alive;
using testing::FakeServer;
using testing::WaitUntil;

// Collects the client's log lines and exits.
struct Recorder {
  // Guards `lines`, which the client's threads write while the test reads. The two atomics can be
  // read without it.
  std::mutex mu;
  std::vector<std::string> lines;
  std::atomic<int> exits{0};
  std::atomic<bool> exit_after_log{false};
  // The hooks keep a bare pointer to this Recorder, so it has to outlive the client; the tests
  // declare it first for that reason.
  ClientHooks Hooks() {
    ClientHooks h;
    h.OnLog = [this](const std::string& level, const std::string& msg) {
      std::lock_guard<std::mutex> l(mu);
      lines.push_back(level + ": " + msg);
    };
    h.OnExit = [this] {
      std::lock_guard<std::mutex> l(mu);
      // Checks the order within the client: the newest line must already be the exit report when
      // OnExit runs. It is stored before `exits` goes up, so a test that has seen the count can
      // rely on it.
      exit_after_log = !lines.empty() && lines.back().rfind("error: server exited unexpectedly: ", 0) == 0;
      exits++;
    };
    return h;
  }
  // Returns a copy, so callers can loop over the lines while the client goes on logging.
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> l(mu);
    return lines;
  }
  bool Has(const std::string& prefix) {
    for (const auto& l : Lines())
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
};

// Starts the server without a handshake. It returns a value, which rules out ASSERT macros, so a
// failure is recorded and gives null for the test to check.
std::shared_ptr<Client> Start(const FakeServer& fake, Recorder& rec, std::chrono::milliseconds timeout = 10s) {
  auto c = Client::NewClient(fake.Command(), fake.dir.path(), rec.Hooks(), timeout);
  EXPECT_TRUE(c.ok()) << c.error().message();
  return c.ok() ? *c : nullptr;
}

// The handshake uses up request id 1, so the first request a test makes afterwards has id 2.
std::shared_ptr<Client> StartReady(const FakeServer& fake, Recorder& rec, std::chrono::milliseconds timeout = 10s) {
  auto c = Start(fake, rec, timeout);
  if (c) {
    // An Error converts to true when it holds a failure, so EXPECT_FALSE means success here and in
    // the tests below.
    EXPECT_FALSE(c->initialize(base::Context::Background(), "file:///w"));
  }
  return c;
}

// Compares the whole message as text, so a changed capability, field order or extra key fails the
// test; only the process id varies.
TEST(Client, HandshakeSendsExactlyTheFixedCapabilities) {
  FakeServer fake("");
  Recorder rec;
  auto c = StartReady(fake, rec);
  ASSERT_TRUE(c);
  // "initialized" is a notification without an answer, so the test has to wait until the server
  // has it before it reads the messages.
  ASSERT_NE(fake.WaitFor(R"("method":"initialized")"), "");
  auto msgs = fake.Messages();
  ASSERT_GE(msgs.size(), 2u);
  EXPECT_EQ(msgs[0],
            R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"processId":)" + std::to_string(::getpid()) +
                R"(,"rootUri":"file:///w","capabilities":{"textDocument":{"completion":{"completionItem":{"snippetSupport":false,"resolveSupport":{"properties":["additionalTextEdits"]}}},"publishDiagnostics":{},"documentSymbol":{"hierarchicalDocumentSymbolSupport":true},"codeAction":{"codeActionLiteralSupport":{"codeActionKind":{"valueSet":["","quickfix","refactor","refactor.extract","refactor.inline","refactor.rewrite","source","source.organizeImports","source.fixAll"]}}},"diagnostic":{"dynamicRegistration":false,"relatedDocumentSupport":false}},"workspace":{"applyEdit":true,"executeCommand":{},"diagnostics":{"refreshSupport":true}}}}})");
  EXPECT_EQ(msgs[1], R"({"jsonrpc":"2.0","method":"initialized","params":{}})");
  // With an empty script the server announces no providers, and each getter must report nothing.
  EXPECT_TRUE(c->CompletionTriggerCharacters().empty());
  EXPECT_TRUE(c->SignatureHelpTriggerCharacters().empty());
  EXPECT_TRUE(c->SignatureHelpRetriggerCharacters().empty());
  EXPECT_FALSE(c->SupportsPullDiagnostics());

  // A second server that announces everything the client stores, to check that each value reaches
  // its own getter.
  FakeServer rich(
      R"(reply initialize {"capabilities":{"completionProvider":{"triggerCharacters":[".",":"]},"signatureHelpProvider":{"triggerCharacters":["("],"retriggerCharacters":[","]},"diagnosticProvider":{"identifier":"x","interFileDependencies":true}}})");
  auto r = StartReady(rich, rec);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->CompletionTriggerCharacters(), (std::vector<std::string>{".", ":"}));
  EXPECT_EQ(r->SignatureHelpTriggerCharacters(), std::vector<std::string>{"("});
  EXPECT_EQ(r->SignatureHelpRetriggerCharacters(), std::vector<std::string>{","});
  EXPECT_TRUE(r->SupportsPullDiagnostics());
  EXPECT_TRUE(r->InterFileDependencies());
  (void)r->Diagnostic(base::Context::Background(), "file:///a");
  // The pull's own result is ignored; what counts is that the identifier "x" from the handshake is
  // sent back.
  EXPECT_NE(rich.WaitFor(R"("method":"textDocument/diagnostic","params":{"textDocument":{"uri":"file:///a"},"identifier":"x"})"), "");
}

TEST(Client, RequestsAndTheirAnswers) {
  // The definition reply is a single object rather than a list, and the symbols come in reverse
  // order, so the parsers have something to normalise.
  FakeServer fake(R"(reply textDocument/completion null
reply textDocument/definition {"uri":"file:///d","range":{"start":{"line":4,"character":1},"end":{"line":4,"character":3}}}
reply textDocument/documentSymbol [{"name":"b","kind":12,"location":{"uri":"u","range":{"start":{"line":9,"character":0},"end":{"line":9,"character":1}}}},{"name":"a","kind":12,"location":{"uri":"u","range":{"start":{"line":2,"character":0},"end":{"line":2,"character":1}}}}]
request textDocument/didOpen workspace/configuration {"items":[{},{"section":"x"},{}]}
request textDocument/didOpen workspace/applyEdit {"edit":{"changes":{}}}
request textDocument/didOpen window/unknownThing {}
error textDocument/diagnostic -32802 {"retriggerRequest":true} content modified
)");
  Recorder rec;
  auto c = StartReady(fake, rec);
  ASSERT_TRUE(c);
  auto ctx = base::Context::Background();
  auto none = c->Completion(ctx, CompletionParams{{"file:///a"}, {0, 0}, std::nullopt});
  ASSERT_TRUE(none.ok()) << none.error().message();
  // A null answer counts as success with an empty list, not as an error.
  EXPECT_TRUE(none->empty());
  auto defs = c->Definition("file:///a", 1, 2);
  ASSERT_TRUE(defs.ok());
  ASSERT_EQ(defs->size(), 1u);
  EXPECT_EQ((*defs)[0].Range.Start.Line, 4);
  auto syms = c->DocumentSymbols(ctx, "file:///a");
  ASSERT_TRUE(syms.ok());
  ASSERT_EQ(syms->size(), 2u);
  EXPECT_EQ((*syms)[0].Name, "a");

  // This one notification sets off the server's three requests, which carry the ids s1 to s3 in
  // script order. No callbacks are set, so the edit is refused.
  ASSERT_FALSE(c->DidOpen("file:///a", "c", "int x;"));
  EXPECT_EQ(fake.WaitFor(R"("id":"s1")"), R"({"jsonrpc":"2.0","id":"s1","result":[null,null,null]})");
  EXPECT_EQ(fake.WaitFor(R"("id":"s2")"),
            R"({"jsonrpc":"2.0","id":"s2","result":{"applied":false,"failureReason":"workspace edits are not supported"}})");
  EXPECT_EQ(fake.WaitFor(R"("id":"s3")"),
            R"({"jsonrpc":"2.0","id":"s3","error":{"code":-32601,"message":"method not supported: window/unknownThing"}})");

  auto diag = c->Diagnostic(ctx, "file:///a");
  ASSERT_FALSE(diag.ok());
  // The same error must answer both questions: that a retrigger was asked for, and which RPC error
  // was behind it.
  EXPECT_TRUE(diag.error().Is(ErrDiagnosticRetrigger()));
  ASSERT_NE(jsonrpc::AsRPCError(diag.error()), nullptr);
  EXPECT_EQ(jsonrpc::AsRPCError(diag.error())->Code, -32802);
  EXPECT_EQ(diag.error().message(),
            "server asked to retrigger the diagnostic pull: jsonrpc error -32802: content modified");
}

TEST(Client, TimeOutsAndCancellationSendCancelNotices) {
  // No handshake here: the short limit bounds every request, and a slow start of the
  // server on a busy machine must not spend it. The server never answers, so the limit
  // is what ends the request.
  FakeServer fake("never textDocument/hover\n");
  Recorder rec;
  auto c = Start(fake, rec, 300ms);
  ASSERT_TRUE(c);
  auto timed = c->HoverContext(base::Context::Background(), "file:///a", 0, 0);
  ASSERT_FALSE(timed.ok());
  EXPECT_EQ(timed.error().message(), "LSP request textDocument/hover timed out");
  // Without a handshake the hover is the first request, hence id 1.
  EXPECT_NE(fake.WaitFor(R"({"jsonrpc":"2.0","method":"$/cancelRequest","params":{"id":1}})"), "");

  // Cancelled once the server holds the request, with a limit far beyond the wait, so
  // the cancellation cannot lose a race against the time-out.
  FakeServer slow("never textDocument/hover\n");
  auto s = StartReady(slow, rec, 300s);
  ASSERT_TRUE(s);
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  std::thread canceller([&slow, &cancel] {
    slow.WaitFor(R"("method":"textDocument/hover")", 300s);
    cancel();
  });
  auto cancelled = s->HoverContext(ctx, "file:///a", 0, 0);
  canceller.join();
  ASSERT_FALSE(cancelled.ok());
  // The caller's own cancellation must come through as such and not be reworded as a time-out.
  EXPECT_TRUE(cancelled.error().Is(base::ErrCanceled())) << cancelled.error().message();
  // Here the handshake took id 1, so the notice names 2.
  EXPECT_NE(slow.WaitFor(R"({"jsonrpc":"2.0","method":"$/cancelRequest","params":{"id":2}})"), "");
}

// However the connection breaks, by a process exit or by unusable data, the waiting request must
// fail with the same message and one crash report must follow.
TEST(Client, ServerEndings) {
  struct Case {
    const char* name;
    std::string script;
  };
  Case cases[] = {
      {"exits during a request", "exit textDocument/hover 3\n"},
      {"garbage frame", "raw textDocument/hover Content-Length: abc\\r\\n\\r\\n\n"},
      {"huge announced frame", "huge textDocument/hover\n"},
  };
  for (const auto& tc : cases) {
    FakeServer fake(tc.script);
    Recorder rec;
    auto c = StartReady(fake, rec);
    ASSERT_TRUE(c) << tc.name;
    pid_t pid = c->Pid();
    auto r = c->HoverContext(base::Context::Background(), "file:///a", 0, 0);
    ASSERT_FALSE(r.ok()) << tc.name;
    EXPECT_EQ(r.error().message(), "connection closed") << tc.name;
    // The exit hook may run after the request has already failed, so the count is waited for.
    EXPECT_TRUE(WaitUntil([&] { return rec.exits.load() == 1; })) << tc.name;
    EXPECT_TRUE(rec.exit_after_log.load()) << tc.name;
    // In the cases where the stream breaks, the process may still be running. Only after Close is
    // it certain to be gone.
    c->Close();
    EXPECT_FALSE(Alive(pid)) << tc.name;
  }
}

// A callback still running on the connection's thread when the owner drops the client
// must have returned by then: it may reach into the owner.
TEST(Client, DroppingTheClientWaitsForItsCallbacks) {
  FakeServer fake(R"(notify textDocument/didOpen textDocument/publishDiagnostics {"uri":"file:///a","diagnostics":[]})");
  Recorder rec;
  auto c = StartReady(fake, rec);
  ASSERT_TRUE(c);
  // Shared with the callback by value, so the flags stay valid even if it were to outlast the test
  // body.
  auto entered = std::make_shared<std::atomic<bool>>(false);
  auto left = std::make_shared<std::atomic<bool>>(false);
  Client::Callbacks cb;
  cb.OnDiagnostics = [entered, left](const PublishDiagnosticsParams&) {
    entered->store(true);
    std::this_thread::sleep_for(300ms);
    left->store(true);
  };
  c->SetCallbacks(cb);
  ASSERT_FALSE(c->DidOpen("file:///a", "c", ""));
  // The client may be dropped only once the callback is inside its sleep; earlier, the callback
  // might not run at all and the test would prove nothing.
  ASSERT_TRUE(WaitUntil([&] { return entered->load(); }));
  // Drops the last reference, so the destructor runs here and has to wait out the rest of the 300
  // ms.
  c.reset();
  EXPECT_TRUE(left->load());
}

TEST(Client, LargeResultsAndLongErrorLines) {
  // The sizes lie on both sides of the limits: 20971520 bytes is 20 MiB and fits the 32 MiB for a
  // message, 41943040 is 40 MiB and does not. The error line of 2097152 bytes is twice the 1 MiB
  // allowed.
  FakeServer fake(
      "big textDocument/hover 20971520\nbig textDocument/references 41943040\n"
      "stderr textDocument/didOpen 2097152\nstderrtext textDocument/didOpen after the long line\n");
  Recorder rec;
  // Moving tens of MB through the sanitized build takes seconds, far more on a busy
  // machine: the limits only stop a hang.
  auto c = StartReady(fake, rec, 300s);
  ASSERT_TRUE(c);
  ASSERT_FALSE(c->DidOpen("file:///a", "c", ""));
  // Seeing the line after the long one shows that the drain found the end of the skipped line and
  // went on.
  EXPECT_TRUE(WaitUntil([&] { return rec.Has("info: after the long line"); }, 300s));
  // A 20 MB answer arrives whole: no hover result can be read from a string, and the
  // connection goes on.
  auto big = c->HoverContext(base::Context::Background(), "file:///a", 0, 0);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().message(), "parse hover result: cannot read string as object");
  // One of 40 MB is more than a message may be: read past, it ends its request at once
  // (not by the time-out) and leaves a line in the log; the server goes on.
  auto huge = c->References("file:///a", 0, 0, true);
  ASSERT_FALSE(huge.ok());
  // The count is the payload plus the JSON around it: 41943040 + 36 = 41943076 bytes.
  EXPECT_EQ(huge.error().message(), "jsonrpc error -32603: message of 41943076 bytes exceeds the 33554432 byte limit");
  EXPECT_TRUE(rec.Has("error: message dropped: message of 41943076 bytes exceeds the 33554432 byte limit"));
  auto after = c->Definition("file:///a", 0, 0);
  EXPECT_TRUE(after.ok());
  // The overlong error line must be missing altogether, not logged in part or in pieces.
  for (const auto& l : rec.Lines()) EXPECT_LT(l.size(), 1000u);
  // A dropped message must not count as the end of the connection.
  EXPECT_EQ(rec.exits.load(), 0);
}

TEST(Client, DiagnosticTextsAreCut) {
  // Both texts are well above their limits, while the second diagnostic in the script stays below
  // them and must come through unchanged.
  const std::string longText(100000, 'm');
  const std::string longCode(1000, 'c');
  FakeServer fake(R"(notify textDocument/didOpen textDocument/publishDiagnostics {"uri":"file:///a","diagnostics":[)"
                  R"({"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"message":")" +
                  longText + R"(","source":")" + longText + R"(","code":")" + longCode + R"("},)"
                  R"({"range":{"start":{"line":1,"character":0},"end":{"line":1,"character":1}},"message":"short",)"
                  R"("source":"s","code":7}]})"
                  "\n");
  Recorder rec;
  auto c = StartReady(fake, rec);
  ASSERT_TRUE(c);
  // The callback stores its copy on the connection's thread while the test polls for it.
  std::mutex mu;
  std::vector<Diagnostic> got;
  Client::Callbacks cb;
  cb.OnDiagnostics = [&](const PublishDiagnosticsParams& p) {
    std::lock_guard<std::mutex> l(mu);
    got = p.Diagnostics;
  };
  c->SetCallbacks(cb);
  ASSERT_FALSE(c->DidOpen("file:///a", "c", ""));
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> l(mu);
    return got.size() == 2;
  }));
  std::lock_guard<std::mutex> l(mu);
  // The ellipsis comes on top of the limit: the first kMaxDiagnosticMessage bytes are kept and the
  // mark is added.
  EXPECT_EQ(got[0].Message, std::string(kMaxDiagnosticMessage, 'm') + "…");
  EXPECT_EQ(got[0].Source, std::string(kMaxDiagnosticField, 'm') + "…");
  // A code is held as raw JSON, which a cut could leave malformed, so one that is too long is
  // emptied instead.
  EXPECT_TRUE(got[0].Code.empty());
  EXPECT_EQ(got[1].Message, "short");
  EXPECT_EQ(got[1].Source, "s");
  EXPECT_EQ(got[1].Code.data, "7");
}

TEST(Client, ShutdownEndsQuietly) {
  FakeServer fake("");
  Recorder rec;
  auto c = StartReady(fake, rec);
  ASSERT_TRUE(c);
  pid_t pid = c->Pid();
  // Success means that the server answered and that its process has been waited for, so it can be
  // checked for absence right after.
  EXPECT_FALSE(c->Shutdown());
  EXPECT_NE(fake.WaitFor(R"("method":"exit")"), "");
  EXPECT_FALSE(Alive(pid));
  EXPECT_TRUE(c->Done().Wait(5s));
  // An end the client asked for must not reach OnExit.
  EXPECT_EQ(rec.exits.load(), 0);

  // Killed while "shutdown" waits for an answer: no crash report either.
  FakeServer stuck("never shutdown\n");
  Recorder rec2;
  // The long limit makes sure the kill ends the request, not the time-out.
  auto s = StartReady(stuck, rec2, 60s);
  ASSERT_TRUE(s);
  std::thread killer([&] {
    stuck.WaitFor(R"("method":"shutdown")");
    ::kill(s->Pid(), SIGKILL);
  });
  // The request fails because the server died under it, and Shutdown must say so.
  EXPECT_TRUE(s->Shutdown());
  killer.join();
  // Shutdown returned early without waiting for the process, so Close reaps it.
  s->Close();
  EXPECT_FALSE(rec2.Has("error: server exited unexpectedly"));
  EXPECT_EQ(rec2.exits.load(), 0);
}

TEST(Client, StartFailures) {
  Recorder rec;
  // Refused before a process is started, so the directory and hooks play no part.
  EXPECT_EQ(Client::NewClient({}, "/tmp", rec.Hooks()).error().message(), "empty command");
  auto missing = Client::NewClient({"zuv-no-such-language-server"}, "/tmp", rec.Hooks());
  ASSERT_FALSE(missing.ok());
  // Only the prefix with the program name is compared, as the rest depends on how the start
  // failed.
  EXPECT_EQ(missing.error().message().rfind("start zuv-no-such-language-server: ", 0), 0u) << missing.error().message();
}

}  // namespace
}  // namespace zuv::lsp
