/*
 * Turns received bytes into request heads, body framing and decoded chunked bodies, and builds
 * reply text, all without touching a socket. A head passes through HeadScanner::Scan until it is
 * Complete, then the slice from Start to End goes to ParseRequestHead, and FramingOf tells from
 * the parsed fields whether a body follows and how. HeadScanner and ChunkedDecoder both keep their
 * place between calls, so one object serves one head or one body. They are fed differently: Scan
 * wants the whole buffer from its beginning each time, Feed only bytes it has not yet used.
 * Malformed input comes back as an error or a status.
 */
#include "app/exec/listen_http.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "base/text.h"

namespace zuv::app {
namespace {

// A chunk-size or trailer line longer than this is no client's doing.
constexpr size_t kMaxChunkLine = 4096;

// Methods and field names share this character set, which leaves out spaces, colons and control
// bytes.
bool isTokenChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), isTokenChar); }

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

base::Error badRequest(std::string_view why) { return base::Errorf("bad request: {}", why); }

// Splits at the first two spaces and leaves the rest to the version, so a third space fails there:
// "GET / HTTP/1.1 x" yields the version "HTTP/1.1 x", which is unsupported.
base::Error parseRequestLine(std::string_view line, RequestHead& out) {
  const size_t sp1 = line.find(' ');
  const size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos) return badRequest("malformed request line");
  std::string_view method = line.substr(0, sp1), target = line.substr(sp1 + 1, sp2 - sp1 - 1),
                   version = line.substr(sp2 + 1);
  if (!isToken(method)) return badRequest("malformed method");
  // Only targets that begin with a slash pass, so "*" and absolute URLs are refused here.
  if (target.empty() || target[0] != '/' ||
      !std::all_of(target.begin(), target.end(), [](char c) { return c > ' ' && c != 0x7f; }))
    return badRequest("malformed target");
  if (version == "HTTP/1.0")
    out.Http11 = false;
  else if (version != "HTTP/1.1")
    return badRequest("unsupported version");
  out.Method = method;
  out.Target = target;
  return {};
}

}  // namespace

HeadScanner::Status HeadScanner::Scan(std::string_view buf) {
  const size_t stop = std::min(buf.size(), kListenMaxHead);
  // pos_ survives a More, so the next call goes on at the first byte not yet looked at; buf must
  // therefore still begin with the same bytes.
  for (; pos_ < stop; ++pos_) {
    const char c = buf[pos_];
    if (!started_) {
      // Skipped bytes still count towards kListenMaxHead, because stop is measured from the start
      // of buf.
      if (c == '\r' || c == '\n') continue;
      started_ = true;
      start_ = lineStart_ = pos_;
    }
    if (c != '\n') continue;
    size_t len = pos_ - lineStart_;
    // A non-zero len means the byte before belongs to this line. Only a CR right before the LF is
    // dropped; one inside a line stays part of it.
    if (len > 0 && buf[pos_ - 1] == '\r') --len;
    if (len == 0) {
      end_ = pos_ + 1;
      return Complete;
    }
    // lines_ counts the request line too: 1 + 100 lines pass and the 102nd non-empty line is
    // TooLarge, without waiting for the blank line.
    if (++lines_ > kListenMaxHeadLines + 1) return TooLarge;
    lineStart_ = pos_ + 1;
  }
  // A head whose last byte is exactly at the cap has already returned Complete from the loop, so a
  // full buffer here means no end was found within it.
  return buf.size() >= kListenMaxHead ? TooLarge : More;
}

// The view points into Fields, so it lasts only as long as this head and its fields stay
// unchanged.
std::optional<std::string_view> RequestHead::Field(std::string_view name) const {
  for (const auto& [k, v] : Fields)
    if (base::EqualFoldASCII(k, name)) return std::string_view(v);
  return std::nullopt;
}

size_t RequestHead::Count(std::string_view name) const {
  return std::count_if(Fields.begin(), Fields.end(),
                       [&](const auto& f) { return base::EqualFoldASCII(f.first, name); });
}

