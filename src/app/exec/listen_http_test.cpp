/*
 * Checks the head scanner, the head parser, the framing rules and the chunked decoder on strings
 * in memory, with no server or socket. The scanner and the decoder are run over the same input in
 * reads of different sizes, since their state between calls is what could go wrong. Limits are
 * tried at the exact value and one past it.
 */
#include "app/exec/listen_http.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

namespace zuv::app {
namespace {

// However the bytes are split between reads, the head ends at the same place.
TEST(HeadScannerTest, FindsTheEndWhateverTheReads) {
  struct Case {
    const char* what;
    std::string bytes;
    size_t start, end;  // npos: never complete
  } cases[] = {
      {"crlf", "GET / HTTP/1.1\r\nA: b\r\n\r\nbody", 0, 24},
      {"bare lf", "GET / HTTP/1.1\nA: b\n\nbody", 0, 21},
      {"blank lines first", "\r\n\nGET / HTTP/1.1\r\n\r\n", 3, 21},
      {"cr inside a line", "GET / HTTP/1.1\r\nA: b\rc\r\n\r\n", 0, 26},
      {"unfinished", "GET / HTTP/1.1\r\nA: b\r\n\r", 0, std::string::npos},
  };
  for (const auto& c : cases) {
    for (size_t step : {c.bytes.size(), size_t{1}, size_t{3}}) {
      SCOPED_TRACE(std::string(c.what) + " in reads of " + std::to_string(step));
      HeadScanner scan;
      HeadScanner::Status st = HeadScanner::More;
      for (size_t n = step; st == HeadScanner::More; n += step) {
        // Each read passes a longer prefix from byte 0, not just the new bytes, as Scan expects.
        st = scan.Scan(std::string_view(c.bytes).substr(0, std::min(n, c.bytes.size())));
        if (n >= c.bytes.size()) break;
      }
      if (c.end == std::string::npos) {
        EXPECT_EQ(st, HeadScanner::More);
        continue;
      }
      ASSERT_EQ(st, HeadScanner::Complete);
      EXPECT_EQ(scan.Start(), c.start);
      EXPECT_EQ(scan.End(), c.end);
    }
  }
}

TEST(HeadScannerTest, LimitsBytesAndLines) {
  const std::string line = "GET / HTTP/1.1\r\n";
  std::string lines = line;
  for (int i = 0; i < kListenMaxHeadLines; ++i) lines += "A: b\r\n";
  HeadScanner atLimit;
  EXPECT_EQ(atLimit.Scan(lines + "\r\n"), HeadScanner::Complete);
  HeadScanner overLines;
  // No blank line is needed here: the 101st field line alone passes the limit.
  EXPECT_EQ(overLines.Scan(lines + "A: b\r\n"), HeadScanner::TooLarge);

  // The 7 covers "A: " and the two line ends, so the total is 16 + 3 + (65536 - 16 - 7) + 4 =
  // 65536.
  std::string big = line + "A: " + std::string(kListenMaxHead - line.size() - 7, 'x') + "\r\n\r\n";
  ASSERT_EQ(big.size(), kListenMaxHead);
  HeadScanner exactly;
  EXPECT_EQ(exactly.Scan(big), HeadScanner::Complete);
  // One more byte pushes the final LF past the cap, where Scan does not look.
  big.insert(line.size() + 3, "x");
  HeadScanner overBytes;
  EXPECT_EQ(overBytes.Scan(big), HeadScanner::TooLarge);
}

TEST(RequestHeadTest, QueryValues) {
  struct Case {
    const char* target;
    const char* want;
  } cases[] = {
      {"/exec", ""},
      {"/exec?sep=%0A", "\n"},
      {"/exec?sep=+", " "},
      {"/exec?a=1&sep=|", "|"},
      {"/exec?sep=%zz&sep=,", ","},
      {"/exec?sep", ""},
      {"/exec?se%70=x", "x"},
  };
  for (const auto& c : cases) {
    RequestHead h;
    h.Target = c.target;
    EXPECT_EQ(h.QueryValue("sep"), c.want) << c.target;
    EXPECT_EQ(h.Path(), "/exec");
  }
}

TEST(RequestHeadTest, FieldsAndFraming) {
  // The two equal lengths, written in different case, must count as one; the padding around the
  // host must be gone.
  auto head = ParseRequestHead(
      "POST /exec HTTP/1.1\r\nhost:  127.0.0.1:1 \r\nContent-Length: 12\r\ncontent-length: 12\r\n"
      "Connection: keep-alive, Close\r\n\r\n");
  ASSERT_TRUE(head.ok()) << head.error().message();
  EXPECT_EQ(head->Field("Host"), "127.0.0.1:1");
  EXPECT_FALSE(head->KeepAlive());
  auto framing = FramingOf(*head);
  ASSERT_TRUE(framing.ok());
  EXPECT_EQ(framing->kind, BodyFraming::Length);
  EXPECT_EQ(framing->length, 12u);

  struct Case {
    const char* what;
    const char* fields;
  } refused[] = {
      {"conflicting lengths", "Content-Length: 1\r\nContent-Length: 2\r\n"},
      {"signed length", "Content-Length: +1\r\n"},
      {"other coding", "Transfer-Encoding: gzip\r\n"},
  };
  for (const auto& c : refused) {
    auto h = ParseRequestHead(std::string("POST / HTTP/1.1\r\n") + c.fields + "\r\n");
    ASSERT_TRUE(h.ok()) << c.what;
    EXPECT_FALSE(FramingOf(*h).ok()) << c.what;
  }
  // This length does not fit in 64 bits and must come out as the maximum, not wrapped to a small
  // number.
  auto huge = ParseRequestHead("POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n");
  ASSERT_TRUE(huge.ok());
  EXPECT_EQ(FramingOf(*huge)->length, std::numeric_limits<size_t>::max());
}

TEST(ChunkedDecoderTest, ByteByByteAsAtOnce) {
  const std::string wire = "3\r\nabc\r\nA;ext=1\r\n0123456789\r\n0\r\nTrailer: x\r\n\r\nNEXT";
  for (size_t step : {wire.size(), size_t{1}}) {
    ChunkedDecoder d(1 << 20);
    std::string body;
    size_t at = 0, used = 0;
    ChunkedDecoder::Status st = ChunkedDecoder::More;
    while (st == ChunkedDecoder::More && at < wire.size()) {
      // substr cuts the step at the end of wire. Advancing by used, not by step, is what leaves at
      // on "NEXT" when the whole wire went in at once.
      st = d.Feed(std::string_view(wire).substr(at, step), body, used);
      at += used;
    }
    ASSERT_EQ(st, ChunkedDecoder::Done) << step;
    EXPECT_EQ(body, "abc0123456789");
    EXPECT_EQ(wire.substr(at), "NEXT");
  }
  ChunkedDecoder small(12);
  std::string body;
  size_t used = 0;
  // After "abc" 9 bytes are left, and the next chunk declares 10.
  EXPECT_EQ(small.Feed("3\r\nabc\r\nA\r\n", body, used), ChunkedDecoder::TooLarge);
  ChunkedDecoder bad(100);
  // The X stands where the line end after three data bytes belongs. body still holds the "abc"
  // from above, well within this limit of 100.
  EXPECT_EQ(bad.Feed("3\r\nabcX\r\n", body, used), ChunkedDecoder::Bad);
}

}  // namespace
}  // namespace zuv::app
