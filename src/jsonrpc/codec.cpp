/*
 * Turns a byte stream into JSON-RPC messages and back. ReceiveBody reads header lines up to the
 * blank one, then the announced number of body bytes, and Receive passes that body to
 * Message::Decode. Reads go through one buffer, buf_ between head_ and tail_, which can already
 * hold the start of the next frame, so receiving must stay on one thread at a time; Send has its
 * own lock. A body over the limit either fails at its header or, with skip_oversized_, is read
 * past while ReadSkippedHead looks for its id.
 */
#include "jsonrpc/codec.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

#include "base/text.h"

namespace zuv::jsonrpc {

// The detail is a copy of this error, so As<Error>() on the result gets back the code and data
// that the text alone would lose.
base::Error Error::AsError() const {
  return base::Error::WithDetail(fmt::format("jsonrpc error {}: {}", Code, Message), std::make_shared<Error>(*this));
}

const base::Error& ErrClosed() {
  static const base::Error e = base::Error::New("connection closed");
  return e;
}

namespace {

base::Error FieldError(json::Kind got, std::string_view field, std::string_view want) {
  return base::Errorf("cannot decode {} into field {} of type {}", json::KindName(got), field, want);
}

base::Error DecodeString(json::View v, std::string_view field, std::string& out) {
  // Null leaves out as it was, so a null member reads like an absent one.
  if (v.IsNull()) return {};
  if (v.kind() != json::Kind::kString) return FieldError(v.kind(), field, "string");
  out = v.Str();
  return {};
}

base::Error DecodeError(json::View v, std::optional<Error>& out) {
  if (v.IsNull()) {
    out.reset();
    return {};
  }
  if (v.kind() != json::Kind::kObject) return FieldError(v.kind(), "error", "object");
  // A second error member in the same object fills in over the first instead of starting afresh.
  if (!out) out.emplace();
  for (auto it = v.begin(); it != v.end(); ++it) {
    std::string key = it.Key();
    json::View f = it.value();
    if (key == "code") {
      if (f.IsNull()) continue;
      auto n = f.Int();
      if (!n) return FieldError(f.kind(), "error.code", "integer");
      out->Code = *n;
    } else if (key == "message") {
      if (auto err = DecodeString(f, "error.message", out->Message)) return err;
    } else if (key == "data") {
      out->Data = RawMessage(std::string(f.Raw()));
    }
  }
  return {};
}

// "5 " → the number parser's complaint, worded like strconv's.
base::Result<int64_t> ParseLength(std::string_view s) {
  std::string_view digits = s;
  bool neg = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    neg = digits[0] == '-';
    digits.remove_prefix(1);
  }
  auto syntax = [&] { return base::Errorf("parsing {}: invalid syntax", base::Quote(s)); };
  if (digits.empty()) return syntax();
  for (char c : digits)
    if (c < '0' || c > '9') return syntax();
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // A negative number may reach 2^63, one more than a positive one; negating that value after the
  // cast would overflow, so it is returned as INT64_MIN.
  uint64_t cap = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (ec != std::errc() || v > cap) return base::Errorf("parsing {}: value out of range", base::Quote(s));
  if (neg) return v == cap ? INT64_MIN : -static_cast<int64_t>(v);
  return static_cast<int64_t>(v);
}

}  // namespace

base::Result<Message> Message::Decode(std::string body) {
  auto doc = json::Doc::Parse(std::move(body));
  if (!doc.ok()) return doc.error();
  json::View root = (*doc)->Root();
  Message m;
  if (root.kind() == json::Kind::kNull) return m;
  if (root.kind() != json::Kind::kObject)
    return base::Errorf("cannot decode {} into a JSON-RPC message", json::KindName(root.kind()));
  for (auto it = root.begin(); it != root.end(); ++it) {
    std::string key = it.Key();
    json::View v = it.value();
    base::Error err;
    if (key == "jsonrpc") {
      err = DecodeString(v, "jsonrpc", m.JSONRPC);
    } else if (key == "id") {
      // Kept as raw JSON: an id of "7" keeps its quotes, and the reply can repeat it exactly.
      m.ID = RawMessage(std::string(v.Raw()));
    } else if (key == "method") {
      err = DecodeString(v, "method", m.Method);
    } else if (key == "result") {
      m.Result = RawMessage(std::string(v.Raw()));
    } else if (key == "error") {
      err = DecodeError(v, m.Error);
    } else if (key == "params") {
      m.Params = RawMessage(std::string(v.Raw()));
    }
    if (err) return err;
  }
  return m;
}

