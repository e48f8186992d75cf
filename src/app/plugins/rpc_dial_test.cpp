/*
 * Runs Lua plugins against real Unix sockets, with the test playing the service. A test calls
 * rpc.connect from Lua, accepts the connection on the peer's side, then pumps the plugin's posted
 * work until a Lua condition holds; callbacks do not run until that pumping. Handlers append to
 * the global events list, and its joined text shows what ran and in which order. The globals conn
 * and dial_err hold the outcome of the latest connect, so a test that connects again clears conn
 * first.
 */
#include "app/plugins/rpc_dial.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "base/tempdir.h"
#include "base/timer.h"
#include "jsonrpc/codec.h"
#include "plugin/lua_testutil.h"
#include "plugin/testing_posted_test.h"
#include "plugin/plugin.h"
#include "plugin/rpc_conn.h"

namespace zuv::app {
namespace {

using namespace std::chrono_literals;

// A listening Unix socket in a temporary folder standing for the service.
struct Peer {
  base::TempDir dir{"zuv-rpc"};
  // Built from dir, which therefore has to be declared before it.
  std::string path = dir.Join("peer.sock");
  int lfd = -1;

  Peer() {
    lfd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.data(), path.size());
    EXPECT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Connections wait in this backlog until accepted. The limit test opens 64 and accepts none,
    // so the backlog must hold at least that many.
    EXPECT_EQ(::listen(lfd, 128), 0);
  }
  ~Peer() { ::close(lfd); }
  // The next connection, or -1 after 10 s.
  int accept() {
    // Polling first turns a plugin that never connects into -1 instead of a test that hangs.
    pollfd pf{lfd, POLLIN, 0};
    if (::poll(&pf, 1, 10000) != 1) return -1;
    return ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
  }
};

// One accepted connection seen from the service's side.
struct PeerConn {
  int fd = -1;
  std::shared_ptr<jsonrpc::FdStream> s;
  std::unique_ptr<jsonrpc::Codec> codec;

  // The stream gets two duplicates, one to read and one to write, and closes those itself. The
  // original stays here for polling, raw writes and shutdown, and has to be closed as well before
  // the other side sees the end.
  explicit PeerConn(int f) : fd(f) {
    auto made = jsonrpc::FdStream::Make(::dup(f), ::dup(f));
    s = *made;
    codec = std::make_unique<jsonrpc::Codec>(s, s, 0);
  }
  ~PeerConn() {
    s->Close();
    ::close(fd);
  }
  void send(const std::string& body) { ASSERT_FALSE(codec->Send(body)); }
  // Goes round the codec, so a test can send headers the codec would not write.
  void raw(const std::string& bytes) { ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  // The next message's body, "" at the end of the stream.
  std::string next() {
    auto b = codec->ReceiveBody();
    return b ? *b : "";
  }
};

// A plugin granted the endpoints, dialling for real; posted work runs when pumped.
struct RPCPlugin {
  std::shared_ptr<plugin::Plugin> p = std::make_shared<plugin::Plugin>();
  plugin::testing::PostedWork work;

