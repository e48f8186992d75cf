/*
 * Turns the raw byte stream of a terminal into key, mouse, paste and focus events. Feed appends
 * bytes to buf_, and Run hands the current position to one parser at a time, chosen by the mode:
 * discarding a long answer, inside a paste, or normal input. A parser returns how many bytes it
 * used, or 0 when the sequence is still incomplete, and then the tail waits in buf_ for the next
 * Feed. Expire and EndPaste run the same parsers with final set, which makes them settle an
 * unfinished tail as keys or text. The mode, the held mouse buttons and the unread tail live on
 * between calls; answers of the terminal go to replies_ instead of the event list.
 */
#include "tui/input.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "base/text.h"

namespace zuv::tui {
namespace {

constexpr char kEsc = 0x1b;
constexpr std::string_view kPasteEnd = "\x1b[201~";

KeyEvent RuneKey(std::string text, uint16_t mod = ModNone) { return KeyEvent{KeyRune, std::move(text), mod}; }

// The key of a C0 control byte or DEL.
KeyEvent ControlKey(unsigned char c) {
  switch (c) {
    case 0x00: return KeyEvent{KeyNUL, "", ModCtrl};
    case 0x08: return KeyEvent{KeyBackspace, "", ModNone};
    case 0x09: return KeyEvent{KeyTab, "", ModNone};
    case 0x0d: return KeyEvent{KeyEnter, "", ModNone};
    case 0x1b: return KeyEvent{KeyEsc, "", ModNone};
    case 0x7f: return KeyEvent{KeyBackspace2, "", ModNone};
    default: break;
  }
  // Maps 0x01..0x1a to 'A'..'Z': Ctrl+C arrives as 0x03 and gives 'A' + 3 - 1 = 'C'.
  if (c <= 0x1a) return KeyEvent{'A' + c - 1, "", ModCtrl};
  return KeyEvent{c, "", ModCtrl};  // 0x1c to 0x1f
}

// Length of the UTF-8 sequence a lead byte starts; 0 for a byte that starts none.
int Utf8Len(unsigned char c) {
  // 0xC0 and 0xC1 could only start overlong forms, so they count as no lead byte, like
  // continuation bytes and 0xF5 upwards.
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 0;
}

// The modifier parameter of xterm and CSI u sequences (1 + bits).
uint16_t ModsFromParam(int m) {
  // Covers a missing parameter (-1) as well as 0 and 1. For example, 6 gives bits 5, which is
  // Shift+Ctrl; bits from 64 up are ignored.
  if (m < 2) return ModNone;
  int bits = m - 1;
  uint16_t mod = ModNone;
  if (bits & 1) mod |= ModShift;
  if (bits & 2) mod |= ModAlt;
  if (bits & 4) mod |= ModCtrl;
  if (bits & 8) mod |= ModMeta;   // super
  if (bits & 16) mod |= ModHyper;
  if (bits & 32) mod |= ModMeta;  // meta
  return mod;
}

// Splits "a;b;c" (sub-parameters after ':' kept in each field).
std::vector<std::string_view> Fields(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  // Yields at least one field, even for an empty string, so callers may index [0] without a check.
  // The views point into s and are valid only as long as its bytes stay put.
  for (;;) {
    size_t i = s.find(sep, start);
    out.push_back(s.substr(start, i == std::string_view::npos ? std::string_view::npos : i - start));
    if (i == std::string_view::npos) break;
    start = i + 1;
  }
  return out;
}

// A decimal number, -1 when empty or not a number; large values saturate.
int Num(std::string_view s) {
  // Nine digits fit an int; anything longer saturates by its length alone, before its characters
  // are looked at.
  if (s.empty() || s.size() > 9) return s.empty() ? -1 : 999999999;
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end pointer must reach the end of the field, so "12a" is refused rather than read as 12.
  if (ec != std::errc() || p != s.data() + s.size()) return -1;
  return v;
}

// The key of a code point with modifiers, as CSI u and modifyOtherKeys report it.
bool KeyFromCode(int code, int shifted, uint16_t mod, KeyEvent* ev) {
  // On false, ev is left untouched and the callers emit nothing.
  switch (code) {
    case 8: *ev = {KeyBackspace, "", mod}; return true;
    // Shift+Tab as the legacy CSI Z reports it, so bindings see one key.
    case 9:
      *ev = (mod & ModShift) ? KeyEvent{KeyBacktab, "", static_cast<uint16_t>(mod & ~ModShift)}
                             : KeyEvent{KeyTab, "", mod};
      return true;
    case 13: *ev = {KeyEnter, "", mod}; return true;
    case 27: *ev = {KeyEsc, "", mod}; return true;
    case 127: *ev = {KeyBackspace2, "", mod}; return true;
    case 57358: *ev = {KeyCapsLock, "", mod}; return true;
    case 57359: *ev = {KeyScrollLock, "", mod}; return true;
    case 57360: *ev = {KeyNumLock, "", mod}; return true;
    case 57361: *ev = {KeyPrint, "", mod}; return true;
    case 57362: *ev = {KeyPause, "", mod}; return true;
    case 57363: *ev = {KeyMenu, "", mod}; return true;
    default: break;
  }
  // Two runs of six, left then right, so the remainder picks the key: 57448 - 57441 = 7, 7 % 6 =
  // 1, KeyCtrl.
  if (code >= 57441 && code <= 57452) {  // the modifier keys themselves, left and right
    static constexpr Key kMods[6] = {KeyShift, KeyCtrl, KeyAlt, KeyMeta, KeyHyper, KeyMeta};
    *ev = {kMods[(code - 57441) % 6], "", mod};
    return true;
  }
  if (code >= 57376 && code <= 57398) {  // F13 to F35
    *ev = {KeyF(13 + code - 57376), "", mod};
    return true;
  }
  // Refuses control codes, surrogates, values past Unicode and the -1 of a missing number. The
  // private use range goes too, which is why the function and modifier keys above have to be
  // matched first.
  if (code < 0x20 || (code >= 0x7f && code < 0xa0) || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ||
      (code >= 57344 && code <= 63743))
    return false;
  // Gives Ctrl+letter the same uppercase code as ControlKey: code 99 with Ctrl becomes 'C', just
  // as byte 0x03 does. Other modifiers stay in mod.
  if ((mod & ModCtrl) && code < 0x80 && std::isalpha(code)) {
    *ev = {std::toupper(code), "", mod};
    return true;
  }
  int r = code;
  // The terminal's own shifted code wins, since it knows the keyboard layout; without one only
  // ASCII letters are raised. Shift is dropped when it is the sole modifier, so Shift+a is "A"
  // without modifiers, but Alt+Shift+a is "A" with both.
  if (mod & ModShift) {
    if (shifted > 0) r = shifted;
    else if (code >= 'a' && code <= 'z') r = code - 32;
    // A shifted character is just that character.
    if (mod == ModShift) mod = ModNone;
  }
  std::string text;
  base::AppendRune(text, static_cast<int32_t>(r));
  *ev = RuneKey(std::move(text), mod);
  return true;
}

// The numbering skips 16, 22, 27 and 30, so the offset grows by one after each gap: 15 is F5, 17
// is F6, 23 is F11, 28 is F15, 31 is F17. KeyNUL means no key.
Key TildeKey(int n) {
  switch (n) {
    case 1: case 7: return KeyHome;
    case 2: return KeyInsert;
    case 3: return KeyDelete;
    case 4: case 8: return KeyEnd;
    case 5: return KeyPgUp;
    case 6: return KeyPgDn;
    case 11: case 12: case 13: case 14: case 15: return KeyF(n - 10);
    case 17: case 18: case 19: case 20: case 21: return KeyF(n - 11);
    case 23: case 24: case 25: case 26: return KeyF(n - 12);
    case 28: case 29: return KeyF(n - 13);
    case 31: case 32: case 33: case 34: return KeyF(n - 14);
    default: return KeyNUL;
  }
}

// Shared by the CSI and SS3 forms. On KeyNUL, ParseSS3 goes on to try the keypad letters while Csi
// drops the sequence.
Key LetterKey(char f) {
  switch (f) {
    case 'A': return KeyUp;
    case 'B': return KeyDown;
    case 'C': return KeyRight;
    case 'D': return KeyLeft;
    case 'E': return KeyCenter;
    case 'F': return KeyEnd;
    case 'H': return KeyHome;
    case 'P': return KeyF1;
    case 'Q': return KeyF(2);
    case 'R': return KeyF(3);
    case 'S': return KeyF(4);
    default: return KeyNUL;
  }
}

// Touches only key events from index from onwards, so events decoded earlier keep their modifiers.
void AddAlt(std::vector<Event>& out, size_t from) {
  for (size_t i = from; i < out.size(); ++i)
    if (auto* k = std::get_if<KeyEvent>(&out[i])) k->mod |= ModAlt;
}

}  // namespace

void InputDecoder::Feed(std::string_view bytes, std::vector<Event>& out) {
  buf_.append(bytes);
  Run(out, false);
}

// Meant for when no more bytes are expected: a lone ESC in the buffer becomes the Escape key.
// Afterwards buf_ is empty, because no parser returns 0 when final is set.
void InputDecoder::Expire(std::vector<Event>& out) { Run(out, true); }

void InputDecoder::EndPaste(std::vector<Event>& out) {
  if (!in_paste_) return;
  // Flushes the tail first, so a half-received end marker comes out as Escape and text before the
  // closing event. Run clears in_paste_ and emits that event itself if it meets a full marker,
  // hence the second test.
  Run(out, true);
  if (!in_paste_) return;
  in_paste_ = false;
  out.emplace_back(PasteEvent{false});
}

// A parser that returns 0 must not have emitted anything, because the same bytes are parsed again
// from pos after the next Feed.
void InputDecoder::Run(std::vector<Event>& out, bool final) {
  size_t pos = 0;
  while (pos < buf_.size()) {
    // The mode is chosen anew at each step since a parser may change it: the byte right after a
    // paste start already goes to ParsePaste.
    size_t n = dropping_ ? DropAnswer(pos) : in_paste_ ? ParsePaste(pos, out, final) : ParseNormal(pos, out, final, true);
    if (n == 0) break;
    pos += n;
  }
  // Erased once at the end, because parsers hold views into buf_ while they work.
  buf_.erase(0, pos);
  // Its end never came in time: what follows is input again.
  if (final) dropping_ = 0;
}

// Takes the bytes of a long answer up to its terminator.
size_t InputDecoder::DropAnswer(size_t pos) {
  // drop_esc_ remembers an ESC that ended the previous chunk, so a terminator split between two
  // Feed calls is still found. BEL ends only an OSC string, marked by ']'. Without a terminator
  // the whole rest is used up.
  for (size_t i = pos; i < buf_.size(); ++i) {
    const char b = buf_[i];
    if ((drop_esc_ && b == '\\') || (b == 0x07 && dropping_ == ']')) {
      dropping_ = 0;
      drop_esc_ = false;
      return i + 1 - pos;
    }
    drop_esc_ = b == kEsc;
  }
  return buf_.size() - pos;
}

size_t InputDecoder::ParseNormal(size_t pos, std::vector<Event>& out, bool final, bool allow_esc) {
  unsigned char c = static_cast<unsigned char>(buf_[pos]);
  if (c == kEsc && allow_esc) return ParseEsc(pos, out, final);
  return ParseChar(pos, out, final);
}

// One character or control byte, no escape sequence.
size_t InputDecoder::ParseChar(size_t pos, std::vector<Event>& out, bool final) {
  unsigned char c = static_cast<unsigned char>(buf_[pos]);
  if (c < 0x20 || c == 0x7f) {
    out.emplace_back(ControlKey(c));
    return 1;
  }
  if (c < 0x80) {
    out.emplace_back(RuneKey(std::string(1, static_cast<char>(c))));
    return 1;
  }
  int len = Utf8Len(c);
  // Using up one byte lets decoding pick up again at the next one.
  if (len == 0) {
    out.emplace_back(RuneKey("\xEF\xBF\xBD"));
    return 1;
  }
  // Checks the bytes already here even if the sequence is short, so a malformed one is settled
  // without waiting for more.
  size_t avail = std::min(buf_.size() - pos, static_cast<size_t>(len));
  for (size_t i = 1; i < avail; ++i) {
    unsigned char cc = static_cast<unsigned char>(buf_[pos + i]);
    bool ok = (cc & 0xC0) == 0x80;
    // The second byte's range excludes overlongs, surrogates and values past U+10FFFF.
    if (i == 1 && ((c == 0xE0 && cc < 0xA0) || (c == 0xED && cc > 0x9F) || (c == 0xF0 && cc < 0x90) ||
                   (c == 0xF4 && cc > 0x8F)))
      ok = false;
    // Uses only the bytes before the bad one, which is then decoded on its own: E2 28 gives U+FFFD
    // and then "(".
    if (!ok) {
      out.emplace_back(RuneKey("\xEF\xBF\xBD"));
      return i;
    }
  }
  if (avail < static_cast<size_t>(len)) {
    if (!final) return 0;
    out.emplace_back(RuneKey("\xEF\xBF\xBD"));
    return avail;
  }
  out.emplace_back(RuneKey(buf_.substr(pos, static_cast<size_t>(len))));
  return static_cast<size_t>(len);
}

size_t InputDecoder::ParseEsc(size_t pos, std::vector<Event>& out, bool final) {
  // A lone ESC may be the Escape key or the start of a sequence; only final decides for the key.
  if (pos + 1 >= buf_.size()) {
    if (!final) return 0;
    out.emplace_back(KeyEvent{KeyEsc, "", ModNone});
    return 1;
  }
  char n = buf_[pos + 1];
  switch (n) {
    case '[': return ParseCSI(pos, out, final);
    case 'O': return ParseSS3(pos, out, final);
    // Alt+P or Alt+] starts with the same two bytes, so such a key is held back by ParseString
    // until Expire.
    case ']': case 'P': case '_': case '^': case 'X': return ParseString(pos, out, final);
    default: break;
  }
  size_t from = out.size();
  size_t used;
  if (n == kEsc) {
    // ESC ESC [ A is Alt+Up; a third ESC ends the nesting: the first is plain Escape.
    if (pos + 2 >= buf_.size() && !final) return 0;
    if (pos + 2 < buf_.size() && buf_[pos + 2] == kEsc) {
      out.emplace_back(KeyEvent{KeyEsc, "", ModNone});
      return 1;
    }
    // Recurses one level at most, as the byte after the second ESC is known not to be another. Two
    // ESCs and then Expire give Alt+Escape.
    used = ParseEsc(pos + 1, out, final);
    if (used == 0) return 0;
    // Before a sequence that is no key (a terminal's answer, a paste, a mouse report)
    // the first ESC was an Escape press of its own.
    if (std::none_of(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(),
                     [](const Event& ev) { return std::holds_alternative<KeyEvent>(ev); })) {
      // Inserted ahead of the other events to keep the order of arrival. The test above also holds
      // when nothing was emitted, as for a private reply, so the press is not lost.
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(from), KeyEvent{KeyEsc, "", ModNone});
      return used + 1;
    }
  } else {
    used = ParseChar(pos + 1, out, final);
  }
  if (used == 0) return 0;
  AddAlt(out, from);
  return used + 1;
}