std::string EncodeRequest(int64_t id, std::string_view method, const RawMessage& params) {
  json::Writer w;
  w.BeginObject().Key("jsonrpc").String("2.0");
  if (id >= 0) w.Key("id").Int(id);
  w.Key("method").String(method);
  if (!params.empty()) w.Key("params").Raw(params.data);
  w.EndObject();
  return w.Take();
}

std::string EncodeReply(const RawMessage& id, const RawMessage& result, const Error* error) {
  json::Writer w;
  w.BeginObject().Key("jsonrpc").String("2.0").Key("id").Raw(id.data);
  if (error) {
    w.Key("error").BeginObject().Key("code").Int(error->Code).Key("message").String(error->Message);
    if (!error->Data.empty()) w.Key("data").Raw(error->Data.data);
    w.EndObject();
  } else {
    w.Key("result").Raw(result.data);
  }
  w.EndObject();
  return w.Take();
}

Codec::Codec(std::shared_ptr<ByteReader> r, std::shared_ptr<ByteWriter> w, int64_t max_content_length,
             bool skip_oversized)
    : reader_(std::move(r)),
      writer_(std::move(w)),
      max_content_length_(max_content_length),
      skip_oversized_(skip_oversized && max_content_length > 0) {
  // Null for a writer without whole-frame support; Send then writes header and body separately.
  // writer_ owns the object, so the pointer lasts as long as the codec.
  frame_writer_ = dynamic_cast<FrameWriter*>(writer_.get());
}

base::Error Codec::Send(std::string_view body) {
  std::string header = fmt::format("Content-Length: {}\r\n\r\n", body.size());
  std::lock_guard<std::mutex> lock(mu_);
  if (frame_writer_) return frame_writer_->WriteFrame(header, body);
  if (auto err = writer_->Write(header)) return err;
  return writer_->Write(body);
}

bool Codec::Fill(base::Error* err) {
  // Unread bytes must be used up before the next read, which starts over at the front of buf_. A
  // read of zero bytes also returns true, with the buffer empty, so callers loop.
  if (head_ < tail_) return true;
  head_ = tail_ = 0;
  auto n = reader_->Read(buf_, kBufferSize);
  if (!n.ok()) {
    *err = n.error();
    return false;
  }
  tail_ = std::min(*n, kBufferSize);
  return true;
}

base::Result<std::string> Codec::ReadHeaderLine(size_t allowed) {
  bool limited = max_content_length_ > 0;
  auto too_big = [] { return base::Errorf("message headers exceed the {} byte limit", kMaxHeaderBytes); };
  if (limited && allowed == 0) return too_big();
  std::string line;
  for (;;) {
    base::Error err;
    if (!Fill(&err)) return err;
    const char* start = buf_ + head_;
    const void* nl = std::memchr(start, '\n', tail_ - head_);
    size_t take = nl ? static_cast<size_t>(static_cast<const char*>(nl) - start) + 1 : tail_ - head_;
    line.append(start, take);
    head_ += take;
    // A line with no newline fails as soon as it fills the allowance, since its end would go over:
    // with 10 left, 10 bytes ending in a newline pass and 10 without one don't.
    if (limited && (line.size() > allowed || (!nl && line.size() >= allowed))) return too_big();
    if (nl) return line;
  }
}

