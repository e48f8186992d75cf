/*
 * Tests the command server from its address and access checks up to whole exchanges over loopback.
 * Served is the common fixture: it starts a fake loop, serves on a free port and reads the token
 * back from its file, so a test can speak to the server as a real client would. Ordinary requests
 * go through httplib, while odd, partial or slow ones are written by hand with dial, sendText and
 * readToEnd. Many tests also count the keys that reached the fake loop, which shows whether a
 * script really ran. The last two go through StartListenServer and check the window's Output
 * lines.
 */
#include "app/exec/listen.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "app/exec/forward.h"
#include "app/exec/testing_exec_test.h"
#include "app/shell/testing_shell_test.h"
#include "base/file.h"
#include "base/tempdir.h"
#include "base/timer.h"
#include "ui/panels/output_widget.h"

namespace zuv::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::ScopedEnv;

// A value that is not accepted falls back to the default port instead of failing. An accepted one
// is kept as written, so "08080" keeps its leading zero.
TEST(ListenAddressTest, OnlyADecimalPortInRangeCounts) {
  struct Case {
    const char* env;
    const char* want;
  } cases[] = {
      {nullptr, "127.0.0.1:4242"},  {"", "127.0.0.1:4242"},       {"0", "127.0.0.1:4242"},
      {"abc", "127.0.0.1:4242"},    {"70000", "127.0.0.1:4242"},  {"8080", "127.0.0.1:8080"},
      {"08080", "127.0.0.1:08080"}, {"65535", "127.0.0.1:65535"}, {"-1", "127.0.0.1:4242"},
  };
  for (const auto& c : cases) {
    ScopedEnv e("ZUV_LISTEN_PORT", c.env);
    EXPECT_EQ(ListenAddress(), c.want) << (c.env ? c.env : "unset");
  }
}

TEST(ListenAccess, BrowsersForeignHostsAndWrongTokensAreRefused) {
  const std::string token(64, 'a');
  const std::string good = "Bearer " + token;
  std::string lastDigit = good;
  // Only the last character differs, so a comparison that stopped early would let it in.
  lastDigit.back() = 'b';
  struct Case {
    const char* what;
    // The braces fill Host, Authorization, HasOrigin and HasFetchSite in that order; a lone true
    // therefore means an Origin, and false, true a Sec-Fetch-Site.
    ListenRequestHead head;
    int status;  // 0: served
  } cases[] = {
      {"token", {"127.0.0.1:4242", good}, 0},
      {"localhost, any case, leading zero", {"LocalHost:04242", good}, 0},
      {"no token", {"127.0.0.1:4242", ""}, 401},
      {"wrong token", {"127.0.0.1:4242", "Bearer " + std::string(64, 'c')}, 401},
      {"last digit differs", {"127.0.0.1:4242", lastDigit}, 401},
      {"token only", {"127.0.0.1:4242", token}, 401},
      {"origin", {"127.0.0.1:4242", good, true}, 403},
      {"fetch site", {"127.0.0.1:4242", good, false, true}, 403},
      {"foreign host", {"evil.test:4242", good}, 403},
      {"other port", {"127.0.0.1:4243", good}, 403},
      {"no port", {"127.0.0.1", good}, 403},
      {"no host", {"", good}, 403},
  };
  for (const auto& c : cases) {
    // The port is compared as a number, which is why the host "LocalHost:04242" is served on 4242,
    // while a host with no port is refused.
    auto got = checkListenRequest(c.head, 4242, token);
    EXPECT_EQ(got ? got->first : 0, c.status) << c.what;
  }
  // An empty server token must let nobody in, even though the credentials after "Bearer " equal
  // it.
  EXPECT_EQ(checkListenRequest({"127.0.0.1:4242", "Bearer "}, 4242, "")->first, 401);
}

