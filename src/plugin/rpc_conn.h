// JSON-RPC connections of zuv.rpc: the dialled stream, a bounded inbound queue that
// hands every message to Lua on the UI loop in arrival order, a bounded outbound queue
// with one writer and a write time limit, and a close that is reported once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "jsonrpc/conn.h"
#include "jsonrpc/stream.h"

struct lua_State;

namespace zuv::plugin {

class Plugin;
class LuaRef;

// A dialled connection: read, written and closed from any thread. Closing ends blocked
// calls and tells the peer the stream ended.
class RPCStream : public jsonrpc::ByteReader, public jsonrpc::ByteWriter {
 public:
  void Close() override = 0;
};

// A stream over a connected socket (owned from here on).
base::Result<std::shared_ptr<RPCStream>> NewSocketRPCStream(int fd);

inline constexpr size_t kRPCInboxMessages = 256;
inline constexpr size_t kRPCMaxQueuedBytes = size_t{32} << 20;
inline constexpr int64_t kRPCMaxMessageSize = int64_t{32} << 20;
inline constexpr size_t kRPCOutboxFrames = 64;
inline constexpr std::chrono::seconds kRPCWriteTimeout{10};

// The outbound queue: frames the codec hands over, written in order by one worker,
// each write held to a time limit.
struct rpcOutbox : jsonrpc::ByteWriter, jsonrpc::FrameWriter {
  std::shared_ptr<RPCStream> transport;
  std::chrono::nanoseconds timeout = kRPCWriteTimeout;
  std::function<void(const base::Error&)> onError;  // the connection's close handling
  base::Context ctx = base::Context::Background();

  std::mutex mu;
  std::condition_variable cv;
  struct frame {
    std::string header, body;
  };
  std::deque<frame> frames;
  size_t pending = 0;  // queued or being written
  size_t bytes = 0;
  bool stopped = false;

  base::Error WriteFrame(std::string_view header, std::string_view body) override;
  base::Error Write(std::string_view data) override { return WriteFrame({}, data); }
  void Close() override { stop(); }
  void run();
  // Refuses further frames and drops the queued ones.
  void stop();

 private:
  base::Error timedWrite(std::string_view data);
};

using RPCDialFunc =
    std::function<base::Result<std::shared_ptr<RPCStream>>(const base::Context& ctx, const std::string& endpoint)>;

struct rpcConn : std::enable_shared_from_this<rpcConn> {
  std::weak_ptr<Plugin> p;
  std::string endpoint;
  base::Context ctx = base::Context::Background();
  base::CancelHandle cancel;
  std::shared_ptr<LuaRef> onRequest, onNotification, onClose;
  std::chrono::nanoseconds writeTimeout = kRPCWriteTimeout;

  std::mutex mu;
  std::shared_ptr<RPCStream> transport;
  std::shared_ptr<jsonrpc::Conn> conn;
  struct step {
    std::function<void()> run;
    int64_t size = -1;  // -1: an internal step, never counted nor dropped
  };
  std::vector<step> inbox;
  size_t inboxCount = 0, inboxBytes = 0;
  bool draining = false;
  bool closedByUs = false;
  bool closed = false;
  std::shared_ptr<rpcOutbox> outbox;

  // On a worker: dials, then queues the connect callback's call (first of all steps).
  void dial(const std::shared_ptr<LuaRef>& callback, const RPCDialFunc& dialFn);
  void enqueue(std::function<void()> run);
  void enqueueMessage(size_t size, std::function<void()> run);
  void drain();
  void handleNotification(const std::string& method, const jsonrpc::RawMessage& params);
  void handleRequest(const jsonrpc::Message& req, jsonrpc::ReplyFunc reply);
  void handleClose(const base::Error& err);
  // By the plugin: counted steps dropped at once, the close report follows.
  void close();
  // The open JSON-RPC connection, or null once closed.
  std::shared_ptr<jsonrpc::Conn> openConn();

 private:
  void dropCountedLocked();
  void postDrain();
  std::atomic<bool> closeOnce_{false};
};

// A plugin's connections, from connect until the dial fails or the close handling ran.
struct RPCTable {
  std::mutex mu;
  std::set<std::shared_ptr<rpcConn>> conns;
  bool closed = false;
  std::chrono::nanoseconds writeTimeout = kRPCWriteTimeout;  // lowered by tests
};

// "too many connections (limit 64)", "plugin stopped", or registered.
base::Error registerRPCConn(Plugin& p, const std::shared_ptr<rpcConn>& c);
void unregisterRPCConn(Plugin& p, const std::shared_ptr<rpcConn>& c);
// Closes every registered connection as the plugin's close does; no more register.
void closeRPCConns(RPCTable& t);

// Pushes a "zuv.rpc.conn" userdata holding c (lua_rpc.cpp).
void pushRPCConn(lua_State* L, const std::shared_ptr<rpcConn>& c);

// The text Lua sees for a failed request.
std::string rpcCallError(const base::Error& err, const base::Context& ctx);

}  // namespace zuv::plugin