base::Error Codec::Skip(uint64_t n, std::string& head, std::string& tail) {
  constexpr size_t kHead = 1024, kTail = 256;
  while (n > 0) {
    base::Error err;
    // The header promised n more bytes, so a stream that ends here was cut off mid-frame.
    if (!Fill(&err)) return err.Is(ErrEOF()) ? ErrUnexpectedEOF() : err;
    const size_t take = static_cast<size_t>(std::min<uint64_t>(n, tail_ - head_));
    const std::string_view piece(buf_ + head_, take);
    if (head.size() < kHead) head.append(piece.substr(0, kHead - head.size()));
    // At most 256 bytes come from each piece and older ones are dropped from the front, which
    // leaves the last 256 of the body however the reads fall.
    tail.append(piece.substr(piece.size() - std::min(piece.size(), kTail)));
    if (tail.size() > kTail) tail.erase(0, tail.size() - kTail);
    head_ += take;
    n -= take;
  }
  return {};
}

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The end of the JSON string starting at s[i] (its opening quote), past the closing
// quote; npos when it does not end within s.
size_t stringEnd(std::string_view s, size_t i) {
  for (size_t j = i + 1; j < s.size(); ++j) {
    // The character after a backslash is stepped over, so an escaped quote doesn't end the string.
    if (s[j] == '\\') ++j;
    else if (s[j] == '"') return j + 1;
  }
  return std::string_view::npos;
}

// The end of a number or literal starting at s[i]; npos when s ends inside it.
size_t scalarEnd(std::string_view s, size_t i) {
  size_t j = i;
  while (j < s.size() && !space(s[j]) && s[j] != ',' && s[j] != '}' && s[j] != ']') ++j;
  // Running into the end of s counts as unfinished: a head cut after 12 could belong to 123.
  return j < s.size() && j > i ? j : std::string_view::npos;
}

}  // namespace

void ReadSkippedHead(std::string_view head, std::string_view tail, RawMessage& id, bool& has_method) {
  constexpr auto npos = std::string_view::npos;
  // From the front: members up to the first nested value.
  size_t i = 0;
  auto skipSpace = [&] {
    while (i < head.size() && space(head[i])) ++i;
  };
  skipSpace();
  if (i < head.size() && head[i] == '{') {
    ++i;
    for (;;) {
      skipSpace();
      if (i >= head.size() || head[i] != '"') break;
      const size_t keyEnd = stringEnd(head, i);
      if (keyEnd == npos) break;
      // Strips both quotes: for {"id":7, i is 1 and keyEnd 5, which gives the two characters from
      // 2.
      const std::string_view key = head.substr(i + 1, keyEnd - i - 2);
      i = keyEnd;
      skipSpace();
      if (i >= head.size() || head[i] != ':') break;
      ++i;
      skipSpace();
      // Whatever follows a nested value is left to the back pass, as its end may lie beyond the
      // kept bytes.
      if (i >= head.size() || head[i] == '{' || head[i] == '[') break;
      const size_t end = head[i] == '"' ? stringEnd(head, i) : scalarEnd(head, i);
      if (end == npos) break;
      if (key == "id") id = RawMessage(std::string(head.substr(i, end - i)));
      if (key == "method") has_method = true;
      i = end;
      skipSpace();
      if (i >= head.size() || head[i] != ',') break;
      ++i;
    }
  }
  if (!id.empty()) return;
  // From the back: ,"id":N} or ,"id":"s"} as the very last member.
  std::string_view t = tail;
  while (!t.empty() && space(t.back())) t.remove_suffix(1);
  if (t.empty() || t.back() != '}') return;
  // This brace closes the outermost object, so what stands before it is that object's last member.
  // With "id":3}} another brace is left, and the nested id is refused below.
  t.remove_suffix(1);
  while (!t.empty() && space(t.back())) t.remove_suffix(1);
  size_t start;
  if (t.size() >= 2 && t.back() == '"') {
    start = t.find_last_of('"', t.size() - 2);
    // With a backslash present the quote found may be an escaped one inside the string, so no id
    // is taken.
    if (start == npos || t.substr(start).find('\\') != npos) return;
  } else {
    // Takes digits and minus signs; 1.5 stops at the 5, and the dot before it then fails the colon
    // test.
    start = t.size();
    while (start > 0 && (std::isdigit(static_cast<unsigned char>(t[start - 1])) || t[start - 1] == '-')) --start;
    if (start == t.size()) return;
  }
  std::string_view before = t.substr(0, start);
  while (!before.empty() && space(before.back())) before.remove_suffix(1);
  if (!before.ends_with(':')) return;
  before.remove_suffix(1);
  while (!before.empty() && space(before.back())) before.remove_suffix(1);
  if (!before.ends_with("\"id\"")) return;
  before.remove_suffix(4);
  while (!before.empty() && space(before.back())) before.remove_suffix(1);
  if (!before.ends_with(',') && !before.ends_with('{')) return;
  id = RawMessage(std::string(t.substr(start)));
}

