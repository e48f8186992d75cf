/*
 * Feeds escape sequences to a parser and compares the handler calls it makes, written as short
 * text records. The recorder installs fallbacks on a fresh parser, so a sequence with no
 * registered handler leaves a record such as "csi:6d 0", while a sequence that a registered
 * handler accepts leaves none. The table tests send each input whole and then cut in two at each
 * inner position, which checks that parser state survives between calls to Parse. The byte tests
 * put a UTF-8 decoder in front, and the remaining tests cover handler order, disposal, limits,
 * abort and reset.
 */
#include "xterm/parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xterm/utf8.h"

namespace zuv::xterm {
namespace {

using ::testing::ElementsAre;

// Lower-case hex without padding or "0x", so LF records as "a" and the identifier of "?h" as
// "3f68".
std::string hex(uint64_t v) {
  char b[32];
  snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(v));
  return b;
}

// Parameters are joined with ";" and each one's sub-parameters follow it with ":". An omitted
// sub-parameter shows as -1, so "38:2::10:20:30" becomes "38:2:-1:10:20:30", while an omitted
// parameter shows as 0.
std::string paramsText(const Params& p) {
  std::string s;
  for (int i = 0; i < p.Length; ++i) {
    if (i) s += ";";
    s += std::to_string(p.Get(i));
    for (int32_t v : p.GetSubParams(i)) s += ":" + std::to_string(v);
  }
  return s;
}

// A parser whose fallbacks record every call; adjacent print and string-data calls are
// joined so a split stream records like the whole one.
struct Recorder {
  std::unique_ptr<EscapeSequenceParser> p = NewEscapeSequenceParser();
  std::vector<std::string> calls;

  // The kind is compared as a prefix of the last record and includes the identifier, so data joins
  // only a record of the same string type and id. Other kinds get a new entry even when repeated,
  // so a doubled START or END would show up in a comparison.
  void add(const std::string& kind, const std::string& text) {
    if (!calls.empty() && calls.back().rfind(kind, 0) == 0 && (kind == "print:" || kind.ends_with("PUT:"))) {
      calls.back() += text;
      return;
    }
    calls.push_back(kind + text);
  }

  Recorder() {
    // The end index is exclusive, and the data is turned into UTF-8 here because it is only
    // borrowed for the call.
    p->SetPrintHandler([this](const uint32_t* d, int s, int e) { add("print:", utf32ToString(d, s, e)); });
    p->SetExecuteHandlerFallback([this](uint32_t c) { calls.push_back("exec:" + hex(c)); });
    p->SetCsiHandlerFallback([this](FunctionIdent id, const Params& ps) {
      calls.push_back("csi:" + hex(id) + " " + paramsText(ps));
    });
    p->SetEscHandlerFallback([this](FunctionIdent id) { calls.push_back("esc:" + hex(id)); });
    p->SetOscHandlerFallback([this](int64_t id, std::string_view a, const StringPayload& pl) {
      std::string k = "osc " + std::to_string(id) + " " + std::string(a) + ":";
      if (a == "PUT") {
        // The payload text is a view of a string that lives only during this call, so it is
        // copied.
        add(k, std::string(pl.Text));
      } else {
        // START records have nothing after the colon; END records carry 1 for success and 0 for a
        // cancelled string.
        calls.push_back(k + (a == "END" ? (pl.Success ? "1" : "0") : ""));
      }
    });
    p->SetDcsHandlerFallback([this](FunctionIdent id, std::string_view a, const StringPayload& pl) {
      std::string k = "dcs " + hex(id) + " " + std::string(a) + ":";
      if (a == "PUT") {
        add(k, std::string(pl.Text));
      } else if (a == "HOOK") {
        // Params is read for HOOK alone, as the other DCS actions leave that pointer unset.
        calls.push_back(k + paramsText(*pl.Params));
      } else {
        calls.push_back(k + (pl.Success ? "1" : "0"));
      }
    });
    p->SetApcHandlerFallback([this](FunctionIdent id, std::string_view a, const StringPayload& pl) {
      std::string k = "apc " + hex(id) + " " + std::string(a) + ":";
      if (a == "PUT") {
        add(k, std::string(pl.Text));
      } else {
        calls.push_back(k + (a == "END" ? (pl.Success ? "1" : "0") : ""));
      }
    });
    p->SetErrorHandler([this](ParsingState s) {
      calls.push_back("error:" + hex(s.Code));
      // Returning the state unchanged leaves Abort false, so parsing goes on after the error: ESC,
      // U+00E9, "a" records the error and then "print:a".
      return s;
    });
  }

