#include "app/exec/listen.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "app/exec/accept.h"
#include "app/exec/driver.h"
#include "app/exec/forward.h"
#include "app/exec/listen_http.h"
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

constexpr const char* kHost = "127.0.0.1";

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

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// After a refusal or a last answer the client gets this long to read it and hang up;
// what it still sends meanwhile is read and dropped, so closing does not reset the
// connection under an answer it has not read yet.
constexpr auto kLinger = std::chrono::seconds(1);
constexpr size_t kLingerMaxBytes = kListenMaxBody + kListenMaxHead;
constexpr size_t kReadChunk = 16 << 10;
constexpr int kAcceptsPerRound = 16;

// Only SO_REUSEADDR: a restarted editor may bind over connections of its last run that
// linger, but a second editor never shares the port (SO_REUSEPORT would split the
// requests between both).
base::Result<base::UniqueFd> bindLoopback(int port) {
  base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return base::PathError("socket", "tcp", errno);
  int one = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
    return base::Error::New("bind: " + base::ErrnoText(errno));
  if (::listen(fd.get(), SOMAXCONN) != 0) return base::Error::New("listen: " + base::ErrnoText(errno));
  return fd;
}

// One client connection. The loop owns it while its head arrives or while it lingers;
// a request's worker owns it from an admitted head until the answer is written.
struct HttpConn {
  base::UniqueFd fd;
  std::string buf;  // received and not used yet: a head so far, or what follows a head
  HeadScanner scan;
  Clock::time_point deadline;
  bool lingering = false;
  size_t dropped = 0;
};

enum class Readiness { Ready, Stopped, TimedOut };

// Waits for fd or the stop signal, at most `timeout`.
Readiness waitFor(int fd, short events, int stopFd, milliseconds timeout) {
  const auto until = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::ceil<milliseconds>(until - Clock::now()).count();
    if (left <= 0) return Readiness::TimedOut;
    pollfd p[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
    const int n = ::poll(p, 2, static_cast<int>(std::min<int64_t>(left, INT_MAX)));
    if (n < 0 && errno != EINTR) return Readiness::TimedOut;
    if (n <= 0) continue;
    if (p[1].revents != 0) return Readiness::Stopped;
    if (p[0].revents != 0) return Readiness::Ready;
  }
}

// Writes all of data; an error when the client stopped reading for `timeout`, went away
// or the server stops.
base::Error sendAll(int fd, std::string_view data, int stopFd, milliseconds timeout, size_t& written) {
  written = 0;
  while (written < data.size()) {
    const ssize_t n = ::send(fd, data.data() + written, data.size() - written, MSG_NOSIGNAL);
    if (n > 0) {
      written += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const Readiness w = waitFor(fd, POLLOUT, stopFd, timeout);
      if (w == Readiness::Ready) continue;
      return base::Error::New(w == Readiness::Stopped ? "server stopped" : "write timed out");
    }
    return base::Error::New("write: " + base::ErrnoText(n < 0 ? errno : EPIPE));
  }
  return {};
}

// A short answer from the loop, which never waits on a client: a socket that cannot
// take it at once does not get it.
void sendNow(const HttpConn& c, std::string_view data) {
  while (::send(c.fd.get(), data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EINTR) {
  }
}

enum class BodyRead { Ok, TooLarge, Failed, Stopped };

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
  base::UniqueFd listener;
  base::UniqueFd stopFd;  // eventfd, readable once stopping
  base::UniqueFd kickFd;  // eventfd: a connection came back to the loop
  base::WorkerGroup loopWorker, requests;
  base::CancelHandle cancel;
  ListenHost host;
  ListenLimits limits;
  std::string token;
  std::string tokenPath;
  bool tokenWritten = false;
  int port = 0;
  std::mutex mu;
  bool stopped = false;
  std::vector<std::shared_ptr<HttpConn>> returned;  // under mu
  std::atomic<size_t> busy{0};                      // requests with a worker

  enum class Step { Keep, Close, Handed };
  void loop();
  Step readHead(std::shared_ptr<HttpConn>& c);
  Step advance(std::shared_ptr<HttpConn>& c);
  Step linger(HttpConn& c);
  void refuse(HttpConn& c, int status, const std::string& text);
  void serve(std::shared_ptr<HttpConn> c, const RequestHead& head);
  BodyRead readBody(HttpConn& c, const RequestHead& head, std::string& body);
  BodyRead recvSome(int fd, size_t max, std::string& into);
  void giveBack(std::shared_ptr<HttpConn> c, bool keep);
  struct Reply {
    int status;
    std::string text;
    bool quit = false;
  };
  Reply runExec(const std::string& body, const std::string& sep);
};