  RPCPlugin(const std::string& grant, const std::string& home, bool withDial = true) {
    p->Name = "r";
    // The call returns an error value, so false means the grant was accepted.
    EXPECT_FALSE(p->Granted.UnmarshalJSON(grant));
    p->Workers = std::make_shared<base::WorkerGroup>();
    // Bounds a Lua handler that never returns; the endless on_request below ends through this.
    p->InstructionLimit = 2'000'000;
    // Captured by value, because the dial function is called after this constructor has returned.
    // Home is what "~" stands for in an endpoint.
    plugin::FsVars vars;
    vars.Home = home;
    if (withDial)
      p->DialRPC = [vars](const base::Context& ctx, const std::string& endpoint) {
        return dialPluginRPC(ctx, endpoint, vars, false);
      };
    // Attached before the source runs, so that no posted work is missed.
    work.Attach(*p);
    EXPECT_FALSE(p->InitFromSource(std::string(plugin::testing::kShowPrelude) +
                                   "rpc = require('zuv.rpc')\nevents = {}\n"
                                   "function note(s) events[#events + 1] = s end"));
  }
  ~RPCPlugin() {
    // Destroying first ends the connections; waiting first could last as long as a peer keeps its
    // side open.
    p->Destroy();
    p->Workers->Wait();
  }
  std::string run(const std::string& code) { return plugin::testing::RunChunk(*p, code); }
  std::string get(const char* global) { return plugin::testing::GlobalText(*p, global); }
  // The text comes back in quotes, as strings are shown, so expected values carry them too.
  std::string events() { return run("out = table.concat(events, ',')"); }
  void pumpOne(std::chrono::milliseconds wait) { (void)work.PumpOne(wait); }
  bool pumpUntil(const std::string& cond, std::chrono::milliseconds limit = 15s) {
    // The condition is evaluated in Lua between pumped pieces of work. The "and true or false"
    // turns nil or another value into a plain boolean, so the shown text can be compared.
    return work.PumpUntil([&] { return run("out = (" + cond + ") and true or false") == "true"; }, limit);
  }
};

// The peer's next message while the plugin's loop runs (answers are made there).
std::string answer(RPCPlugin& r, PeerConn& pc) {
  // Up to 1500 rounds of 10 ms, about 15 s. Polling and pumping alternate because a blocking read
  // here would stop the loop that has to make the answer.
  for (int i = 0; i < 1500; ++i) {
    pollfd pf{pc.fd, POLLIN, 0};
    if (::poll(&pf, 1, 0) == 1) return pc.next();
    r.pumpOne(10ms);
  }
  return "no answer";
}

// For "~/p.sock" this gives {"network.rpc": ["unix:~/p.sock"]}.
std::string grantFor(const std::string& socket) { return R"({"network.rpc": ["unix:)" + socket + R"("]})"; }

std::string connectCode(const std::string& endpoint, const std::string& handlers = "{}") {
  return "rpc.connect('" + endpoint + "', " + handlers + ", function(c, err) conn = c; dial_err = err; note('connect') end)";
}

// Both directions on one connection: the connect callback before anything the peer
// sent, notifications and requests out, the peer's requests answered by on_request
// (a result, a raised error) or refused without one, and a clean end.
TEST(PluginRPC, TalksWithAPeer) {
  Peer peer;
  RPCPlugin r(grantFor("~/peer.sock"), peer.dir.path());
  r.run(connectCode("unix:~/peer.sock", R"({
    on_notification = function(m, params) note('n:' .. m .. ':' .. tostring(params and params.v)) end,
    on_request = function(m, params) note('r:' .. m) if m == 'boom' then error('boom', 0) end return {echo = params.x} end,
    on_close = function(err) note('close:' .. tostring(err)) end})"));
  int fd = peer.accept();
  ASSERT_GE(fd, 0);
  PeerConn pc(fd);
  // Sent before the plugin is pumped at all, so the notification may already be waiting when the
  // connect callback runs; that callback must still come first.
  pc.send(R"({"jsonrpc":"2.0","method":"hello","params":{"v":7}})");
  ASSERT_TRUE(r.pumpUntil("#events >= 2"));
  EXPECT_EQ(r.events(), "\"connect,n:hello:7\"");

  EXPECT_EQ(r.run("out = conn:notify('ping', {a = 1})"), "true");
  EXPECT_EQ(pc.next(), R"({"jsonrpc":"2.0","method":"ping","params":{"a":1}})");
  r.run("conn:request('add', {1, 2}, function(res, err) sum = res; note('sum') end)");
  EXPECT_EQ(pc.next(), R"({"jsonrpc":"2.0","id":1,"method":"add","params":[1,2]})");
  // A request without a callback still takes the next id, 2, and leaves out params when none are
  // given.
  r.run("conn:request('fire')");
  EXPECT_EQ(pc.next(), R"({"jsonrpc":"2.0","id":2,"method":"fire"})");
  // Answers come in reverse order: the one for id 2 has no callback and is dropped, and the one
  // for id 1 must still find its own by id.
  pc.send(R"({"jsonrpc":"2.0","id":2,"result":"dropped"})");
  pc.send(R"({"jsonrpc":"2.0","id":1,"result":3})");
  ASSERT_TRUE(r.pumpUntil("sum ~= nil"));
  EXPECT_EQ(r.get("sum"), "3");

  // The peer may use string ids; the answer has to return the id unchanged.
  pc.send(R"({"jsonrpc":"2.0","id":"a","method":"get","params":{"x":"y"}})");
  EXPECT_EQ(answer(r, pc), R"({"jsonrpc":"2.0","id":"a","result":{"echo":"y"}})");
  // A raised error becomes JSON-RPC's internal error, -32603. The handler raises with level 0,
  // which keeps the Lua source position out of the message.
  pc.send(R"({"jsonrpc":"2.0","id":"b","method":"boom"})");
  EXPECT_EQ(answer(r, pc), R"({"jsonrpc":"2.0","id":"b","error":{"code":-32603,"message":"boom"}})");

  ::shutdown(fd, SHUT_RDWR);
  ASSERT_TRUE(r.pumpUntil("events[#events]:sub(1, 5) == 'close'"));
  EXPECT_EQ(r.events(), "\"connect,n:hello:7,sum,r:get,r:boom,close:nil\"");
  // Using a closed connection returns false and a text; it does not raise.
  EXPECT_EQ(r.run("out = {conn:notify('late')}"), R"({1=false,2="connection closed"})");
}

// A peer's request without on_request, and a handler that never ends.
TEST(PluginRPC, RequestsWithoutAnAnswer) {
  Peer peer;
  RPCPlugin r(grantFor(peer.path), "");
  r.run(connectCode("unix:" + peer.path));
  PeerConn none(peer.accept());
  ASSERT_TRUE(r.pumpUntil("conn ~= nil"));
  none.send(R"({"jsonrpc":"2.0","id":1,"method":"m"})");
  // -32601 is JSON-RPC's code for a method that is not found.
  EXPECT_EQ(answer(r, none), R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"method not supported: m"}})");