// Binding to port 0 lets the kernel choose a free port, and getsockname reads which one. The
// socket closes on return, so nothing reserves the port until the server binds it.
int freePort() {
  base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// The order of the members matters: port is set before the constructor body uses it, and server
// comes after dir and loop, so this reference to it is let go while both still exist.
struct Served {
  base::TempDir dir{"zuv-listen"};
  testing::FakeLoop loop;
  int port = freePort();
  std::shared_ptr<ListenServer> server;
  std::optional<ListenStartError> err;
  std::string token;

  // On failure server stays null, err tells why and token is empty; tests check server before they
  // go on.
  explicit Served(std::string tokenDir = "", ListenLimits limits = {}) {
    if (tokenDir.empty()) tokenDir = dir.Join("rt");
    // The loop runs before the server does, so the first script already has somewhere to hand its
    // steps.
    loop.Start();
    std::tie(server, err) = serveExec("127.0.0.1:" + std::to_string(port), tokenDir, Host(), limits);
    if (server) token = readToken(server->TokenPath());
  }
  ListenHost Host() {
    // The stop function keeps this, so a Served must stay where it was built while the server can
    // still call it.
    return {loop.Loop(), std::make_shared<testing::NoUI>(), [this] { loop.running = false; }};
  }
  static std::string readToken(const std::string& path) {
    std::string t;
    std::getline(std::ifstream(path), t);
    return t;
  }
  httplib::Client Client() {
    httplib::Client c("127.0.0.1", port);
    // Bounds how long a request without an answer can hold up the test.
    c.set_read_timeout(30, 0);
    return c;
  }
  httplib::Headers Auth() { return {{"Authorization", "Bearer " + token}}; }
  std::string HostLine() const { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }
  std::string AuthLine() const { return "Authorization: Bearer " + token + "\r\n"; }
};

// A raw client connection, for what an HTTP library would not send.
base::UniqueFd dial(int port) {
  base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A fatal ASSERT only works in functions returning void, so a failed connect is recorded here
  // and the descriptor is returned all the same.
  EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

// A failed send just ends it, because the server may refuse and close before everything is sent;
// the test then judges the reply. MSG_NOSIGNAL keeps such a close from killing the process with
// SIGPIPE.
void sendText(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    s.remove_prefix(static_cast<size_t>(n));
  }
}

// Everything the server sends until it closes; the guard only stops a hang.
std::string readToEnd(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 30000) != 1) {
      ADD_FAILURE() << "the server neither answered nor closed";
      return out;
    }
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // End of stream and a reset both end the reading, and what arrived before is still returned.
    if (n <= 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

// Whether the server has closed the connection (EOF or reset) once what it sent is read.
bool closedByServer(int fd) {
  char buf[4096];
  for (;;) {
    // Does not wait: with nothing left to read, an open connection gives EAGAIN, and the answer is
    // no. Any reply bytes read on the way are thrown away.
    ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0) return true;
    if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
  }
}

// This process's open descriptors: the server's among them.
size_t openDescriptors() {
  // The iterator's own descriptor on the folder is counted too, the same in each call, so two
  // counts can be compared.
  size_t n = 0;
  for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::directory_iterator(); ++it) n++;
  return n;
}

// The status codes of the replies in a stream of them, in order.
std::vector<int> statuses(const std::string& replies) {
  std::vector<int> out;
  // Adding 9 skips "HTTP/1.1 " and lands on the code. This is a plain text search, so it relies on
  // no reply body containing that text.
  for (size_t at = replies.find("HTTP/1.1 "); at != std::string::npos; at = replies.find("HTTP/1.1 ", at + 1))
    out.push_back(std::atoi(replies.c_str() + at + 9));
  return out;
}

