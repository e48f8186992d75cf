/*
 * Drives the string sub-parsers through a whole EscapeSequenceParser, so finding the introducer,
 * number and payload is exercised together with handler dispatch. The tests feed UTF-32 text and
 * compare what the registered handlers or the fallback saw with an expected list or count. Some
 * strings are cut between feed calls, because a sequence may begin in one chunk and end in a later
 * one while the parser keeps its state. Handlers write to locals of the test by reference, so
 * those must be alive whenever the parser calls them.
 */
#include "xterm/string_parsers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "xterm/parser.h"

namespace zuv::xterm {
namespace {

using ::testing::ElementsAre;

// The parser gets a pointer into s, which for a literal argument lives only until this call
// returns.
void feed(EscapeSequenceParser& p, const std::u32string& s) {
  p.Parse(reinterpret_cast<const uint32_t*>(s.data()), static_cast<int>(s.size()));
}

// Records the calls one OSC handler receives.
struct LogHandler : OscHandler {
  std::string name;
  // What End returns: true claims the string, so an older handler for the same number then gets
  // success = false.
  bool accept = true;
  // Not owned. Two handlers share one log, so the order of calls between them is visible.
  std::vector<std::string>* log;
  LogHandler(std::string n, bool a, std::vector<std::string>* l) : name(std::move(n)), accept(a), log(l) {}
  void Start() override { log->push_back(name + ":start"); }
  void Put(const uint32_t* d, int s, int e) override { log->push_back(name + ":put " + utf32ToString(d, s, e)); }
  bool End(bool success) override {
    log->push_back(name + ":end " + (success ? "1" : "0"));
    return accept;
  }
};

TEST(OscParserTest, StringHandlerGetsTitle) {
  auto p = NewEscapeSequenceParser();
  std::vector<std::string> got;
  p->RegisterOscHandler(0, NewOscStringHandler([&](std::string_view s) {
    got.emplace_back(s);
    return true;
  }));
  feed(*p, U"\x1b]0;ti");
  feed(*p, U"tle\x07");
  // Without a semicolon there is no payload, yet the handler still runs, with empty text.
  feed(*p, U"\x1b]0\x07");
  EXPECT_THAT(got, ElementsAre("title", ""));
}

TEST(OscParserTest, CancelledStringNotDelivered) {
  auto p = NewEscapeSequenceParser();
  int calls = 0;
  p->RegisterOscHandler(2, NewOscStringHandler([&](std::string_view) {
    ++calls;
    return true;
  }));
  // 0x18 is CAN, which aborts the string; the two letters already collected must not reach the
  // function.
  feed(*p, U"\x1b]2;ab\x18");
  EXPECT_EQ(calls, 0);
}

TEST(OscParserTest, NumberSplitAcrossWrites) {
  auto p = NewEscapeSequenceParser();
  std::vector<std::string> got;
  p->RegisterOscHandler(10, NewOscStringHandler([&](std::string_view s) {
    got.emplace_back(s);
    return true;
  }));
  // The chunk ends inside the number 10. Looking up the handler at this point would search for 1
  // and lose the string.
  feed(*p, U"\x1b]1");
  feed(*p, U"0;abc\x07");
  EXPECT_THAT(got, ElementsAre("abc"));
}

TEST(OscParserTest, TwoHandlersNewestDecides) {
  auto p = NewEscapeSequenceParser();
  std::vector<std::string> log;
  p->RegisterOscHandler(8, std::make_shared<LogHandler>("old", true, &log));
  p->RegisterOscHandler(8, std::make_shared<LogHandler>("new", true, &log));
  feed(*p, U"\x1b]8;x\x07");
  // The newest handler is called first at each step. Its true claims the string, and the older one
  // still gets End, with 0, so that it can clean up.
  EXPECT_THAT(log, ElementsAre("new:start", "old:start", "new:put x", "old:put x", "new:end 1",
                               "old:end 0"));
  log.clear();
  auto q = NewEscapeSequenceParser();
  q->RegisterOscHandler(8, std::make_shared<LogHandler>("old", true, &log));
  // With the newest handler declining, the older one is offered the string as a success.
  q->RegisterOscHandler(8, std::make_shared<LogHandler>("new", false, &log));
  feed(*q, U"\x1b]8;x\x07");
  EXPECT_THAT(log, ElementsAre("new:start", "old:start", "new:put x", "old:put x", "new:end 1",
                               "old:end 1"));
}

TEST(OscParserTest, PayloadLimit) {
  auto p = NewEscapeSequenceParser();
  std::vector<size_t> got;
  auto h = NewOscStringHandler([&](std::string_view s) {
    got.push_back(s.size());
    return true;
  });
  p->RegisterOscHandler(2, h);
  bool endResult = true;
  // Wraps a string handler to catch the result of its End, which the parser does not pass back to
  // the caller.
  struct Probe : OscHandler {
    bool* r;
    std::shared_ptr<OscStringHandler> inner;
    void Start() override { inner->Start(); }
    void Put(const uint32_t* d, int s, int e) override { inner->Put(d, s, e); }
    bool End(bool ok) override { return *r = inner->End(ok); }
  };
  auto probe = std::make_shared<Probe>();
  probe->r = &endResult;
  probe->inner = NewOscStringHandler([&](std::string_view) { return true; });
  p->RegisterOscHandler(3, probe);

  feed(*p, U"\x1b]3;");
  std::u32string chunk(100000, U'a');
  // 100 chunks of 100000 bytes make 10000000, exactly kPayloadLimit; the single letter after them
  // goes one byte over.
  for (int i = 0; i < 100; ++i) feed(*p, chunk);
  feed(*p, U"b");
  EXPECT_LE(probe->inner->heldBytes(), kPayloadLimit + chunk.size());
  feed(*p, U"\x07");
  EXPECT_FALSE(endResult);
  // A large buffer is released when the string ends.
  EXPECT_LE(probe->inner->heldBytes(), 64u * 1024);
  // An overlong string for one handler must not keep the parser from delivering the next string.
  feed(*p, U"\x1b]2;ok\x07");
  EXPECT_THAT(got, ElementsAre(2u));
}

TEST(DcsParserTest, StringHandlerGetsDataAndParams) {
  auto p = NewEscapeSequenceParser();
  std::string data;
  std::vector<int32_t> params;
  p->RegisterDcsHandler({.Intermediates = "$", .Final = 'q'},
                        NewDcsStringHandler([&](std::string_view s, const Params& ps) {
                          data = s;
                          params = ps.ToVector();
                          return true;
                        }));
  feed(*p, U"\x1bP1$qm\x1b\\");
  EXPECT_EQ(data, "m");
  EXPECT_THAT(params, ElementsAre(1));
}

TEST(DcsParserTest, DisposeRemovesFirstMatchingObject) {
  auto p = NewEscapeSequenceParser();
  int a = 0;
  auto h = NewDcsStringHandler([&](std::string_view, const Params&) {
    ++a;
    return true;
  });
  auto d1 = p->RegisterDcsHandler({.Final = 'p'}, h);
  auto d2 = p->RegisterDcsHandler({.Final = 'p'}, h);
  // The same object is registered twice, so removing by object must take out one entry and leave
  // the other working.
  d1->Dispose();
  feed(*p, U"\x1bPpx\x1b\\");
  EXPECT_EQ(a, 1);
  d2->Dispose();
  feed(*p, U"\x1bPpx\x1b\\");
  EXPECT_EQ(a, 1);
}

TEST(ApcParserTest, NoHandlerReachesFallbackOnly) {
  auto p = NewEscapeSequenceParser();
  std::vector<std::string> fb;
  p->SetApcHandlerFallback([&](FunctionIdent id, std::string_view a, const StringPayload& pl) {
    fb.push_back(std::to_string(id) + std::string(a) + std::string(pl.Text));
  });
  feed(*p, U"\x1b_Ga=1\x1b\\");
  // With no prefix or intermediates the identifier is just the final byte: G is 71.
  EXPECT_THAT(fb, ElementsAre("71START", "71PUTa=1", "71END"));
}

TEST(StringParsersTest, Utf32ToStringReplacesNonScalars) {
  // A surrogate and a value just past 0x10FFFF each become one U+FFFD, while the valid neighbours
  // survive.
  uint32_t d[] = {0x41, 0xD800, 0x110000, 0x20AC};
  EXPECT_EQ(utf32ToString(d, 0, 4), "A\xef\xbf\xbd\xef\xbf\xbd\xe2\x82\xac");
}

}  // namespace
}  // namespace zuv::xterm
