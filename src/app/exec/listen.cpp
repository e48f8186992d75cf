#include "app/exec/listen.h"

#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "app/exec/driver.h"
#include "app/exec/forward.h"
#include "app/shell/app.h"
#include "base/file.h"
#include "base/filepath.h"
#include "base/log.h"
#include "base/oserror.h"
#include "base/text.h"
#include "base/timer.h"
#include "term/tcell_screen.h"

namespace zuv::app {
namespace {

constexpr const char* kPlain = "text/plain; charset=utf-8";
constexpr const char* kHost = "127.0.0.1";

// Set by a request whose script asked to quit; the logger, which runs once the
// response is written, acts on it.
thread_local bool quitAfterResponse = false;

bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The value of a decimal text, -1 when it is not one or exceeds 65535.
int portNumber(std::string_view s) {
  if (!allDigits(s)) return -1;
  long v = 0;
  for (char c : s) {
    v = v * 10 + (c - '0');
    if (v > 65535) return -1;
  }
  return static_cast<int>(v);
}

std::string hex(const unsigned char* p, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out.push_back(kDigits[p[i] >> 4]);
    out.push_back(kDigits[p[i] & 15]);
  }
  return out;
}

base::Result<std::string> randomHex(size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  size_t got = 0;
  while (got < bytes) {
    ssize_t n = ::getrandom(buf.data() + got, bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::PathError("getrandom", "", errno);
    }
    got += static_cast<size_t>(n);
  }
  return hex(buf.data(), bytes);
}

bool equalConstantTime(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The private folder, created when missing and accepted only as forwarding's is.
base::Error ensurePrivateDir(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return base::PathError("mkdir", dir, errno);
  return checkForwardDir(dir);
}

// Written beside its final name and renamed over it, never through a link.
base::Error writeTokenFile(const std::string& dir, const std::string& path, const std::string& token) {
  if (auto err = ensurePrivateDir(dir)) return err;
  auto suffix = randomHex(8);
  if (!suffix.ok()) return suffix.error();
  const std::string tmp = base::Join(dir, ".listen-" + *suffix + ".tmp");
  base::UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return base::PathError("open", tmp, errno);
  base::Error err = base::WriteAll(fd.get(), token + "\n");
  if (!err && ::fsync(fd.get()) != 0) err = base::PathError("fsync", tmp, errno);
  fd.reset();
  if (!err && ::rename(tmp.c_str(), path.c_str()) != 0) err = base::LinkError("rename", tmp, path, errno);
  if (err) ::unlink(tmp.c_str());
  return err;
}

// Why binding failed: httplib keeps no errno, so the bind is tried once more here.
base::Error bindError(int port) {
  base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return base::PathError("socket", "tcp", errno);
  int one = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
    return base::Error::New("bind: " + base::ErrnoText(errno));
  return base::Error::New("bind: address not available");
}

// httplib's connections run on a fixed set of workers of the server's group, so
// stopping the server ends and joins every one of them.
class WorkerQueue : public httplib::TaskQueue {
 public:
  WorkerQueue(base::WorkerGroup& group, int n) : left_(n) {
    for (int i = 0; i < n; ++i) group.Go([this] { run(); });
  }
  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      jobs_.push_back(std::move(fn));
    }
    cv_.notify_one();
  }
  // Runs what is queued (a stopped server closes those connections at once), then waits
  // until every worker has left; the group joins the threads.
  void shutdown() override {
    std::unique_lock<std::mutex> lock(mu_);
    closing_ = true;
    cv_.notify_all();
    cv_.wait(lock, [this] { return left_ == 0; });
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      cv_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
      if (jobs_.empty()) break;
      auto fn = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      fn();
      lock.lock();
    }
    --left_;
    cv_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool closing_ = false;
  int left_;
};

}  // namespace

std::string ListenAddress() {
  const char* env = std::getenv("ZUV_LISTEN_PORT");
  std::string_view port = env ? env : "";
  if (portNumber(port) >= 1) return std::string(kHost) + ":" + std::string(port);
  return std::string(kHost) + ":4242";
}