  // Can be called repeatedly on one recorder; an unfinished sequence is carried over to the next
  // call.
  void feed(const std::u32string& s) {
    p->Parse(reinterpret_cast<const uint32_t*>(s.data()), static_cast<int>(s.size()));
  }
};

std::vector<std::string> run(const std::u32string& s) {
  Recorder r;
  r.feed(s);
  return r.calls;
}

// Both pieces go through the same recorder, so the second starts in whatever state the first left
// behind.
std::vector<std::string> runSplit(const std::u32string& s, size_t at) {
  Recorder r;
  r.feed(s.substr(0, at));
  r.feed(s.substr(at));
  return r.calls;
}

// The expected list is the complete record in order; an empty one means the input must cause no
// call at all.
struct Case {
  const char* name;
  std::u32string input;
  std::vector<std::string> want;
};

const std::vector<Case>& cases() {
  // In the last case "?", eight "!" and "p" make ten bytes, but the identifier holds eight. The
  // oldest two, "?" and one "!", are shifted out, leaving seven 21s and 70.
  static const std::vector<Case> c = {
      {"sgr rgb", U"\x1b[38;2;10;20;30m", {"csi:6d 38;2;10;20;30"}},
      {"sgr colon", U"\x1b[38:2::10:20:30m", {"csi:6d 38:2:-1:10:20:30"}},
      {"empty csi", U"\x1b[m", {"csi:6d 0"}},
      {"empty first param", U"\x1b[;5H", {"csi:48 0;5"}},
      {"private mode", U"\x1b[?25h", {"csi:3f68 25"}},
      {"intermediate", U"\x1b[2 q", {"csi:2071 2"}},
      {"malformed prefix", U"\x1b[?25?h", {}},
      {"lf inside csi", U"\x1b[1\nA", {"exec:a", "csi:41 1"}},
      {"can cancels", U"\x1b[12\x18" U"3m", {"exec:18", "print:3m"}},
      {"osc bel", U"\x1b]0;title\x07", {"osc 0 START:", "osc 0 PUT:title", "osc 0 END:1"}},
      {"osc esc st",
       U"\x1b]0;title\x1b\\",
       {"osc 0 START:", "osc 0 PUT:title", "osc 0 END:1", "esc:5c"}},
      {"osc c1 st", U"\x1b]0;title\x9c", {"osc 0 START:", "osc 0 PUT:title", "osc 0 END:1"}},
      {"osc can", U"\x1b]0;title\x18", {"osc 0 START:", "osc 0 PUT:title", "osc 0 END:0"}},
      {"osc no semicolon", U"\x1b]104\x07", {"osc 104 START:", "osc 104 END:1"}},
      {"osc aborted", U"\x1b]1x;abc\x07", {}},
      {"osc empty", U"\x1b]\x07", {"osc -1 START:", "osc -1 END:1"}},
      {"osc del", U"\x1b]2;a\x7f" U"b\x07", {"osc 2 START:", "osc 2 PUT:a\x7f" "b", "osc 2 END:1"}},
      {"dcs decrqss",
       U"\x1bP$qm\x1b\\",
       {"dcs 2471 HOOK:0", "dcs 2471 PUT:m", "dcs 2471 UNHOOK:1", "esc:5c"}},
      {"dcs params",
       U"\x1bP1$qm\x1b\\",
       {"dcs 2471 HOOK:1", "dcs 2471 PUT:m", "dcs 2471 UNHOOK:1", "esc:5c"}},
      {"c1 error", U"\x84", {"error:84"}},
      {"esc non-ascii", U"\x1b\u00e9" U"a", {"error:e9", "print:a"}},
      {"non-ascii prints", U"\u00e9", {"print:\u00e9"}},
      {"del ignored", U"a\x7f" U"b", {"print:ab"}},
      {"apc", U"\x1b_Ga=1\x1b\\", {"apc 47 START:", "apc 47 PUT:a=1", "apc 47 END:1", "esc:5c"}},
      {"charset designation", U"\x1b(0", {"esc:2830"}},
      {"sos ignored", U"\x1bXhidden\x1b\\" U"x", {"esc:5c", "print:x"}},
      {"c1 csi", U"\x9b" U"5A", {"csi:41 5"}},
      {"execute in ground", U"a\rb", {"print:a", "exec:d", "print:b"}},
      {"big param saturates", U"\x1b[99999999999999m", {"csi:6d 2147483647"}},
      {"osc number overflow",
       U"\x1b]99999999999999999999;x\x07",
       {"osc 9223372036854775807 START:", "osc 9223372036854775807 PUT:x",
        "osc 9223372036854775807 END:1"}},
      {"eight intermediates drop the oldest",
       U"\x1b[?!!!!!!!!p",
       {"csi:2121212121212170 0"}},
  };
  return c;
}

TEST(ParserTest, Table) {
  for (const Case& c : cases()) {
    EXPECT_EQ(run(c.input), c.want) << c.name;
    // Starts at 1 and stops before the size, so neither piece is empty; a one-character input such
    // as U+0084 is not split.
    for (size_t at = 1; at < c.input.size(); ++at)
      EXPECT_EQ(runSplit(c.input, at), c.want) << c.name << " split at " << at;
  }
}

// Bytes through a decoder and a parser in the given pieces.
std::vector<std::string> runBytes(const std::vector<std::string>& pieces) {
  // One decoder serves all the pieces, so a character whose bytes are divided between two pieces
  // is still completed.
  Utf8ToUtf32 dec;
  Recorder r;
  for (const std::string& piece : pieces) {
    std::vector<uint32_t> buf(piece.size() + 1);
    // Decode returns how many code points it wrote; the parser gets that count, not the buffer
    // size, which may be larger.
    int n = dec.Decode(piece, buf.data());
    r.p->Parse(buf.data(), n);
  }
  return r.calls;
}

// A pseudo-terminal hands output over in whatever pieces the kernel makes, so the same
// bytes must give the same calls whole, one byte at a time and split at any point.
TEST(ParserTest, BytesRecordTheSameHoweverSplit) {
  struct ByteCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> want;
  };
  // Truncated and overlong UTF-8 must yield no code point and must not swallow the ASCII that
  // follows: E2 before "AB" still prints both letters, and F0 9F before ESC still lets the CSI
  // sequence through. The first case has no terminator, so its record ends without an UNHOOK.
  const ByteCase cases[] = {
      // Found by fuzzing: DEL inside DCS data was passed on inside a run but ignored when
      // a piece began with it.
      {"del in dcs data", "\x1b\x1bPz/\xff\xff\x7f\xff\x7f", {"dcs 7a HOOK:0", "dcs 7a PUT:/"}},
      {"del between dcs data",
       "\x1bP$qa\x7f"
       "b\x1b\\",
       {"dcs 2471 HOOK:0", "dcs 2471 PUT:ab", "dcs 2471 UNHOOK:1", "esc:5c"}},
      {"replacement character",
       "a\xef\xbf\xbd"
       "b",
       {"print:a\xef\xbf\xbd"
        "b"}},
      {"lead byte before ascii",
       "\xe2"
       "AB",
       {"print:AB"}},
      {"two-byte lead before ascii",
       "a\xde"
       "X?",
       {"print:aX?"}},
      {"lead byte before a control", "\xf0\x9f\x1b[m", {"csi:6d 0"}},
      {"overlong form",
       "\xe0\x80\x80"
       "z",
       {"print:z"}},
  };
  for (const ByteCase& c : cases) {
    const std::string& bytes = c.bytes;
    EXPECT_EQ(runBytes({bytes}), c.want) << c.name;
    std::vector<std::string> single;
    // Builds a one-byte string from each byte, which cuts multi-byte characters apart as well.
    for (char b : bytes) single.emplace_back(1, b);
    EXPECT_EQ(runBytes(single), c.want) << c.name << " byte by byte";
    for (size_t at = 1; at < bytes.size(); ++at)
      EXPECT_EQ(runBytes({bytes.substr(0, at), bytes.substr(at)}), c.want) << c.name << " split at " << at;
  }
}

