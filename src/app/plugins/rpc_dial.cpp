/*
 * Turns an endpoint string into a connected stream, over a Unix socket for the "unix:" prefix and
 * over TCP otherwise. The TCP side resolves the host, tries its addresses in order under one
 * shared deadline and returns the first that connects, or else the last failure. Each socket
 * belongs to a closer until the stream takes it over, so a failed attempt leaves no descriptor
 * open.
 */
#include "app/plugins/rpc_dial.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/oserror.h"
#include "base/text.h"
#include "net/client.h"
#include "plugin/rpc_conn.h"

namespace zuv::app {

namespace {

// Closes its descriptor unless release() has handed it on; release() leaves -1 behind, which means
// there is nothing to close.
struct fdCloser {
  int fd = -1;
  ~fdCloser() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

base::Result<std::shared_ptr<plugin::RPCStream>> dialUnix(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // The path must leave room for the terminating zero that the zeroed struct supplies: on Linux
  // sun_path has 108 bytes, so 107 is the longest. A zero inside the path would cut it short and
  // name another socket.
  if (path.empty() || path.size() >= sizeof a.sun_path || path.find('\0') != std::string::npos)
    return base::Errorf("dial unix {}: invalid socket path", path);
  std::memcpy(a.sun_path, path.data(), path.size());
  fdCloser s{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  if (s.fd < 0) return base::PathError("dial unix", path, errno);
  int r;
  do {
    r = ::connect(s.fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return base::PathError("dial unix", path, errno);
  return plugin::NewSocketRPCStream(s.release());
}

// Waits for a non-blocking connect, watching ctx.
base::Error awaitConnect(int fd, const base::Context& ctx, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (ctx.Done()) return ctx.Err();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return base::Error::New("i/o timeout");
    pollfd pf{fd, POLLOUT, 0};
    // Waits in slices of at most 100 ms so that a cancelled ctx is noticed soon; with 30 ms left
    // it waits just those 30.
    int r = ::poll(&pf, 1, static_cast<int>(std::min<int64_t>(left.count(), 100)));
    if (r < 0 && errno != EINTR) return base::Error::New(base::ErrnoText(errno));
    if (r <= 0) continue;
    // Writable only means that the attempt has ended. SO_ERROR tells how: zero for connected,
    // otherwise the reason it failed.
    int soErr = 0;
    socklen_t n = sizeof soErr;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &n) < 0) soErr = errno;
    if (soErr) return base::Error::New(base::ErrnoText(soErr));
    return {};
  }
}

base::Result<std::shared_ptr<plugin::RPCStream>> dialTCP(const base::Context& ctx, const std::string& endpoint,
                                                         bool everyHost, std::chrono::nanoseconds timeout) {
  auto e = plugin::parseRPCEndpoint(endpoint);
  if (!e) return e.error();
  // Fixed before the lookup, so time spent resolving leaves less for connecting.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  int gai = ::getaddrinfo(e->Host.c_str(), e->Port.c_str(), &hints, &list);
  if (gai != 0) return base::Errorf("dial tcp {}: {}", endpoint, ::gai_strerror(gai));
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(list, ::freeaddrinfo);
  bool checked = !everyHost && net::isNamedHost(e->Host);
  base::Error last = base::Errorf("dial tcp {}: no address", endpoint);
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    // Tests the very address about to be dialled, so no second lookup can give a different answer
    // in between. A local address ends the whole call; later addresses are not tried.
    if (checked && net::isLocalAddress(ai->ai_addr))
      return base::Errorf("permission denied: network.rpc host {} resolves to a local address", base::Quote(e->Host));
    fdCloser s{::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol)};
    if (s.fd < 0) {
      last = base::Errorf("dial tcp {}: {}", endpoint, base::ErrnoText(errno));
      continue;
    }
    if (::connect(s.fd, ai->ai_addr, ai->ai_addrlen) < 0) {
      if (errno != EINPROGRESS) {
        last = base::Errorf("dial tcp {}: {}", endpoint, base::ErrnoText(errno));
        continue;
      }
      if (auto err = awaitConnect(s.fd, ctx, deadline)) {
        last = base::Errorf("dial tcp {}: {}", endpoint, err.message());
        // Once ctx or the deadline has ended, the remaining addresses would fail at once too.
        if (ctx.Done() || std::chrono::steady_clock::now() >= deadline) break;
        continue;
      }
    }
    return plugin::NewSocketRPCStream(s.release());
  }
  return last;
}

}  // namespace

base::Result<std::shared_ptr<plugin::RPCStream>> dialPluginRPC(const base::Context& ctx, const std::string& endpoint,
                                                               const plugin::FsVars& vars, bool everyHost,
                                                               std::chrono::nanoseconds timeout) {
  // Drops the five characters of "unix:", so "unix:~/p.sock" expands "~/p.sock".
  if (std::string_view(endpoint).starts_with("unix:")) return dialUnix(vars.Expand(std::string_view(endpoint).substr(5)));
  return dialTCP(ctx, endpoint, everyHost, timeout);
}

}  // namespace zuv::app