std::string_view RequestHead::Path() const {
  std::string_view t = Target;
  return t.substr(0, t.find('?'));
}

// Keys are decoded before they are compared, so "se%70=x" answers for "sep". A matching pair whose
// value does not decode is passed over and the search goes on: "sep=%zz&sep=," gives ",".
std::string RequestHead::QueryValue(std::string_view name) const {
  std::string_view t = Target;
  const size_t q = t.find('?');
  if (q == std::string_view::npos) return "";
  std::string_view rest = t.substr(q + 1);
  while (!rest.empty()) {
    const size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    const size_t eq = pair.find('=');
    auto key = base::QueryUnescape(pair.substr(0, eq));
    if (!key.ok() || *key != name) continue;
    auto value = base::QueryUnescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (value.ok()) return std::move(*value);
  }
  return "";
}

// An HTTP/1.0 request ends the connection whatever its fields say. Otherwise each Connection field
// is read as a comma list, and one "close" in any case decides: "keep-alive, Close" gives false.
bool RequestHead::KeepAlive() const {
  if (!Http11) return false;
  for (const auto& [k, v] : Fields) {
    if (!base::EqualFoldASCII(k, "Connection")) continue;
    std::string_view rest = v;
    while (!rest.empty()) {
      const size_t comma = rest.find(',');
      if (base::EqualFoldASCII(trimSpace(rest.substr(0, comma)), "close")) return false;
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
  }
  return true;
}

bool RequestHead::ExpectsContinue() const {
  auto expect = Field("Expect");
  return Http11 && expect && base::EqualFoldASCII(*expect, "100-continue");
}

// Stops at the first empty line, so head must begin at the request line, as HeadScanner::Start
// gives it; a leading blank line would end in "no request line".
base::Result<RequestHead> ParseRequestHead(std::string_view head) {
  RequestHead out;
  bool first = true;
  for (size_t at = 0; at < head.size();) {
    size_t nl = head.find('\n', at);
    if (nl == std::string_view::npos) nl = head.size();
    std::string_view line = head.substr(at, nl - at);
    at = nl + 1;
    // Only one CR goes. Any other CR in the line is then a control byte and refused, although
    // HeadScanner let it pass.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    if (std::any_of(line.begin(), line.end(),
                    [](char c) { return (c >= 0 && c < ' ' && c != '\t') || c == 0x7f; }))
      return badRequest("control byte");
    if (first) {
      if (auto err = parseRequestLine(line, out)) return err;
      first = false;
      continue;
    }
    // Folded lines are refused rather than joined, as RFC 9112 allows.
    if (line[0] == ' ' || line[0] == '\t') return badRequest("folded field line");
    const size_t colon = line.find(':');
    // The token check also refuses an empty name and a space before the colon, as in "Host : x".
    if (colon == std::string_view::npos || !isToken(line.substr(0, colon)))
      return badRequest("malformed field");
    out.Fields.emplace_back(line.substr(0, colon), trimSpace(line.substr(colon + 1)));
  }
  if (first) return badRequest("no request line");
  if (out.Count("Host") > 1) return badRequest("more than one Host");
  return out;
}