  // conn is cleared first, otherwise the next wait would be met by the earlier connection.
  r.run("conn = nil; " + connectCode("unix:" + peer.path, "{on_request = function() while true do end end}"));
  PeerConn loops(peer.accept());
  ASSERT_TRUE(r.pumpUntil("conn ~= nil"));
  loops.send(R"({"jsonrpc":"2.0","id":1,"method":"spin"})");
  std::string reply = answer(r, loops);
  // Stopping the endless handler counts as an error in it, answered like a raised one. Only the
  // request fails; the connection stays usable.
  EXPECT_NE(reply.find(R"("code":-32603)"), std::string::npos) << reply;
  EXPECT_EQ(r.run("out = conn:notify('still-open')"), "true");
}

// Closing from Lua: notify refused, the waiting request told, on_close once with nil.
// Destroying the plugin ends every connection the peer holds, and calls nothing after.
TEST(PluginRPC, CloseAndDestroy) {
  Peer peer;
  auto r = std::make_unique<RPCPlugin>(grantFor(peer.path), "");
  r->run(connectCode("unix:" + peer.path, "{on_close = function(e) note('close:' .. tostring(e)) end}"));
  PeerConn pc(peer.accept());
  ASSERT_TRUE(r->pumpUntil("conn ~= nil"));
  r->run("conn:request('wait', nil, function(res, err) note('req:' .. tostring(res) .. ':' .. err) end); conn:close()");
  EXPECT_EQ(r->run("out = {conn:notify('x')}"), R"({1=false,2="connection closed"})");
  // The three events are the connect, the failed request and the close. The last two are searched
  // for separately, so their order is left open.
  ASSERT_TRUE(r->pumpUntil("#events >= 3"));
  // Expected to run out: 300 ms without a fourth event shows that on_close came once.
  EXPECT_FALSE(r->pumpUntil("#events > 3", 300ms));
  std::string ev = r->events();
  EXPECT_NE(ev.find("req:nil:connection closed"), std::string::npos) << ev;
  EXPECT_NE(ev.find("close:nil"), std::string::npos) << ev;

  r->run("conns = {}; for i = 1, 10 do rpc.connect('unix:" + peer.path +
         "', {on_close = function() note('late') end}, function(c) conns[#conns + 1] = c end) end");
  std::vector<std::unique_ptr<PeerConn>> peers;
  for (int i = 0; i < 10; ++i) peers.push_back(std::make_unique<PeerConn>(peer.accept()));
  ASSERT_TRUE(r->pumpUntil("#conns == 10"));
  r->run("for _, c in ipairs(conns) do c:request('pending', nil, function() note('late') end) end");
  // Reading each request proves that it went out and is pending when the plugin is destroyed. It
  // also empties the stream, so the next read can meet only its end.
  for (auto& pc : peers) EXPECT_NE(pc->next(), "");
  r->p->Destroy();
  r->p->Workers->Wait();
  for (auto& pc : peers) EXPECT_EQ(pc->next(), "") << "the peer sees the end of the stream";
  // Work still queued is called by hand, as an event loop might do after the plugin is gone.
  std::lock_guard lock(r->work.mu);
  for (auto& fn : r->work.posted)
    if (fn) fn();  // nothing reaches Lua any more
}

