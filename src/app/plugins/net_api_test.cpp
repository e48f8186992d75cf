/*
 * Runs Lua snippets that call zuv.net against servers on the loopback interface and compares the
 * rendered results. Server answers a few fixed routes and records what reached it, so a test can
 * tell a refusal made before sending from one made afterwards. NetPlugin ties a plugin to a grant
 * through PluginNetworkAPI::ForPlugin; its eval starts a script and more reads globals from the
 * same Lua state. Asynchronous callbacks are posted and run only when the test pumps them, which
 * lets a test look at the state before any callback.
 */
#include "app/plugins/net_api.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <lua.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/plugins/testing_server_test.h"
#include "base/timer.h"
#include "net/client.h"
#include "plugin/lua_testutil.h"
#include "plugin/testing_posted_test.h"
#include "plugin/plugin.h"

namespace zuv::app {
namespace {

using namespace std::chrono_literals;

// A loopback server counting what reaches it.
struct Server {
  httplib::Server srv;
  std::thread th;
  int port = 0;
  // Handlers run on the server's threads while the test thread reads the results, hence the atomic
  // counter and the mutex around authorizations.
  std::atomic<int> hits{0};
  std::mutex mu;
  std::vector<std::string> authorizations;  // per request, "" when absent

  Server() {
    // This runs before route matching, so requests to unknown paths are counted too. Returning
    // Unhandled lets the matching route answer as usual.
    srv.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      ++hits;
      std::lock_guard lock(mu);
      authorizations.push_back(req.get_header_value("Authorization"));
      return httplib::Server::HandlerResponse::Unhandled;
    });
    srv.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "a=1");
      // set_header adds instead of replacing, so two Set-Cookie headers are sent. The test expects
      // the plugin to see the first, a=1.
      res.set_header("Set-Cookie", "b=2");
      res.set_content("hello from server", "text/plain");
    });
    srv.Get("/fail", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content("broken", "text/plain");
    });
    srv.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      // 12 << 20 is 12582912 bytes, more than the 10 << 20 = 10485760 the test expects back, so
      // the row shows the body being cut at 10 MiB.
      res.set_content(std::string(12 << 20, 'x'), "application/octet-stream");
    });
    // Each step leads to the next number, /loop/0 to /loop/1 and so on without end, so only the
    // client's redirect limit can stop it.
    srv.Get(R"(/loop/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      int n = std::stoi(req.matches[1]);
      res.set_redirect("http://127.0.0.1:" + std::to_string(port) + "/loop/" + std::to_string(n + 1));
    });
    srv.Get("/away", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://localhost:" + std::to_string(port) + "/hello");
    });
    srv.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      // A dash stands for an absent Content-Type, which keeps it apart from an empty one. The
      // reply is body, type and X-N joined by bars, so a bare POST gives "|-|".
      std::string ct = req.has_header("Content-Type") ? req.get_header_value("Content-Type") : "-";
      res.set_content(req.body + "|" + ct + "|" + req.get_header_value("X-N"), "text/plain");
    });
    // Binding comes before the thread starts so that port is set before any handler can read it.
    // The wait below matters as well: a stop() that came before the server was running would not
    // end it, and the join would hang.
    port = srv.bind_to_any_port("127.0.0.1");
    th = std::thread([this] { srv.listen_after_bind(); });
    while (!srv.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~Server() {
    srv.stop();
    th.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

using testing::SilentServer;

// A plugin with a network object bound to its grant; posted work runs when pumped.
struct NetPlugin {
  std::shared_ptr<plugin::Plugin> p = std::make_shared<plugin::Plugin>();
  std::shared_ptr<PluginNetworkAPI> base = std::make_shared<PluginNetworkAPI>();
  plugin::testing::PostedWork work;

  explicit NetPlugin(const std::string& grant, std::vector<std::string> resolve = {},
                     std::chrono::milliseconds timeout = 30s) {
    p->Name = "n";
    EXPECT_FALSE(p->Granted.UnmarshalJSON(grant));
    p->Workers = std::make_shared<base::WorkerGroup>();
    // The plugin owns the network object and that object owns these callbacks. A shared_ptr in
    // them would close a cycle and the plugin would never be freed.
    std::weak_ptr<plugin::Plugin> w = p;
    // Both values must be in place before ForPlugin, which copies them into the plugin's own
    // object.
    base->resolve = std::move(resolve);
    base->timeout = timeout;
    p->Network = base->ForPlugin([w](const plugin::ParsedURL& u) { return w.lock()->Granted.CheckURL(u); },
                                 [w] { return w.lock()->Granted.NetworkHTTP.All; });
    work.Attach(*p);
  }
  ~NetPlugin() {
    // Destroy comes first because it aborts waiting requests; Wait alone could sit until their
    // time limit ran out.
    p->Destroy();
    p->Workers->Wait();
  }
  std::string eval(const std::string& expr, const std::string& setup = "") {
    return plugin::testing::EvalIn(*p, "net = require('zuv.net')\n" + setup, expr);
  }
  std::string more(const std::string& expr) {
    // Uses the state that eval left behind, so globals set by its setup code or by callbacks since
    // then can be read. show must already be defined there.
    lua_State* L = p->State();
    std::string code = "out = show(" + expr + ")";
    EXPECT_EQ(luaL_dostring(L, code.c_str()), 0) << lua_tostring(L, -1);
    return plugin::testing::GlobalText(*p, "out");
  }
  bool pumpUntil(const char* global, std::chrono::milliseconds limit = 20s) {
    return work.PumpUntil([&] { return plugin::testing::GlobalText(*p, global) == "true"; }, limit);
  }
};

// The grant names host and port together, so port 9 on the same host is refused. The ftp row gets
// the grant's message and not the scheme's, which shows that the grant is asked first.
TEST(PluginNet, RequestsAndRefusals) {
  Server s;
  std::string host = "127.0.0.1:" + std::to_string(s.port);
  NetPlugin n(R"({"network.http": [")" + host + R"("]})");
  struct Row {
    std::string expr, want;
  } rows[] = {
      {"net.get('" + s.url("/hello") + "').body", R"("hello from server")"},
      {"net.get('" + s.url("/hello") + "').headers['Set-Cookie']", R"("a=1")"},
      {"net.get('" + s.url("/fail") + "')", R"({body="broken",headers={Content-Length="6",Content-Type="text/plain",Keep-Alive="timeout=5, max=5"},status=500})"},
      {"#net.get('" + s.url("/big") + "').body", std::to_string(10 << 20)},
      {"net.post('" + s.url("/echo") + "').body", R"("|-|")"},
      {"net.post('" + s.url("/echo") + "', {body = 'x', headers = {['x-n'] = 5}}).body", R"("x|-|5")"},
      {"net.get('" + s.url("/loop/0") + "').error", R"("stopped after 10 redirects")"},
      {"net.get('ftp://h/x').error", R"("permission denied: network.http does not list \"h\"")"},
      {"net.get('http://127.0.0.1:9/').error", R"("permission denied: network.http does not list \"127.0.0.1:9\"")"},
      {"net.get('::').error", R"("invalid URL: Bad scheme")"},
      {"net.get('" + s.url("/hello") + "', {headers = {['X\\r\\nHost'] = 'y'}}).error", R"("invalid header \"X\\r\\nHost\"")"},
  };
  for (const auto& r : rows) EXPECT_EQ(n.eval(r.expr), r.want) << r.expr;
}

TEST(PluginNet, RedirectsAndAddresses) {
  Server s;
  std::string port = std::to_string(s.port);
  // A redirect to a host the plugin was not granted stops before reaching it.
  NetPlugin narrow(R"({"network.http": ["127.0.0.1:)" + port + R"("]})");
  EXPECT_EQ(narrow.eval("net.get('" + s.url("/away") + "').error"),
            R"("permission denied: network.http does not list \"localhost:)" + port + R"(\"")");
  // Only /away was requested. A second hit would mean the redirect was followed before the grant
  // was asked.
  EXPECT_EQ(s.hits.load(), 1);
  // Granted both: followed, and the credentials stay behind when the host changes.
  NetPlugin both(R"({"network.http": ["127.0.0.1:)" + port + R"(", "localhost:)" + port + R"("]})");
  EXPECT_EQ(both.eval("net.get('" + s.url("/away") + "', {headers = {authorization = 'Bearer t'}}).body"),
            R"("hello from server")");
  {
    std::lock_guard lock(s.mu);
    // The first entry is the narrow plugin's /away. The next two are this plugin's /away, with the
    // token, and /hello under localhost, without it.
    ASSERT_EQ(s.authorizations.size(), 3u);
    EXPECT_EQ(s.authorizations[1], "Bearer t");
    EXPECT_EQ(s.authorizations[2], "");
  }
  // With true every host passes the grant, so the FTP row gets as far as the scheme check, whose
  // message shows the scheme in lower case.
  NetPlugin every(R"({"network.http": true})");
  EXPECT_EQ(every.eval("net.get('" + s.url("/away") + "').status"), "200");
  EXPECT_EQ(every.eval("net.get('FTP://h/x').error"), R"("URL scheme \"ftp\" not allowed, only http and https")");

  // A name granted by the plugin that resolves to a local address is refused.
  int before = s.hits.load();
  NetPlugin evil(R"({"network.http": ["evil.test:)" + port + R"("]})", {"evil.test:" + port + ":127.0.0.1"});
  EXPECT_EQ(evil.eval("net.get('http://evil.test:" + port + "/hello').error"),
            R"("permission denied: network.http host \"evil.test\" resolves to a local address")");
  EXPECT_EQ(s.hits.load(), before);
}

TEST(PluginNet, AsyncRequests) {
  Server s;
  NetPlugin n(R"({"network.http": ["127.0.0.1:)" + std::to_string(s.port) + R"("]})");
  // Callbacks may finish in any order, so they are counted, and all turns true at exactly three.
  // c_sync is read right after the refused call, before anything is pumped. post_async without its
  // options table must fail on its third argument, and pcall keeps that message in bad[2].
  EXPECT_EQ(n.eval("true", R"(
    count = 0
    local function done() count = count + 1; all = count == 3 end
    net.get_async(')" + s.url("/hello") + R"(', function(r) a = r.body; done() end)
    net.post_async(')" + s.url("/echo") + R"(', {body = 'b'}, function(r) b = r.body; done() end)
    net.get_async('http://127.0.0.1:9/', {}, function(r) c = r.error; done() end)
    c_sync = c
    bad = {pcall(net.post_async, 'http://x/', function() end)})"), "true");
  EXPECT_EQ(n.more("c_sync"), "nil") << "a refusal still calls back later";
  EXPECT_NE(n.more("bad[2]").find("bad argument #3"), std::string::npos);
  ASSERT_TRUE(n.pumpUntil("all"));
  EXPECT_EQ(n.more("a, b, c"), R"x("hello from server" "b|-|" "permission denied: network.http does not list \"127.0.0.1:9\"")x");
  // This plugin is granted every host but has no Network object, so the call returns nil and a
  // message.
  auto none = std::make_shared<plugin::Plugin>();
  none->Name = "none";
  ASSERT_FALSE(none->Granted.UnmarshalJSON(R"({"network.http": ["*"]})"));
  EXPECT_EQ(plugin::testing::EvalIn(*none, "net = require('zuv.net')", "net.get('http://x/')"),
            R"(nil "network API not available")");
}
// A server that never answers: the request's time limit ends a blocking call, 64 waiting
// requests refuse the 65th through its callback, and Destroy aborts the waiting ones.
TEST(PluginNet, SilentServerTimeLimitAndRequestBound) {
  SilentServer s;
  std::string grant = R"({"network.http": ["127.0.0.1:)" + std::to_string(s.port) + R"("]})";
  NetPlugin quick(grant, {}, 300ms);
  EXPECT_NE(quick.eval("net.get('" + s.url() + "').error").find("Timeout was reached"), std::string::npos);

  // This one keeps the 30 s default, so ending within 10 s below can only come from Destroy
  // aborting the requests and not from their time limit.
  NetPlugin n(grant);
  EXPECT_EQ(n.eval("true", R"(
    for i = 1, 64 do net.get_async(')" + s.url() + R"(', function(r) late = true end) end
    net.get_async(')" + s.url() + R"(', function(r) extra = r.error; got = true end))"), "true");
  ASSERT_TRUE(n.pumpUntil("got"));
  // late is still nil because none of the 64 waiting requests has called back; the refusal of the
  // 65th arrives without waiting for them.
  EXPECT_EQ(n.more("extra, late"), R"x("too many requests (limit 64)" nil)x");
  auto start = std::chrono::steady_clock::now();
  n.p->Destroy();
  n.p->Workers->Wait();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "requests outlived the plugin";
  std::lock_guard lock(n.work.mu);
  for (auto& fn : n.work.posted)
    if (fn) fn();  // results that raced the end reach no Lua
}

}  // namespace
}  // namespace zuv::app
