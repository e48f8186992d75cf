/*
 * Runs the codec over in-memory streams and compares bodies, error texts and written frames
 * exactly. The framing tests feed the same input with one large and one 7-byte piece size, so that
 * frame borders fall at different places in the reads. Oversized bodies are followed by a small
 * frame to show that the stream is still in step. The Message tests need no stream and check
 * decoding, the request or notification choice and encoding.
 */
#include "jsonrpc/codec.h"

#include <gtest/gtest.h>

#include "jsonrpc/testing.h"

namespace zuv::jsonrpc {
namespace {

using testing::StringReader;
using testing::StringWriter;

// Receives frames until the first failure; returns the bodies and the failure.
struct Outcome {
  std::vector<std::string> bodies;
  base::Error err;
};

// A limit of 0 turns the size checks off. The loop ends because the input does: after the last
// good frame the reader's EOF becomes err.
Outcome ReceiveAll(std::string input, int64_t limit, size_t piece = 1 << 20) {
  Codec c(std::make_shared<StringReader>(std::move(input), piece), std::make_shared<StringWriter>(), limit);
  Outcome o;
  for (;;) {
    auto m = c.ReceiveBody();
    if (!m.ok()) {
      o.err = m.error();
      return o;
    }
    o.bodies.push_back(*m);
  }
}

std::string Frame(std::string_view body) { return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body); }

TEST(Codec, FramingTable) {
  // Far over the 8192 bytes allowed for headers, so it passes without a limit and fails with one.
  const std::string big_header = "X-Pad: " + std::string(100 * 1024, 'p') + "\r\n";
  struct Case {
    const char* name;
    std::string input;
    int64_t limit;
    std::vector<std::string> bodies;
    std::string err;
  };
  // A header block of exactly n bytes: padding line, the length line, the blank line.
  auto header_of = [](size_t n, std::string_view body) {
    std::string len = "Content-Length: " + std::to_string(body.size()) + "\r\n";
    std::string pad = "X: ";
    size_t fill = n - len.size() - 2 - pad.size() - 2;
    return pad + std::string(fill, 'x') + "\r\n" + len + "\r\n" + std::string(body);
  };
  // A negative length parses but ends as a missing header. The huge one, 2^41 bytes, must fail by
  // running out of input after ten bytes, not by reserving memory for the body.
  Case cases[] = {
      {"bare line feeds", "Content-Length: 2\n\n{}", 0, {"{}"}, "EOF"},
      {"other headers ignored", "Content-Type: x\r\nContent-Length: 2\r\n\r\n{}", 0, {"{}"}, "EOF"},
      {"lower-case length only", "content-length: 2\r\n\r\n{}", 0, {}, "missing Content-Length header"},
      {"colon without space", "Content-Length:2\r\n\r\n{}", 0, {}, "missing Content-Length header"},
      {"space after number", "Content-Length: 5 \r\n\r\n", 0, {}, "bad Content-Length: parsing \"5 \": invalid syntax"},
      {"letters", "Content-Length: abc\r\n\r\n", 0, {}, "bad Content-Length: parsing \"abc\": invalid syntax"},
      {"too large for 64 bits", "Content-Length: 99999999999999999999\r\n\r\n", 0, {},
       "bad Content-Length: parsing \"99999999999999999999\": value out of range"},
      {"negative", "Content-Length: -1\r\n\r\n", 0, {}, "missing Content-Length header"},
      {"last length counts", "Content-Length: 1\r\nContent-Length: 2\r\n\r\n{}", 0, {"{}"}, "EOF"},
      {"zero length", "Content-Length: 0\r\n\r\n", 0, {""}, "EOF"},
      {"header block of exactly 8192", header_of(8192, "{}"), 1048576, {"{}"}, "EOF"},
      {"header block of 8193", header_of(8193, "{}"), 1048576, {}, "message headers exceed the 8192 byte limit"},
      {"body over the limit", "Content-Length: 1048577\r\n\r\n", 1048576, {},
       "message of 1048577 bytes exceeds the 1048576 byte limit"},
      {"100 KB header block without a limit", big_header + Frame("{}"), 0, {"{}"}, "EOF"},
      {"100 KB header block with a limit", big_header + Frame("{}"), 1048576, {},
       "message headers exceed the 8192 byte limit"},
      {"huge announced length", "Content-Length: 2199023255552\r\n\r\n0123456789", 0, {}, "unexpected EOF"},
      {"end inside a header", "Content-Len", 0, {}, "EOF"},
      {"end inside a body", "Content-Length: 5\r\n\r\n{}", 0, {}, "unexpected EOF"},
  };
  for (const auto& c : cases) {
    for (size_t piece : {size_t{1} << 20, size_t{7}}) {
      auto o = ReceiveAll(c.input, c.limit, piece);
      EXPECT_EQ(o.bodies, c.bodies) << c.name;
      EXPECT_EQ(o.err.message(), c.err) << c.name;
      // An unexpected EOF also matches ErrEOF, so code that must tell a cut frame from a normal
      // end can't use Is(ErrEOF()) alone.
      EXPECT_TRUE(o.err.Is(ErrEOF()) == (c.err == "EOF" || c.err == "unexpected EOF")) << c.name;
    }
  }
}

TEST(Codec, SkippingAnOversizedBodyKeepsTheStreamAndTheId) {
  // Longer than the 1024 first and 256 last bytes that are kept, so no case is decided by seeing
  // the whole body.
  const std::string pad(5000, 'p');
  struct Case {
    const char* name;
    std::string body;
    std::string id;
    bool method;
  };
  // The front pass finds an id or method placed ahead of the long value and stops there. For the
  // "id last" case it stops at the result's brace, and the back pass reads 12 from the end. The
  // final two cases hold an id inside result, which must not be taken for the message's own.
  Case cases[] = {
      {"id first", R"({"jsonrpc":"2.0","id":7,"result":")" + pad + R"("})", "7", false},
      {"id last", R"({"jsonrpc":"2.0","result":{"x":")" + pad + R"("}, "id" : 12 })", "12", false},
      {"string id", R"({"id":"s3","result":")" + pad + R"("})", R"("s3")", false},
      {"a request", R"({"jsonrpc":"2.0","id":4,"method":"workspace/applyEdit","params":")" + pad + R"("})", "4",
       true},
      {"a notification", R"({"method":"textDocument/publishDiagnostics","params":{"d":")" + pad + R"("}})", "", true},
      {"id inside the result only", R"({"result":{"id":3,"v":")" + pad + R"("}})", "", false},
      {"nested id at the end", R"({"result":{"v":")" + pad + R"(","id":3}})", "", false},
  };
  for (const auto& c : cases) {
    for (size_t piece : {size_t{1} << 20, size_t{7}}) {
      // The limit of 1000 is under every body here, and the second frame shows where the stream
      // stands after the skip.
      Codec codec(std::make_shared<StringReader>(Frame(c.body) + Frame("{}"), piece),
                  std::make_shared<StringWriter>(), 1000, true);
      auto first = codec.ReceiveBody();
      ASSERT_FALSE(first.ok()) << c.name;
      EXPECT_EQ(first.error().message(),
                "message of " + std::to_string(c.body.size()) + " bytes exceeds the 1000 byte limit")
          << c.name;
      const auto* big = first.error().As<OversizedMessage>();
      ASSERT_NE(big, nullptr) << c.name;
      EXPECT_EQ(big->Size, static_cast<int64_t>(c.body.size())) << c.name;
      EXPECT_EQ(big->ID.data, c.id) << c.name;
      EXPECT_EQ(big->HasMethod, c.method) << c.name;
      auto next = codec.ReceiveBody();
      ASSERT_TRUE(next.ok()) << c.name << ": " << next.error().message();
      EXPECT_EQ(*next, "{}") << c.name;
    }
  }
  // A body that ends early is the end of the stream, as without skipping.
  Codec cut(std::make_shared<StringReader>("Content-Length: 2199023255552\r\n\r\n0123456789"),
            std::make_shared<StringWriter>(), 1000, true);
  // Ten bytes arrive of the 2^41 announced, so the skip itself meets the end and the size error is
  // not given.
  EXPECT_EQ(cut.ReceiveBody().error().message(), "unexpected EOF");
}

TEST(Codec, ZeroLengthBodyIsADecoderError) {
  // A length of 0 is a valid frame with an empty body; it is the JSON parser that refuses the
  // empty text.
  Codec c(std::make_shared<StringReader>("Content-Length: 0\r\n\r\n"), std::make_shared<StringWriter>(), 0);
  auto m = c.Receive();
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().message(), "unexpected end of JSON input");
}