// Refusals and hostile peers.
TEST(PluginRPC, RefusalsAndHostilePeers) {
  Peer peer;
  RPCPlugin r(grantFor("~/p.sock"), peer.dir.path());
  // An endpoint outside the grant raises inside rpc.connect itself, so pcall catches it and no
  // callback is involved. The second row climbs out of the home folder with "..", and the grant
  // for "~/p.sock" does not cover it.
  struct Row {
    std::string code, want;
  } rows[] = {
      {"out = select(2, pcall(rpc.connect, 'unix:/run/docker.sock', {}, function() end))",
       R"x("bad argument #1 to '?' (permission denied: network.rpc does not list \"unix:/run/docker.sock\")")x"},
      {"out = select(2, pcall(rpc.connect, 'unix:~/../../x.sock', {}, function() end))",
       R"x("bad argument #1 to '?' (permission denied: network.rpc does not list \"unix:~/../../x.sock\")")x"},
  };
  for (const auto& row : rows) EXPECT_EQ(r.run(row.code), row.want) << row.code;
  // Dialling a socket that does not exist.
  r.run(connectCode("unix:~/p.sock"));
  ASSERT_TRUE(r.pumpUntil("dial_err ~= nil"));
  EXPECT_NE(r.get("dial_err").find("no such file or directory"), std::string::npos) << r.get("dial_err");
  // The endpoint is granted but no dial function is set, so the call is refused for that reason
  // alone.
  RPCPlugin none(grantFor("~/p.sock"), peer.dir.path(), false);
  EXPECT_EQ(none.run("out = select(2, pcall(rpc.connect, 'unix:~/p.sock', {}, function() end))"),
            R"("rpc API not available")");

  RPCPlugin h(grantFor(peer.path), "");
  const std::string closeNote = "{on_close = function(e) note('close:' .. tostring(e)) end}";
  // A header announcing two terabytes: closed, nothing allocated.
  h.run(connectCode("unix:" + peer.path, closeNote));
  {
    PeerConn pc(peer.accept());
    ASSERT_TRUE(h.pumpUntil("conn ~= nil"));
    // Only the header is sent, so the length alone must end the connection, and with an error
    // instead of nil.
    pc.raw("Content-Length: 2199023255552\r\n\r\n");
    ASSERT_TRUE(h.pumpUntil("#events >= 2"));
    EXPECT_NE(h.events().find("close:"), std::string::npos);
    EXPECT_EQ(h.events().find("close:nil"), std::string::npos) << h.events();
  }
  // 257 notifications while the loop is held: closed, none delivered.
  h.run("events = {}; conn = nil; " +
        connectCode("unix:" + peer.path,
                    "{on_notification = function() note('n') end, on_close = function(e) note('close:' .. tostring(e)) end}"));
  {
    PeerConn pc(peer.accept());
    ASSERT_TRUE(h.pumpUntil("conn ~= nil"));
    for (int i = 0; i < 257; ++i) pc.send(R"({"jsonrpc":"2.0","method":"n"})");
    // Gives the plugin's side time to take in all 257 while nothing is pumped. Pumping sooner
    // could drain the queue before it fills.
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(h.pumpUntil("#events >= 2"));
    EXPECT_EQ(h.events(), "\"connect,close:RPC incoming queue is full\"");
  }
  // A table holding itself: the send fails, the connection stays.
  h.run("events = {}; conn = nil; " + connectCode("unix:" + peer.path, closeNote));
  {
    PeerConn pc(peer.accept());
    ASSERT_TRUE(h.pumpUntil("conn ~= nil"));
    std::string r2 = h.run("local t = {}; t.self = t; out = {conn:notify('m', t)}");
    EXPECT_NE(r2.find("1=false"), std::string::npos) << r2;
    EXPECT_EQ(h.run("out = conn:notify('ok')"), "true");
    // This is the first message the peer sees, so the failed send wrote nothing to the stream.
    EXPECT_EQ(pc.next(), R"({"jsonrpc":"2.0","method":"ok"})");
  }
}

// A peer that stops reading is closed once a write has waited past the limit.
TEST(PluginRPC, StalledPeerTimesOut) {
  Peer peer;
  RPCPlugin r(grantFor(peer.path), "");
  // Shortened before connecting so that the test need not sit out the usual limit.
  r.p->rpcTable->writeTimeout = 300ms;
  r.run(connectCode("unix:" + peer.path, "{on_close = function(e) note('close:' .. tostring(e)) end}"));
  PeerConn pc(peer.accept());
  ASSERT_TRUE(r.pumpUntil("conn ~= nil"));
  // 16 notifications of 1048576 bytes are 16 MiB, more than the socket buffers take while the peer
  // reads nothing, so a write has to wait.
  r.run("local big = string.rep('x', 1048576); for i = 1, 16 do conn:notify('m', big) end");
  ASSERT_TRUE(r.pumpUntil("#events >= 2"));
  EXPECT_EQ(r.events(), "\"connect,close:RPC write timed out\"");
}

// The 65th connection of one plugin is refused through its callback.
TEST(PluginRPC, ConnectionLimit) {
  Peer peer;
  RPCPlugin r(grantFor(peer.path), "");
  // All 65 calls are made in one chunk, before any callback can run, so the limit must count
  // connections still being opened. None is closed, so no place comes free for the last one.
  r.run("opened, refused = 0, nil; for i = 1, 65 do rpc.connect('unix:" + peer.path +
        "', {}, function(c, err) if c then opened = opened + 1 else refused = err end end) end");
  ASSERT_TRUE(r.pumpUntil("opened == 64 and refused ~= nil"));
  EXPECT_EQ(r.get("refused"), "too many connections (limit 64)");
}

}  // namespace
}  // namespace zuv::app
