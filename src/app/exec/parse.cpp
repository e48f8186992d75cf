// The script's parsers. They read outside text (the command server feeds them request
// bodies), so every one is a single linear pass and fails only with an error value.
#include <charconv>
#include <limits>

#include "app/exec/script.h"
#include "base/text.h"
#include <nlohmann/json.hpp>

#include "config/json_bind.h"

namespace zuv::app {

namespace {

// Compared by value and not through std::isspace, so neither the locale nor a negative char
// affects the answer.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The result is a view into the caller's text, so that text must outlive it. All-blank input gives
// an empty view.
std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// A signed decimal integer; the cause's text when it is not one.
base::Result<int64_t> parseInt(std::string_view s) {
  std::string_view digits = s;
  bool neg = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    neg = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // One sign at most: "+-5" and a lone "-" stop here, before any digits are read.
  if (digits.empty() || digits.front() == '+' || digits.front() == '-') return base::Error::New("invalid syntax");
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // Tested before the range, so trailing junk is reported as bad syntax even after too many
  // digits. On overflow from_chars still moves p past the whole digit run, which lets a pure
  // number reach the range check.
  if (p != digits.data() + digits.size()) return base::Error::New("invalid syntax");
  const uint64_t limit = neg ? uint64_t{1} << 63 : uint64_t(std::numeric_limits<int64_t>::max());
  if (ec == std::errc::result_out_of_range || v > limit) return base::Error::New("value out of range");
  // The magnitude 9223372036854775808 has no positive int64_t, so it maps straight to the minimum
  // instead of being negated.
  if (neg) return v == limit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(v);
  return static_cast<int64_t>(v);
}

int hexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A double-quoted text with C-style escapes; \x and octal escapes give raw bytes.
base::Result<std::string> unquoteC(std::string_view q) {
  const auto bad = [] { return base::Error::New("invalid syntax"); };
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') return bad();
  std::string_view s = q.substr(1, q.size() - 2);
  std::string out;
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    // A bare quote inside the outer pair means the text ended early, and a raw newline has to be
    // written as \n.
    if (c == '"' || c == '\n') return bad();
    if (c != '\\') {
      int len = 1;
      int32_t r = base::DecodeRune(s, i, &len);
      if (r < 0)
        out.push_back(c);  // kept as the byte it is
      else
        out.append(s.substr(i, len));
      i += len;
      continue;
    }
    // A backslash as the last inner character has nothing to escape. This also refuses a text
    // whose closing quote was itself escaped.
    if (i + 1 >= s.size()) return bad();
    char e = s[i + 1];
    i += 2;
    switch (e) {
      case 'a': out.push_back('\a'); continue;
      case 'b': out.push_back('\b'); continue;
      case 'f': out.push_back('\f'); continue;
      case 'n': out.push_back('\n'); continue;
      case 'r': out.push_back('\r'); continue;
      case 't': out.push_back('\t'); continue;
      case 'v': out.push_back('\v'); continue;
      case '\\': out.push_back('\\'); continue;
      case '"': out.push_back('"'); continue;
      default: break;
    }
    if (e >= '0' && e <= '7') {
      // Octal takes exactly three digits, the first already in e. \101 gives 1*64 + 0*8 + 1 = 65,
      // "A"; \400 gives 256, which no byte holds, and is refused below.
      if (i + 2 > s.size()) return bad();
      int v = e - '0';
      for (int k = 0; k < 2; k++) {
        char d = s[i + k];
        if (d < '0' || d > '7') return bad();
        v = v * 8 + (d - '0');
      }
      if (v > 255) return bad();
      out.push_back(static_cast<char>(v));
      i += 2;
      continue;
    }
    int n = e == 'x' ? 2 : e == 'u' ? 4 : e == 'U' ? 8 : 0;
    // Zero marks an unknown escape letter. The digit count is fixed, so \x414 is the byte 0x41
    // followed by a plain "4".
    if (n == 0 || i + n > s.size()) return bad();
    uint32_t v = 0;
    for (int k = 0; k < n; k++) {
      int h = hexVal(s[i + k]);
      if (h < 0) return bad();
      v = v * 16 + static_cast<uint32_t>(h);
    }
    i += n;
    if (e == 'x') {
      out.push_back(static_cast<char>(v));
      continue;
    }
    if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return bad();
    base::AppendRune(out, static_cast<int32_t>(v));
  }
  return out;
}

}  // namespace

// Cuts on the plain separator text without looking at quotes, so a separator within quoted text
// cuts there too. Blank pieces are dropped: "a; ;b" gives "a" and "b".
std::vector<std::string> splitExecScript(std::string_view script, std::string_view sep) {
  if (sep.empty()) sep = ";";
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t at = script.find(sep, start);
    std::string_view piece = trim(script.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (!piece.empty()) out.emplace_back(piece);
    if (at == std::string_view::npos) break;
    start = at + sep.size();
  }
  return out;
}