size_t InputDecoder::ParseCSI(size_t pos, std::vector<Event>& out, bool final) {
  size_t start = pos + 2;
  // X10 mouse report: CSI M and three raw bytes.
  if (start < buf_.size() && buf_[start] == 'M') {
    if (buf_.size() - start < 4) {
      if (final) {
        out.emplace_back(RuneKey("[", ModAlt));
        return 2;
      }
      return 0;
    }
    // Each byte is sent with 32 added and coordinates count from 1, so column byte 0x21 gives x =
    // 0.
    int b = static_cast<unsigned char>(buf_[start + 1]) - 32;
    int x = static_cast<unsigned char>(buf_[start + 2]) - 33;
    int y = static_cast<unsigned char>(buf_[start + 3]) - 33;
    // This protocol's release code does not say which button went up, so all held buttons are
    // cleared. The low bits are removed to keep just the modifiers.
    if ((b & 3) == 3 && !(b & 64)) {
      held_buttons_ = 0;
      Mouse(b & ~3, x, y, true, out);
    } else {
      Mouse(b, x, y, false, out);
    }
    return 6;
  }
  size_t i = start;
  for (; i < buf_.size() && i - pos < kMaxSequence; ++i) {
    unsigned char b = static_cast<unsigned char>(buf_[i]);
    if (b >= 0x40 && b <= 0x7e) {
      Csi(std::string_view(buf_).substr(start, i - start), static_cast<char>(b), out);
      return i + 1 - pos;
    }
    if (b < 0x20 || b > 0x7e) break;  // not a sequence after all
  }
  // Tells the three ways out of the loop apart: an illegal byte, the length limit, or simply no
  // more bytes. Only the last one waits.
  bool broken = i < buf_.size() && i - pos < kMaxSequence;
  if (!broken && i - pos < kMaxSequence && !final) return 0;
  // Too long, broken or timed out: pass the bytes on as text.
  out.emplace_back(RuneKey("[", ModAlt));
  // Only ESC and '[' are used, so the bytes after them are decoded again as ordinary input.
  return 2;
}

