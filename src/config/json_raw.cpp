/*
 * Walks JSON text by position instead of turning it into values, so that numbers and strings can
 * be cut out or laid out again exactly as written. Scanner checks the grammar and moves an offset
 * along. SplitObject notes the offsets around each value and returns views into the caller's text,
 * which must therefore outlive the members; only keys go through Parse, to decode their escapes.
 * AppendIndented runs the scanner over its whole input first, then makes a second pass that
 * depends on the text being well formed.
 */
#include "config/json_raw.h"

#include <nlohmann/json.hpp>

#include "config/json_bind.h"

namespace zuv::config::json {
namespace {

// Just the four characters JSON allows; isspace would also accept form feed and vertical tab.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Checks JSON syntax without building anything; nesting is tracked on an explicit
// stack, never by recursion.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  size_t pos() const { return pos_; }
  bool AtEnd() const { return pos_ >= s_.size(); }
  // Gives NUL at the end so callers can compare without a bounds check. A real NUL in the text
  // looks the same, but no token accepts it, and AtEnd tells the two apart.
  char Peek() const { return AtEnd() ? '\0' : s_[pos_]; }
  void Skip() { ++pos_; }

  void SkipSpace() {
    while (!AtEnd() && IsSpace(s_[pos_])) ++pos_;
  }

  // On success the position is just past the closing quote. After a failure it is wherever
  // scanning stopped, so callers give up rather than retry.
  bool String() {
    if (Peek() != '"') return false;
    ++pos_;
    while (!AtEnd()) {
      // Unsigned, so that bytes of 0x80 and up are not taken for negative numbers and refused as
      // control characters below.
      unsigned char c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        ++pos_;
        char e = Peek();
        if (e == 'u') {
          for (int k = 1; k <= 4; ++k)
            if (pos_ + k >= s_.size() || !IsHex(s_[pos_ + k])) return false;
          // Stops on the last hex digit; the shared step at the end of the loop moves past it.
          // With u at offset 5 the digits are 6 to 9, and scanning goes on at 10.
          pos_ += 4;
        } else if (e == '\0' || std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          return false;
        }
      }
      ++pos_;
    }
    return false;
  }

  bool Number() {
    if (Peek() == '-') ++pos_;
    // A leading zero stands alone. For 01 the scan ends after the 0, and the caller then finds a 1
    // where a comma, a closer or the end must be.
    if (Peek() == '0') {
      ++pos_;
    } else if (IsDigit(Peek())) {
      while (IsDigit(Peek())) ++pos_;
    } else {
      return false;
    }
    if (Peek() == '.') {
      ++pos_;
      if (!IsDigit(Peek())) return false;
      while (IsDigit(Peek())) ++pos_;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      ++pos_;
      if (Peek() == '+' || Peek() == '-') ++pos_;
      if (!IsDigit(Peek())) return false;
      while (IsDigit(Peek())) ++pos_;
    }
    return true;
  }

  bool Word(std::string_view w) {
    // substr clips at the end of the text, so a cut-off word such as tru compares unequal.
    if (s_.substr(pos_, w.size()) != w) return false;
    pos_ += w.size();
    return true;
  }

  // A member's key and colon.
  bool Key() {
    SkipSpace();
    if (!String()) return false;
    SkipSpace();
    if (Peek() != ':') return false;
    ++pos_;
    return true;
  }

