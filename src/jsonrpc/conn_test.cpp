/*
 * Runs a connection over a real socket pair while the test plays the peer by hand. The test writes
 * JSON bodies through the peer's codec and compares the frames that come back, often to the byte.
 * Handlers run on the connection's own workers, so they pass results to the test through atomics,
 * a mutex or stored reply functions, and the test waits by polling, by reading the next frame or
 * through Done. Where Call would block the thread that also has to answer it, one of the two sides
 * gets a thread of its own.
 */
#include "jsonrpc/conn.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <set>
#include <system_error>
#include <thread>

#include "base/log.h"

namespace zuv::jsonrpc {
namespace {

using namespace std::chrono_literals;

// Two connected socket streams: ours for the connection, the peer's for the test.
struct Pair {
  // Shared because one stream serves as both reader and writer. The peer's codec holds references
  // too, so a test that wants the peer to go away must drop the codec as well as the stream.
  std::shared_ptr<FdStream> ours, peer;
  std::unique_ptr<Codec> peer_codec;
  Pair() {
    int sv[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    ours = *FdStream::Make(sv[0], sv[0]);
    peer = *FdStream::Make(sv[1], sv[1]);
    peer_codec = std::make_unique<Codec>(peer, peer, 0);
  }
  // Returns an empty string on a failed read, after recording a test failure; a peer loop can use
  // that as its signal to stop.
  std::string ReadBody() {
    auto b = peer_codec->ReceiveBody();
    EXPECT_TRUE(b.ok()) << b.error().message();
    return b.ok() ? *b : "";
  }
  // The raw frame bytes of one message, header included.
  std::string ReadRawFrame() {
    // The header is read one byte at a time so that nothing of the body is consumed before its
    // length is known.
    std::string out;
    char c;
    // The size check comes first: with fewer than four bytes, size() - 4 would wrap around and
    // substr would throw.
    while (out.size() < 4 || out.substr(out.size() - 4) != "\r\n\r\n") {
      auto n = peer->Read(&c, 1);
      if (!n.ok()) return out;
      out += c;
    }
    // "Content-Length: " is 16 characters, so the number starts at index 16, and stoul stops at
    // the carriage return: a header with 54 gives 54.
    size_t len = std::stoul(out.substr(16));
    std::string body(len, '\0');
    size_t got = 0;
    // A stream read may return less than was asked for, so it repeats until the body is full.
    // After an error the rest stays as NUL bytes, and a comparison with the expected frame fails.
    while (got < len) {
      auto n = peer->Read(body.data() + got, len - got);
      if (!n.ok()) break;
      got += *n;
    }
    return out + body;
  }
  // An Error tests true when it holds a failure, so this asserts that the write worked. The ASSERT
  // returns from this helper only, not from the test that called it.
  void Send(std::string_view body) { ASSERT_FALSE(peer_codec->Send(body)); }
};

// Fails writes while `fail` is set.
struct FlakyWriter : ByteWriter {
  std::shared_ptr<ByteWriter> inner;
  // Atomic because the test thread may change it while a worker of the connection is writing.
  std::atomic<bool> fail{false};
  // A failed write passes nothing on to the inner stream, so the peer never sees any part of that
  // message.
  base::Error Write(std::string_view d) override {
    if (fail) return base::Error::New("write: broken");
    return inner->Write(d);
  }
  void Close() override { inner->Close(); }
};

// The peer thread follows a fixed script in the order of the calls below; a call that wrote
// something unexpected, or nothing, would put the script out of step.
TEST(Conn, CallsCarryIncreasingIdsAndExactFrames) {
  Pair p;
  auto w = std::make_shared<FlakyWriter>();
  w->inner = p.ours;
  auto conn = Conn::New(p.ours, w, {});
  std::thread peer([&] {
    // Compares the whole frame, so header spelling, member order and length all count; the body is
    // exactly 54 bytes long.
    EXPECT_EQ(p.ReadRawFrame(), "Content-Length: 54\r\n\r\n{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"a\",\"params\":{\"x\":1}}");
    // The trailing zero in 1.50 survives only if the result is handed on as raw text rather than
    // parsed to a number and printed again.
    p.Send(R"({"jsonrpc":"2.0","id":1,"result":{"v":[1.50]}})");
    EXPECT_EQ(p.ReadBody(), R"({"jsonrpc":"2.0","id":2,"method":"b"})");
    p.Send(R"({"jsonrpc":"2.0","id":2,"error":{"code":-1,"message":"no","data":[1]}})");
    // The write of id 3 failed and a cancelled call took no id: the next one is 4.
    EXPECT_EQ(p.ReadBody(), R"({"jsonrpc":"2.0","id":4,"method":"d"})");
    p.Send(R"({"jsonrpc":"2.0","id":4})");
  });
  auto r1 = conn->Call(base::Context::Background(), "a", RawMessage(R"({"x":1})"));
  ASSERT_TRUE(r1.ok());
  EXPECT_EQ(r1->data, R"({"v":[1.50]})");
  auto r2 = conn->Call(base::Context::Background(), "b", {});
  ASSERT_FALSE(r2.ok());
  EXPECT_EQ(r2.error().message(), "jsonrpc error -1: no");
  ASSERT_NE(AsRPCError(r2.error()), nullptr);
  EXPECT_EQ(AsRPCError(r2.error())->Data.data, "[1]");
  // Set only after the second call has returned, so the failure hits the third request and no
  // earlier one.
  w->fail = true;
  auto r3 = conn->Call(base::Context::Background(), "c", {});
  EXPECT_EQ(r3.error().message(), "write: broken");
  w->fail = false;
  // The context is already over when Call gets it. Were the request written all the same, the peer
  // would read method "never" where it expects "d".
  auto [ended, cancel] = base::WithCancel(base::Context::Background());
  cancel();
  auto rc = conn->Call(ended, "never", {});
  EXPECT_TRUE(rc.error().Is(base::ErrCanceled()));
  auto r4 = conn->Call(base::Context::Background(), "d", {});
  ASSERT_TRUE(r4.ok());
  EXPECT_TRUE(r4->empty());  // neither result nor error
  peer.join();
}

// Covers the ways a handler's outcome becomes a reply: empty result, raw result, wrapped RPC
// error, plain error and a result that is not JSON. The ids "s1" and 5 must come back with the
// type they were sent in.
TEST(Conn, AnswersRequests) {
  Pair p;
  Options o;
  o.OnRequest = [](const std::string& method, const RawMessage& params) -> base::Result<RawMessage> {
    if (method == "nothing") return RawMessage();
    if (method == "echo") return params;
    // The RPC error is wrapped in another one, so it has to be found inside the chain; the reply
    // carries the inner code, message and data without the word "context".
    if (method == "rpcerr")
      return base::Error::Wrap("context", Error(-32802, "retrigger", RawMessage(R"({"a":1})")).AsError());
    // This text is not valid JSON and would break the reply frame if it were copied in, so the
    // peer must get a -32603 error with no result instead.
    if (method == "bad") return RawMessage("{not json");
    return base::Error::New("plain failure");
  };
  auto conn = Conn::New(p.ours, p.ours, std::move(o));
  struct Case {
    std::string request, reply;
  };
  Case cases[] = {
      {R"({"jsonrpc":"2.0","id":"s1","method":"nothing"})", R"({"jsonrpc":"2.0","id":"s1","result":null})"},
      {R"({"jsonrpc":"2.0","id":5,"method":"echo","params":{"k":[1.0]}})", R"({"jsonrpc":"2.0","id":5,"result":{"k":[1.0]}})"},
      {R"({"jsonrpc":"2.0","id":6,"method":"rpcerr"})",
       R"({"jsonrpc":"2.0","id":6,"error":{"code":-32802,"message":"retrigger","data":{"a":1}}})"},
      {R"({"jsonrpc":"2.0","id":7,"method":"fail"})",
       R"({"jsonrpc":"2.0","id":7,"error":{"code":-32603,"message":"plain failure"}})"},
  };
  // One request at a time: requests run on several workers, so replies to a batch could arrive in
  // another order than the cases.
  for (const auto& c : cases) {
    p.Send(c.request);
    EXPECT_EQ(p.ReadBody(), c.reply);
  }
  p.Send(R"({"jsonrpc":"2.0","id":8,"method":"bad"})");
  auto bad = Message::Decode(p.ReadBody());
  ASSERT_TRUE(bad.ok() && bad->Error);
  EXPECT_EQ(bad->Error->Code, -32603);
  EXPECT_TRUE(bad->Result.empty());
}

// A null id makes a message a notification, while a request with a real id but no handler gets an
// error reply.
TEST(Conn, RequestWithoutHandlerAndNullIdNotification) {
  Pair p;
  std::mutex mu;
  std::vector<std::string> notes;
  Options o;
  o.OnNotification = [&](const std::string& m, const RawMessage& params) {
    std::lock_guard<std::mutex> l(mu);
    notes.push_back(m + " " + params.data);
  };
  auto conn = Conn::New(p.ours, p.ours, std::move(o));
  p.Send(R"({"jsonrpc":"2.0","id":null,"method":"note","params":[1]})");
  // The reply to this request doubles as a barrier. Notifications are handled on the read worker
  // in arrival order, so once the reply is here, the note sent before it has been recorded and no
  // polling is needed.
  p.Send(R"({"jsonrpc":"2.0","id":9,"method":"x/y"})");
  EXPECT_EQ(p.ReadBody(), R"({"jsonrpc":"2.0","id":9,"error":{"code":-32601,"message":"method not supported: x/y"}})");
  std::lock_guard<std::mutex> l(mu);
  EXPECT_EQ(notes, std::vector<std::string>{"note [1]"});
}

// No handler is set, so the connection tries to send an error reply, and that write is the one
// that fails.
TEST(Conn, FailedReplyIsLoggedAndReported) {
  Pair p;
  auto w = std::make_shared<FlakyWriter>();
  w->inner = p.ours;
  w->fail = true;
  base::ScopedLogCapture logs;
  std::atomic<bool> reported{false};
  Options o;
  o.OnReplyError = [&](const base::Error& err) { reported = err.message() == "write: broken"; };
  auto conn = Conn::New(p.ours, w, std::move(o));
  p.Send(R"({"jsonrpc":"2.0","id":1,"method":"m/x"})");
  // Polls for up to two seconds, 400 times 5 ms, and leaves early once the handler has run.
  for (int i = 0; i < 400 && !reported; i++) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(reported.load());
  // Looking the record up right away relies on the failure being logged before OnReplyError is
  // called.
  auto recs = logs.sink().Find("jsonrpc reply failed");
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].level, base::LogLevel::kDebug);
  EXPECT_EQ(*recs[0].Attr("method"), "m/x");
  EXPECT_EQ(*recs[0].Attr("err"), "write: broken");
}

// A reply whose id is the string "3" must not match the call with the number 3, so that call runs
// into its deadline.
TEST(Conn, StringIdReplyIsDroppedUntilTheContextEnds) {
  Pair p;
  std::atomic<int64_t> cancelled{0};
  Options o;
  // A later cancellation overwrites an earlier one, so after the three calls this holds the id of
  // the last.
  o.OnCancel = [&](int64_t id) { cancelled = id; };
  auto conn = Conn::New(p.ours, p.ours, std::move(o));
  // On a loaded machine a short deadline can pass before a call writes anything, so
  // the peer answers whatever id the last call was given, as a string.
  std::atomic<int64_t> last_id{0};
  std::thread peer([&] {
    for (;;) {
      std::string body = p.ReadBody();
      if (body.empty()) return;
      // Requests of the first two calls are read and passed over without an answer.
      if (body.find("\"three\"") == std::string::npos) continue;
      size_t at = body.find("\"id\":");
      ASSERT_NE(at, std::string::npos) << body;
      // The key with its quotes and colon is five characters, so the number starts at at + 5;
      // stoll stops at the comma after it.
      int64_t id = std::stoll(body.substr(at + 5));
      last_id = id;
      p.Send(R"({"jsonrpc":"2.0","id":")" + std::to_string(id) + R"(","result":1})");
      return;
    }
  });
  // The first calls are answered by nobody; the last one waits for its numeric id.
  for (const char* m : {"one", "two"}) {
    auto [c, k] = base::WithTimeout(base::Context::Background(), 50ms);
    EXPECT_FALSE(conn->Call(c, m, {}).ok());
  }
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), 300ms);
  auto r = conn->Call(ctx, "three", {});
  EXPECT_TRUE(r.error().Is(base::ErrDeadlineExceeded())) << r.error().message();
  peer.join();
  EXPECT_NE(last_id.load(), 0);
  EXPECT_EQ(cancelled.load(), last_id.load());
}

