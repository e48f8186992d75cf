/*
 * Runs an HTTP server over a folder on a background thread, and sends single requests to a local
 * port. Start sets up the mount and handlers and binds the port before the thread begins to
 * listen; the destructor stops the loop and joins. Handlers share the stop flag and the log lock
 * through Impl. Send and FreePort keep no state between calls.
 */
#include "runner_http.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>

namespace e2e {

struct Server::Impl {
  httplib::Server srv;
  std::atomic<bool> stopping{false};
  std::mutex logMu;
};

Server::Server() : impl_(std::make_unique<Impl>()) {}

Server::~Server() {
  // Without a started thread there is nothing to stop. The flag goes up first so that a waiting
  // /drip handler gives up early, and the join comes before impl_ is freed because the thread uses
  // it.
  if (thread_.joinable()) {
    impl_->stopping = true;
    impl_->srv.stop();
    thread_.join();
  }
}

bool Server::Start(const fs::path& folder, const fs::path& log) {
  if (!fs::is_directory(folder) || !impl_->srv.set_mount_point("/", folder.string())) return false;
  if (!log.empty()) {
    // The log path is copied since the handler outlives this call. Requests can arrive on several
    // threads, so the lock keeps their lines apart, and Unhandled passes the request on to normal
    // routing.
    impl_->srv.set_pre_routing_handler([impl = impl_.get(), log](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(impl->logMu);
      std::ofstream(log, std::ios::app) << req.method << " " << req.get_header_value("Host") << " " << req.path << "\n";
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }
  // A slow server: one byte a second for a minute, until the client or the server goes.
  impl_->srv.Get("/drip", [impl = impl_.get()](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [impl](size_t offset, httplib::DataSink& sink) {
      // Twenty waits of 50 ms make the second, so a stop is noticed within about one wait.
      for (int i = 0; i < 20 && !impl->stopping; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (impl->stopping || offset >= 60) {
        sink.done();
        return true;
      }
      return sink.write("x", 1);
    });
  });
  port_ = impl_->srv.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) return false;
  thread_ = std::thread([this] { impl_->srv.listen_after_bind(); });
  // stop() before the loop runs would be lost and the join above would hang.
  while (!impl_->srv.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

Reply Send(int port, const Request& req) {
  httplib::Client cli("127.0.0.1", port);
  cli.set_connection_timeout(5);
  cli.set_read_timeout(30);
  cli.set_write_timeout(30);
  httplib::Request r;
  r.method = req.Method;
  r.path = req.Path;
  r.body = req.Body;
  // Header names ignore case, so a caller's "content-type" also prevents the default from being
  // added.
  bool typed = false;
  for (const auto& [name, value] : req.Headers) {
    r.headers.emplace(name, value);
    typed = typed || strcasecmp(name.c_str(), "Content-Type") == 0;
  }
  if (!typed && !req.Body.empty()) r.headers.emplace("Content-Type", "text/plain");
  Reply reply;
  auto res = cli.send(r);
  if (!res) {
    reply.Error = httplib::to_string(res.error());
    return reply;
  }
  reply.Status = res->status;
  reply.Body = res->body;
  return reply;
}

int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  // The zeroed port asks the system to choose one, and getsockname reads it back; 0 is returned if
  // any step fails.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

}  // namespace e2e