  // One value, containers at most max_depth deep.
  bool Value(int max_depth) {
    // The opening brackets of the containers not yet closed. The last one tells which closer fits
    // and whether a comma must be followed by a key.
    std::vector<char> open;
    for (;;) {
      SkipSpace();
      char c = Peek();
      if (c == '{' || c == '[') {
        // Tested before looking inside, so empty containers count too: with a limit of 1, []
        // passes and [[]] fails at its second bracket.
        if (static_cast<int>(open.size()) >= max_depth) return false;
        ++pos_;
        SkipSpace();
        if (Peek() == (c == '{' ? '}' : ']')) {
          ++pos_;
        } else {
          open.push_back(c);
          if (c == '{' && !Key()) return false;
          continue;
        }
      } else if (c == '"') {
        if (!String()) return false;
      } else if (c == '-' || IsDigit(c)) {
        if (!Number()) return false;
      } else if (!Word("true") && !Word("false") && !Word("null")) {
        return false;
      }
      // A value ended: close what it completes, or go on to the next element.
      for (;;) {
        // Returns before skipping white space, so the position is right behind the value and
        // SplitObject's slices carry no trailing blanks.
        if (open.empty()) return true;
        SkipSpace();
        char d = Peek();
        if (d == ',') {
          ++pos_;
          // After a comma the outer loop insists on another value, which is why [1,] is refused.
          if (open.back() == '{' && !Key()) return false;
          break;
        }
        if (d != (open.back() == '{' ? '}' : ']')) return false;
        ++pos_;
        open.pop_back();
      }
    }
  }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

// The depth must not be negative, as the cast would make it a huge count. Balanced brackets keep
// AppendIndented from going below its caller's depth.
void Indent(std::string& out, int depth) { out.append(static_cast<size_t>(depth) * 2, ' '); }

}  // namespace

// Members are added as they are read, so after a false result out may hold those before the error.
bool SplitObject(std::string_view text, std::vector<RawMember>& out) {
  out.clear();
  Scanner sc(text);
  sc.SkipSpace();
  if (sc.Peek() != '{') return false;
  sc.Skip();
  sc.SkipSpace();
  if (sc.Peek() == '}') {
    sc.Skip();
  } else {
    for (;;) {
      sc.SkipSpace();
      // Key() stops after the colon, so the slice below drops one character. Blanks between the
      // key and the colon stay in it, and the parser skips them.
      size_t key_start = sc.pos();
      if (!sc.Key()) return false;
      // The key is a plain string literal; the parser decodes its escapes.
      std::string_view key_text = text.substr(key_start, sc.pos() - key_start - 1);
      Value key;
      if (Parse(key_text, key) || !key.is_string()) return false;
      sc.SkipSpace();
      size_t start = sc.pos();
      // One level less than the limit, because the object being split is itself a level.
      if (!sc.Value(kMaxDepth - 1)) return false;
      out.push_back({key.get<std::string>(), text.substr(start, sc.pos() - start)});
      sc.SkipSpace();
      if (sc.Peek() == ',') {
        sc.Skip();
        continue;
      }
      if (sc.Peek() != '}') return false;
      sc.Skip();
      break;
    }
  }
  sc.SkipSpace();
  return sc.AtEnd();
}

bool AppendIndented(std::string_view raw, int depth, std::string& out) {
  Scanner sc(raw);
  sc.SkipSpace();
  if (!sc.Value(kMaxDepth)) return false;
  sc.SkipSpace();
  if (!sc.AtEnd()) return false;

  for (size_t i = 0; i < raw.size();) {
    char c = raw[i];
    if (IsSpace(c)) {
      ++i;
    } else if (c == '"') {
      // Strings are copied whole so that brackets, commas and blanks inside them are not taken for
      // layout.
      Scanner str(raw.substr(i));
      str.String();
      out.append(raw.substr(i, str.pos()));
      i += str.pos();
    } else if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      size_t j = i + 1;
      while (j < raw.size() && IsSpace(raw[j])) ++j;
      if (j < raw.size() && raw[j] == close) {
        out += c;
        out += close;
        i = j + 1;
      } else {
        out += c;
        out += '\n';
        // Depth goes up before the indent here and down before it at the closer, which lines the
        // closer up with its opener's line: [1] at depth 1 puts 1 after four spaces and ] after
        // two.
        Indent(out, ++depth);
        ++i;
      }
    } else if (c == '}' || c == ']') {
      out += '\n';
      Indent(out, --depth);
      out += c;
      ++i;
    } else if (c == ',') {
      out += ",\n";
      Indent(out, depth);
      ++i;
    } else if (c == ':') {
      out += ": ";
      ++i;
    } else {
      // Copies numbers and words character by character. Dropping blanks cannot join two of them,
      // since valid JSON always has punctuation between.
      out += c;
      ++i;
    }
  }
  return true;
}

}  // namespace zuv::config::json