std::string listenTokenDir() {
  const char* rt = std::getenv("XDG_RUNTIME_DIR");
  if (rt && base::IsAbs(rt)) return base::Join(rt, "zuv");
  return forwardDirectory();
}

std::optional<std::pair<int, std::string>> checkListenRequest(const ListenRequestHead& head, int port,
                                                              const std::string& token) {
  const auto forbidden = std::make_pair(403, std::string("forbidden"));
  if (head.HasOrigin || head.HasFetchSite) return forbidden;
  std::string_view host = head.Host;
  auto colon = host.rfind(':');
  if (colon == std::string_view::npos || portNumber(host.substr(colon + 1)) != port) return forbidden;
  host = host.substr(0, colon);
  if (host != kHost && !base::EqualFoldASCII(host, "localhost")) return forbidden;
  constexpr std::string_view kBearer = "Bearer ";
  std::string_view auth = head.Authorization;
  if (token.empty() || auth.substr(0, kBearer.size()) != kBearer ||
      !equalConstantTime(auth.substr(kBearer.size()), token))
    return std::make_pair(401, std::string("unauthorized"));
  return std::nullopt;
}

struct ListenServer::State {
  httplib::Server srv;
  base::WorkerGroup workers;
  base::CancelHandle cancel;
  ListenHost host;
  std::string token;
  std::string tokenPath;
  bool tokenWritten = false;
  int port = 0;
  std::atomic<bool> listenEnded{false};
  std::mutex mu;
  bool stopped = false;

  void handleExec(const httplib::Request& req, httplib::Response& res);
};

void ListenServer::State::handleExec(const httplib::Request& req, httplib::Response& res) {
  auto reply = [&res](int status, const std::string& text) {
    res.status = status;
    res.set_content(text + "\n", kPlain);
  };
  if (req.body.find_first_not_of(" \t\r\n\v\f") == std::string::npos) return reply(400, "empty body");
  HandoffDriver d(host.Loop, host.UI);
  auto [result, err] = RunExecScriptSep(d, req.body, req.get_param_value("sep"));
  if (err) {
    switch (KindOf(err)) {
      case ExecErrorKind::Invalid:
        return reply(400, err.message());
      case ExecErrorKind::Timeout:
        return reply(408, err.message());
      case ExecErrorKind::Failed:
        return reply(422, err.message());
    }
  }
  res.status = 200;
  res.set_content("ok", kPlain);
  quitAfterResponse = result.ShutdownRequested;
}

ListenServer::~ListenServer() { Stop(); }

const std::string& ListenServer::TokenPath() const { return s_->tokenPath; }

int ListenServer::Port() const { return s_->port; }

void ListenServer::Stop() {
  {
    std::lock_guard<std::mutex> lock(s_->mu);
    if (s_->stopped) return;
    s_->stopped = true;
  }
  // Scripts in flight give up their waits first.
  s_->cancel.Cancel();
  // stop() only reaches a server that has begun listening.
  while (!s_->srv.is_running() && !s_->listenEnded.load())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  s_->srv.stop();
  s_->workers.Wait();
  if (s_->tokenWritten) ::unlink(s_->tokenPath.c_str());
}

