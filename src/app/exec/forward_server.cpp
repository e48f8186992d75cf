// The running instance's side: the socket, the accept loop that holds connections until
// they speak, one worker per hand-over reading its requests in order, and the open step
// handed to the UI loop.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

#include "app/exec/accept.h"
#include "app/exec/driver.h"
#include "app/exec/forward.h"
#include "app/shell/app.h"
#include "base/filepath.h"
#include "base/log.h"
#include "base/oserror.h"
#include "base/text.h"
#include "base/timer.h"
#include "i18n/i18n.h"
#include "jsonrpc/conn.h"
#include "jsonrpc/json.h"
#include "term/tcell_screen.h"
#include "ui/group/editor_group.h"
#include "view/status.h"

namespace zuv::app {
namespace {

namespace json = jsonrpc::json;

base::Result<std::string> decodePath(const json::View& v, std::string_view what) {
  if (v.kind() != json::Kind::kString) return base::Errorf("decode {}: not a string", what);
  auto bytes = base::Base64Decode(v.Str(), true);
  if (!bytes.ok()) return base::Wrapf(bytes.error(), "decode {}", what);
  return std::move(*bytes);
}

base::Result<int64_t> decodeInt(const json::View& obj, std::string_view key) {
  json::View v = obj.Get(key);
  if (v.IsNull()) return int64_t{0};
  auto n = v.kind() == json::Kind::kNumber ? v.Int() : std::nullopt;
  if (!n) return base::Errorf("decode {}: not an integer", key);
  return *n;
}

base::Error decodeFiles(const json::View& list, std::vector<FileTarget>& out) {
  if (list.IsNull()) return {};
  if (list.kind() != json::Kind::kArray) return base::Error::New("decode files: not a list");
  for (json::View item : list) {
    if (item.IsNull()) {
      out.push_back({});
      continue;
    }
    if (item.kind() != json::Kind::kObject) return base::Error::New("decode file: not an object");
    FileTarget t;
    if (json::View p = item.Get("Path"); !p.IsNull()) {
      auto path = decodePath(p, "Path");
      if (!path.ok()) return path.error();
      t.Path = std::move(*path);
    }
    auto line = decodeInt(item, "Line");
    if (!line.ok()) return line.error();
    auto col = decodeInt(item, "Col");
    if (!col.ok()) return col.error();
    t.Line = *line;
    t.Col = *col;
    out.push_back(std::move(t));
  }
  return {};
}

using Clock = std::chrono::steady_clock;

// A hand-over being served: its socket and the worker that reads its requests.
struct Client {
  std::shared_ptr<jsonrpc::FdStream> stream;
  int fd = -1;  // owned by the stream; shut down to tell the peer at once
  void Hangup() {
    ::shutdown(fd, SHUT_RDWR);
    stream->Close();
  }
  std::atomic<uint64_t> requests{0};
  std::atomic<bool> busy{false};
};

// A connection the accept loop holds: one that has said nothing yet (it costs no
// worker), or one that is being told why it is not served and read out meanwhile, so
// that it reads the answer instead of a reset.
struct Held {
  base::UniqueFd fd;
  Clock::time_point deadline;
  std::string refusal;  // the framed answer; empty while the connection waits
  bool answered = false;
  size_t dropped = 0;
};

// After a refusal the client gets this long, and this many bytes, to read it.
constexpr auto kForwardRefusalLinger = std::chrono::seconds(1);
constexpr size_t kForwardRefusalMaxBytes = 2 * kForwardMaxMessage;
constexpr int kForwardAcceptsPerRound = 16;

// The error answer to a connection's first request, which every client sends with id 1.
std::string refusalFrame(const std::string& message) {
  const jsonrpc::Error err(jsonrpc::kInternalError, message);
  const std::string body = jsonrpc::EncodeReply(jsonrpc::RawMessage("1"), {}, &err);
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace

base::Result<ForwardSet> decodeForwardParams(std::string_view method, std::string_view params) {
  if (method != "open.v1" && method != "open.v2") return base::Errorf("method not supported: {}", method);
  auto doc = json::Doc::Parse(std::string(params.empty() ? "null" : params));
  if (!doc.ok()) return doc.error();
  json::View root = (*doc)->Root();
  ForwardSet out;
  if (method == "open.v1") {
    if (auto err = decodeFiles(root, out.Files)) return err;
    return out;
  }
  if (root.IsNull()) return out;
  if (root.kind() != json::Kind::kObject) return base::Error::New("decode open.v2 params: not an object");
  if (auto err = decodeFiles(root.Get("files"), out.Files)) return err;
  auto leftOut = decodeInt(root, "leftOut");
  if (!leftOut.ok()) return leftOut.error();
  if (*leftOut < 0) return base::Error::New("decode leftOut: negative");
  out.LeftOut = static_cast<size_t>(*leftOut);
  json::View folders = root.Get("folders");
  if (!folders.IsNull()) {
    if (folders.kind() != json::Kind::kArray) return base::Error::New("decode folders: not a list");
    for (json::View f : folders) {
      if (f.IsNull()) {
        out.Folders.emplace_back();
        continue;
      }
      auto path = decodePath(f, "folder");
      if (!path.ok()) return path.error();
      out.Folders.push_back(std::move(*path));
    }
  }
  return out;
}

struct ForwardServer::State : std::enable_shared_from_this<State> {
  std::string path;
  base::UniqueFd listener;
  base::UniqueFd wake;  // eventfd that ends the accept loop
  ForwardHost host;
  base::CancelHandle cancel;
  std::mutex mu;
  bool stopped = false;
  std::vector<std::shared_ptr<Client>> clients;  // under mu
  base::WorkerGroup acceptWorker, clientWorkers;

  void acceptLoop();
  // A connection that has spoken gets a worker; the refusal's text when it cannot.
  std::string start(base::UniqueFd& fd);
  void serve(const std::shared_ptr<Client>& c);
  void dropClient(const std::shared_ptr<Client>& c);
  // Hangs up unless another request has come by then.
  void expectRequest(const std::shared_ptr<Client>& c);
  base::Result<jsonrpc::RawMessage> handle(const std::string& method, const jsonrpc::RawMessage& params);
};

// Connections wait here on one poll until they send something, so a client that
// connects and says nothing costs a descriptor, never a worker; only a hand-over that
// has spoken gets one, and at most MaxClients at once.
void ForwardServer::State::acceptLoop() {
  std::vector<Held> held, kept;
  std::vector<pollfd> fds;
  Clock::time_point acceptPausedUntil{};
  auto refuse = [](Held& h, const std::string& why) {
    h.refusal = refusalFrame(why);
    h.deadline = Clock::now() + kForwardRefusalLinger;
  };
  for (;;) {
    const auto now = Clock::now();
    std::erase_if(held, [now](const Held& h) { return h.deadline <= now; });
    const bool accepting = now >= acceptPausedUntil;
    auto wakeAt = accepting ? Clock::time_point::max() : acceptPausedUntil;
    fds.clear();
    fds.push_back({wake.get(), POLLIN, 0});
    fds.push_back({accepting ? listener.get() : -1, POLLIN, 0});
    for (const Held& h : held) {
      fds.push_back({h.fd.get(), POLLIN, 0});
      wakeAt = std::min(wakeAt, h.deadline);
    }
    if (::poll(fds.data(), fds.size(), PollTimeoutUntil(wakeAt, now)) < 0) {
      if (errno == EINTR) continue;
      base::LogError("forward: poll", {{"error", base::ErrnoText(errno)}});
      return;
    }
    if (fds[0].revents != 0) return;
    kept.clear();
    for (size_t i = 0; i < held.size(); ++i) {
      Held& h = held[i];
      const short ev = fds[2 + i].revents;
      if (ev == 0) {
        kept.push_back(std::move(h));
        continue;
      }
      if (h.refusal.empty()) {
        if (!(ev & POLLIN)) continue;  // gone without a word
        // It has spoken: its request is on the way, and the client waits for the reply.
        std::string why = start(h.fd);
        if (why.empty()) continue;
        refuse(h, why);
      }
      // The answer goes once, then the end of writing; what it still sends is dropped.
      if (!h.answered) {
        (void)::send(h.fd.get(), h.refusal.data(), h.refusal.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::shutdown(h.fd.get(), SHUT_WR);
        h.answered = true;
      }
      char chunk[16 << 10];
      const ssize_t n = ::recv(h.fd.get(), chunk, sizeof chunk, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) continue;
      if (n > 0) h.dropped += static_cast<size_t>(n);
      if (h.dropped > kForwardRefusalMaxBytes) continue;
      kept.push_back(std::move(h));
    }
    held.swap(kept);
    // Those not kept close now: the next poll may sleep until another client comes.
    kept.clear();
    if (fds[1].revents & (POLLERR | POLLNVAL)) {
      base::LogError("forward: accept", {{"error", "listener failed"}});
      return;
    }
    if (!(fds[1].revents & POLLIN)) continue;
    for (int k = 0; k < kForwardAcceptsPerRound; ++k) {
      int fd;
      const AcceptStep step = AcceptOne(listener.get(), fd);
      if (step == AcceptStep::kAgain) continue;
      if (step == AcceptStep::kDrained) break;
      if (step == AcceptStep::kOutOfFds) {
        // Out of descriptors: wait a little instead of spinning.
        acceptPausedUntil = Clock::now() + std::chrono::milliseconds(100);
        break;
      }
      if (step == AcceptStep::kFailed) {
        base::LogError("forward: accept", {{"error", base::ErrnoText(errno)}});
        return;
      }
      if (held.size() >= kForwardMaxWaiting) {
        auto oldest = std::min_element(held.begin(), held.end(),
                                       [](const Held& a, const Held& b) { return a.deadline < b.deadline; });
        held.erase(oldest);
      }
      Held h;
      h.fd = base::UniqueFd(fd);
      h.deadline = Clock::now() + kForwardFirstRequestTimeout;
      held.push_back(std::move(h));
    }
  }
}

std::string ForwardServer::State::start(base::UniqueFd& fd) {
  {
    std::lock_guard<std::mutex> lock(mu);
    if (stopped) return "the running editor is shutting down";
    if (clients.size() >= host.MaxClients) return "the running editor is busy with other hand-overs; try again";
  }
  // The stream takes the descriptor only once a worker will read it.
  const int own = ::dup(fd.get());
  if (own < 0) return base::PathError("dup", "forward", errno).message();
  auto stream = jsonrpc::FdStream::Make(own, own);
  if (!stream.ok()) return stream.error().message();
  auto c = std::make_shared<Client>();
  c->stream = *stream;
  c->fd = own;
  {
    std::lock_guard<std::mutex> lock(mu);
    clients.push_back(c);
  }
  std::weak_ptr<State> weak = weak_from_this();
  base::Error err = clientWorkers.TryGo([weak, c] {
    if (auto self = weak.lock()) self->serve(c);
  });
  if (err) {
    dropClient(c);
    base::LogError("forward: cannot serve a hand-over", {{"error", err}});
    return "the running editor cannot take the hand-over: " + err.message();
  }
  fd.reset();
  return "";
}

void ForwardServer::State::dropClient(const std::shared_ptr<Client>& c) {
  std::lock_guard<std::mutex> lock(mu);
  std::erase(clients, c);
}

void ForwardServer::State::expectRequest(const std::shared_ptr<Client>& c) {
  std::weak_ptr<Client> weak = c;
  base::DefaultTimers().AfterFunc(kForwardFirstRequestTimeout, [weak, seen = c->requests.load()] {
    if (auto client = weak.lock(); client && !client->busy.load() && client->requests.load() == seen)
      client->Hangup();
  });
}

// One hand-over on its worker: its requests one after the other, each answered before
// the next is read, until the client hangs up.
void ForwardServer::State::serve(const std::shared_ptr<Client>& c) {
  jsonrpc::Codec codec(c->stream, c->stream, kForwardMaxMessage);
  expectRequest(c);
  for (;;) {
    auto m = codec.Receive();
    if (!m.ok()) break;
    // Notifications and stray replies ask nothing of a server.
    if (!m->IsRequest()) continue;
    c->busy = true;
    c->requests++;
    auto result = handle(m->Method, m->Params);
    std::string body;
    if (result.ok()) {
      body = jsonrpc::EncodeReply(m->ID, *result, nullptr);
    } else {
      const jsonrpc::Error* rpc = jsonrpc::AsRPCError(result.error());
      const jsonrpc::Error fallback(jsonrpc::kInternalError, result.error().message());
      body = jsonrpc::EncodeReply(m->ID, {}, rpc ? rpc : &fallback);
    }
    c->busy = false;
    if (codec.Send(body)) break;
    expectRequest(c);
  }
  c->Hangup();
  dropClient(c);
}

base::Result<jsonrpc::RawMessage> ForwardServer::State::handle(const std::string& method,
                                                               const jsonrpc::RawMessage& params) {
  if (method != "open.v1" && method != "open.v2")
    return jsonrpc::Error(jsonrpc::kMethodNotFound, "method not supported: " + method).AsError();
  auto set = decodeForwardParams(method, params.data);
  if (!set.ok()) return set.error();
  // The loop opens the files over several steps; this worker waits for the last one.
  // The hook the loop holds shares only the outcome; once every copy of it is dropped,
  // answered or not, the wait ends, as it does with the server.
  struct Outcome {
    std::mutex mu;
    std::optional<base::Error> err;
    base::CancelHandle finish;
  };
  struct Hook {
    std::shared_ptr<Outcome> o;
    ~Hook() {
      if (o) o->finish.Cancel();
    }
  };
  auto outcome = std::make_shared<Outcome>();
  auto [finished, finish] = base::WithCancel(host.Loop.Ctx);
  outcome->finish = std::move(finish);
  auto open = host.Open;
  base::Error err = runExecMainTimeout(
      host.Loop,
      [open, targets = std::move(*set), outcome]() -> base::Error {
        auto hook = std::make_shared<Hook>();
        hook->o = outcome;
        ForwardDone done = [hook](base::Error e) {
          {
            std::lock_guard<std::mutex> lock(hook->o->mu);
            hook->o->err = std::move(e);
          }
          hook->o->finish.Cancel();
        };
        if (open)
          open(targets, std::move(done));
        else
          done({});
        return {};
      },
      kForwardOpenTimeout);
  if (err) return err;
  finished.Wait();
  {
    std::lock_guard<std::mutex> lock(outcome->mu);
    if (!outcome->err) return base::Error::New("the running editor stopped before the files were opened");
    if (*outcome->err) return *outcome->err;
  }
  return jsonrpc::RawMessage(std::to_string(::getpid()));
}

base::Result<std::shared_ptr<ForwardServer>> serveForward(const std::string& path, ForwardHost host) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return base::PathError("listen unix", path, ENAMETOOLONG);
  std::memcpy(addr.sun_path, path.data(), path.size());
  base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return base::PathError("socket", path, errno);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
    return base::PathError("listen unix", path, errno);
  // The private directory is the guard; this only narrows the file itself.
  (void)::chmod(path.c_str(), 0600);
  if (::listen(fd.get(), SOMAXCONN) != 0) {
    int code = errno;
    ::unlink(path.c_str());
    return base::PathError("listen unix", path, code);
  }
  base::UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) {
    int code = errno;
    ::unlink(path.c_str());
    return base::PathError("eventfd", path, code);
  }
  auto s = std::make_shared<ForwardServer::State>();
  s->path = path;
  s->listener = std::move(fd);
  s->wake = std::move(wake);
  auto [ctx, cancel] = base::WithCancel(host.Loop.Ctx);
  host.Loop.Ctx = ctx;
  s->cancel = std::move(cancel);
  s->host = std::move(host);
  if (auto err = s->acceptWorker.TryGo([s] { s->acceptLoop(); })) {
    ::unlink(path.c_str());
    return err;
  }
  return std::make_shared<ForwardServer>(s);
}

ForwardServer::~ForwardServer() { Stop(); }

const std::string& ForwardServer::Path() const { return s_->path; }

void ForwardServer::Stop() {
  {
    std::lock_guard<std::mutex> lock(s_->mu);
    if (s_->stopped) return;
    s_->stopped = true;
  }
  // Open steps still waiting for the loop give up first.
  s_->cancel.Cancel();
  uint64_t one = 1;
  (void)!::write(s_->wake.get(), &one, sizeof one);
  s_->acceptWorker.Wait();
  ::unlink(s_->path.c_str());
  s_->listener.reset();
  std::vector<std::shared_ptr<Client>> clients;
  {
    std::lock_guard<std::mutex> lock(s_->mu);
    clients = s_->clients;
  }
  for (auto& c : clients) c->Hangup();
  s_->clientWorkers.Wait();
}

std::function<void()> StartForward(App& app) {
  auto fail = [&app](const char* key, const base::Error& err) {
    app.statusMessage(i18n::Format(key, {{"error", err.message()}}), view::NotifyError);
    return [] {};
  };
  const std::string dir = forwardDirectory();
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return fail("status.forwardCreateDirectory", base::PathError("mkdir", dir, errno));
  if (auto err = checkForwardDir(dir)) return fail("status.forwardCheckDirectory", err);

  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const std::string path = base::Join(dir, forwardSocketName(forwardPrefix(), now, ::getpid()));
  RegisterExecPayloads(app);
  ForwardHost host;
  if (app.Screen) host.Loop.Events = app.Screen->SharedEvents();
  host.Loop.LoopDone = app.eventLoopDoneSignal();
  App* a = &app;
  host.Open = [a](const ForwardSet& targets, ForwardDone done) { openForwarded(*a, targets, std::move(done)); };
  auto server = serveForward(path, std::move(host));
  if (!server.ok()) return fail("status.forwardListen", server.error());
  app.forwardSocket = path;
  base::LogInfo("forward: listening", {{"path", path}});
  return [a, srv = *server, path] {
    srv->Stop();
    if (a->forwardSocket == path) a->forwardSocket.clear();
  };
}

void openForwarded(App& app, const ForwardSet& targets, ForwardDone done) {
  base::Error folderErr;
  if (!targets.Folders.empty()) folderErr = app.addWorkspaceFolders(targets.Folders);
  // The cap is the user's limit, not a failure: the hand-over succeeds and the status
  // bar says what was left out, also of what the sender cut.
  const size_t cap = app.fileOpens.MaxFiles ? app.fileOpens.MaxFiles : maxOpenFiles();
  std::vector<FileTarget> files(targets.Files.begin(),
                                targets.Files.begin() + static_cast<ptrdiff_t>(std::min(cap, targets.Files.size())));
  const size_t leftOut = targets.LeftOut + (targets.Files.size() - files.size());
  App* a = &app;
  auto finish = [a, leftOut, cap, folderErr, done = std::move(done)](base::Error fileErr) {
    if (leftOut > 0) a->statusMessage(leftOutMessage(leftOut, cap), view::NotifyWarning);
    if (done) done(base::Error::Join({folderErr, fileErr}));
  };
  if (files.empty()) {
    finish({});
    return;
  }
  app.queueFileOpens(std::move(files), std::move(finish));
}

}  // namespace zuv::app