// The calls for this input depend on where it is cut, so it cannot stand in the table above, which
// demands equal records for each split.
TEST(ParserTest, FastPathCornerWhenSplit) {
  // The whole-chunk fast path stops at LF in CSI_PARAM, so "?" then leads to CSI_IGNORE.
  std::u32string in = U"\x1b[\n?25h";
  EXPECT_THAT(run(in), ElementsAre("exec:a"));
  // Split right after ESC, the table path reads "[" as CSI_ENTRY, where "?" is a prefix.
  EXPECT_THAT(runSplit(in, 1), ElementsAre("exec:a", "csi:3f68 25"));
}

// The values equal their positions, so a last value of 32 shows that the first 32 parameters are
// kept and 33 to 40 are dropped.
TEST(ParserTest, FortyParamsGiveThirtyTwo) {
  std::u32string in = U"\x1b[";
  for (int i = 1; i <= 40; ++i) {
    if (i > 1) in += U";";
    for (char ch : std::to_string(i)) in += static_cast<char32_t>(ch);
  }
  in += U"m";
  Recorder r;
  std::vector<int32_t> got;
  r.p->RegisterCsiHandler({.Final = 'm'}, [&](const Params& p) {
    got = p.ToVector();
    return true;
  });
  r.feed(in);
  ASSERT_EQ(got.size(), 32u);
  EXPECT_EQ(got.back(), 32);
}