// Every connection whose head is still arriving waits here on one poll, so a slow
// client costs a descriptor and at most kListenMaxHead bytes, never a worker; only a
// request that passed the checks gets a worker of its own.
void ListenServer::State::loop() {
  std::vector<std::shared_ptr<HttpConn>> conns, kept;
  std::vector<pollfd> fds;
  Clock::time_point acceptPausedUntil{};
  auto dropOldest = [&conns] {
    auto oldest = std::min_element(conns.begin(), conns.end(),
                                   [](const auto& a, const auto& b) { return a->deadline < b->deadline; });
    if (oldest != conns.end()) conns.erase(oldest);
  };
  for (;;) {
    std::vector<std::shared_ptr<HttpConn>> back;
    {
      std::lock_guard<std::mutex> lock(mu);
      back.swap(returned);
    }
    // Pipelined requests may have arrived whole already: no further bytes will wake them.
    for (auto& c : back)
      if (c->lingering || advance(c) == Step::Keep) conns.push_back(std::move(c));
    back.clear();

    const auto now = Clock::now();
    std::erase_if(conns, [now](const auto& c) { return c->deadline <= now; });
    const bool accepting = now >= acceptPausedUntil;
    auto wake = accepting ? Clock::time_point::max() : acceptPausedUntil;
    fds.clear();
    fds.push_back({stopFd.get(), POLLIN, 0});
    fds.push_back({kickFd.get(), POLLIN, 0});
    fds.push_back({accepting ? listener.get() : -1, POLLIN, 0});
    for (const auto& c : conns) {
      fds.push_back({c->fd.get(), POLLIN, 0});
      wake = std::min(wake, c->deadline);
    }
    if (::poll(fds.data(), fds.size(), PollTimeoutUntil(wake, now)) < 0) {
      if (errno == EINTR) continue;
      base::LogError("listen: server stopped", {{"error", "poll: " + base::ErrnoText(errno)}});
      return;
    }
    if (fds[0].revents != 0) return;
    if (fds[1].revents != 0) {
      uint64_t n;
      (void)!::read(kickFd.get(), &n, sizeof n);
    }
    kept.clear();
    for (size_t i = 0; i < conns.size(); ++i) {
      auto& c = conns[i];
      if (fds[3 + i].revents == 0 || (c->lingering ? linger(*c) : readHead(c)) == Step::Keep)
        kept.push_back(std::move(c));
    }
    conns.swap(kept);
    // What was not kept closes now: the next poll may sleep until another client comes.
    kept.clear();
    if (fds[2].revents & (POLLERR | POLLNVAL)) {
      base::LogError("listen: server stopped", {{"error", "listener failed"}});
      return;
    }
    if (!(fds[2].revents & POLLIN)) continue;
    for (int k = 0; k < kAcceptsPerRound; ++k) {
      int fd;
      const AcceptStep step = AcceptOne(listener.get(), fd);
      if (step == AcceptStep::kAgain) continue;
      if (step == AcceptStep::kDrained) break;
      if (step == AcceptStep::kOutOfFds) {
        // Out of descriptors: the oldest waiting client makes room, else wait a little.
        if (!conns.empty()) {
          dropOldest();
          continue;
        }
        acceptPausedUntil = Clock::now() + std::chrono::milliseconds(100);
        break;
      }
      if (step == AcceptStep::kFailed) {
        base::LogError("listen: server stopped", {{"error", "accept: " + base::ErrnoText(errno)}});
        return;
      }
      if (conns.size() >= kListenMaxWaiting) dropOldest();
      // Every reply goes out in one write: nothing is gained by holding it back.
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      auto c = std::make_shared<HttpConn>();
      c->fd = base::UniqueFd(fd);
      c->deadline = Clock::now() + limits.HeadTimeout;
      conns.push_back(std::move(c));
    }
  }
}

