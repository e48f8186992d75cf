// A JSON-RPC 2.0 connection over one pair of byte streams: requests with replies,
// notifications both ways, and handlers for what the peer sends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "jsonrpc/codec.h"

namespace zuv::jsonrpc {

// Answers one request: a result (empty for null) or an error. Only the first call has
// an effect; any thread, any time.
using ReplyFunc = std::function<void(base::Result<RawMessage> result)>;

struct Options {
  // Called on the read worker, in arrival order; reading waits for it.
  std::function<void(const std::string& method, const RawMessage& params)> OnNotification;
  // Called on a worker of its own per request. An error that carries a jsonrpc::Error
  // goes out as that error object.
  std::function<base::Result<RawMessage>(const std::string& method, const RawMessage& params)> OnRequest;
  // Takes over requests from OnRequest: called on the read worker with a reply function.
  std::function<void(const Message& request, ReplyFunc reply)> DispatchRequest;
  std::function<void(const base::Error& err)> OnReplyError;
  // A call was abandoned because its context ended.
  std::function<void(int64_t id)> OnCancel;
  // The read loop ended with this failure (after every waiting call was released).
  std::function<void(const base::Error& err)> OnClose;
  // The largest body accepted; 0 or less: no limit of any kind.
  int64_t MaxMessageSize = 0;
  // With a limit: a message over it is read past and handed here (its error carries an
  // OversizedMessage), and reading goes on. Unset: such a message ends the connection.
  std::function<void(const base::Error& err)> OnOversized;
  // Requests without a dispatcher wait for one of at most this many workers; past
  // MaxWaitingRequests, or when no worker can be started, a request is answered with an
  // error at once.
  size_t MaxRequestWorkers = 4;
  size_t MaxWaitingRequests = 1024;
  // Tests: starts a worker of the connection; may throw as a thread's start does.
  std::function<void(std::function<void()>)> StartWorker;
};

class Conn {
 public:
  // Starts the read loop on a worker of the connection and returns at once; throws as
  // a thread's start does.
  static std::unique_ptr<Conn> New(std::shared_ptr<ByteReader> r, std::shared_ptr<ByteWriter> w, Options opts);
  // New with a read loop that cannot start as an error.
  static base::Result<std::unique_ptr<Conn>> TryNew(std::shared_ptr<ByteReader> r, std::shared_ptr<ByteWriter> w,
                                                    Options opts);
  // Closes the streams, calls no handler from then on, and joins the connection's
  // workers. May run inside a handler of this connection.
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Sends a request and waits for its reply, the end of ctx or the end of the
  // connection. A reply's error object comes back as a base::Error carrying it.
  base::Result<RawMessage> Call(const base::Context& ctx, std::string_view method, const RawMessage& params);
  // Sends a notification (empty params are left out); the write error, if any.
  base::Error Notify(std::string_view method, const RawMessage& params);
  // Writes one already encoded message.
  base::Error Send(std::string_view body);
  // Ends the streams: the read loop ends and OnClose runs.
  void Close();
  // What the destructor does, for owners whose handlers must be finished before they
  // go: closes the streams, calls no handler from then on and joins the workers.
  void Stop();
  // Done once the read loop has ended and OnClose has returned.
  base::Context Done() const;

 private:
  struct Inner;
  explicit Conn(std::shared_ptr<Inner> in) : in_(std::move(in)) {}
  std::shared_ptr<Inner> in_;
};

}  // namespace zuv::jsonrpc