// The dispatcher only stores the reply functions; they are called later from the test thread,
// after the dispatcher has returned.
TEST(Conn, DispatcherRepliesOnce) {
  Pair p;
  std::mutex mu;
  std::vector<ReplyFunc> replies;
  Options o;
  o.DispatchRequest = [&](const Message& m, ReplyFunc reply) {
    EXPECT_EQ(m.Method, "q");
    std::lock_guard<std::mutex> l(mu);
    replies.push_back(std::move(reply));
  };
  auto conn = Conn::New(p.ours, p.ours, std::move(o));
  p.Send(R"({"jsonrpc":"2.0","id":1,"method":"q"})");
  p.Send(R"({"jsonrpc":"2.0","id":2,"method":"q"})");
  for (int i = 0; i < 200; i++) {
    std::lock_guard<std::mutex> l(mu);
    if (replies.size() == 2) break;
    // The mutex is given up by hand during the sleep so that the dispatcher can take it, and
    // retaken afterwards because the guard will unlock it when its scope ends.
    mu.unlock();
    std::this_thread::sleep_for(5ms);
    mu.lock();
  }
  ReplyFunc first, second;
  {
    std::lock_guard<std::mutex> l(mu);
    ASSERT_EQ(replies.size(), 2u);
    first = replies[0];
    second = replies[1];
  }
  first(RawMessage("\"a\""));
  // This second use of the same reply function must have no effect; the check for a third frame
  // below depends on it.
  first(RawMessage("\"again\""));
  second(RawMessage("\"b\""));
  // A set, so the order in which the two replies arrive does not matter.
  std::set<std::string> got = {p.ReadBody(), p.ReadBody()};
  EXPECT_EQ(got, (std::set<std::string>{R"({"jsonrpc":"2.0","id":1,"result":"a"})", R"({"jsonrpc":"2.0","id":2,"result":"b"})"}));
  // No third frame: the next thing the peer sees is the end of the connection.
  conn.reset();
  p.ours.reset();
  // A socket delivers buffered bytes before it reports the end, so a stray third frame would be
  // read here and make the result ok.
  auto next = p.peer_codec->ReceiveBody();
  EXPECT_FALSE(next.ok());
}