TEST(ListenServerTest, TokenFileIsPrivateAndGoesWithTheServer) {
  Served s;
  ASSERT_TRUE(s.server) << s.err->Err.message();
  EXPECT_EQ(s.server->TokenPath(), s.dir.Join("rt/listen-" + std::to_string(s.port) + ".token"));
  // 64 hex digits; the next line admits lowercase only.
  EXPECT_EQ(s.token.size(), 64u);
  EXPECT_EQ(s.token.find_first_not_of("0123456789abcdef"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(s.server->TokenPath().c_str(), &st), 0);
  // The file is for its owner alone, and so is the folder, which did not exist before the server
  // started.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(s.dir.Join("rt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  s.server->Stop();
  EXPECT_FALSE(fs::exists(s.server->TokenPath()));
  // A second Stop must pass quietly, with the token file already gone.
  s.server->Stop();
}

TEST(ListenServerTest, AnUnsafeFolderMeansNoServer) {
  base::TempDir d;
  // One folder has mode 0755. The other path is a symbolic link to a 0700 folder, so it is the
  // link that is refused, not what it points to.
  std::string open = d.Join("open"), real = d.Join("real"), link = d.Join("link");
  ::mkdir(open.c_str(), 0755);
  ::mkdir(real.c_str(), 0700);
  ::symlink(real.c_str(), link.c_str());
  for (const std::string& dir : {open, link}) {
    Served s(dir);
    ASSERT_FALSE(s.server);
    ASSERT_TRUE(s.err);
    EXPECT_EQ(s.err->Stage, ListenStartError::Token);
    EXPECT_EQ(s.err->Err.message(), "unsafe forwarding directory: " + dir);
    // No response at all is wanted: the listener must be closed once the token step has failed.
    EXPECT_FALSE(s.Client().Post("/exec", "wait 0", "text/plain")) << "still listening";
  }
  // The refusal must also leave no token file behind.
  EXPECT_TRUE(fs::is_empty(open));
}

TEST(ListenServerTest, StatusesBehindTheToken) {
  Served s;
  ASSERT_TRUE(s.server);
  auto c = s.Client();
  // An empty reply means the body is not compared, only the status.
  struct Case {
    const char* what;
    std::string method, path, body;
    int status;
    std::string reply;
  } cases[] = {
      {"script", "POST", "/exec", "wait 0; key a", 200, "ok"},
      {"get", "GET", "/exec", "", 405, "method not allowed\n"},
      {"other path", "POST", "/other", "wait 0", 404, ""},
      {"blank", "POST", "/exec", " \n \n", 400, "empty body\n"},
      {"invalid", "POST", "/exec", "key a; clik 1 2", 400,
       "command 2 \"clik 1 2\": unknown action \"clik\"\n"},
      {"timeout", "POST", "/exec", "wait-for nothing-here timeout=100", 408, ""},
      {"separator", "POST", "/exec?sep=%0A", "key a\nkey ;", 200, "ok"},
      {"exactly the limit", "POST", "/exec", "wait 0" + std::string(kListenMaxBody - 6, ' '), 200, "ok"},
      {"over the limit", "POST", "/exec", "wait 0" + std::string(kListenMaxBody - 5, ' '), 413,
       "request body too large\n"},
  };
  // One client serves all cases, so it may keep its connection from one to the next, past error
  // answers too.
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.what);
    auto res = cs.method == "GET" ? c.Get(cs.path.c_str(), s.Auth())
                                  : c.Post(cs.path.c_str(), s.Auth(), cs.body, "text/plain");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, cs.status);
    if (!cs.reply.empty()) {
      EXPECT_EQ(res->body, cs.reply);
    }
  }
  // The four keys are one from "script", one from "invalid" before its bad second command, and two
  // from "separator", where a newline splits the commands and ";" is itself a key.
  EXPECT_EQ(s.loop.keys.load(), 4);  // the invalid script ran its first action
  // Refusals come before any script runs.
  auto res = c.Post("/exec", {{"Authorization", "Bearer " + s.token}, {"Origin", "http://example.test"}},
                    "key a", "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
  EXPECT_EQ(res->body, "forbidden\n");
  res = c.Post("/exec", "key a", "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 401);
  EXPECT_EQ(res->body, "unauthorized\n");
  EXPECT_EQ(s.loop.keys.load(), 4);  // the invalid script ran its first action
}

TEST(ListenServerTest, QuitAnswersBeforeTheLoopStops) {
  Served s;
  ASSERT_TRUE(s.server);
  auto res = s.Client().Post("/exec", s.Auth(), "key a; quit", "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "ok");
  // The length matches "ok", so the answer arrived whole although the script was stopping the
  // loop.
  EXPECT_EQ(res->get_header_value("Content-Length"), "2");
  s.loop.th.join();  // ends only through the stop request
  EXPECT_FALSE(s.loop.running);
}

TEST(ListenServerTest, ASilentClientIsDroppedAndStopEndsRequestsInFlight) {
  // A short head deadline makes the silent connection end soon; it is closed without any reply
  // text.
  Served s("", {.HeadTimeout = 100ms});
  ASSERT_TRUE(s.server);
  base::UniqueFd fd = dial(s.port);
  EXPECT_EQ(readToEnd(fd.get()), "");

  // The script would wait far longer than the test may take, so only Stop can end it in time. Its
  // outcome is ignored: what counts is that the request ends.
  std::thread slow([&] {
    auto c = s.Client();
    (void)c.Post("/exec", s.Auth(), "wait 600000", "text/plain");
  });
  // Gives the request time to be admitted and start its wait before Stop is called.
  std::this_thread::sleep_for(200ms);
  s.server->Stop();  // cancels the wait and joins every worker
  slow.join();
}

TEST(ListenServerTest, AHeadPastItsLimitIsCutBeforeItGrows) {
  // Far more than the head limit and what the sockets' buffers hold between the two.
  constexpr size_t kNeverCut = 16 << 20;
  struct Case {
    const char* what;
    // Each case meets a different limit. Long lines are 7 + 991 + 2 = 1000 bytes, so 64 KiB fills
    // up after some 65 of them, before 100 lines; short ones are 6 bytes, so the line limit comes
    // first, after about 600.
    std::string line;
  } cases[] = {
      {"long lines", "X-Pad: " + std::string(991, 'a') + "\r\n"},
      {"many short lines", "X: y\r\n"},
  };
  Served s;
  ASSERT_TRUE(s.server);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    base::UniqueFd fd = dial(s.port);
    sendText(fd.get(), "POST /exec HTTP/1.1\r\n" + s.HostLine() + s.AuthLine());
    std::string batch;
    while (batch.size() < 8192) batch += c.line;
    size_t sent = 0;
    bool cut = false;
    // Sent bytes are those the kernel accepted, not those the server read, hence a bound of 16
    // MiB, 256 times the head limit.
    while (!cut && sent < kNeverCut) {
      // Waits for both directions, since the server may answer or close at any moment and a
      // blocking send could then hang.
      pollfd p{fd.get(), POLLIN | POLLOUT, 0};
      ASSERT_EQ(::poll(&p, 1, 30000), 1) << "the server stopped reading without closing";
      if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
        // Reading the refusal is not enough to count as cut; the loop goes on until the connection
        // is really closed.
        cut = closedByServer(fd.get());
        continue;
      }
      ssize_t n = ::send(fd.get(), batch.data(), batch.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      // EAGAIN only means the buffer filled up after the poll. Any other error means the
      // connection is gone.
      if (n < 0 && errno != EAGAIN) cut = true;
      if (n > 0) sent += static_cast<size_t>(n);
    }
    EXPECT_TRUE(cut) << "still reading after " << sent << " bytes";
  }
  // The server is none the worse for it.
  auto res = s.Client().Post("/exec", s.Auth(), "key a", "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

TEST(ListenServerTest, AHeadMustArriveWholeWithinItsDeadline) {
  Served s("", {.HeadTimeout = 200ms});
  ASSERT_TRUE(s.server);
  base::UniqueFd fd = dial(s.port);
  sendText(fd.get(), "POST /exec HTTP/1.1\r\n" + s.HostLine() + "X-Slow: ");
  // A byte every 50 ms never lets a single read wait long; the whole head still ends.
  bool cut = false;
  // 600 rounds of 50 ms give the server up to 30 seconds, although the deadline is 200 ms, so a
  // slow machine does not fail the test.
  for (int i = 0; i < 600 && !cut; ++i) {
    std::this_thread::sleep_for(50ms);
    // Either sign will do: the send fails after a reset, or the read finds the end.
    cut = ::send(fd.get(), "a", 1, MSG_NOSIGNAL) < 0 || closedByServer(fd.get());
  }
  EXPECT_TRUE(cut);
}

// A connection the server is done with is closed in the round that decides it, also
// when no other client comes to wake the loop.
TEST(ListenServerTest, AClosedConnectionGoesAtOnceWithNoOtherClient) {
  struct Case {
    const char* what;
    std::function<std::string(const Served&)> request;
    // The second request has no token and a path that does not exist; 401 instead of 404 shows
    // that the access checks come before the route.
    std::vector<int> want;
  } cases[] = {
      {"half a head, then the client's end",
       [](const Served& s) { return "POST /exec HTTP/1.1\r\n" + s.HostLine(); }, {}},
      {"a refusal the client has read",
       [](const Served& s) { return "GET /other HTTP/1.1\r\n" + s.HostLine() + "\r\n"; }, {401}},
      {"an answer with Connection: close",
       [](const Served& s) {
         return "POST /exec HTTP/1.1\r\n" + s.HostLine() + s.AuthLine() +
                "Connection: close\r\nContent-Length: 6\r\n\r\nwait 0";
       },
       {200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // With ten minutes for a head, a close seen within the test cannot come from the deadline.
    Served s("", {.HeadTimeout = 10min});
    ASSERT_TRUE(s.server);
    // Taken with the server already running, so its own descriptors are in the count and only this
    // connection's two ends can add to it.
    const size_t before = openDescriptors();
    base::UniqueFd fd = dial(s.port);
    sendText(fd.get(), c.request(s));
    ::shutdown(fd.get(), SHUT_WR);
    EXPECT_EQ(statuses(readToEnd(fd.get())), c.want);
    // Closes the client's end, so any descriptor still above the earlier count is the server's.
    fd.reset();
    // The server's end goes too, not only the bytes it sends: the loop sleeps meanwhile.
    for (int i = 0; i < 3000 && openDescriptors() > before; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(openDescriptors(), before);
  }
}

// Bodies that never come hold their workers; past the bound a request is answered at
// once instead of getting a thread, and the server serves again once one is free.
TEST(ListenServerTest, AdmittedRequestsPastTheBoundAreAnsweredBusy) {
  // Both time limits are far beyond the test's length, so a held worker is freed only by the rest
  // of its body.
  Served s("", {.HeadTimeout = 10min, .IOTimeout = 10min, .MaxRequests = 3});
  ASSERT_TRUE(s.server);
  const std::string head = "POST /exec HTTP/1.1\r\n" + s.HostLine() + s.AuthLine() + "Connection: close\r\n";
  std::vector<base::UniqueFd> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(dial(s.port));
    // Declares 6 bytes and sends 3, which leaves the worker waiting for the rest of "wait 0".
    sendText(held.back().get(), head + "Content-Length: 6\r\n\r\nwai");
  }
  // The loop admits in the order the heads arrive; one more is past the bound.
  std::string busy;
  // An extra request that does get in is simply answered 200 and another is tried. Since "wait 0"
  // presses no key, the count below stays 0 either way.
  for (int i = 0; i < 100 && busy.empty(); ++i) {
    base::UniqueFd extra = dial(s.port);
    sendText(extra.get(), head + "Content-Length: 6\r\n\r\nwait 0");
    const std::string replies = readToEnd(extra.get());
    if (statuses(replies) == std::vector<int>{503}) busy = replies;
  }
  EXPECT_NE(busy.find("too many requests in progress"), std::string::npos) << busy;
  EXPECT_EQ(s.loop.keys.load(), 0);
  // Completes the first held body to "wait 0". Its worker can then finish, and the request after
  // it finds a free place while the other two are still held.
  sendText(held[0].get(), "t 0");
  EXPECT_EQ(statuses(readToEnd(held[0].get())), std::vector<int>{200});
  auto res = s.Client().Post("/exec", s.Auth(), "key a", "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

// A worker the system cannot start is that request's answer; the loop goes on.
TEST(ListenServerTest, AWorkerThatCannotStartIsAnAnswerAndTheServerGoesOn) {
  Served s;
  ASSERT_TRUE(s.server);
  // Set only after the server has started and cleared again before the assertions, so a failing
  // ASSERT cannot leave it in force for later tests.
  base::FailThreadStartsForTesting([] { return true; });
  auto res = s.Client().Post("/exec", s.Auth(), "key a", "text/plain");
  base::FailThreadStartsForTesting(nullptr);
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 503);
  EXPECT_EQ(res->body, "cannot start a thread: Resource temporarily unavailable\n");
  res = s.Client().Post("/exec", s.Auth(), "key a", "text/plain");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
  // Only the second request ran its script; the one answered 503 pressed nothing.
  EXPECT_EQ(s.loop.keys.load(), 1);
}

TEST(ListenServerTest, SlowClientsDoNotHoldUpAValidRequest) {
  // The long head deadline keeps the slow connections open, so the valid request must get through
  // beside them, not after them.
  Served s("", {.HeadTimeout = 10min});
  ASSERT_TRUE(s.server);
  std::vector<base::UniqueFd> slow;
  // 64 is below kListenMaxWaiting, so none of these may be dropped to make room.
  for (int i = 0; i < 64; ++i) {
    slow.push_back(dial(s.port));
    sendText(slow.back().get(), "POST /exec HTTP/1.1\r\n" + s.HostLine() + "X-Slow: ");
  }
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    while (!done) {
      for (auto& fd : slow) (void)::send(fd.get(), "a", 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(100ms);
    }
  });
  auto res = s.Client().Post("/exec", s.Auth(), "key a", "text/plain");
  // The thread is stopped and joined before any ASSERT can return, because destroying a
  // std::thread that is still joinable ends the process.
  done = true;
  trickle.join();
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
  for (auto& fd : slow) EXPECT_FALSE(closedByServer(fd.get())) << "a slow client was cut to make room";
}

TEST(ListenServerTest, ASecondServerOnThePortFailsAndLeavesTheFirstAlone) {
  Served first;
  ASSERT_TRUE(first.server);
  testing::FakeLoop loop2;
  loop2.Start();
  // The second host has a loop of its own, so its key count would show any request that reached
  // the wrong server.
  ListenHost host2{loop2.Loop(), std::make_shared<testing::NoUI>(), [] {}};
  // Same port and same token folder, so both would use the same token file; the failed start must
  // neither rewrite nor remove it.
  auto [second, err] =
      serveExec("127.0.0.1:" + std::to_string(first.port), first.dir.Join("rt"), std::move(host2));
  ASSERT_FALSE(second);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Stage, ListenStartError::Bind);
  EXPECT_EQ(err->Err.message(), "bind: address already in use");
  EXPECT_EQ(Served::readToken(first.server->TokenPath()), first.token);
  // Every request reaches the first.
  for (int i = 0; i < 20; ++i) {
    auto res = first.Client().Post("/exec", first.Auth(), "key a", "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
  }
  EXPECT_EQ(first.loop.keys.load(), 20);
  EXPECT_EQ(loop2.keys.load(), 0);
}

TEST(ListenServerTest, PipelinedRequestsAreAnsweredInOrder) {
  Served s;
  ASSERT_TRUE(s.server);
  // Only the last request asks to close, which is what lets readToEnd finish after the third
  // reply.
  auto request = [&](std::string_view body, bool last) {
    return "POST /exec HTTP/1.1\r\n" + s.HostLine() + s.AuthLine() +
           "Content-Length: " + std::to_string(body.size()) + "\r\n" + (last ? "Connection: close\r\n" : "") +
           "\r\n" + std::string(body);
  };
  base::UniqueFd fd = dial(s.port);
  // All three go out together, before any answer is read. The bad script in the middle gets its
  // 400, and the connection must carry on to the third.
  sendText(fd.get(), request("key a", false) + request("clik 1 2", false) + request("key b", true));
  const std::string replies = readToEnd(fd.get());
  EXPECT_EQ(statuses(replies), (std::vector<int>{200, 400, 200})) << replies;
  // One key each from the first and last request; the 400 between them pressed none.
  EXPECT_EQ(s.loop.keys.load(), 2);
}

TEST(ListenServerTest, RequestsOnTheWire) {
  Served s;
  ASSERT_TRUE(s.server);
  const std::string head = "POST /exec HTTP/1.1\r\n" + s.HostLine() + s.AuthLine() + "Connection: close\r\n";
  // head already has three field lines (Host, Authorization, Connection), so 97 more make exactly
  // 100 and 98 make 101.
  auto fill = [](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "X-" + std::to_string(i) + ": y\r\n";
    return out;
  };
  struct Case {
    const char* what;
    // The two oversized bodies declare 1048577 bytes, kListenMaxBody + 1, which is 100001 in hex.
    // Neither sends any of it, so the 413 must come from the declared size alone.
    std::string request;
    // The "continue" case sends its body without waiting, and still gets the interim 100 before
    // its 200.
    std::vector<int> want;
    std::string body;  // the last reply's body contains it
    // Ends the client's side after sending, so the server sees that a declared body will not be
    // completed.
    bool halfClose = false;
  } cases[] = {
      {"length", head + "Content-Length: 6\r\n\r\nwait 0", {200}, "ok"},
      {"chunked",
       head + "Transfer-Encoding: chunked\r\n\r\n4;x=y\r\nwait\r\n2\r\n 0\r\n0\r\nT: v\r\n\r\n",
       {200},
       "ok"},
      {"blank lines first", "\r\n\r\n" + head + "Content-Length: 6\r\n\r\nwait 0", {200}, "ok"},
      {"continue", head + "Expect: 100-continue\r\nContent-Length: 6\r\n\r\nwait 0", {100, 200}, "ok"},
      {"too long, never sent", head + "Content-Length: 1048577\r\n\r\n", {413}, "request body too large"},
      {"chunks too long",
       head + "Transfer-Encoding: chunked\r\n\r\n100001\r\n",
       {413},
       "request body too large"},
      {"bad chunk size", head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", {400}, "failed to read body"},
      {"body cut short", head + "Content-Length: 60\r\n\r\nwait 0", {400}, "failed to read body", true},
      {"both framings",
       head + "Content-Length: 6\r\nTransfer-Encoding: chunked\r\n\r\n",
       {400},
       "failed to read body"},
      {"no body", head + "\r\n", {400}, "empty body"},
      {"100 header lines", head + fill(97) + "\r\n", {400}, "empty body"},
      {"101 header lines", head + fill(98) + "\r\n", {431}, ""},
      {"two hosts", head + s.HostLine() + "\r\n", {400}, "bad request"},
      {"folded line", head + "X-A: b\r\n c\r\n\r\n", {400}, "bad request"},
      {"not http", "POST /exec SPDY/3\r\n\r\n", {400}, "bad request"},
      {"no host", "POST /exec HTTP/1.0\r\n" + s.AuthLine() + "\r\n", {403}, "forbidden"},
      {"no token before a long body",
       "POST /exec HTTP/1.1\r\n" + s.HostLine() + "Content-Length: 200000\r\n\r\n" + std::string(200000, 'x'),
       {401},
       "unauthorized"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    base::UniqueFd fd = dial(s.port);
    // In the last case 200000 body bytes follow a request that is refused on its head. Closing a
    // socket with unread data can reset the connection and lose the reply, so getting the 401
    // shows the server takes care of that.
    sendText(fd.get(), c.request);
    if (c.halfClose) ::shutdown(fd.get(), SHUT_WR);
    const std::string replies = readToEnd(fd.get());
    EXPECT_EQ(statuses(replies), c.want) << replies;
    // The last blank line belongs to the final reply, so an interim 100 is skipped; these reply
    // bodies contain no blank line themselves.
    EXPECT_NE(replies.substr(replies.rfind("\r\n\r\n") + 4).find(c.body), std::string::npos) << replies;
  }
  // The scripts here only wait, so any key would mean something else ran.
  EXPECT_EQ(s.loop.keys.load(), 0);
}

TEST(ListenServerTest, APortInUseIsABindFailureWithoutAToken) {
  base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // This socket stays open until the test ends, which keeps the port taken when the server tries
  // to bind it.
  ASSERT_EQ(::listen(fd.get(), 1), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len);
  const std::string port = std::to_string(ntohs(a.sin_port));

  testing::Sandbox sb;
  ScopedEnv rt("XDG_RUNTIME_DIR", sb.dir.Join("rt").c_str());
  ::mkdir(sb.dir.Join("rt").c_str(), 0700);
  ScopedEnv env("ZUV_LISTEN_PORT", port.c_str());
  testing::Window w({sb.Work()});
  w.Init();
  auto stop = StartListenServer(*w.app);
  // No server runs, yet the returned function must still be callable.
  stop();
  ASSERT_TRUE(w.app->Output);
  std::vector<std::string> lines;
  for (const auto& l : w.app->Output->Lines) lines.push_back(l.Level + " " + l.Message);
  // One error line and nothing else: no "Listening" or "Token file" line may appear after a failed
  // bind.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "error listen: failed to bind 127.0.0.1:" + port + ": bind: address already in use");
  // A leftover empty zuv folder is accepted; only a token file would be wrong.
  EXPECT_TRUE(fs::is_empty(sb.dir.Join("rt")) ||
              !fs::exists(sb.dir.Join("rt/zuv/listen-" + port + ".token")));
}

TEST(ListenServerTest, StartWritesTheOutputLinesAndTheTokenStaysOutOfThem) {
  testing::Sandbox sb;
  ScopedEnv rt("XDG_RUNTIME_DIR", sb.dir.Join("rt").c_str());
  ::mkdir(sb.dir.Join("rt").c_str(), 0700);
  const std::string port = std::to_string(freePort());
  ScopedEnv env("ZUV_LISTEN_PORT", port.c_str());
  testing::Window w({sb.Work()});
  w.Init();
  auto stop = StartListenServer(*w.app);
  const std::string tokenFile = sb.dir.Join("rt/zuv/listen-" + port + ".token");
  std::string token;
  std::getline(std::ifstream(tokenFile), token);
  // Also guards the search below: an empty token would be found in every message.
  ASSERT_EQ(token.size(), 64u);
  std::vector<std::string> lines;
  for (const auto& l : w.app->Output->Lines) {
    lines.push_back(l.Level + " " + l.Message);
    // The Output names the token's file but must not show the token itself.
    EXPECT_EQ(l.Message.find(token), std::string::npos);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"info Listening on 127.0.0.1:" + port + " (POST /exec)",
                                             "info Token file: " + tokenFile}));
  stop();
  // The file must be gone by the time stop returns, not some time later.
  EXPECT_FALSE(fs::exists(tokenFile));
}

}  // namespace
}  // namespace zuv::app