std::pair<std::shared_ptr<ListenServer>, std::optional<ListenStartError>> serveExec(
    const std::string& address, const std::string& tokenDir, ListenHost host) {
  auto fail = [](ListenStartError e) {
    return std::make_pair(std::shared_ptr<ListenServer>(), std::optional(e));
  };
  const int port = portNumber(address.substr(address.rfind(':') + 1));
  auto token = randomHex(32);
  if (!token.ok()) return fail({ListenStartError::Bind, "", token.error()});

  auto s = std::make_shared<ListenServer::State>();
  s->port = port;
  s->token = *token;
  s->tokenPath = base::Join(tokenDir, "listen-" + std::to_string(port) + ".token");
  auto [ctx, cancel] = base::WithCancel(host.Loop.Ctx);
  host.Loop.Ctx = ctx;
  s->cancel = std::move(cancel);
  s->host = std::move(host);

  ListenServer::State* st = s.get();
  httplib::Server& srv = s->srv;
  srv.new_task_queue = [st] { return new WorkerQueue(st->workers, kListenWorkers); };
  srv.set_payload_max_length(kListenMaxBody);
  srv.set_read_timeout(10, 0);
  srv.set_keep_alive_timeout(5);
  // Every request, whatever its method or path, proves it comes from the user first.
  srv.set_pre_routing_handler([st](const httplib::Request& req, httplib::Response& res) {
    quitAfterResponse = false;
    ListenRequestHead head{req.get_header_value("Host"), req.get_header_value("Authorization"),
                           req.has_header("Origin"), req.has_header("Sec-Fetch-Site")};
    std::optional<std::pair<int, std::string>> refuse = checkListenRequest(head, st->port, st->token);
    if (!refuse && req.path == "/exec" && req.method != "POST")
      refuse = std::make_pair(405, "method not allowed");
    if (!refuse) return httplib::Server::HandlerResponse::Unhandled;
    res.status = refuse->first;
    res.set_content(refuse->second + "\n", kPlain);
    return httplib::Server::HandlerResponse::Handled;
  });
  srv.Post("/exec", [st](const httplib::Request& req, httplib::Response& res) { st->handleExec(req, res); });
  srv.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        std::string text = res.status == 413   ? "request body too large"
                           : res.status == 404 ? "404 page not found"
                           : res.status == 400 ? "failed to read body"
                                               : "request failed";
        res.set_content(text + "\n", kPlain);
        return httplib::Server::HandlerResponse::Handled;
      }));
  srv.set_logger([st](const httplib::Request&, const httplib::Response&) {
    if (!quitAfterResponse) return;
    quitAfterResponse = false;
    if (st->host.Loop.Ctx.Done()) return;
    if (auto err = StopExecLoop(st->host.Loop, st->host.StopLoop))
      base::LogError("listen: failed to apply exec shutdown", {{"error", err}});
  });

  if (port < 1 || !srv.bind_to_port(kHost, port)) return fail({ListenStartError::Bind, "", bindError(port)});
  s->workers.Go([st] {
    if (!st->srv.listen_after_bind() && !st->host.Loop.Ctx.Done())
      base::LogError("listen: server stopped", {{"error", "accept failed"}});
    st->listenEnded = true;
  });
  auto server = std::make_shared<ListenServer>(s);
  if (auto err = writeTokenFile(tokenDir, s->tokenPath, s->token)) {
    server->Stop();
    return fail({ListenStartError::Token, s->tokenPath, err});
  }
  s->tokenWritten = true;
  return {server, std::nullopt};
}

std::function<void()> StartListenServer(App& app) {
  const std::string addr = ListenAddress();
  ListenHost host;
  if (app.Screen) host.Loop.Events = app.Screen->SharedEvents();
  host.Loop.LoopDone = app.eventLoopDoneSignal();
  host.UI = std::make_shared<AppExecUI>(app);
  host.StopLoop = [running = app.Running] { running->store(false); };
  auto [server, err] = serveExec(addr, listenTokenDir(), std::move(host));
  if (err && err->Stage == ListenStartError::Bind) {
    base::LogError("listen: failed to bind", {{"addr", addr}, {"error", err->Err}});
    app.LogOutput("error", "zuv", "listen: failed to bind " + addr + ": " + err->Err.message());
    return [] {};
  }
  if (err) {
    base::LogError("listen: failed to write token file", {{"path", err->TokenPath}, {"error", err->Err}});
    app.LogOutput("error", "zuv",
                  "listen: failed to write token file " + err->TokenPath + ": " + err->Err.message());
    return [] {};
  }
  base::LogInfo("listen: HTTP command server started", {{"addr", addr}});
  app.LogOutput("info", "zuv", "Listening on " + addr + " (POST /exec)");
  app.LogOutput("info", "zuv", "Token file: " + server->TokenPath());
  return [server = server] { server->Stop(); };
}

}  // namespace zuv::app