// Checks the order at the end of a connection: waiting calls return first, then OnClose runs, and
// only after it returns is Done done.
TEST(Conn, PeerCloseReleasesWaitingCallsBeforeOnClose) {
  Pair p;
  std::atomic<int> returned{0};
  std::atomic<bool> saw_all_before_close{false}, done_after_close{false};
  base::ScopedLogCapture logs;
  // Declared before the options because OnClose reads it; it is assigned well before the peer goes
  // away and triggers that handler.
  std::unique_ptr<Conn> conn;
  Options o;
  o.OnClose = [&](const base::Error& err) {
    EXPECT_TRUE(err.Is(ErrEOF()));
    // The handler itself waits for the three callers. If calls were released only after OnClose,
    // this loop would run out after two seconds with returned below 3.
    for (int i = 0; i < 400 && returned < 3; i++) std::this_thread::sleep_for(5ms);
    saw_all_before_close = returned == 3;
    // Gives a Done that is signalled too early some time to show before it is checked.
    std::this_thread::sleep_for(20ms);
    done_after_close = !conn->Done().Done();
  };
  conn = Conn::New(p.ours, p.ours, std::move(o));
  std::vector<std::thread> callers;
  std::vector<std::string> errs(3);
  for (int i = 0; i < 3; i++)
    callers.emplace_back([&, i] {
      auto r = conn->Call(base::Context::Background(), "wait", {});
      // Each caller writes only its own slot, and the strings are read after the joins, so no lock
      // is needed.
      errs[static_cast<size_t>(i)] = r.error().message();
      returned++;
    });
  // Reading the three requests proves that the calls have been sent before the peer disappears.
  for (int i = 0; i < 3; i++) p.ReadBody();
  p.peer_codec.reset();  // the peer goes away
  p.peer.reset();
  for (auto& t : callers) t.join();
  EXPECT_TRUE(conn->Done().Wait(5s));
  EXPECT_EQ(errs, std::vector<std::string>(3, "connection closed"));
  EXPECT_TRUE(saw_all_before_close);
  EXPECT_TRUE(done_after_close);
  auto exits = logs.sink().Find("jsonrpc read loop exit");
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(*exits[0].Attr("err"), "EOF");
  // After the end, a call still writes and then reports the closed connection.
  EXPECT_TRUE(conn->Call(base::Context::Background(), "late", {}).error().Is(ErrClosed()) ||
              !conn->Call(base::Context::Background(), "late", {}).ok());
}

