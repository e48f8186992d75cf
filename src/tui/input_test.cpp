/*
 * Checks the input decoder by feeding it raw terminal bytes and comparing the events that come
 * out. Most of the checking is table-driven: a row's bytes go through a fresh decoder whole, cut
 * in two at each position and byte by byte, and the events, turned into strings, must equal the
 * row's list each time. The later tests drive a decoder directly, because they look at what the
 * table cannot show: replies, bytes still held between feeds, the length cap, and paste state.
 * There the order of Feed, Expire and the state queries is itself what is tested.
 */
#include "tui/input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zuv::tui {
namespace {

// Flattens an event to a string so that events of different types can share one expected list and
// a mismatch prints readably. The visitor has no catch-all overload, so a new event type fails to
// compile here until it gets its own text.
std::string Describe(const Event& ev) {
  struct V {
    std::string operator()(const KeyEvent& k) const {
      return "key(" + std::to_string(k.key) + "," + k.text + "," + std::to_string(k.mod) + ")";
    }
    std::string operator()(const MouseEvent& m) const {
      return "mouse(" + std::to_string(m.x) + "," + std::to_string(m.y) + "," + std::to_string(m.buttons) + "," +
             std::to_string(m.mod) + ")";
    }
    // The table spells the paste and focus strings out literally, so a change of wording here must
    // be made there too.
    std::string operator()(const PasteEvent& p) const { return p.start ? "paste-start" : "paste-end"; }
    std::string operator()(const FocusEvent& f) const { return f.focused ? "focus-in" : "focus-out"; }
    std::string operator()(const ResizeEvent&) const { return "resize"; }
    std::string operator()(const InterruptEvent&) const { return "interrupt"; }
  };
  return std::visit(V{}, ev);
}

// Uses a new decoder per call, so no paste state, held button or partial sequence leaks from one
// run to the next. Expire is called only once, after the last chunk: a split never counts as a
// time-out, yet a trailing lone ESC still comes out as the Escape key.
std::vector<std::string> Decode(const std::vector<std::string>& chunks) {
  InputDecoder d;
  std::vector<Event> evs;
  for (const std::string& c : chunks) d.Feed(c, evs);
  d.Expire(evs);
  std::vector<std::string> out;
  for (const Event& e : evs) out.push_back(Describe(e));
  return out;
}

// The expected strings are built through Describe as well, so they follow its format. K expects
// empty text, so a named key that also carried text would not match; R is for keys that arrive as
// text.
std::string K(int key, uint16_t mod = 0) { return Describe(KeyEvent{key, "", mod}); }
std::string R(std::string text, uint16_t mod = 0) { return Describe(KeyEvent{KeyRune, std::move(text), mod}); }
// Coordinates are zero-based while the terminal's are one-based: a report at 10;5 is expected as
// M(9, 4).
std::string M(int x, int y, uint16_t buttons, uint16_t mod = 0) { return Describe(MouseEvent{x, y, buttons, mod}); }

struct Case {
  std::string name;
  // May contain NUL bytes. A plain literal would end at the first one, so such a row passes an
  // explicit length to the string constructor.
  std::string bytes;
  std::vector<std::string> want;
};

// A hex escape takes in every hex digit after it, so a literal must be broken where a letter such
// as "a" follows one, as the invalid UTF-8 row does. Ctrl with a letter is expected as the
// upper-case key code without text, whichever encoding reported it.
std::vector<Case> Cases() {
  const uint16_t S = ModShift, C = ModCtrl, A = ModAlt, Me = ModMeta;
  // Modifier parameters are one more than a bit mask of Shift 1, Alt 2, Ctrl 4 and Meta 8: "1;6D"
  // gives 5, Shift and Ctrl, and 16 gives 15, all four. SGR mouse codes add 4 for Shift, 8 for
  // Alt, 16 for Ctrl, 32 for motion and 64 for the wheel: 20 is the primary button with Shift and
  // Ctrl, 72 is wheel up with Alt. X10 bytes are offset by 32, so "#" (35) as a column is 3,
  // expected as x = 2.
  return {
      {"plain letters", "ab", {R("a"), R("b")}},
      {"utf8", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", {R("\xC3\xA9"), R("\xE4\xB8\xAD"), R("\xF0\x9F\x98\x80")}},
      {"invalid utf8", "\xFF" "a\xE4\xB8", {R("\xEF\xBF\xBD"), R("a"), R("\xEF\xBF\xBD")}},
      {"enter tab backspaces", "\r\t\x7f\x08", {K(KeyEnter), K(KeyTab), K(KeyBackspace2), K(KeyBackspace)}},
      {"ctrl letters", "\x01\x1a\x0a", {K('A', C), K('Z', C), K('J', C)}},
      {"ctrl space and slash", std::string("\x00\x1f", 2), {K(KeyNUL, C), K(KeyCtrlUnderscore, C)}},
      {"lone esc", "\x1b", {K(KeyEsc)}},
      {"alt letter", "\x1bx", {R("x", A)}},
      {"alt ctrl letter", "\x1b\x01", {K('A', C | A)}},
      {"alt utf8", "\x1b\xC3\xA9", {R("\xC3\xA9", A)}},
      {"alt up", "\x1b\x1b[A", {K(KeyUp, A)}},
      {"esc esc esc", "\x1b\x1b\x1b", {K(KeyEsc), K(KeyEsc, A)}},
      {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {K(KeyUp), K(KeyDown), K(KeyRight), K(KeyLeft)}},
      {"ss3 arrows and keys", "\x1bOA\x1bOH\x1bOF\x1bOP\x1bOS", {K(KeyUp), K(KeyHome), K(KeyEnd), K(KeyF1), K(KeyF(4))}},
      {"shift up", "\x1b[1;2A", {K(KeyUp, S)}},
      {"alt down", "\x1b[1;3B", {K(KeyDown, A)}},
      {"ctrl right", "\x1b[1;5C", {K(KeyRight, C)}},
      {"ctrl shift left", "\x1b[1;6D", {K(KeyLeft, C | S)}},
      {"meta home", "\x1b[1;9H", {K(KeyHome, Me)}},
      {"all mods end", "\x1b[1;16F", {K(KeyEnd, S | A | C | Me)}},
      {"tilde keys", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[1~\x1b[4~",
       {K(KeyInsert), K(KeyDelete), K(KeyPgUp), K(KeyPgDn), K(KeyHome), K(KeyEnd)}},
      {"ctrl delete", "\x1b[3;5~", {K(KeyDelete, C)}},
      {"function keys", "\x1b[15~\x1b[17~\x1b[24~\x1b[1;2P", {K(KeyF(5)), K(KeyF(6)), K(KeyF(12)), K(KeyF1, S)}},
      {"shift f5", "\x1b[15;2~", {K(KeyF(5), S)}},
      {"backtab", "\x1b[Z", {K(KeyBacktab)}},
      {"csi u ctrl letter", "\x1b[97;5u", {K('A', C)}},
      {"csi u ctrl shift letter", "\x1b[97;6u", {K('A', C | S)}},
      {"csi u super letter", "\x1b[115;9u", {R("s", Me)}},
      {"csi u shifted", "\x1b[97:65;2u", {R("A")}},
      {"csi u enter alt", "\x1b[13;3u", {K(KeyEnter, A)}},
      {"csi u escape", "\x1b[27u", {K(KeyEsc)}},
      {"csi u release ignored", "\x1b[97;1:3u", {}},
      {"modify other keys", "\x1b[27;5;105~", {K('I', C)}},
      // Keys the default mode cannot send, in both reporting forms.
      {"ctrl 0", "\x1b[48;5u\x1b[27;5;48~", {R("0", C), R("0", C)}},
      {"ctrl dot", "\x1b[46;5u\x1b[27;5;46~", {R(".", C), R(".", C)}},
      {"shift enter", "\x1b[13;2u\x1b[27;2;13~", {K(KeyEnter, S), K(KeyEnter, S)}},
      // Shift+Tab as the legacy CSI Z gives it.
      {"shift tab reported", "\x1b[9;2u\x1b[27;2;9~\x1b[9;6u", {K(KeyBacktab), K(KeyBacktab), K(KeyBacktab, C)}},
      {"sgr press drag release", "\x1b[<0;10;5M\x1b[<32;11;5M\x1b[<0;11;5m",
       {M(9, 4, ButtonPrimary), M(10, 4, ButtonPrimary), M(10, 4, 0)}},
      {"sgr right and middle", "\x1b[<2;1;1M\x1b[<2;1;1m\x1b[<1;1;1M\x1b[<1;1;1m",
       {M(0, 0, ButtonSecondary), M(0, 0, 0), M(0, 0, ButtonMiddle), M(0, 0, 0)}},
      {"sgr motion", "\x1b[<35;3;4M", {M(2, 3, 0)}},
      {"sgr wheel", "\x1b[<64;1;2M\x1b[<65;1;2M\x1b[<66;1;2M\x1b[<67;1;2M",
       {M(0, 1, WheelUp), M(0, 1, WheelDown), M(0, 1, WheelLeft), M(0, 1, WheelRight)}},
      {"sgr modifiers", "\x1b[<20;2;2M\x1b[<72;2;2M", {M(1, 1, ButtonPrimary, S | C), M(1, 1, WheelUp, A)}},
      {"x10 mouse", "\x1b[M #!\x1b[M##!", {M(2, 0, ButtonPrimary), M(2, 0, 0)}},
      {"focus", "\x1b[I\x1b[O", {"focus-in", "focus-out"}},
      {"paste with escapes", "\x1b[200~a\x1b[A\r\nb\x1b[201~c",
       {"paste-start", R("a"), K(KeyEsc), R("["), R("A"), K(KeyEnter), K('J', C), R("b"), "paste-end", R("c")}},
      {"paste with partial end marker", "\x1b[200~\x1b[201x\x1b[201~",
       {"paste-start", K(KeyEsc), R("["), R("2"), R("0"), R("1"), R("x"), "paste-end"}},
      {"osc reply dropped", "\x1b]11;rgb:0000/0000/0000\x07x\x1bP1$r0m\x1b\\y", {R("x"), R("y")}},
      {"device reply dropped", "\x1b[?62;22cz", {R("z")}},
      {"keyboard and version replies dropped", "\x1b[?1u\x1bP>|tmux 3.3a\x1b\\z", {R("z")}},
      // An Escape press held while the terminal's answer comes in is kept.
      {"escape before a reply", "\x1b\x1b[?62;22c\x1b\x1bP>|XTerm(379)\x1b\\", {K(KeyEsc), K(KeyEsc)}},
      {"escape before a paste", "\x1b\x1b[200~a\x1b[201~", {K(KeyEsc), "paste-start", R("a"), "paste-end"}},
      {"escape before a click", "\x1b\x1b[<0;1;1M", {K(KeyEsc), M(0, 0, ButtonPrimary)}},
  };
}

TEST(InputDecoder, DecodesSequencesWholeAndSplit) {
  for (const Case& c : Cases()) {
    EXPECT_EQ(Decode({c.bytes}), c.want) << c.name;
    // Every split into two reads decodes the same.
    for (size_t i = 1; i < c.bytes.size(); ++i)
      EXPECT_EQ(Decode({c.bytes.substr(0, i), c.bytes.substr(i)}), c.want) << c.name << " split at " << i;
    // And byte by byte.
    std::vector<std::string> bytes;
    // Builds a string of one character from the byte itself, which keeps a NUL as a real one-byte
    // chunk.
    for (char b : c.bytes) bytes.emplace_back(1, b);
    EXPECT_EQ(Decode(bytes), c.want) << c.name << " byte by byte";
  }
}

}  // namespace
}  // namespace zuv::tui

namespace zuv::tui {
namespace {

// Replies and keys leave by separate routes: the "a" typed between two answers must be the only
// event.
TEST(InputDecoder, RepliesAreKeptInOrder) {
  InputDecoder d;
  std::vector<Event> evs;
  // The last report is cut after "?62;", so its start has to survive until the next Feed completes
  // it.
  d.Feed("\x1b[?1ua\x1bP>|XTerm(390)\x1b\\\x1b[>84;0;0c\x1b]11;rgb:0/0/0\x07\x1b[?62;", evs);
  d.Feed("22c", evs);
  // Five answers go in but four come out: the OSC colour answer is swallowed without becoming a
  // reply.
  EXPECT_EQ(d.TakeReplies(), (std::vector<HostReply>{
                                 {false, "?1u"}, {true, ">|XTerm(390)"}, {false, ">84;0;0c"}, {false, "?62;22c"}}));
  EXPECT_TRUE(d.TakeReplies().empty());
  ASSERT_EQ(evs.size(), 1u);
  EXPECT_EQ(std::get<KeyEvent>(evs[0]).text, "a");
}

// Feed alone must not decide what an ESC means; only more bytes or Expire may. The arrow key
// therefore appears at its final byte, not earlier.
TEST(InputDecoder, LoneEscWaitsForTheTimeOut) {
  InputDecoder d;
  std::vector<Event> evs;
  d.Feed("\x1b", evs);
  EXPECT_TRUE(evs.empty());
  EXPECT_TRUE(d.Pending());
  d.Feed("[", evs);  // still possibly a sequence
  EXPECT_TRUE(evs.empty());
  d.Feed("A", evs);
  ASSERT_EQ(evs.size(), 1u);
  EXPECT_EQ(std::get<KeyEvent>(evs[0]).key, KeyUp);
  EXPECT_FALSE(d.Pending());
  evs.clear();
  d.Feed("\x1b[", evs);
  d.Expire(evs);  // a timed-out partial sequence is Alt+[
  ASSERT_EQ(evs.size(), 1u);
  EXPECT_EQ(std::get<KeyEvent>(evs[0]), (KeyEvent{KeyRune, "[", ModAlt}));
}

// With HoldStrings left off, an endless sequence must lose nothing: its bytes all come back as
// keys.
TEST(InputDecoder, UnterminatedSequencesAreCappedAndPassedOn) {
  for (std::string intro : {"\x1b[", "\x1b]", "\x1bP"}) {
    // Digits are valid CSI parameters, so the body never ends the sequence by itself. With the two
    // introducer bytes the input is 4098 bytes, just over the cap of 4096.
    std::string body(InputDecoder::kMaxSequence, '1');
    InputDecoder d;
    std::vector<Event> evs;
    d.Feed(intro, evs);
    for (size_t i = 0; i < body.size(); i += 1000) d.Feed(body.substr(i, 1000), evs);
    // Once the cap is reached the bytes flow as text without waiting for more.
    ASSERT_GE(evs.size(), 1u) << intro;
    EXPECT_EQ(std::get<KeyEvent>(evs[0]), (KeyEvent{KeyRune, intro.substr(1), ModAlt})) << intro;
    d.Expire(evs);
    // ESC and the introducer make one Alt key and each body byte one more: 1 + 4096 events.
    ASSERT_EQ(evs.size(), 1 + body.size()) << intro;
    EXPECT_EQ(std::get<KeyEvent>(evs.back()), (KeyEvent{KeyRune, "1", ModNone}));
    EXPECT_FALSE(d.Pending());
  }
}

// While answers are due, a string past the cap is a long answer: dropped to its end,
// in pieces or whole, never typed; the keys after it are keys.
TEST(InputDecoder, ALongAnswerWhileAnswersAreDueIsDroppedToItsEnd) {
  for (std::string end : {"\x1b\\", "\x07"}) {
    for (std::string intro : {"\x1bP>|", "\x1b]11;rgb:"}) {
      if (end == "\x07" && intro[1] == 'P') continue;  // BEL ends no DCS string
      InputDecoder d;
      d.HoldStrings(true);
      std::vector<Event> evs;
      // Three times the cap, so the drop has to carry on across many feeds after the cap is
      // passed.
      const std::string answer = intro + std::string(3 * InputDecoder::kMaxSequence, 'f') + end;
      for (size_t i = 0; i < answer.size(); i += 1000) d.Feed(answer.substr(i, 1000), evs);
      EXPECT_TRUE(evs.empty()) << intro;
      d.Feed("k", evs);
      ASSERT_EQ(evs.size(), 1u) << intro;
      EXPECT_EQ(std::get<KeyEvent>(evs[0]), (KeyEvent{KeyRune, "k", ModNone}));
      // Cut off and never ended: the time-out ends the drop, and keys are keys again.
      evs.clear();
      // The same decoder is used again, this time with one large Feed, so the finished drop must
      // have left no state behind.
      d.Feed(intro + std::string(2 * InputDecoder::kMaxSequence, 'f'), evs);
      EXPECT_TRUE(evs.empty());
      // Nothing is emitted, but Pending has to stay true, or a caller that relies on it would not
      // know a time-out is still needed.
      EXPECT_TRUE(d.Pending());
      d.Expire(evs);
      EXPECT_TRUE(evs.empty());
      d.Feed("z", evs);
      ASSERT_EQ(evs.size(), 1u);
      EXPECT_EQ(std::get<KeyEvent>(evs[0]), (KeyEvent{KeyRune, "z", ModNone}));
    }
  }
}

// Paste text must come out as it arrives; only bytes that could begin the end marker may be held
// back.
TEST(InputDecoder, PasteStreamsWithoutWaitingForTheEnd) {
  InputDecoder d;
  std::vector<Event> evs;
  d.Feed("\x1b[200~hello", evs);
  // The paste start plus the five letters of "hello".
  ASSERT_EQ(evs.size(), 6u);
  EXPECT_TRUE(d.InPaste());
  EXPECT_FALSE(d.Pending());
  d.Feed("\x1b[20", evs);  // maybe the end marker: held
  EXPECT_EQ(evs.size(), 6u);
  d.Feed("1~", evs);
  // The marker's two halves join into the paste end, and none of its bytes show up as pasted keys.
  EXPECT_EQ(std::get<PasteEvent>(evs.back()), PasteEvent{false});
  EXPECT_FALSE(d.InPaste());
}

}  // namespace
}  // namespace zuv::tui