// Forty sub-parameters hang on the single parameter 4; the count seen by the handler must stop at
// 32.
TEST(ParserTest, SubParamsCappedAtThirtyTwo) {
  std::u32string in = U"\x1b[4";
  for (int i = 0; i < 40; ++i) in += U":1";
  in += U"m";
  Recorder r;
  size_t subs = 0;
  r.p->RegisterCsiHandler({.Final = 'm'}, [&](const Params& p) {
    subs = p.GetSubParams(0).size();
    return true;
  });
  r.feed(in);
  EXPECT_EQ(subs, 32u);
}

TEST(ParserTest, LaterHandlerFirstAndFallThrough) {
  Recorder r;
  std::vector<std::string> order;
  // The returned disposable is dropped here, yet the handler stays registered: only an explicit
  // Dispose removes it.
  r.p->RegisterCsiHandler({.Final = 'm'}, [&](const Params&) {
    order.push_back("first");
    return true;
  });
  auto second = r.p->RegisterCsiHandler({.Final = 'm'}, [&](const Params&) {
    order.push_back("second");
    // Returning false passes the sequence on to the next older handler; true would have stopped it
    // here.
    return false;
  });
  r.feed(U"\x1b[m");
  EXPECT_THAT(order, ElementsAre("second", "first"));
  second->Dispose();
  order.clear();
  r.feed(U"\x1b[m");
  EXPECT_THAT(order, ElementsAre("first"));
  EXPECT_TRUE(r.calls.empty());  // handled: no fallback
}

// The same callable is registered twice, so only the registration itself can tell the two apart.
// Disposing d2 a second time must not take d1 with it, which the single call counted afterwards
// proves.
TEST(ParserTest, DisposeRemovesOnlyThatRegistration) {
  Recorder r;
  int a = 0;
  auto h = [&] {
    ++a;
    return true;
  };
  auto d1 = r.p->RegisterEscHandler({.Final = '7'}, h);
  auto d2 = r.p->RegisterEscHandler({.Final = '7'}, h);
  d2->Dispose();
  d2->Dispose();
  r.feed(U"\x1b" U"7");
  EXPECT_EQ(a, 1);
  d1->Dispose();
  r.feed(U"\x1b" U"7");
  EXPECT_EQ(a, 1);
  // The first ESC 7 was handled and left no record; the second found no handler left and reached
  // the fallback.
  EXPECT_THAT(r.calls, ElementsAre("esc:37"));
}

// A handler may remove its own registration while it is running. Both sequences are in one chunk,
// so the removal must already count for the second, which goes to the fallback.
TEST(ParserTest, HandlerDisposingItselfDuringDispatch) {
  Recorder r;
  // Declared before the registration because the handler captures it by reference; it is filled by
  // the time feed runs the handler.
  DisposablePtr self;
  int calls = 0;
  self = r.p->RegisterCsiHandler({.Final = 'x'}, [&](const Params&) {
    ++calls;
    self->Dispose();
    return true;
  });
  r.feed(U"\x1b[x\x1b[x");
  EXPECT_EQ(calls, 1);
  EXPECT_THAT(r.calls, ElementsAre("csi:78 0"));
}

