// The running instance's side: the socket, the accept loop, one JSON-RPC connection per
// client and the open step handed to the UI loop.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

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

// One accepted client.
struct Client {
  std::shared_ptr<jsonrpc::FdStream> stream;
  int fd = -1;  // owned by the stream; shut down to tell the peer at once
  void Hangup() {
    ::shutdown(fd, SHUT_RDWR);
    stream->Close();
  }
  std::unique_ptr<jsonrpc::Conn> conn;
  std::atomic<bool> asked{false};
  std::atomic<int> active{0};
};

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
  std::vector<std::shared_ptr<Client>> clients;
  base::WorkerGroup workers;

  void acceptLoop();
  void serve(base::UniqueFd fd);
  // Drops clients whose reading ended and whose requests were answered.
  void reap();
  base::Result<jsonrpc::RawMessage> handle(Client& c, const std::string& method,
                                           const jsonrpc::RawMessage& params);
};

void ForwardServer::State::acceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listener.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      base::LogError("forward: poll", {{"error", base::ErrnoText(errno)}});
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents & (POLLERR | POLLNVAL)) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors: wait a little instead of spinning.
        pollfd w{wake.get(), POLLIN, 0};
        if (::poll(&w, 1, 100) > 0) return;
        continue;
      }
      return;
    }
    reap();
    serve(base::UniqueFd(fd));
  }
}

void ForwardServer::State::reap() {
  std::vector<std::shared_ptr<Client>> done;
  {
    std::lock_guard<std::mutex> lock(mu);
    auto it = std::partition(clients.begin(), clients.end(), [](const std::shared_ptr<Client>& c) {
      return !(c->conn->Done().Done() && c->active.load() == 0);
    });
    done.assign(std::make_move_iterator(it), std::make_move_iterator(clients.end()));
    clients.erase(it, clients.end());
  }
  // Destroyed outside the lock: each joins its own workers.
}

void ForwardServer::State::serve(base::UniqueFd fd) {
  auto stream = jsonrpc::FdStream::Make(fd.get(), fd.get());
  if (!stream.ok()) return;
  auto c = std::make_shared<Client>();
  c->stream = *stream;
  c->fd = fd.release();
  std::weak_ptr<State> weak = weak_from_this();
  std::weak_ptr<Client> weakClient = c;
  jsonrpc::Options opts;
  opts.MaxMessageSize = kForwardMaxMessage;
  opts.OnRequest = [weak, weakClient](
                       const std::string& method,
                       const jsonrpc::RawMessage& params) -> base::Result<jsonrpc::RawMessage> {
    auto self = weak.lock();
    auto client = weakClient.lock();
    if (!self || !client) return jsonrpc::ErrClosed();
    return self->handle(*client, method, params);
  };
  // Reading has ended: the socket has nothing more to say.
  opts.OnClose = [weakClient](const base::Error&) {
    if (auto client = weakClient.lock()) client->Hangup();
  };
  {
    std::lock_guard<std::mutex> lock(mu);
    if (stopped) return;
    c->conn = jsonrpc::Conn::New(c->stream, c->stream, std::move(opts));
    clients.push_back(c);
  }
  // A client that connects and says nothing is dropped.
  base::DefaultTimers().AfterFunc(kForwardFirstRequestTimeout, [weakClient] {
    if (auto client = weakClient.lock(); client && !client->asked.load()) client->Hangup();
  });
}

base::Result<jsonrpc::RawMessage> ForwardServer::State::handle(Client& c, const std::string& method,
                                                               const jsonrpc::RawMessage& params) {
  c.asked = true;
  c.active++;
  struct Leave {
    Client& c;
    ~Leave() { c.active--; }
  } leave{c};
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
  base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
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
  s->workers.Go([s] { s->acceptLoop(); });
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
  s_->workers.Wait();
  ::unlink(s_->path.c_str());
  s_->listener.reset();
  std::vector<std::shared_ptr<Client>> clients;
  {
    std::lock_guard<std::mutex> lock(s_->mu);
    clients.swap(s_->clients);
  }
  for (auto& c : clients) c->conn->Stop();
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
  if (targets.Files.empty()) {
    if (done) done(folderErr);
    return;
  }
  app.queueFileOpens(targets.Files, [folderErr, done = std::move(done)](base::Error fileErr) {
    if (done) done(base::Error::Join({folderErr, fileErr}));
  });
}

}  // namespace zuv::app