// Expects a trimmed piece. Only a space ends the action name, and the rest is trimmed, so "click
// 3 4" gives "click" and "3 4".
std::pair<std::string, std::string> parseExecCommand(std::string_view piece) {
  size_t sp = piece.find(' ');
  if (sp == std::string_view::npos) return {std::string(piece), ""};
  return {std::string(piece.substr(0, sp)), std::string(trim(piece.substr(sp + 1)))};
}

std::string stripExecQuotes(std::string_view text) {
  // Takes off one outer pair and decodes no escapes. The size test keeps a lone quote mark from
  // counting as both ends.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  return std::string(text);
}

base::Result<ExecPoints> parseCoordinates(std::string_view action, std::string_view args, int count) {
  auto f = base::Fields(args);
  // Callers index X and Y without checking sizes, so the exact count is what makes those reads
  // valid.
  if (static_cast<int>(f.size()) != count) return invalidExec("{} requires {} coordinates", action, count);
  ExecPoints p;
  for (size_t i = 0; i < f.size(); i++) {
    auto v = parseInt(f[i]);
    // Even positions are X and odd ones Y: "1 2 30 40" gives X = {1, 30} and Y = {2, 40}.
    if (!v.ok()) return invalidExec("invalid {} coordinate {}: {}", action, base::Quote(f[i]), v.error());
    (i % 2 == 0 ? p.X : p.Y).push_back(*v);
  }
  return p;
}

int64_t dragPoint(int64_t from, int64_t to, int64_t step) {
  // 128 bits, because the difference of two int64_t values can overflow before the division.
  // Division truncates toward the start: from 10 to 3 at step 5 is 10 + (-35 / 10) = 7. Step 10
  // gives exactly the end point.
  return static_cast<int64_t>(static_cast<__int128>(from) + (static_cast<__int128>(to) - from) * step / 10);
}

base::Result<std::chrono::nanoseconds> parseExecMilliseconds(std::string_view text, bool allowZero) {
  auto v = parseInt(text);
  if (!v.ok()) return v.error();
  // The most milliseconds a signed 64-bit nanosecond count holds.
  constexpr int64_t kMax = 9223372036854;
  if (*v < 0 || (*v == 0 && !allowZero) || *v > kMax) return base::Error::New("milliseconds out of range");
  return std::chrono::nanoseconds(std::chrono::milliseconds(*v));
}

base::Result<std::string> unquoteExecString(std::string_view quoted) {
  config::json::Value v;
  // JSON goes first; text it refuses, such as one with \x or octal escapes, gets the C-style
  // reading, and the caller sees only that second error.
  if (!config::json::Parse(quoted, v) && v.is_string()) return v.get<std::string>();
  return unquoteC(quoted);
}

base::Result<WaitForArgs> parseWaitForArgs(std::string_view args) {
  args = trim(args);
  if (args.empty()) return invalidExec("wait-for requires screen text");
  WaitForArgs out;
  std::string_view option;
  bool hasOption = false;
  if (args.front() == '"') {
    size_t end = std::string_view::npos;
    for (size_t i = 1; i < args.size(); i++) {
      // Skips the escaped character too, so the \" in "a\"b" does not end the text.
      if (args[i] == '\\') {
        i++;
        continue;
      }
      if (args[i] == '"') {
        end = i;
        break;
      }
    }
    if (end == std::string_view::npos) return invalidExec("wait-for has an unterminated quoted string");
    auto text = unquoteExecString(args.substr(0, end + 1));
    if (!text.ok()) return invalidExec("invalid wait-for text: {}", text.error());
    out.Text = std::move(*text);
    option = trim(args.substr(end + 1));
    hasOption = !option.empty();
  } else {
    auto f = base::Fields(args);
    if (f.back().starts_with("timeout=")) {
      option = f.back();
      hasOption = true;
      // The text's length is a pointer difference, which holds only while base::Fields returns
      // views into args. "build done timeout=500" leaves "build done", inner spacing untouched;
      // only the last word can be the option.
      out.Text = std::string(trim(args.substr(0, static_cast<size_t>(f.back().data() - args.data()))));
    } else {
      out.Text = std::string(args);
    }
  }
  // Catches "" as well as an unquoted timeout=500 standing alone, which leaves no text before it.
  if (out.Text.empty()) return invalidExec("wait-for requires non-empty screen text");
  if (!hasOption) {
    out.Timeout = execWaitForTimeout();
    return out;
  }
  // After a quoted text the remainder may hold several words; only a single timeout= word is
  // accepted.
  if (option.find_first_of(" \t\r\n") != std::string_view::npos || !option.starts_with("timeout="))
    return invalidExec("wait-for expects optional timeout=MS after the text");
  std::string_view ms = option.substr(8);
  // Zero is refused here, since a wait with no time would end before its first look at the screen.
  auto d = parseExecMilliseconds(ms, false);
  if (!d.ok()) return invalidExec("invalid wait-for timeout {}", base::Quote(ms));
  out.Timeout = *d;
  return out;
}

}  // namespace zuv::app
