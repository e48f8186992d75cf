#include "app/exec/listen.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app/exec/forward.h"
#include "app/exec/testing_exec_test.h"
#include "app/shell/testing_shell_test.h"
#include "base/file.h"
#include "base/tempdir.h"
#include "ui/panels/output_widget.h"

namespace zuv::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::ScopedEnv;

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
  lastDigit.back() = 'b';
  struct Case {
    const char* what;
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
    auto got = checkListenRequest(c.head, 4242, token);
    EXPECT_EQ(got ? got->first : 0, c.status) << c.what;
  }
  EXPECT_EQ(checkListenRequest({"127.0.0.1:4242", "Bearer "}, 4242, "")->first, 401);
}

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

struct Served {
  base::TempDir dir{"zuv-listen"};
  testing::FakeLoop loop;
  int port = freePort();
  std::shared_ptr<ListenServer> server;
  std::optional<ListenStartError> err;
  std::string token;

  explicit Served(std::string tokenDir = "") {
    if (tokenDir.empty()) tokenDir = dir.Join("rt");
    loop.Start();
    ListenHost host{loop.Loop(), std::make_shared<testing::NoUI>(), [this] { loop.running = false; }};
    std::tie(server, err) = serveExec("127.0.0.1:" + std::to_string(port), tokenDir, std::move(host));
    if (server) {
      std::ifstream in(server->TokenPath());
      std::getline(in, token);
    }
  }
  httplib::Client Client() {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(30, 0);
    return c;
  }
  httplib::Headers Auth() { return {{"Authorization", "Bearer " + token}}; }
};

TEST(ListenServerTest, TokenFileIsPrivateAndGoesWithTheServer) {
  Served s;
  ASSERT_TRUE(s.server) << s.err->Err.message();
  EXPECT_EQ(s.server->TokenPath(), s.dir.Join("rt/listen-" + std::to_string(s.port) + ".token"));
  EXPECT_EQ(s.token.size(), 64u);
  EXPECT_EQ(s.token.find_first_not_of("0123456789abcdef"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(s.server->TokenPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(s.dir.Join("rt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  s.server->Stop();
  EXPECT_FALSE(fs::exists(s.server->TokenPath()));
  s.server->Stop();
}

TEST(ListenServerTest, AnUnsafeFolderMeansNoServer) {
  base::TempDir d;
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
    EXPECT_FALSE(s.Client().Post("/exec", "wait 0", "text/plain")) << "still listening";
  }
  EXPECT_TRUE(fs::is_empty(open));
}

TEST(ListenServerTest, StatusesBehindTheToken) {
  Served s;
  ASSERT_TRUE(s.server);
  auto c = s.Client();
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
  EXPECT_EQ(res->get_header_value("Content-Length"), "2");
  s.loop.th.join();  // ends only through the stop request
  EXPECT_FALSE(s.loop.running);
}

TEST(ListenServerTest, ASilentClientIsDroppedAndStopEndsRequestsInFlight) {
  Served s;
  ASSERT_TRUE(s.server);
  base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(s.port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  pollfd p{fd.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 11000), 1);
  char b;
  EXPECT_LE(::read(fd.get(), &b, 1), 0);

  std::thread slow([&] {
    auto c = s.Client();
    (void)c.Post("/exec", s.Auth(), "wait 600000", "text/plain");
  });
  std::this_thread::sleep_for(200ms);
  s.server->Stop();  // cancels the wait and joins every worker
  slow.join();
}

TEST(ListenServerTest, APortInUseIsABindFailureWithoutAToken) {
  base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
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
  stop();
  ASSERT_TRUE(w.app->Output);
  std::vector<std::string> lines;
  for (const auto& l : w.app->Output->Lines) lines.push_back(l.Level + " " + l.Message);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "error listen: failed to bind 127.0.0.1:" + port + ": bind: address already in use");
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
  ASSERT_EQ(token.size(), 64u);
  std::vector<std::string> lines;
  for (const auto& l : w.app->Output->Lines) {
    lines.push_back(l.Level + " " + l.Message);
    EXPECT_EQ(l.Message.find(token), std::string::npos);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"info Listening on 127.0.0.1:" + port + " (POST /exec)",
                                             "info Token file: " + tokenFile}));
  stop();
  EXPECT_FALSE(fs::exists(tokenFile));
}

}  // namespace
}  // namespace zuv::app