size_t InputDecoder::ParseSS3(size_t pos, std::vector<Event>& out, bool final) {
  size_t i = pos + 2;
  while (i < buf_.size() && i - pos < 8 && buf_[i] >= '0' && buf_[i] <= '9') ++i;
  if (i >= buf_.size()) {
    if (!final) return 0;
    out.emplace_back(RuneKey("O", ModAlt));
    return 2;
  }
  // Some terminals put the modifier between 'O' and the letter: ESC O 5 P is Ctrl+F1. With no
  // digits Num gives -1, which means no modifier.
  uint16_t mod = ModsFromParam(Num(std::string_view(buf_).substr(pos + 2, i - pos - 2)));
  char f = buf_[i];
  Key k = LetterKey(f);
  if (k != KeyNUL) {
    out.emplace_back(KeyEvent{k, "", mod});
  } else if (f == 'M') {
    out.emplace_back(KeyEvent{KeyEnter, "", mod});
  } else if (f >= 'j' && f <= 'y') {
    static constexpr std::string_view kKeypad = "*+,-./0123456789";
    // The 16 letters 'j' to 'y' index the 16 characters in order: 'p' - 'j' = 6 gives "0".
    out.emplace_back(RuneKey(std::string(1, kKeypad[f - 'j']), mod));
  } else if (f == 'X') {
    out.emplace_back(RuneKey("=", mod));
  } else {
    out.emplace_back(RuneKey("O", ModAlt));
    return 2;
  }
  return i + 1 - pos;
}