ListenServer::State::Step ListenServer::State::readHead(std::shared_ptr<HttpConn>& c) {
  const size_t room = kListenMaxHead - std::min(c->buf.size(), kListenMaxHead);
  if (room > 0) {
    char chunk[kReadChunk];
    const ssize_t n = ::recv(c->fd.get(), chunk, std::min(room, sizeof chunk), 0);
    if (n == 0) return Step::Close;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Step::Keep : Step::Close;
    c->buf.append(chunk, static_cast<size_t>(n));
  }
  return advance(c);
}

ListenServer::State::Step ListenServer::State::advance(std::shared_ptr<HttpConn>& c) {
  switch (c->scan.Scan(c->buf)) {
    case HeadScanner::More:
      return Step::Keep;
    case HeadScanner::TooLarge:
      // Nothing more of it is kept: what still comes is read out and dropped.
      refuse(*c, 431, "request head too large");
      return Step::Keep;
    case HeadScanner::Complete:
      break;
  }
  auto head =
      ParseRequestHead(std::string_view(c->buf).substr(c->scan.Start(), c->scan.End() - c->scan.Start()));
  c->buf.erase(0, c->scan.End());
  c->scan = HeadScanner();
  if (!head.ok()) {
    refuse(*c, 400, "bad request");
    return Step::Keep;
  }
  // Every request, whatever its method or path, proves it comes from the user first.
  const ListenRequestHead check{std::string(head->Field("Host").value_or("")),
                                std::string(head->Field("Authorization").value_or("")),
                                head->Field("Origin").has_value(), head->Field("Sec-Fetch-Site").has_value()};
  auto refusal = checkListenRequest(check, port, token);
  if (!refusal && head->Path() != "/exec") refusal = std::make_pair(404, "404 page not found");
  if (!refusal && head->Method != "POST") refusal = std::make_pair(405, "method not allowed");
  // Each admitted request holds a thread and a descriptor until it is answered.
  if (!refusal && busy.load() >= limits.MaxRequests)
    refusal = std::make_pair(503, "too many requests in progress");
  if (!refusal) {
    busy++;
    // The loop keeps its own reference until the worker is known to run.
    base::Error err = requests.TryGo([this, c, h = std::move(*head)]() mutable { serve(std::move(c), h); });
    if (!err) {
      c.reset();
      return Step::Handed;
    }
    busy--;
    base::LogError("listen: cannot serve a request", {{"error", err}});
    refusal = std::make_pair(503, err.message());
  }
  refuse(*c, refusal->first, refusal->second);
  return Step::Keep;
}

void ListenServer::State::refuse(HttpConn& c, int status, const std::string& text) {
  sendNow(c, PlainReply(status, text + "\n", true));
  ::shutdown(c.fd.get(), SHUT_WR);
  c.lingering = true;
  c.buf.clear();
  c.deadline = Clock::now() + kLinger;
}

ListenServer::State::Step ListenServer::State::linger(HttpConn& c) {
  char chunk[kReadChunk];
  const ssize_t n = ::recv(c.fd.get(), chunk, sizeof chunk, 0);
  if (n == 0) return Step::Close;
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Step::Keep : Step::Close;
  c.dropped += static_cast<size_t>(n);
  return c.dropped > kLingerMaxBytes ? Step::Close : Step::Keep;
}