base::Result<BodyFraming> FramingOf(const RequestHead& head) {
  const size_t te = head.Count("Transfer-Encoding"), cl = head.Count("Content-Length");
  BodyFraming out;
  if (te > 0) {
    // Both framings at once is how requests are smuggled past a proxy; refuse it.
    if (cl > 0) return badRequest("both Content-Length and Transfer-Encoding");
    // The value must be exactly "chunked" in any case; a list such as "gzip, chunked" is refused
    // too.
    if (te > 1 || !base::EqualFoldASCII(*head.Field("Transfer-Encoding"), "chunked"))
      return badRequest("unsupported transfer coding");
    out.kind = BodyFraming::Chunked;
    return out;
  }
  if (cl == 0) return out;
  std::optional<std::string_view> seen;
  for (const auto& [k, v] : head.Fields) {
    if (!base::EqualFoldASCII(k, "Content-Length")) continue;
    if (v.empty() || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return badRequest("malformed Content-Length");
    // Repeats must agree as text: "12" twice is accepted, "12" with "012" is not.
    if (seen && *seen != v) return badRequest("conflicting Content-Length");
    seen = v;
  }
  out.kind = BodyFraming::Length;
  for (char c : *seen) {
    const size_t d = static_cast<size_t>(c - '0');
    // Tests for overflow before multiplying. With a 64-bit size_t and length 1844674407370955161,
    // a next digit 5 still fits and gives the maximum, while 6 stops here. The length is pinned to
    // the maximum instead of refused, so the caller's size limit deals with it.
    if (out.length > (std::numeric_limits<size_t>::max() - d) / 10) {
      out.length = std::numeric_limits<size_t>::max();
      break;
    }
    out.length = out.length * 10 + d;
  }
  return out;
}

// Chunk data is copied in bulk, everything else is gathered in line_ up to its LF and judged by
// line(). On Done, used stands just past the final LF, so the bytes after it are the next
// request's.
ChunkedDecoder::Status ChunkedDecoder::Feed(std::string_view in, std::string& out, size_t& used) {
  used = 0;
  while (used < in.size()) {
    if (state_ == Data) {
      const size_t n = std::min(left_, in.size() - used);
      out.append(in.substr(used, n));
      used += n;
      left_ -= n;
      if (left_ == 0) state_ = DataEnd;
      continue;
    }
    const char c = in[used++];
    if (c != '\n') {
      // Bounds what an endless line can make the decoder hold.
      if (line_.size() >= kMaxChunkLine) return Bad;
      line_.push_back(c);
      continue;
    }
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    std::string text;
    text.swap(line_);
    if (Status s = line(text, out); s != More) return s;
  }
  return More;
}

ChunkedDecoder::Status ChunkedDecoder::line(std::string_view text, std::string& out) {
  switch (state_) {
    case SizeLine: {
      std::string_view digits = trimSpace(text.substr(0, text.find(';')));
      // Fifteen hex digits are 60 bits, so the sum below cannot overflow a 64-bit size_t. Leading
      // zeros count as digits.
      if (digits.empty() || digits.size() > 15) return Bad;
      size_t size = 0;
      for (char c : digits) {
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0) return Bad;
        size = size * 16 + static_cast<size_t>(d);
      }
      if (size == 0) {
        state_ = Trailer;
        return More;
      }
      // Decided on the declared size, before any of the chunk arrives: with a limit of 12 and
      // "abc" in out, a chunk of 10 exceeds the 9 left. The subtraction needs out to hold no more
      // than limit_ bytes, so out should start empty and keep only this body.
      if (size > limit_ - out.size()) return TooLarge;
      left_ = size;
      state_ = Data;
      return More;
    }
    case DataEnd:
      // Chunk data must be followed directly by a line end; other text here means the declared
      // size did not match the data.
      if (!text.empty()) return Bad;
      state_ = SizeLine;
      return More;
    case Trailer:
      if (text.empty()) return Done;
      // Trailer lines are counted and dropped; the 101st is Bad.
      return ++trailers_ > kListenMaxHeadLines ? Bad : More;
    // Feed takes data bytes itself and does not call this in the Data state.
    case Data:
      break;
  }
  return Bad;
}

std::string_view StatusText(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 413:
      return "Payload Too Large";
    case 422:
      return "Unprocessable Entity";
    case 431:
      return "Request Header Fields Too Large";
    case 503:
      return "Service Unavailable";
    default:
      return "Error";
  }
}

// Content-Length is the body's size in bytes. The close flag only adds the field; closing the
// connection is up to the caller.
std::string PlainReply(int status, std::string_view body, bool close) {
  return fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: {}\r\n{}\r\n{}", status,
      StatusText(status), body.size(), close ? "Connection: close\r\n" : "", body);
}

}  // namespace zuv::app