// OSC, DCS, APC, PM and SOS strings (replies of the terminal): no keys; a DCS string is
// kept as a reply.
size_t InputDecoder::ParseString(size_t pos, std::vector<Event>& out, bool final) {
  bool osc = buf_[pos + 1] == ']';
  for (size_t i = pos + 2; i < buf_.size() && i - pos < kMaxSequence; ++i) {
    char b = buf_[i];
    if (b == 0x07 && osc) return i + 1 - pos;
    // An ESC at the end of the buffer may be half of the terminator, so it waits. Followed by
    // anything but a backslash, it is part of the string.
    if (b == kEsc) {
      if (i + 1 >= buf_.size()) {
        if (!final) return 0;
        break;
      }
      if (buf_[i + 1] == '\\') {
        if (buf_[pos + 1] == 'P') replies_.push_back({true, buf_.substr(pos + 2, i - pos - 2)});
        return i + 2 - pos;
      }
    }
  }
  if (!final && buf_.size() - pos < kMaxSequence) return 0;
  // The string outgrew the limit. Skipping its introducer and switching to DropAnswer keeps the
  // body from turning into key events; dropping_ stores the introducer so that DropAnswer knows
  // whether BEL may end it.
  if (!final && hold_strings_) {
    dropping_ = buf_[pos + 1];
    drop_esc_ = false;
    return 2;
  }
  out.emplace_back(RuneKey(std::string(1, buf_[pos + 1]), ModAlt));
  return 2;
}

