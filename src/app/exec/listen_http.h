// The little of HTTP/1.1 the command server speaks: request heads found under a size and
// line cap before anything is kept of them, their fields, body framing and plain replies.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace zuv::app {

inline constexpr size_t kListenMaxHead = 64 << 10;
inline constexpr int kListenMaxHeadLines = 100;  // header lines; the request line aside

// Finds where a request head ends as its bytes arrive, looking at each byte once.
// Blank lines before the request line are skipped, as a client may send one after a body.
class HeadScanner {
 public:
  enum Status { More, Complete, TooLarge };
  // buf: every byte received since the head began (it may run on past the head). Bytes
  // past kListenMaxHead are never looked at: a head that has not ended there is too large.
  Status Scan(std::string_view buf);
  // After Complete: the head from its request line up to and including its blank line.
  size_t Start() const { return start_; }
  size_t End() const { return end_; }

 private:
  size_t pos_ = 0, start_ = 0, lineStart_ = 0, end_ = 0;
  int lines_ = 0;
  bool started_ = false;
};

struct RequestHead {
  std::string Method, Target;
  bool Http11 = true;
  std::vector<std::pair<std::string, std::string>> Fields;

  // The first field of that name (any case), nullopt when there is none.
  std::optional<std::string_view> Field(std::string_view name) const;
  size_t Count(std::string_view name) const;
  std::string_view Path() const;
  // The decoded value of the first query parameter of that name; empty when it is absent
  // or badly escaped.
  std::string QueryValue(std::string_view name) const;
  // Whether the client lets the connection carry another request after this one.
  bool KeepAlive() const;
  bool ExpectsContinue() const;
};

// The request line and fields of a head as HeadScanner delimits it. Obsolete line folding,
// stray control bytes and a second Host are refused.
base::Result<RequestHead> ParseRequestHead(std::string_view head);

// How the body follows the head.
struct BodyFraming {
  enum Kind { None, Length, Chunked } kind = None;
  size_t length = 0;  // Length: the declared size, which may exceed any limit
};
base::Result<BodyFraming> FramingOf(const RequestHead& head);

// Decodes a chunked body as its bytes arrive, keeping at most `limit` bytes of it.
class ChunkedDecoder {
 public:
  enum Status { More, Done, TooLarge, Bad };
  explicit ChunkedDecoder(size_t limit) : limit_(limit) {}
  // Appends the body's bytes in `in` to out; `used` is how many bytes of `in` belong to
  // the body (all of them unless Done).
  Status Feed(std::string_view in, std::string& out, size_t& used);

 private:
  enum State { SizeLine, Data, DataEnd, Trailer };
  Status line(std::string_view text, std::string& out);
  size_t limit_;
  State state_ = SizeLine;
  std::string line_;
  size_t left_ = 0;
  int trailers_ = 0;
};

std::string_view StatusText(int status);
// A whole reply with a plain-text body.
std::string PlainReply(int status, std::string_view body, bool close);

}  // namespace zuv::app