base::Result<std::string> Codec::ReceiveBody() {
  static constexpr std::string_view kPrefix = "Content-Length: ";
  auto oversized = [this](int64_t size) {
    return base::Error::WithDetail(
        fmt::format("message of {} bytes exceeds the {} byte limit", size, max_content_length_),
        std::make_shared<OversizedMessage>(size, max_content_length_));
  };
  bool limited = max_content_length_ > 0;
  int64_t length = -1;
  size_t header_bytes = 0;
  for (;;) {
    // What is left of the 8192 bytes for the whole header block: 8092 after a first line of 100.
    // The 0 passed without a limit is ignored.
    size_t allowed = limited ? kMaxHeaderBytes - std::min(header_bytes, kMaxHeaderBytes) : 0;
    auto line = ReadHeaderLine(allowed);
    if (!line.ok()) return line.error();
    header_bytes += line->size();
    std::string_view l = *line;
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.remove_suffix(1);
    if (l.empty()) break;
    if (l.substr(0, kPrefix.size()) != kPrefix) continue;
    auto v = ParseLength(l.substr(kPrefix.size()));
    if (!v.ok()) return base::Error::Wrap("bad Content-Length", v.error());
    if (limited && *v > max_content_length_ && !skip_oversized_) return oversized(*v);
    // A later length header replaces this one; a negative value left at the end counts as a
    // missing header.
    length = *v;
  }
  if (length < 0) return base::Error::New("missing Content-Length header");
  // Reached only with skip_oversized_, since the loop has returned otherwise.
  if (limited && length > max_content_length_) {
    std::string first, last;
    if (auto err = Skip(static_cast<uint64_t>(length), first, last)) return err;
    auto detail = std::make_shared<OversizedMessage>(length, max_content_length_);
    ReadSkippedHead(first, last, detail->ID, detail->HasMethod);
    return base::Error::WithDetail(oversized(length).message(), std::move(detail));
  }

  // The body grows as bytes arrive: an announced length is never allocated up front.
  auto want = static_cast<uint64_t>(length);
  std::string body;
  while (body.size() < want) {
    uint64_t remaining = want - body.size();
    // Buffered bytes go first, as they precede anything still in the stream.
    if (head_ < tail_) {
      size_t take = static_cast<size_t>(std::min<uint64_t>(remaining, tail_ - head_));
      if (body.capacity() < body.size() + take)
        body.reserve(static_cast<size_t>(std::min<uint64_t>(want, std::max(body.capacity() * 2, body.size() + take))));
      body.append(buf_ + head_, take);
      head_ += take;
      continue;
    }
    // A short remainder goes through buf_, where bytes read beyond this body stay for the next
    // frame.
    if (remaining < kBufferSize) {
      base::Error err;
      if (!Fill(&err)) return err.Is(ErrEOF()) ? (body.empty() ? ErrEOF() : ErrUnexpectedEOF()) : err;
      continue;
    }
    // Large remainders are read straight into the body.
    size_t chunk = static_cast<size_t>(std::min<uint64_t>(remaining, 64 * 1024));
    size_t old = body.size();
    if (body.capacity() < old + chunk)
      body.reserve(static_cast<size_t>(std::min<uint64_t>(want, std::max(body.capacity() * 2, old + chunk))));
    body.resize(old + chunk);
    auto n = reader_->Read(body.data() + old, chunk);
    if (!n.ok()) {
      // Drops the room made for the failed read, so that empty() tells whether a body byte ever
      // arrived: none gives a plain EOF, some an unexpected one.
      body.resize(old);
      if (n.error().Is(ErrEOF())) return body.empty() ? ErrEOF() : ErrUnexpectedEOF();
      return n.error();
    }
    body.resize(old + std::min(*n, chunk));
  }
  return body;
}

// The whole body is consumed before decoding, so after a decode error the next call starts at the
// following frame.
base::Result<Message> Codec::Receive() {
  auto body = ReceiveBody();
  if (!body.ok()) return body.error();
  return Message::Decode(std::move(*body));
}

}  // namespace zuv::jsonrpc
