// JSON-RPC 2.0 messages and their Content-Length framing over a pair of byte streams.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "jsonrpc/json.h"
#include "jsonrpc/stream.h"

namespace zuv::jsonrpc {

// The error object of a reply; travels inside a base::Error as its detail, with the
// text "jsonrpc error <code>: <message>".
struct Error : base::ErrorDetail {
  int64_t Code = 0;
  std::string Message;
  RawMessage Data;  // left out when empty

  Error() = default;
  Error(int64_t code, std::string message, RawMessage data = {})
      : Code(code), Message(std::move(message)), Data(std::move(data)) {}
  base::Error AsError() const;
};

// The first jsonrpc::Error in err's chain, or nullptr.
inline const Error* AsRPCError(const base::Error& err) { return err.As<Error>(); }

// "connection closed".
const base::Error& ErrClosed();

// The detail of "message of N bytes exceeds the M byte limit". A message read past
// keeps its `id` when its first or last bytes show it (a member before any nested
// value, or the last one), and whether it carried a `method` before that.
struct OversizedMessage : base::ErrorDetail {
  int64_t Size = 0;
  int64_t Limit = 0;
  RawMessage ID;
  bool HasMethod = false;
  OversizedMessage(int64_t size, int64_t limit) : Size(size), Limit(limit) {}
};

// What OversizedMessage keeps, from the first and the last bytes of a body.
void ReadSkippedHead(std::string_view head, std::string_view tail, RawMessage& id, bool& has_method);

inline constexpr int64_t kMethodNotFound = -32601;
inline constexpr int64_t kInternalError = -32603;

// Any incoming message. Raw values are slices of the received body.
struct Message {
  std::string JSONRPC;
  RawMessage ID;
  std::string Method;
  RawMessage Result;
  std::optional<jsonrpc::Error> Error;
  RawMessage Params;

  // `id` present and not null.
  bool HasID() const { return !ID.empty() && !ID.IsNull(); }
  bool IsRequest() const { return HasID() && !Method.empty(); }
  bool IsNotification() const { return !HasID() && !Method.empty(); }

  // Decodes a message body: a JSON object of this shape (null reads as an empty
  // message). Invalid UTF-8 reads as U+FFFD; nesting past 512 levels fails.
  static base::Result<Message> Decode(std::string body);
};

// Encodes an outgoing request (id < 0: a notification, without `id`); empty params are
// left out.
std::string EncodeRequest(int64_t id, std::string_view method, const RawMessage& params);
// Encodes a reply: error when given, else result (null when empty).
std::string EncodeReply(const RawMessage& id, const RawMessage& result, const Error* error);

class Codec {
 public:
  static constexpr size_t kBufferSize = 4096;
  static constexpr size_t kMaxHeaderBytes = 8192;

  // max_content_length <= 0: no limit of any kind. With skip_oversized, a body over the
  // limit is read past without being kept, and the error (an OversizedMessage) leaves
  // the stream at the next frame.
  Codec(std::shared_ptr<ByteReader> r, std::shared_ptr<ByteWriter> w, int64_t max_content_length,
        bool skip_oversized = false);

  // Writes one frame: "Content-Length: N\r\n\r\n" and the body, atomically.
  base::Error Send(std::string_view body);
  // Reads one frame and decodes it. Not for concurrent use.
  base::Result<Message> Receive();
  // The frame's body without decoding it.
  base::Result<std::string> ReceiveBody();

  ByteReader& reader() { return *reader_; }
  ByteWriter& writer() { return *writer_; }

 private:
  base::Result<std::string> ReadHeaderLine(size_t allowed);
  // Fills the buffer; false with err set at the end of the stream or on failure.
  bool Fill(base::Error* err);
  // Reads n body bytes and drops them, keeping the first and the last few.
  base::Error Skip(uint64_t n, std::string& head, std::string& tail);

  std::shared_ptr<ByteReader> reader_;
  std::shared_ptr<ByteWriter> writer_;
  FrameWriter* frame_writer_ = nullptr;
  int64_t max_content_length_;
  bool skip_oversized_;
  std::mutex mu_;  // write lock: one whole frame under it
  char buf_[kBufferSize];
  size_t head_ = 0, tail_ = 0;
};

}  // namespace zuv::jsonrpc