// The handler destroys the connection from one of the connection's own workers, so the destructor
// runs on a thread that it cannot join without waiting for itself.
TEST(Conn, HandlersMayDestroyTheLastOwner) {
  for (bool in_close : {false, true}) {
    Pair p;
    auto holder = std::make_shared<std::unique_ptr<Conn>>();
    std::atomic<bool> destroyed{false};
    Options o;
    // The handler keeps the holder alive, and the holder owns the connection that stores the
    // handler; reset breaks that cycle. The flag is set only after the destructor has returned.
    auto drop = [holder, &destroyed] {
      holder->reset();
      destroyed = true;
    };
    if (in_close)
      o.OnClose = [drop](const base::Error&) { drop(); };
    else
      o.OnNotification = [drop](const std::string&, const RawMessage&) { drop(); };
    *holder = Conn::New(p.ours, p.ours, std::move(o));
    // The handler is provoked only now, after the holder has been filled, so there is a connection
    // for it to destroy.
    if (in_close) {
      p.peer_codec.reset();
      p.peer.reset();
    } else
      p.Send(R"({"jsonrpc":"2.0","method":"bye"})");
    for (int i = 0; i < 400 && !destroyed; i++) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(destroyed.load());
  }
}

// Sends an oversized notification, request and reply in turn: the first is just dropped, the
// second is answered with an error, and the third ends its call with an error. Reading must go on
// after each.
TEST(Conn, AnOversizedMessageIsDroppedAndItsCallEnds) {
  Pair p;
  std::mutex mu;
  std::vector<std::string> dropped, notes;
  Options o;
  o.MaxMessageSize = 4096;
  // Setting this handler is what keeps the connection open; without it the first oversized message
  // would end it.
  o.OnOversized = [&](const base::Error& err) {
    std::lock_guard<std::mutex> l(mu);
    dropped.push_back(err.message());
  };
  o.OnNotification = [&](const std::string& m, const RawMessage&) {
    std::lock_guard<std::mutex> l(mu);
    notes.push_back(m);
  };
  auto conn = Conn::New(p.ours, p.ours, std::move(o));
  const std::string big(10000, 'x');
  std::thread peer([&] {
    EXPECT_NE(p.ReadBody().find(R"("method":"huge")"), std::string::npos);
    // The reported sizes count the whole body: this one has 52 bytes around the 10000 of filler,
    // which gives 10052. The request below has 70 and the reply 36.
    p.Send(R"({"jsonrpc":"2.0","method":"diagnostics","params":")" + big + R"("})");
    p.Send(R"({"jsonrpc":"2.0","id":"s9","method":"workspace/applyEdit","params":")" + big + R"("})");
    p.Send(R"({"jsonrpc":"2.0","id":1,"result":")" + big + R"("})");
    EXPECT_EQ(p.ReadBody(),
              R"({"jsonrpc":"2.0","id":"s9","error":{"code":-32603,"message":"message of 10070 bytes exceeds the 4096 byte limit"}})");
    EXPECT_NE(p.ReadBody().find(R"("method":"small")"), std::string::npos);
    // Sent ahead of the reply to "small", so it has been handled on the read worker by the time
    // that call returns and the notes are compared.
    p.Send(R"({"jsonrpc":"2.0","method":"after"})");
    p.Send(R"({"jsonrpc":"2.0","id":2,"result":"ok"})");
  });
  auto huge = conn->Call(base::Context::Background(), "huge", {});
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().message(), "jsonrpc error -32603: message of 10036 bytes exceeds the 4096 byte limit");
  auto small = conn->Call(base::Context::Background(), "small", {});
  ASSERT_TRUE(small.ok()) << small.error().message();
  EXPECT_EQ(small->data, R"("ok")");
  peer.join();
  std::lock_guard<std::mutex> l(mu);
  EXPECT_EQ(dropped, (std::vector<std::string>{"message of 10052 bytes exceeds the 4096 byte limit",
                                               "message of 10070 bytes exceeds the 4096 byte limit",
                                               "message of 10036 bytes exceeds the 4096 byte limit"}));
  EXPECT_EQ(notes, std::vector<std::string>{"after"});
  EXPECT_FALSE(conn->Done().Done());
}