size_t InputDecoder::ParsePaste(size_t pos, std::vector<Event>& out, bool final) {
  // Inside a paste only the end marker has a meaning. Any other sequence becomes an Escape key
  // followed by its characters, and a partial marker waits for more bytes.
  if (buf_[pos] == kEsc) {
    size_t avail = std::min(buf_.size() - pos, kPasteEnd.size());
    if (std::string_view(buf_).substr(pos, avail) == kPasteEnd.substr(0, avail)) {
      if (avail == kPasteEnd.size()) {
        in_paste_ = false;
        out.emplace_back(PasteEvent{false});
        return avail;
      }
      if (!final) return 0;
    }
    out.emplace_back(KeyEvent{KeyEsc, "", ModNone});
    return 1;
  }
  // The event ControlKey gives for 0x0a, distinct from the KeyEnter that a carriage return in the
  // paste produces.
  if (buf_[pos] == '\n') {
    out.emplace_back(KeyEvent{'J', "", ModCtrl});
    return 1;
  }
  return ParseChar(pos, out, final);
}

void InputDecoder::Csi(std::string_view params, char f, std::vector<Event>& out) {
  if (!params.empty() && params[0] == '<') {
    if (f == 'M' || f == 'm') SgrMouse(params.substr(1), f == 'm', out);
    return;
  }
  // Private replies (CSI ? ... c and the like) are not keys.
  if (!params.empty() && (params[0] == '?' || params[0] == '>' || params[0] == '=')) {
    // Kept without the leading ESC [ but with the final byte, as in "?1;2c"; false sets it apart
    // from a DCS reply.
    replies_.push_back({false, std::string(params) + f});
    return;
  }
  std::vector<std::string_view> fs = Fields(params, ';');
  // Reads only the first sub-parameter, so "5:1" gives 5; a missing or empty field gives -1.
  auto field = [&](size_t i) { return i < fs.size() ? Num(Fields(fs[i], ':')[0]) : -1; };
  int p0 = field(0);
  int p1 = field(1);
  switch (f) {
    case '~': {
      if (p0 == 200) {
        in_paste_ = true;
        out.emplace_back(PasteEvent{true});
        return;
      }
      // A stray end marker: within a paste ParsePaste takes it before it gets here.
      if (p0 == 201) return;
      if (p0 == 27) {  // modifyOtherKeys: CSI 27 ; mod ; code ~
        KeyEvent ev;
        if (KeyFromCode(field(2), 0, ModsFromParam(p1), &ev)) out.emplace_back(std::move(ev));
        return;
      }
      Key k = TildeKey(p0);
      // For example, CSI 3;5~ is Ctrl+Delete.
      if (k != KeyNUL) out.emplace_back(KeyEvent{k, "", ModsFromParam(p1)});
      return;
    }
    case 'u': {
      // CSI code[:shifted[:base]] ; mod[:event] ; text u
      std::vector<std::string_view> code = Fields(fs[0], ':');
      int shifted = code.size() > 1 ? Num(code[1]) : -1;
      if (fs.size() > 1) {
        std::vector<std::string_view> m = Fields(fs[1], ':');
        // Presses and repeats pass, so a key held down keeps producing events.
        if (m.size() > 1 && Num(m[1]) == 3) return;  // key release
      }
      KeyEvent ev;
      if (KeyFromCode(p0, shifted, ModsFromParam(p1), &ev)) out.emplace_back(std::move(ev));
      return;
    }
    case 'Z':
      // Backtab already implies Shift, so the bit is removed, which matches what KeyFromCode
      // returns for code 9.
      out.emplace_back(KeyEvent{KeyBacktab, "", static_cast<uint16_t>(ModsFromParam(p1) & ~ModShift)});
      return;
    case 'I':
    case 'O':
      if (params.empty()) out.emplace_back(FocusEvent{f == 'I'});
      return;
    default: break;
  }
  // The first parameter is ignored here: CSI 1;5A and CSI A are both KeyUp, the former with Ctrl.
  Key k = LetterKey(f);
  if (k != KeyNUL) out.emplace_back(KeyEvent{k, "", ModsFromParam(p1)});
}

