/*
 * Runs JSON-RPC connections over a dialled stream and carries their traffic to Lua callbacks. A
 * worker dials, wires the codec to an outbox and starts its writer; the codec's callbacks then
 * turn messages into inbox steps, which one posted drain at a time runs in order. Failures of the
 * reader, the writer, the write timer or a full inbox meet in one close path that runs once, stops
 * both queues and tells Lua. The connection's mutex guards the inbox and the closing flags, and is
 * released before Lua code or the close path runs.
 */
#include "plugin/rpc_conn.h"

#include <sys/socket.h>

#include <lua.hpp>

#include "base/timer.h"
#include "plugin/lua_json.h"
#include "plugin/lua_read.h"
#include "plugin/plugin.h"

namespace zuv::plugin {

namespace {

constexpr std::string_view kConnKind = "connections";
// Cancelling a context does not signal the outbox's condition variable, so an idle writer wakes
// this often to look.
constexpr auto kRpcTick = std::chrono::milliseconds(50);

const base::Error& errConnClosed() { return jsonrpc::ErrClosed(); }

// The socket's stream; closing also shuts the socket down so the peer sees the end at
// once, not when the last reader lets go of the descriptor.
class socketStream : public RPCStream {
 public:
  socketStream(std::shared_ptr<jsonrpc::FdStream> s, int fd) : s_(std::move(s)), fd_(fd) {}
  base::Result<size_t> Read(char* buf, size_t n) override { return s_->Read(buf, n); }
  base::Error Write(std::string_view data) override { return s_->Write(data); }
  void Close() override {
    s_->Close();
    ::shutdown(fd_, SHUT_RDWR);
  }

