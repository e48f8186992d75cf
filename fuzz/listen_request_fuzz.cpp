// The command server's reading of a request from arbitrary bytes: the first byte picks
// how many bytes each read brings, the rest is what the client sent. The head found in
// pieces must be the head found at once, and a chunked body after it decodes within
// its limit.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/exec/listen_http.h"

using namespace zuv::app;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t step = data[0] % 7 + 1;
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  HeadScanner whole;
  const HeadScanner::Status st = whole.Scan(in);
  HeadScanner pieces;
  HeadScanner::Status got = HeadScanner::More;
  for (size_t n = step;; n += step) {
    got = pieces.Scan(in.substr(0, std::min(n, in.size())));
    if (got != HeadScanner::More || n >= in.size()) break;
  }
  if (got != st) std::abort();
  if (st != HeadScanner::Complete) return 0;
  if (pieces.Start() != whole.Start() || pieces.End() != whole.End() || whole.Start() >= whole.End() ||
      whole.End() > std::min(in.size(), kListenMaxHead))
    std::abort();
  auto head = ParseRequestHead(in.substr(whole.Start(), whole.End() - whole.Start()));
  if (!head.ok()) return 0;
  (void)head->QueryValue("sep");
  (void)head->KeepAlive();
  auto framing = FramingOf(*head);
  if (!framing.ok() || framing->kind != BodyFraming::Chunked) return 0;
  constexpr size_t kLimit = 4096;
  ChunkedDecoder decoder(kLimit);
  std::string body;
  size_t used = 0;
  const std::string_view rest = in.substr(whole.End());
  (void)decoder.Feed(rest, body, used);
  if (body.size() > kLimit || used > rest.size()) std::abort();
  return 0;
}