TEST(Codec, LargeBodyArrivesIntactInSmallPieces) {
  // Over 3 MB, so the body takes both ways in: direct reads while 4096 bytes or more are missing,
  // then the buffer for the rest, where the second frame's first bytes may land too.
  std::string body = "\"" + std::string(3 * 1024 * 1024 + 17, 'z') + "\"";
  auto o = ReceiveAll(Frame(body) + Frame("{}"), 0, 1000);
  ASSERT_EQ(o.bodies.size(), 2u);
  EXPECT_EQ(o.bodies[0], body);
  EXPECT_EQ(o.bodies[1], "{}");
}

TEST(Codec, SendWritesExactFrames) {
  auto w = std::make_shared<StringWriter>();
  Codec c(std::make_shared<StringReader>(""), w, 0);
  ASSERT_FALSE(c.Send(R"({"a":1})"));
  EXPECT_EQ(w->out(), "Content-Length: 7\r\n\r\n{\"a\":1}");
}

// Being a FrameWriter as well, the writer gets header and body in one call, and a write count of 0
// shows that Write was passed over.
TEST(Codec, FrameWriterTakesWholeFrames) {
  struct Frames : StringWriter, FrameWriter {
    std::vector<std::pair<std::string, std::string>> frames;
    base::Error WriteFrame(std::string_view h, std::string_view b) override {
      frames.emplace_back(h, b);
      return {};
    }
  };
  auto w = std::make_shared<Frames>();
  Codec c(std::make_shared<StringReader>(""), w, 0);
  ASSERT_FALSE(c.Send("{}"));
  ASSERT_EQ(w->frames.size(), 1u);
  EXPECT_EQ(w->frames[0].first, "Content-Length: 2\r\n\r\n");
  EXPECT_EQ(w->writes(), 0);
}