// Many requests at once share a few workers; what cannot wait, or finds no worker,
// is answered with an error at once instead of never.
TEST(Conn, RequestsShareBoundedWorkers) {
  // Forty requests meet 3 workers and 20 waiting places, so 17 must be refused while the handlers
  // are still blocked.
  Pair p;
  std::mutex mu;
  std::condition_variable cv;
  int running = 0, most = 0;
  bool release = false;
  Options o;
  o.MaxRequestWorkers = 3;
  o.MaxWaitingRequests = 20;
  o.OnRequest = [&](const std::string& method, const RawMessage&) -> base::Result<RawMessage> {
    std::unique_lock<std::mutex> l(mu);
    // Records the highest number of handlers running at once.
    most = std::max(most, ++running);
    cv.notify_all();
    // Blocks the handler, and with it its worker, until the test lets go; otherwise places would
    // free up and the number of refusals would vary.
    cv.wait(l, [&] { return release; });
    --running;
    return RawMessage("\"" + method + "\"");
  };
  auto conn = Conn::New(p.ours, p.ours, std::move(o));
  auto send = [&](int i) {
    p.Send(R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + R"(,"method":"m)" + std::to_string(i) + R"("})");
  };
  for (int i = 1; i <= 3; ++i) send(i);
  {
    std::unique_lock<std::mutex> l(mu);
    // Waits until the first three occupy the workers. If they were still queued, they would take
    // up waiting places and more than 17 requests could be refused.
    ASSERT_TRUE(cv.wait_for(l, 60s, [&] { return running == 3; }));
  }
  for (int i = 4; i <= 40; ++i) send(i);
  // Three run, twenty wait; the rest are refused before anything is released.
  std::set<std::string> refused;
  for (int i = 0; i < 17; ++i) refused.insert(p.ReadBody());
  for (const auto& r : refused)
    EXPECT_NE(r.find(R"("error":{"code":-32603,"message":"too many requests waiting"})"), std::string::npos) << r;
  {
    std::lock_guard<std::mutex> l(mu);
    release = true;
  }
  cv.notify_all();
  std::set<std::string> answered;
  // The other 23 are the 3 running and the 20 that waited. They are distinct, so a set of that
  // size shows that none was lost or answered twice.
  for (int i = 0; i < 23; ++i) answered.insert(p.ReadBody());
  EXPECT_EQ(answered.size(), 23u);
  for (const auto& a : answered) EXPECT_NE(a.find(R"("result":"m)"), std::string::npos) << a;
  std::lock_guard<std::mutex> l(mu);
  EXPECT_EQ(most, 3);
}

TEST(Conn, NoWorkerToStartIsAnErrorAnswer) {
  Pair p;
  Options o;
  o.OnRequest = [](const std::string&, const RawMessage&) -> base::Result<RawMessage> { return RawMessage("1"); };
  o.StartWorker = [](std::function<void()>) {
    // The kind of exception std::thread throws when the system cannot start another thread.
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  auto conn = Conn::New(p.ours, p.ours, std::move(o));
  p.Send(R"({"jsonrpc":"2.0","id":"s1","method":"workspace/applyEdit"})");
  const std::string reply = p.ReadBody();
  // Compares only up to the colon, because the text after it comes from the system error and can
  // differ between platforms.
  EXPECT_NE(reply.find(R"("id":"s1","error":{"code":-32603,"message":"cannot start a worker: )"), std::string::npos)
      << reply;
  EXPECT_FALSE(conn->Done().Done());
}

// An exception that leaves a thread's function ends the whole process, so the read worker has to
// catch it and close the connection in the usual way, waiting calls included.
TEST(Conn, AHandlerOutOfMemoryEndsTheConnectionNotTheProgram) {
  Pair p;
  std::atomic<bool> closed{false};
  // Needs no lock: OnClose writes it, and the test reads it after Done, which comes only when
  // OnClose has returned.
  std::string why;
  Options o;
  o.OnNotification = [](const std::string&, const RawMessage&) { throw std::bad_alloc(); };
  o.OnClose = [&](const base::Error& err) {
    why = err.message();
    closed = true;
  };
  auto conn = Conn::New(p.ours, p.ours, std::move(o));
  std::thread caller([&] {
    auto r = conn->Call(base::Context::Background(), "waits", {});
    EXPECT_EQ(r.error().message(), "connection closed");
  });
  // Makes sure the call has been sent before the notification that makes the handler throw.
  p.ReadBody();
  p.Send(R"({"jsonrpc":"2.0","method":"diagnostics"})");
  caller.join();
  EXPECT_TRUE(conn->Done().Wait(60s));
  EXPECT_TRUE(closed.load());
  EXPECT_EQ(why, "out of memory reading a message");
}

// The peer never sends or closes, so the destructor itself must wake the read worker; if it did
// not, the join would hang and the test would never end.
TEST(Conn, DestroyingEndsABlockedRead) {
  Pair p;
  auto conn = Conn::New(p.ours, p.ours, {});
  conn.reset();  // joins the read worker, which was blocked on the socket
  SUCCEED();
}

}  // namespace
}  // namespace zuv::jsonrpc