// Each byte is shifted in from the right in the order prefix, intermediates, final: "?" and "h"
// give 0x3F << 8 | 0x68, that is 0x3F68.
TEST(ParserTest, IdentifierExamples) {
  EXPECT_EQ(identifier({.Prefix = '?', .Final = 'h'}), 0x3F68u);
  EXPECT_EQ(identifier({.Intermediates = " ", .Final = 'q'}), 0x2071u);
  EXPECT_EQ(identifier({.Intermediates = "$", .Final = 'q'}), 0x2471u);
  EXPECT_EQ(identifier({.Intermediates = "(", .Final = '0'}), 0x2830u);
}

TEST(ParserTest, ErrorHookAbortDropsRestOfChunk) {
  Recorder r;
  // This replaces the recorder's own error handler, so no "error:84" entry appears in the records.
  r.p->SetErrorHandler([](ParsingState s) {
    s.Abort = true;
    return s;
  });
  // The text before the bad code point is printed before the error handler is asked, so "a"
  // survives the abort.
  r.feed(U"a\x84" U"b");
  EXPECT_THAT(r.calls, ElementsAre("print:a"));
  r.feed(U"c");
  EXPECT_THAT(r.calls, ElementsAre("print:ac"));  // "b" never printed
}

// A string still open at Reset must be ended with success false, so that its handler can drop what
// it has gathered.
TEST(ParserTest, ResetAbortsOpenString) {
  Recorder r;
  bool ended = false, success = true;
  struct H : OscHandler {
    // A local class cannot use the local variables of the enclosing function, so the flags are
    // reached through pointers set below.
    bool* ended;
    bool* success;
    void Start() override {}
    void Put(const uint32_t*, int, int) override {}
    bool End(bool s) override {
      *ended = true;
      *success = s;
      return true;
    }
  };
  auto h = std::make_shared<H>();
  h->ended = &ended;
  h->success = &success;
  r.p->RegisterOscHandler(7, h);
  // The semicolon matters: it completes the number and starts the handler. Without it Reset would
  // have no started handler to tell.
  r.feed(U"\x1b]7;abc");
  r.p->Reset();
  EXPECT_TRUE(ended);
  EXPECT_FALSE(success);
  EXPECT_EQ(r.p->CurrentState(), GROUND);
}

TEST(ParserTest, DecodedBytesReachParser) {
  Utf8ToUtf32 dec;
  Recorder r;
  std::string bytes = "\x1b[1;31m\xe2\x82\xac";
  // A code point takes at least one byte of UTF-8, so the byte count is enough room; the three
  // bytes at the end become one code point.
  std::vector<uint32_t> buf(bytes.size());
  int n = dec.Decode(bytes, buf.data());
  r.p->Parse(buf.data(), n);
  EXPECT_THAT(r.calls, ElementsAre("csi:6d 1;31", "print:\xe2\x82\xac"));
}

// An entry holds the action above the low eight bits and the next state within them. The checks
// include a code point far beyond ASCII, which must still give an entry, and BEL in an APC string,
// which is ignored and does not end it.
TEST(ParserTest, TransitionTableShape) {
  const TransitionTable& t = buildVT500TransitionTable();
  EXPECT_EQ(t.table.size(), 4352u);
  EXPECT_EQ(t.Lookup(GROUND, 'a'), PRINT << 8 | GROUND);
  EXPECT_EQ(t.Lookup(GROUND, 0x80), ERROR << 8 | GROUND);
  EXPECT_EQ(t.Lookup(OSC_STRING, 0x1B), OSC_END << 8 | GROUND);
  EXPECT_EQ(t.Lookup(CSI_PARAM, 0x3F), IGNORE << 8 | CSI_IGNORE);
  EXPECT_EQ(t.Lookup(APC_STRING, 0x0A), APC_PUT << 8 | APC_STRING);
  EXPECT_EQ(t.Lookup(APC_STRING, 0x07), IGNORE << 8 | APC_STRING);
  EXPECT_EQ(t.Lookup(ESCAPE, 0x1F600), ERROR << 8 | GROUND);
}

// The death checks run their statement in a child process and match its error output against a
// regular expression, hence the escaped dots. 257 is the first value over the limit.
TEST(ParserDeathTest, ProgrammingErrors) {
  auto p = NewEscapeSequenceParser();
  EXPECT_DEATH(p->RegisterCsiHandler({.Prefix = 'a', .Final = 'm'}, [](const Params&) { return true; }),
               "prefix must be in range 0x3c \\.\\. 0x3f");
  EXPECT_DEATH(NewParams(32, 257), "maxSubParamsLength must not be greater than 256");
}

}  // namespace
}  // namespace zuv::xterm
