/*
 * Runs one JSON-RPC connection: a read loop receives messages and sorts them into notifications,
 * requests and replies. Call files a mailbox under a new id, sends the request and sleeps until
 * the loop puts the reply in, the connection ends or the caller's context does. Requests go to
 * OnRequest on a few workers, or to DispatchRequest with a function that answers later. The state
 * sits in Inner, which tasks hold through shared pointers, so it can outlive Conn. When the loop
 * ends it closes the waiting mailboxes, calls OnClose and then ends the Done context.
 */
#include "jsonrpc/conn.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "base/log.h"
#include "base/timer.h"

namespace zuv::jsonrpc {

namespace {

// A channel with room for exactly one message.
struct Mailbox {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Message> msg;
  bool closed = false;

  void Put(Message m) {
    std::lock_guard<std::mutex> lock(mu);
    if (!msg && !closed) msg = std::move(m);
    cv.notify_all();
  }
  void Close() {
    std::lock_guard<std::mutex> lock(mu);
    closed = true;
    cv.notify_all();
  }
  void Wake() {
    // Taking mu matters although nothing changes here: a waiter that has just found its condition
    // false is asleep before this notify, and can't miss it.
    std::lock_guard<std::mutex> lock(mu);
    cv.notify_all();
  }
};

}  // namespace

struct Conn::Inner : std::enable_shared_from_this<Conn::Inner> {
  Inner(std::shared_ptr<ByteReader> r, std::shared_ptr<ByteWriter> w, Options o)
      : Inner(std::move(r), std::move(w), std::move(o), base::WithCancel(base::Context::Background())) {}
  Inner(std::shared_ptr<ByteReader> r, std::shared_ptr<ByteWriter> w, Options o,
        std::pair<base::Context, base::CancelHandle> done)
      : codec(r, w, o.MaxMessageSize, static_cast<bool>(o.OnOversized)),
        reader(std::move(r)),
        writer(std::move(w)),
        opts(std::move(o)),
        done_ctx(std::move(done.first)),
        done_cancel(std::move(done.second)) {}

  // Must stay ahead of the members below: members are initialized in this order, and the codec
  // needs r, w and o before they are moved from.
  Codec codec;
  std::shared_ptr<ByteReader> reader;
  std::shared_ptr<ByteWriter> writer;
  const Options opts;
  std::atomic<bool> stopping{false};  // the owner is gone: no more handler calls

  std::mutex mu;  // guards the next three
  int64_t next_id = 1;
  std::map<int64_t, std::shared_ptr<Mailbox>> pending;
  // Set under the same lock that empties pending, so a Call either sees it or has its mailbox
  // closed by the loop.
  bool closed = false;

  base::Context done_ctx;
  base::CancelHandle done_cancel;
  base::WorkerGroup workers;

  std::mutex req_mu;  // guards the next two
  std::deque<Message> requests;  // waiting for a request worker
  size_t req_workers = 0;

  void CloseStreams() {
    reader->Close();
    writer->Close();
  }

  // Throws as a thread's start does.
  void Start(std::function<void()> fn) {
    if (opts.StartWorker)
      opts.StartWorker(std::move(fn));
    else
      workers.Go(std::move(fn));
  }