void InputDecoder::SgrMouse(std::string_view params, bool release, std::vector<Event>& out) {
  std::vector<std::string_view> fs = Fields(params, ';');
  if (fs.size() < 3) return;
  int b = Num(fs[0]), x = Num(fs[1]), y = Num(fs[2]);
  if (b < 0 || x < 0 || y < 0) return;
  // Coordinates count from 1: "0;10;5" ends up as x = 9, y = 4.
  Mouse(b, x - 1, y - 1, release, out);
}

void InputDecoder::Mouse(int b, int x, int y, bool release, std::vector<Event>& out) {
  uint16_t mod = ModNone;
  if (b & 4) mod |= ModShift;
  if (b & 8) mod |= ModAlt;
  if (b & 16) mod |= ModCtrl;
  MouseEvent ev{std::max(0, x), std::max(0, y), ButtonNone, mod};
  int btn = b & 3;
  // A wheel step has no release, so it is reported alone and held_buttons_ stays as it was. For
  // example, b = 68 is 64 + 4, WheelUp with Shift.
  if (b & 64) {
    static constexpr uint16_t kWheel[4] = {WheelUp, WheelDown, WheelLeft, WheelRight};
    ev.buttons = kWheel[btn];
    out.emplace_back(ev);
    return;
  }
  uint16_t bit;
  if (b & 128) {
    static constexpr uint16_t kExtra[4] = {Button4, Button5, Button6, Button7};
    bit = kExtra[btn];
  } else {
    static constexpr uint16_t kMain[4] = {ButtonPrimary, ButtonMiddle, ButtonSecondary, ButtonNone};
    bit = kMain[btn];
  }
  // Only the named button changes: after pressing primary and secondary, releasing primary leaves
  // secondary held. A drag repeats its button's bit, which changes nothing.
  if (release) {
    held_buttons_ &= static_cast<uint16_t>(~bit);
  } else if (bit == ButtonNone) {
    held_buttons_ = ButtonNone;  // motion with nothing held
  } else {
    held_buttons_ |= bit;
  }
  // The event carries the state after the change, so releasing the last button reports none.
  ev.buttons = held_buttons_;
  out.emplace_back(ev);
}

}  // namespace zuv::tui