 private:
  std::shared_ptr<jsonrpc::FdStream> s_;
  int fd_;
};

// Calls fn on the UI loop while the plugin still has its state.
void callLua(const std::weak_ptr<Plugin>& w, const std::shared_ptr<LuaRef>& fn,
             const std::function<int(lua_State*)>& push) {
  // The strong reference keeps the plugin alive for the length of the call. With the plugin or its
  // state gone, the callback is silently skipped.
  auto q = w.lock();
  if (!q || !q->State() || !fn) return;
  (void)q->CallLuaFuncWith(fn, push);
}

// Empty or unreadable JSON is nil.
void pushRPCValue(lua_State* L, const jsonrpc::RawMessage& raw) {
  if (raw.empty()) {
    lua_pushnil(L);
    return;
  }
  auto v = decodeJSON(raw.data);
  if (!v || goToLua(L, *v)) lua_pushnil(L);
}

}  // namespace

base::Result<std::shared_ptr<RPCStream>> NewSocketRPCStream(int fd) {
  auto s = jsonrpc::FdStream::Make(fd, fd);
  if (!s) return s.error();
  return std::shared_ptr<RPCStream>(std::make_shared<socketStream>(*s, fd));
}

std::string rpcCallError(const base::Error& err, const base::Context& ctx) {
  // The peer's own error reply comes first, so its message survives even if the connection has
  // closed meanwhile.
  if (const auto* rpc = jsonrpc::AsRPCError(err)) return rpc->Message;
  if (ctx.Done() || err.Is(errConnClosed())) return errConnClosed().message();
  return err.message();
}

// ---- outbound ----

base::Error rpcOutbox::WriteFrame(std::string_view header, std::string_view body) {
  std::lock_guard lock(mu);
  if (stopped || ctx.Done()) return errConnClosed();
  size_t size = header.size() + body.size();
  // Refuses instead of waiting, so a slow peer cannot stall the caller. With 64 frames queued or
  // in flight the 65th fails; with 33,554,000 bytes held, a frame of 432 still fits the 33,554,432
  // limit and one of 433 does not.
  if (pending >= kRPCOutboxFrames || bytes + size > kRPCMaxQueuedBytes)
    return base::Error::New("RPC outbound queue is full");
  ++pending;
  bytes += size;
  frames.push_back({std::string(header), std::string(body)});
  cv.notify_all();
  return {};
}

void rpcOutbox::run() {
  for (;;) {
    frame f;
    {
      std::unique_lock lock(mu);
      while (frames.empty() && !stopped && !ctx.Done()) cv.wait_for(lock, kRpcTick);
      if (stopped || ctx.Done()) return;
      f = std::move(frames.front());
      frames.pop_front();
    }
    // Header and body are separate writes, each with its own time limit. Any failure ends the
    // writer, so no frame can follow a half-written one; timedWrite has already reported the
    // error.
    if (timedWrite(f.header) || timedWrite(f.body)) return;
    std::lock_guard lock(mu);
    // The counts drop only after the write, so a frame in flight still takes up room. stop()
    // zeroes them, and subtracting after that would wrap the unsigned values.
    if (!stopped) {
      --pending;
      bytes -= f.header.size() + f.body.size();
    }
  }
}

void rpcOutbox::stop() {
  std::lock_guard lock(mu);
  stopped = true;
  frames.clear();
  pending = bytes = 0;
  cv.notify_all();
}

base::Error rpcOutbox::timedWrite(std::string_view data) {
  if (data.empty()) return {};
  // The timer closes the connection, which ends the blocked write.
  auto fired = std::make_shared<std::atomic<bool>>(false);
  // The timer's callback holds its own copies, so it touches neither this outbox nor this call's
  // stack whenever it runs.
  auto report = onError;
  auto timer = base::DefaultTimers().AfterFunc(timeout, [fired, report] {
    fired->store(true);
    if (report) report(base::Error::New("RPC write timed out"));
  });
  auto err = transport->Write(data);
  timer.Stop();
  // A write cut off by the timer fails too; the flag keeps that secondary error from being
  // reported after the timeout.
  if (err && !fired->load() && onError) onError(err);
  return err;
}

// ---- the connection ----

void rpcConn::dial(const std::shared_ptr<LuaRef>& callback, const RPCDialFunc& dialFn) {
  auto self = shared_from_this();
  auto q = p.lock();
  if (!q) return;
  auto t = dialFn(ctx, endpoint);
  // Call without holding mu, because enqueue takes it. Lua gets nil and the message through the
  // inbox.
  auto fail = [&](const base::Error& err) {
    unregisterRPCConn(*q, self);
    enqueue([w = p, callback, msg = err.message()] {
      callLua(w, callback, [&](lua_State* L) { return pushNilAnd(L, msg); });
    });
  };
  if (!t) {
    fail(t.error());
    return;
  }
  bool post = false;
  std::weak_ptr<rpcConn> weak = self;
  {
    std::unique_lock lock(mu);
    // The connection was closed while dialling. With conn still null, close() ran the close
    // handling itself, so only the new stream is left to close.
    if (closed) {
      lock.unlock();
      (*t)->Close();
      return;
    }
    transport = *t;
    outbox = std::make_shared<rpcOutbox>();
    outbox->transport = transport;
    outbox->timeout = writeTimeout;
    outbox->ctx = ctx;
    // The connection owns the outbox and the codec that keep these callbacks; strong references
    // would form a cycle and it would never be freed.
    outbox->onError = [weak](const base::Error& err) {
      if (auto c = weak.lock()) c->handleClose(err);
    };
    jsonrpc::Options o;
    o.OnNotification = [weak](const std::string& method, const jsonrpc::RawMessage& params) {
      if (auto c = weak.lock()) c->handleNotification(method, params);
    };
    o.DispatchRequest = [weak](const jsonrpc::Message& req, jsonrpc::ReplyFunc reply) {
      if (auto c = weak.lock()) c->handleRequest(req, std::move(reply));
    };
    o.OnReplyError = o.OnClose = [weak](const base::Error& err) {
      if (auto c = weak.lock()) c->handleClose(err);
    };
    o.MaxMessageSize = kRPCMaxMessageSize;
    // Created under the lock: the connect result is queued before any inbound message.
    auto made = jsonrpc::Conn::TryNew(transport, outbox, std::move(o));
    if (!made) {
      closed = true;
      lock.unlock();
      (*t)->Close();
      fail(made.error());
      return;
    }
    conn = std::move(*made);
    // Size -1 keeps this step through a close that comes before it runs, so Lua gets the connect
    // result ahead of the close report.
    inbox.push_back({[w = p, callback, weak] {
                       auto q = w.lock();
                       auto c = weak.lock();
                       if (!q || !q->State() || !callback || !c) return;
                       (void)q->CallLuaFuncWith(callback, [&](lua_State* L) {
                         pushRPCConn(L, c);
                         lua_pushnil(L);
                         return 2;
                       });
                     },
                     -1});
    // Whoever turns draining on must post the drain; everyone else relies on the one already
    // pending.
    post = !draining;
    draining = true;
  }
  base::Error noWriter = q->Workers ? q->Workers->TryGo([ob = outbox] { ob->run(); }) : base::Error();
  if (post) postDrain();
  // Without a writer, frames would sit in the outbox unsent, so the connection is closed at once.
  if (noWriter) handleClose(noWriter);
}

void rpcConn::postDrain() {
  auto q = p.lock();
  if (!q) return;
  q->SafePostAsync({q, [self = shared_from_this()] { self->drain(); }});
}

void rpcConn::enqueue(std::function<void()> run) {
  bool post = false;
  {
    std::lock_guard lock(mu);
    // Does not look at closed, since the close report itself is queued after the connection has
    // closed.
    inbox.push_back({std::move(run), -1});
    post = !draining;
    draining = true;
  }
  if (post) postDrain();
}

void rpcConn::enqueueMessage(size_t size, std::function<void()> run) {
  bool post = false;
  {
    std::lock_guard lock(mu);
    if (closed) return;
    // The 257th waiting message closes the connection instead of being dropped alone, so Lua never
    // sees a stream with a gap.
    if (inboxCount >= kRPCInboxMessages || inboxBytes + size > kRPCMaxQueuedBytes) {
      post = false;
      closed = true;  // nothing counted runs from here on
      dropCountedLocked();
    } else {
      ++inboxCount;
      inboxBytes += size;
      inbox.push_back({std::move(run), static_cast<int64_t>(size)});
      post = !draining;
      draining = true;
      run = nullptr;
    }
  }
  // A run that is still set marks the overflow branch. handleClose takes mu, so it has to wait
  // until the block above has released it.
  if (run) {
    handleClose(base::Error::New("RPC incoming queue is full"));
    return;
  }
  if (post) postDrain();
}

void rpcConn::dropCountedLocked() {
  // The caller holds mu. Steps that drain has already swapped out are not here; drain skips those
  // itself by checking closed.
  std::erase_if(inbox, [](const step& s) { return s.size >= 0; });
  inboxCount = inboxBytes = 0;
}

void rpcConn::drain() {
  std::vector<step> steps;
  {
    std::lock_guard lock(mu);
    // Taking the whole batch lets steps run without mu, which a Lua callback that closes this
    // connection needs to take.
    steps.swap(inbox);
  }
  for (auto& s : steps) {
    {
      std::lock_guard lock(mu);
      if (s.size >= 0 && closed) continue;
    }
    s.run();
    if (s.size < 0) continue;
    std::lock_guard lock(mu);
    // Closing has already zeroed the counts, so only an open connection gives the room back.
    if (!closed) {
      --inboxCount;
      inboxBytes -= static_cast<size_t>(s.size);
    }
  }
  bool again = false;
  {
    std::lock_guard lock(mu);
    // The flag stays on during the batch, so arrivals do not post a second drain. They go to a
    // newly posted one, not a loop here, which lets the UI loop do other work in between.
    again = draining = !inbox.empty();
  }
  if (again) postDrain();
}

void rpcConn::handleNotification(const std::string& method, const jsonrpc::RawMessage& params) {
  // Without a handler the notification is discarded before it takes room in the inbox.
  if (!onNotification) return;
  enqueueMessage(method.size() + params.data.size(), [w = p, fn = onNotification, method, params] {
    callLua(w, fn, [&](lua_State* L) {
      lua_pushlstring(L, method.data(), method.size());
      pushRPCValue(L, params);
      return 2;
    });
  });
}

void rpcConn::handleRequest(const jsonrpc::Message& req, jsonrpc::ReplyFunc reply) {
  size_t size = req.Method.size() + req.ID.data.size() + req.Params.data.size();
  enqueueMessage(size, [w = p, fn = onRequest, method = req.Method, params = req.Params, reply] {
    // Requests are queued even without a handler, so the refusal is sent from the drain, in
    // arrival order.
    if (!fn) {
      reply(jsonrpc::Error(jsonrpc::kMethodNotFound, "method not supported: " + method).AsError());
      return;
    }
    auto q = w.lock();
    if (!q || !q->State()) {
      reply(errConnClosed());
      return;
    }
    base::Result<jsonrpc::RawMessage> result = jsonrpc::RawMessage{};
    auto err = q->CallLuaFuncTaking(
        fn,
        [&](lua_State* L) {
          lua_pushlstring(L, method.data(), method.size());
          pushRPCValue(L, params);
          return 2;
        },
        [&](lua_State* L) {
          auto v = luaToGo(L, -1);
          if (!v) {
            result = v.error();
            return;
          }
          auto text = encodeJSON(*v);
          if (text) {
            result = jsonrpc::RawMessage(std::move(*text));
          } else {
            result = text.error();
          }
        });
    // A failed call overrides whatever was stored; otherwise the reply is the handler's value as
    // JSON or the conversion error.
    if (err) result = hookError(err);
    reply(std::move(result));
  });
}

void rpcConn::handleClose(const base::Error& err) {
  // Reader, writer, timer, full inbox and close() may all arrive here, on different threads; the
  // exchange lets one through.
  if (closeOnce_.exchange(true)) return;
  bool byUs = false;
  std::shared_ptr<rpcOutbox> ob;
  std::shared_ptr<RPCStream> t;
  {
    std::lock_guard lock(mu);
    byUs = closedByUs;
    closed = true;
    dropCountedLocked();
    ob = outbox;
    t = std::move(transport);
  }
  cancel.Cancel();
  if (ob) ob->stop();
  if (t) t->Close();
  auto self = shared_from_this();
  if (auto q = p.lock()) {
    unregisterRPCConn(*q, self);
    // The last reference may be this one, on the connection's own reader: let it go on
    // a worker the plugin joins, so the reader is joined there rather than by itself.
    // Without a worker to spare it goes here: a group joins its own thread elsewhere.
    if (q->Workers) (void)q->Workers->TryGo([self] {});
  }
  if (!onClose) return;
  // Lua gets nil for the plugin's own close, no error or end of stream, and the text otherwise. A
  // stalled write gives "RPC write timed out", unless the plugin closed first.
  bool clean = byUs || !err || err.Is(jsonrpc::ErrEOF());
  enqueue([w = p, fn = onClose, clean, msg = err ? err.message() : std::string()] {
    callLua(w, fn, [&](lua_State* L) {
      if (clean) {
        lua_pushnil(L);
      } else {
        lua_pushlstring(L, msg.data(), msg.size());
      }
      return 1;
    });
  });
}

void rpcConn::close() {
  std::shared_ptr<rpcOutbox> ob;
  std::shared_ptr<RPCStream> t;
  bool dialled = false;
  {
    std::lock_guard lock(mu);
    closedByUs = true;
    closed = true;
    dropCountedLocked();
    ob = outbox;
    t = transport;
    // dial sets outbox and conn within one locked section, so this sees both or neither.
    dialled = conn != nullptr;
  }
  cancel.Cancel();
  if (ob) ob->stop();
  // The reader then sees the end and runs the close handling.
  if (t) t->Close();
  // Still dialling: the dial drops its stream and nothing else will report.
  if (!dialled) handleClose({});
}

std::shared_ptr<jsonrpc::Conn> rpcConn::openConn() {
  std::lock_guard lock(mu);
  // Also null while the dial is still in progress.
  return closed ? nullptr : conn;
}

// ---- the plugin's table ----

base::Error registerRPCConn(Plugin& p, const std::shared_ptr<rpcConn>& c) {
  auto& t = *p.rpcTable;
  // One lock covers the check, the job and the insert, so closeRPCConns either finds the
  // connection in the set or it is refused here.
  std::lock_guard lock(t.mu);
  if (t.closed) return base::Error::New("plugin stopped");
  if (auto err = p.StartJob(kConnKind)) return err;
  t.conns.insert(c);
  return {};
}

void unregisterRPCConn(Plugin& p, const std::shared_ptr<rpcConn>& c) {
  auto& t = *p.rpcTable;
  std::lock_guard lock(t.mu);
  // erase succeeds once per registration, so repeated calls end the job only once.
  if (t.conns.erase(c)) p.EndJob(kConnKind);
}

void closeRPCConns(RPCTable& t) {
  std::set<std::shared_ptr<rpcConn>> conns;
  {
    std::lock_guard lock(t.mu);
    t.closed = true;
    // Works on a copy, because close() can reach unregisterRPCConn, which locks t.mu and erases
    // from the set.
    conns = t.conns;
  }
  for (const auto& c : conns) c->close();
}

}  // namespace zuv::plugin