TEST(Message, DecodeAndClassify) {
  struct Case {
    const char* body;
    bool request, notification;
    std::string id;
  };
  // A null id makes a message with a method a notification, though its raw text is kept. An empty
  // object and a bare null decode to a message that is neither kind.
  Case cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"m"})", true, false, "1"},
      {R"({"jsonrpc":"2.0","id":"7","method":"m"})", true, false, "\"7\""},
      {R"({"jsonrpc":"2.0","id":null,"method":"m"})", false, true, "null"},
      {R"({"method":"m"})", false, true, ""},
      {R"({"id":3,"result":{"x":[1.50]}})", false, false, "3"},
      {R"({})", false, false, ""},
      {"null", false, false, ""},
  };
  for (const auto& c : cases) {
    auto m = Message::Decode(c.body);
    ASSERT_TRUE(m.ok()) << c.body << ": " << m.error().message();
    EXPECT_EQ(m->IsRequest(), c.request) << c.body;
    EXPECT_EQ(m->IsNotification(), c.notification) << c.body;
    EXPECT_EQ(m->ID.data, c.id) << c.body;
  }
  // 1.50 keeps its trailing zero because result is copied as text, not parsed into a number.
  auto r = Message::Decode(R"({"id":3,"result":{"x":[1.50]},"error":{"code":-32802,"message":"m","data":{"retriggerRequest":true}}})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->Result.data, R"({"x":[1.50]})");
  ASSERT_TRUE(r->Error);
  EXPECT_EQ(r->Error->Code, -32802);
  EXPECT_EQ(r->Error->Data.data, R"({"retriggerRequest":true})");
  EXPECT_EQ(r->Error->AsError().message(), "jsonrpc error -32802: m");

  for (const char* bad : {"[]", "\"x\"", R"({"method":5})", R"({"error":5})", R"({"error":{"code":1.5}})", "{"})
    EXPECT_FALSE(Message::Decode(bad).ok()) << bad;
  auto fixed = Message::Decode("{\"method\":\"a\xff\"}");
  ASSERT_TRUE(fixed.ok());
  EXPECT_EQ(fixed->Method, "a\xEF\xBF\xBD");
}

TEST(Message, Encoding) {
  EXPECT_EQ(EncodeRequest(1, "initialize", RawMessage(R"({"a":1})")),
            R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"a":1}})");
  EXPECT_EQ(EncodeRequest(-1, "exit", {}), R"({"jsonrpc":"2.0","method":"exit"})");
  EXPECT_EQ(EncodeReply(RawMessage("\"7\""), {}, nullptr), R"({"jsonrpc":"2.0","id":"7","result":null})");
  Error e(-32601, "method not supported: x");
  // With an error given, the result 1 is left out.
  EXPECT_EQ(EncodeReply(RawMessage("2"), RawMessage("1"), &e),
            R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"method not supported: x"}})");
}

}  // namespace
}  // namespace zuv::jsonrpc