  void ReadLoop();
  void Handle(Message m);
  void QueueRequest(Message m);
  void ServeRequests();
  void HandleReply(Message m);
  void Answer(const Message& req);
  void SendReply(const Message& req, const base::Result<RawMessage>& result);
  ReplyFunc MakeReply(const Message& req);
};

// A message that does not fit in memory, or a handler that runs out of it, ends this
// connection with an error instead of the program.
void Conn::Inner::ReadLoop() {
  base::Error end;
  for (;;) {
    try {
      auto m = codec.Receive();
      if (!m.ok()) {
        if (const auto* big = m.error().As<OversizedMessage>(); big && opts.OnOversized) {
          base::LogDebug("jsonrpc message dropped", {{"err", m.error()}});
          // Told before the call it ends returns: its caller finds the line in the log.
          if (!stopping) opts.OnOversized(m.error());
          // A reply read past still ends its call, with the reason, at once; a request
          // read past is answered with it.
          if (!big->ID.empty()) {
            Message failed;
            failed.ID = big->ID;
            if (big->HasMethod) {
              SendReply(failed, Error(kInternalError, m.error().message()).AsError());
            } else {
              failed.Error = Error(kInternalError, m.error().message());
              HandleReply(std::move(failed));
            }
          }
          continue;
        }
        end = m.error();
        break;
      }
      if (stopping) continue;
      Handle(std::move(*m));
    } catch (const std::bad_alloc&) {
      end = base::Error::New("out of memory reading a message");
      break;
    } catch (const std::exception& e) {
      end = base::Errorf("reading a message: {}", e.what());
      break;
    }
  }
  base::LogDebug("jsonrpc read loop exit", {{"err", end}});
  std::map<int64_t, std::shared_ptr<Mailbox>> waiting;
  {
    std::lock_guard<std::mutex> lock(mu);
    closed = true;
    waiting.swap(pending);
  }
  // Mailboxes are closed outside mu and before OnClose, so blocked calls return without waiting
  // for that handler.
  for (auto& [id, box] : waiting) box->Close();
  if (opts.OnClose && !stopping) {
    try {
      opts.OnClose(end);
    } catch (const std::exception& e) {
      base::LogError("jsonrpc close handler failed", {{"err", e.what()}});
    }
  }
  // Last, so that Done ends after OnClose has returned.
  done_cancel();
}

void Conn::Inner::Handle(Message m) {
  if (m.IsNotification()) {
    // Runs on the read loop, as DispatchRequest does: while a handler is busy no reply is read, so
    // one that waits here for a Call holds up its own answer.
    if (opts.OnNotification) opts.OnNotification(m.Method, m.Params);
  } else if (m.IsRequest()) {
    if (opts.DispatchRequest)
      opts.DispatchRequest(m, MakeReply(m));
    else
      QueueRequest(std::move(m));
  } else {
    HandleReply(std::move(m));
  }
}

// Requests share a few workers: a peer that sends thousands at once gets them answered
// in turn, or refused, instead of a thread each.
void Conn::Inner::QueueRequest(Message m) {
  std::unique_lock<std::mutex> lock(req_mu);
  if (requests.size() >= opts.MaxWaitingRequests) {
    // Unlocked first, because sending can block and workers need req_mu to go on.
    lock.unlock();
    SendReply(m, Error(kInternalError, "too many requests waiting").AsError());
    return;
  }
  requests.push_back(std::move(m));
  // A worker gives up its count under req_mu and only with the queue empty, or when stopping, so
  // those counted here will see the new request. A setting of 0 still gets one worker.
  if (req_workers >= std::max<size_t>(opts.MaxRequestWorkers, 1)) return;
  // Counted before the start: the new worker may finish and subtract itself before Start returns.
  ++req_workers;
  lock.unlock();
  std::string failure;
  try {
    auto self = shared_from_this();
    Start([self] { self->ServeRequests(); });
    return;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // The workers still running take the queue; with none left, nobody would.
  std::vector<Message> refused;
  lock.lock();
  // Takes back the count made for the failed start. At 0 the whole queue is refused, this request
  // included.
  if (--req_workers == 0) {
    refused.assign(std::make_move_iterator(requests.begin()), std::make_move_iterator(requests.end()));
    requests.clear();
  }
  lock.unlock();
  for (const Message& r : refused) SendReply(r, Error(kInternalError, "cannot start a worker: " + failure).AsError());
}

void Conn::Inner::ServeRequests() {
  for (;;) {
    Message m;
    {
      std::lock_guard<std::mutex> lock(req_mu);
      if (requests.empty() || stopping) {
        requests.clear();
        --req_workers;
        return;
      }
      m = std::move(requests.front());
      requests.pop_front();
    }
    Answer(m);
  }
}

void Conn::Inner::HandleReply(Message m) {
  if (!m.HasID()) return;
  auto doc = json::Doc::Parse(m.ID.data);
  if (!doc.ok()) return;
  auto id = (*doc)->Root().Int();
  // Call hands out integer ids, so a reply whose id is anything else belongs to no call.
  if (!id) return;
  std::shared_ptr<Mailbox> box;
  {
    std::lock_guard<std::mutex> lock(mu);
    auto it = pending.find(*id);
    if (it == pending.end()) return;
    box = std::move(it->second);
    pending.erase(it);
  }
  box->Put(std::move(m));
}

void Conn::Inner::Answer(const Message& req) {
  if (stopping) return;
  if (!opts.OnRequest) {
    SendReply(req, Error(kMethodNotFound, "method not supported: " + req.Method).AsError());
    return;
  }
  base::Result<RawMessage> result = RawMessage();
  try {
    result = opts.OnRequest(req.Method, req.Params);
  } catch (const std::bad_alloc&) {
    result = base::Error::New("out of memory");
  } catch (const std::exception& e) {
    result = base::Error::New(e.what());
  }
  SendReply(req, result);
}

void Conn::Inner::SendReply(const Message& req, const base::Result<RawMessage>& result) {
  std::string body;
  if (!result.ok()) {
    // A jsonrpc::Error in the chain keeps its own code and data; other errors go out as
    // kInternalError with their text.
    const Error* rpc = result.error().As<Error>();
    Error fallback(kInternalError, result.error().message());
    body = EncodeReply(req.ID, {}, rpc ? rpc : &fallback);
  } else if (auto err = result->empty() ? base::Error() : json::Validate(result->data)) {
    // The result is pasted into the body as it is, so bad JSON in it would spoil the whole
    // message; the peer gets an error in its place. An empty result skips the check and is sent as
    // null.
    Error bad(kInternalError, err.message());
    body = EncodeReply(req.ID, {}, &bad);
  } else {
    body = EncodeReply(req.ID, *result, nullptr);
  }
  if (auto err = codec.Send(body)) {
    base::LogDebug("jsonrpc reply failed", {{"method", req.Method}, {"err", err}});
    if (opts.OnReplyError && !stopping) opts.OnReplyError(err);
  }
}

ReplyFunc Conn::Inner::MakeReply(const Message& req) {
  // A reply function kept after the connection is gone holds no Inner alive and does nothing.
  std::weak_ptr<Inner> weak = weak_from_this();
  auto once = std::make_shared<std::atomic<bool>>(false);
  auto shared_req = std::make_shared<const Message>(req);
  return [weak, once, shared_req](base::Result<RawMessage> result) {
    // The exchange lets the first call through and drops repeats, from other threads as well.
    if (once->exchange(true)) return;
    auto self = weak.lock();
    if (!self) return;
    // Shared rather than moved into the task, since the fallback below needs it if Start throws.
    auto send = std::make_shared<base::Result<RawMessage>>(std::move(result));
    try {
      self->Start([self, shared_req, send] { self->SendReply(*shared_req, *send); });
    } catch (const std::exception&) {
      // No worker to spare: the reply goes out on this thread.
      self->SendReply(*shared_req, *send);
    }
  };
}

std::unique_ptr<Conn> Conn::New(std::shared_ptr<ByteReader> r, std::shared_ptr<ByteWriter> w, Options opts) {
  auto in = std::make_shared<Inner>(std::move(r), std::move(w), std::move(opts));
  in->workers.Go([in] { in->ReadLoop(); });
  return std::unique_ptr<Conn>(new Conn(in));
}

base::Result<std::unique_ptr<Conn>> Conn::TryNew(std::shared_ptr<ByteReader> r, std::shared_ptr<ByteWriter> w,
                                                  Options opts) {
  auto in = std::make_shared<Inner>(std::move(r), std::move(w), std::move(opts));
  if (base::Error err = in->workers.TryGo([in] { in->ReadLoop(); })) return err;
  return std::unique_ptr<Conn>(new Conn(in));
}

Conn::~Conn() { Stop(); }

void Conn::Stop() {
  // Set before the streams close, so that OnClose is not called for the end this causes. Wait
  // covers the tasks in workers, not those given to StartWorker, which keep Inner alive by their
  // own pointer.
  in_->stopping = true;
  in_->CloseStreams();
  in_->workers.Wait();
}

void Conn::Close() { in_->CloseStreams(); }

base::Context Conn::Done() const { return in_->done_ctx; }

base::Error Conn::Send(std::string_view body) { return in_->codec.Send(body); }

base::Error Conn::Notify(std::string_view method, const RawMessage& params) {
  return in_->codec.Send(EncodeRequest(-1, method, params));
}

base::Result<RawMessage> Conn::Call(const base::Context& ctx, std::string_view method, const RawMessage& params) {
  if (ctx.Done()) return ctx.Err();
  auto in = in_;
  auto box = std::make_shared<Mailbox>();
  int64_t id;
  {
    std::lock_guard<std::mutex> lock(in->mu);
    // The mailbox is filed before the request goes out; a quick reply would otherwise find no one
    // waiting.
    id = in->next_id++;
    if (in->closed)
      box->closed = true;
    else
      in->pending[id] = box;
  }
  if (auto err = in->codec.Send(EncodeRequest(id, method, params))) {
    std::lock_guard<std::mutex> lock(in->mu);
    in->pending.erase(id);
    return err;
  }

  // A child context wakes the mailbox when the caller's ends; cancelling it on return
  // drops the registration.
  auto [wake_ctx, wake_cancel] = base::WithCancel(ctx);
  wake_ctx.AfterDone([box] { box->Wake(); });
  std::unique_lock<std::mutex> lock(box->mu);
  box->cv.wait(lock, [&] { return box->msg.has_value() || box->closed || ctx.Done(); });
  // Looked at first, so a reply that has arrived wins over a close or cancellation at the same
  // moment.
  if (box->msg) {
    Message m = std::move(*box->msg);
    lock.unlock();
    if (m.Error) return m.Error->AsError();
    return std::move(m.Result);
  }
  if (box->closed) return ErrClosed();
  // Released before in->mu is taken, so the two locks are not held together. With the entry
  // erased, a late reply is ignored.
  lock.unlock();
  {
    std::lock_guard<std::mutex> plock(in->mu);
    in->pending.erase(id);
  }
  if (in->opts.OnCancel && !in->stopping) in->opts.OnCancel(id);
  return ctx.Err();
}

}  // namespace zuv::jsonrpc