void ListenServer::State::giveBack(std::shared_ptr<HttpConn> c, bool keep) {
  if (keep) {
    c->deadline = Clock::now() + limits.HeadTimeout;
  } else {
    ::shutdown(c->fd.get(), SHUT_WR);
    c->lingering = true;
    c->buf.clear();
    c->deadline = Clock::now() + kLinger;
  }
  {
    std::lock_guard<std::mutex> lock(mu);
    if (stopped) return;
    returned.push_back(std::move(c));
  }
  uint64_t one = 1;
  (void)!::write(kickFd.get(), &one, sizeof one);
}

BodyRead ListenServer::State::recvSome(int fd, size_t max, std::string& into) {
  for (;;) {
    const size_t old = into.size();
    into.resize(old + std::min(max, kReadChunk));
    const ssize_t n = ::recv(fd, into.data() + old, into.size() - old, 0);
    into.resize(old + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    if (n > 0) return BodyRead::Ok;
    if (n == 0) return BodyRead::Failed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return BodyRead::Failed;
    const Readiness w = waitFor(fd, POLLIN, stopFd.get(), limits.IOTimeout);
    if (w == Readiness::Stopped) return BodyRead::Stopped;
    if (w == Readiness::TimedOut) return BodyRead::Failed;
  }
}

BodyRead ListenServer::State::readBody(HttpConn& c, const RequestHead& head, std::string& body) {
  auto framing = FramingOf(head);
  if (!framing.ok()) return BodyRead::Failed;
  if (framing->kind == BodyFraming::None) return BodyRead::Ok;
  if (framing->kind == BodyFraming::Length && framing->length > kListenMaxBody) return BodyRead::TooLarge;
  if (head.ExpectsContinue()) {
    size_t written = 0;
    if (sendAll(c.fd.get(), "HTTP/1.1 100 Continue\r\n\r\n", stopFd.get(), limits.IOTimeout, written))
      return BodyRead::Failed;
  }
  if (framing->kind == BodyFraming::Length) {
    const size_t want = framing->length;
    const size_t first = std::min(want, c.buf.size());
    body.assign(c.buf, 0, first);
    c.buf.erase(0, first);
    while (body.size() < want)
      if (BodyRead r = recvSome(c.fd.get(), want - body.size(), body); r != BodyRead::Ok) return r;
    return BodyRead::Ok;
  }
  ChunkedDecoder decoder(kListenMaxBody);
  std::string in;
  in.swap(c.buf);
  for (;;) {
    size_t used = 0;
    switch (decoder.Feed(in, body, used)) {
      case ChunkedDecoder::Done:
        c.buf = in.substr(used);
        return BodyRead::Ok;
      case ChunkedDecoder::TooLarge:
        return BodyRead::TooLarge;
      case ChunkedDecoder::Bad:
        return BodyRead::Failed;
      case ChunkedDecoder::More:
        break;
    }
    in.clear();
    if (BodyRead r = recvSome(c.fd.get(), kReadChunk, in); r != BodyRead::Ok) return r;
  }
}

ListenServer::State::Reply ListenServer::State::runExec(const std::string& body, const std::string& sep) {
  if (body.find_first_not_of(" \t\r\n\v\f") == std::string::npos) return {400, "empty body\n"};
  HandoffDriver d(host.Loop, host.UI);
  auto [result, err] = RunExecScriptSep(d, body, sep);
  if (err) {
    switch (KindOf(err)) {
      case ExecErrorKind::Invalid:
        return {400, err.message() + "\n"};
      case ExecErrorKind::Timeout:
        return {408, err.message() + "\n"};
      case ExecErrorKind::Failed:
        break;
    }
    return {422, err.message() + "\n"};
  }
  return {200, "ok", result.ShutdownRequested};
}

// One admitted request on its own worker: the body, the script, the answer, then the
// connection goes back to the loop for the next request or to be closed.
void ListenServer::State::serve(std::shared_ptr<HttpConn> c, const RequestHead& head) {
  bool keep = head.KeepAlive();
  // The slot is free before the client can see the answer, so its next request finds it.
  struct Slot {
    std::atomic<size_t>& busy;
    bool held = true;
    void Release() {
      if (std::exchange(held, false)) busy--;
    }
    ~Slot() { Release(); }
  } slot{busy};
  auto answer = [&](const Reply& r) {
    slot.Release();
    size_t written = 0;
    base::Error err =
        sendAll(c->fd.get(), PlainReply(r.status, r.text, !keep), stopFd.get(), limits.IOTimeout, written);
    if (err)
      base::LogError("listen: failed to write exec response",
                     {{"written", std::to_string(written)}, {"error", err}});
    return !err;
  };
  std::string body;
  switch (readBody(*c, head, body)) {
    case BodyRead::Stopped:
      return;
    case BodyRead::TooLarge:
      keep = false;
      answer({413, "request body too large\n"});
      return giveBack(std::move(c), false);
    case BodyRead::Failed:
      keep = false;
      answer({400, "failed to read body\n"});
      return giveBack(std::move(c), false);
    case BodyRead::Ok:
      break;
  }
  const Reply r = runExec(body, head.QueryValue("sep"));
  if (r.quit) keep = false;
  const bool sent = answer(r);
  if (sent && r.quit && !host.Loop.Ctx.Done()) {
    if (auto err = StopExecLoop(host.Loop, host.StopLoop))
      base::LogError("listen: failed to apply exec shutdown", {{"error", err}});
  }
  giveBack(std::move(c), keep && sent);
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
  // While the port is still held: an editor that takes it next writes its own token.
  if (s_->tokenWritten) ::unlink(s_->tokenPath.c_str());
  uint64_t one = 1;
  (void)!::write(s_->stopFd.get(), &one, sizeof one);
  s_->loopWorker.Wait();
  s_->requests.Wait();
  s_->listener.reset();
  std::lock_guard<std::mutex> lock(s_->mu);
  s_->returned.clear();
}

std::pair<std::shared_ptr<ListenServer>, std::optional<ListenStartError>> serveExec(
    const std::string& address, const std::string& tokenDir, ListenHost host, ListenLimits limits) {
  auto fail = [](ListenStartError e) {
    return std::make_pair(std::shared_ptr<ListenServer>(), std::optional(e));
  };
  const int port = portNumber(address.substr(address.rfind(':') + 1));
  auto token = randomHex(32);
  if (!token.ok()) return fail({ListenStartError::Bind, "", token.error()});
  if (port < 1) return fail({ListenStartError::Bind, "", base::Error::New("bind: invalid port")});
  auto listener = bindLoopback(port);
  if (!listener.ok()) return fail({ListenStartError::Bind, "", listener.error()});

  auto s = std::make_shared<ListenServer::State>();
  s->listener = std::move(*listener);
  s->stopFd = base::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  s->kickFd = base::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!s->stopFd || !s->kickFd)
    return fail({ListenStartError::Bind, "", base::PathError("eventfd", "", errno)});
  s->port = port;
  s->token = *token;
  s->tokenPath = base::Join(tokenDir, "listen-" + std::to_string(port) + ".token");
  s->limits = limits;
  auto [ctx, cancel] = base::WithCancel(host.Loop.Ctx);
  host.Loop.Ctx = ctx;
  s->cancel = std::move(cancel);
  s->host = std::move(host);
  ListenServer::State* st = s.get();
  if (auto err = s->loopWorker.TryGo([st] { st->loop(); })) return fail({ListenStartError::Bind, "", err});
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
