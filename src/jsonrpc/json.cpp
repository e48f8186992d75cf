/*
 * Checks, parses, reads and writes JSON text. Scan walks a text once without recursion and either
 * just validates it or records a flat list of nodes in document order, which Doc keeps next to the
 * text. Views and iterators are positions in that list: a node's after index leads past its whole
 * subtree, and strings and numbers are decoded from the raw text only when asked for. Writer goes
 * the other way, appending to a string and placing the commas itself, while its caller must pair
 * begins with ends and put a key before each object member.
 */
#include "jsonrpc/json.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "base/text.h"

namespace zuv::jsonrpc::json {

namespace {

// Only the four characters JSON allows between tokens; isspace would also accept vertical tab and
// form feed.
bool IsWS(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Gives -1 for a character that is not a hex digit, which callers test for.
int HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A position at or past the end gives the "unexpected end" message and ignores what, so callers
// pass text.size() for cut-off input. Bytes outside printable ASCII are shown in hex. For the text
// {a the result is: invalid character 'a' looking for beginning of object key string (offset 1).
base::Error SyntaxError(std::string_view text, size_t pos, std::string_view what) {
  if (pos >= text.size()) return base::Error::New("unexpected end of JSON input");
  unsigned char c = static_cast<unsigned char>(text[pos]);
  std::string shown = (c >= 0x20 && c < 0x7F) ? fmt::format("'{}'", static_cast<char>(c)) : fmt::format("0x{:02x}", c);
  return base::Errorf("invalid character {} {} (offset {})", shown, what, pos);
}

// Scans a string token starting at text[pos] == '"'; returns the position after it.
std::optional<size_t> ScanString(std::string_view text, size_t pos, base::Error* err) {
  size_t i = pos + 1;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"') return i + 1;
    // JSON allows control characters in a string only as escapes, so a raw newline or tab is an
    // error.
    if (c < 0x20) {
      *err = SyntaxError(text, i, "in string literal");
      return std::nullopt;
    }
    if (c == '\\') {
      // A backslash as the last byte leaves the loop and is reported as the end of input.
      if (i + 1 >= text.size()) break;
      char e = text[i + 1];
      if (e == 'u') {
        // Checks the four digits at i + 2 to i + 5. Whether surrogates form a pair is not looked
        // at here; DecodeString deals with that.
        for (size_t k = 2; k < 6; k++) {
          if (i + k >= text.size()) {
            *err = SyntaxError(text, text.size(), "");
            return std::nullopt;
          }
          if (HexVal(text[i + k]) < 0) {
            *err = SyntaxError(text, i + k, "in \\u hexadecimal character escape");
            return std::nullopt;
          }
        }
        i += 6;
        continue;
      }
      if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't') {
        *err = SyntaxError(text, i + 1, "in string escape code");
        return std::nullopt;
      }
      i += 2;
      continue;
    }
    i++;
  }
  *err = SyntaxError(text, text.size(), "");
  return std::nullopt;
}

// Expects text[pos] to be a minus sign or a digit and returns the position after the longest
// number found there. What follows is left to the caller's state: for 01 it stops after the 0, and
// Scan then rejects the 1 as a character after the top-level value.
std::optional<size_t> ScanNumber(std::string_view text, size_t pos, base::Error* err) {
  size_t i = pos;
  if (text[i] == '-') i++;
  if (i >= text.size()) {
    *err = SyntaxError(text, i, "");
    return std::nullopt;
  }
  if (text[i] == '0') {
    i++;
  } else if (IsDigit(text[i])) {
    while (i < text.size() && IsDigit(text[i])) i++;
  } else {
    *err = SyntaxError(text, i, "in numeric literal");
    return std::nullopt;
  }
  if (i < text.size() && text[i] == '.') {
    i++;
    if (i >= text.size() || !IsDigit(text[i])) {
      *err = SyntaxError(text, i, "after decimal point in numeric literal");
      return std::nullopt;
    }
    while (i < text.size() && IsDigit(text[i])) i++;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    i++;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) i++;
    if (i >= text.size() || !IsDigit(text[i])) {
      *err = SyntaxError(text, i, "in exponent of numeric literal");
      return std::nullopt;
    }
    while (i < text.size() && IsDigit(text[i])) i++;
  }
  return i;
}

// The shared scanner: with nodes == nullptr it only validates.
base::Error Scan(std::string_view text, std::vector<Doc::Node>* nodes) {
  // Nodes store offsets and indices in 32 bits; a text below this size has no offset that would be
  // cut short.
  if (text.size() >= std::numeric_limits<uint32_t>::max()) return base::Error::New("JSON text too large");
  // The two "first" states accept an immediate close, which is how [] and {} pass. After a comma
  // the plain kValue or kKey is expected instead, so [1,] fails at the bracket.
  enum Expect { kValue, kFirstValueOrClose, kFirstKeyOrClose, kKey, kColon, kCommaOrClose, kEnd };
  struct Open {
    // Index of the container's own node, needed to complete it at its closing bracket.
    uint32_t node;
    bool object;
  };
  std::vector<Open> stack;
  Expect expect = kValue;
  size_t pos = 0;
  // Number of nodes so far, kept even when none are stored; otherwise it equals nodes->size() and
  // so is the index of the next node.
  uint32_t count = 0;
  base::Error err;

  auto leaf = [&](Kind k, size_t b, size_t e) {
    // A leaf has no children, so the node after it is simply the next one.
    if (nodes) nodes->push_back({static_cast<uint32_t>(b), static_cast<uint32_t>(e), count + 1, k});
    count++;
  };
  auto after_value = [&] { expect = stack.empty() ? kEnd : kCommaOrClose; };

  for (;;) {
    while (pos < text.size() && IsWS(text[pos])) pos++;
    if (expect == kEnd) {
      if (pos < text.size()) return SyntaxError(text, pos, "after top-level value");
      return {};
    }
    if (pos >= text.size()) return SyntaxError(text, pos, "");
    char c = text[pos];
    switch (expect) {
      case kFirstValueOrClose:
        if (c == ']') goto close;
        // The position stays put: the same character is looked at again as the start of a value.
        expect = kValue;
        continue;
      case kFirstKeyOrClose:
        if (c == '}') goto close;
        expect = kKey;
        continue;
      case kKey: {
        if (c != '"') return SyntaxError(text, pos, "looking for beginning of object key string");
        auto end = ScanString(text, pos, &err);
        if (!end) return err;
        // A key is stored as a string node directly before its value's node; the iterators rely on
        // this pairing.
        leaf(Kind::kString, pos, *end);
        pos = *end;
        expect = kColon;
        continue;
      }
      case kColon:
        if (c != ':') return SyntaxError(text, pos, "after object key");
        pos++;
        expect = kValue;
        continue;
      case kCommaOrClose:
        if (c == ',') {
          pos++;
          expect = stack.back().object ? kKey : kValue;
          continue;
        }
        // The bracket must match the innermost open container, so [1} is an error.
        if ((c == '}' && stack.back().object) || (c == ']' && !stack.back().object)) goto close;
        return SyntaxError(text, pos, stack.back().object ? "after object key:value pair" : "after array element");
      case kValue:
        break;
      case kEnd:
        break;
    }
    // A value starts here.
    switch (c) {
      case '{':
      case '[': {
        // Checked before the push, so exactly kMaxDepth levels are accepted.
        if (static_cast<int>(stack.size()) >= kMaxDepth)
          return base::Errorf("nesting deeper than {} levels", kMaxDepth);
        bool obj = c == '{';
        stack.push_back({count, obj});
        // The zeros for end and after are placeholders until the closing bracket is reached.
        if (nodes) nodes->push_back({static_cast<uint32_t>(pos), 0, 0, obj ? Kind::kObject : Kind::kArray});
        count++;
        pos++;
        expect = obj ? kFirstKeyOrClose : kFirstValueOrClose;
        continue;
      }
      case '"': {
        auto end = ScanString(text, pos, &err);
        if (!end) return err;
        leaf(Kind::kString, pos, *end);
        pos = *end;
        after_value();
        continue;
      }
      case 't':
      case 'f':
      case 'n': {
        std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
        // Compared one character at a time so that the error names the first wrong one: nulx fails
        // at offset 3, and nul is an unexpected end.
        for (size_t k = 0; k < word.size(); k++)
          if (pos + k >= text.size() || text[pos + k] != word[k])
            return SyntaxError(text, pos + k, "in literal (expecting " + std::string(word) + ")");
        leaf(c == 't' ? Kind::kTrue : c == 'f' ? Kind::kFalse : Kind::kNull, pos, pos + word.size());
        pos += word.size();
        after_value();
        continue;
      }
      default: {
        if (c != '-' && !IsDigit(c)) return SyntaxError(text, pos, "looking for beginning of value");
        auto end = ScanNumber(text, pos, &err);
        if (!end) return err;
        leaf(Kind::kNumber, pos, *end);
        pos = *end;
        after_value();
        continue;
      }
    }
  // Reached with pos on a closing bracket that fits the innermost container, which is now
  // completed and removed.
  close:
    if (nodes) {
      // Looked up by index, because a pointer kept since the opening could dangle after the vector
      // has grown.
      auto& n = (*nodes)[stack.back().node];
      n.end = static_cast<uint32_t>(pos + 1);
      // Every descendant has been counted by now. In {"a":[1,2]} the nodes are object 0, key 1,
      // array 2 and the numbers 3 and 4, so array and object both get 5.
      n.after = count;
    }
    stack.pop_back();
    pos++;
    after_value();
  }
}

void AppendUTF16Escape(std::string& out, unsigned v) { out += fmt::format("\\u{:04x}", v); }

}  // namespace

std::string_view KindName(Kind k) {
  switch (k) {
    case Kind::kNull:
      return "null";
    case Kind::kFalse:
    case Kind::kTrue:
      return "boolean";
    case Kind::kNumber:
      return "number";
    case Kind::kString:
      return "string";
    case Kind::kArray:
      return "array";
    case Kind::kObject:
      return "object";
  }
  // Reached only for a value outside the enumerators.
  return "value";
}

// Repairs invalid UTF-8 instead of refusing it, unlike Validate. The scan runs over the stored
// text, not the argument, because node offsets must refer to the text the document keeps.
base::Result<std::shared_ptr<const Doc>> Doc::Parse(std::string text) {
  auto doc = std::make_shared<Doc>();
  doc->text_ = base::IsValidUTF8(text) ? std::move(text) : base::ToValidUTF8(text);
  if (auto err = Scan(doc->text_, &doc->nodes_)) return err;
  return std::shared_ptr<const Doc>(std::move(doc));
}

base::Error Validate(std::string_view text) {
  if (!base::IsValidUTF8(text)) return base::Error::New("invalid UTF-8 in JSON text");
  return Scan(text, nullptr);
}

std::string DecodeString(std::string_view tok) {
  std::string out;
  if (tok.size() < 2) return out;
  std::string_view s = tok.substr(1, tok.size() - 2);
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= s.size()) break;
    switch (s[i]) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        // Reads four hex digits at the given index, or gives -1 if they are cut short or not hex.
        auto hex4 = [&](size_t at) -> int32_t {
          if (at + 4 > s.size()) return -1;
          int32_t v = 0;
          for (size_t k = 0; k < 4; k++) {
            int h = HexVal(s[at + k]);
            if (h < 0) return -1;
            v = v * 16 + h;
          }
          return v;
        };
        int32_t r = hex4(i + 1);
        if (r < 0) return out;
        // Moves from the u to the last digit; the loop's own increment then steps past the escape.
        i += 4;
        if (r >= 0xD800 && r < 0xDC00 && i + 2 < s.size() && s[i + 1] == '\\' && s[i + 2] == 'u') {
          int32_t lo = hex4(i + 3);
          if (lo >= 0xDC00 && lo < 0xE000) {
            r = 0x10000 + ((r - 0xD800) << 10) + (lo - 0xDC00);
            i += 6;
          }
        }
        base::AppendRune(out, r);  // lone surrogates become U+FFFD
        break;
      }
      // The quote, the backslash and the slash stand for themselves.
      default:
        out += s[i];
    }
  }
  return out;
}

// ---- View ----

Kind View::kind() const { return doc_->nodes_[idx_].kind; }

// The text exactly as written, quotes and escapes included, or nothing for an empty view. It
// points into the document's text and must not outlive it.
std::string_view View::Raw() const {
  if (!doc_) return {};
  const auto& n = doc_->nodes_[idx_];
  return std::string_view(doc_->text_).substr(n.begin, n.end - n.begin);
}

// Gives an empty view if this is no object or lacks the key. The search does not stop at a match,
// so the last duplicate wins: in {"a":1,"a":2} the key a gives 2.
View View::Get(std::string_view key) const {
  View found;
  if (!doc_ || kind() != Kind::kObject) return found;
  for (auto it = begin(); it != end(); ++it) {
    const auto& kn = doc_->nodes_[it.idx_];
    std::string_view tok = std::string_view(doc_->text_).substr(kn.begin, kn.end - kn.begin);
    std::string_view inner = tok.substr(1, tok.size() - 2);
    // Only a key that contains a backslash needs decoding; others are compared in place without
    // building a string.
    bool match = inner.find('\\') == std::string_view::npos ? inner == key : DecodeString(tok) == key;
    if (match) found = it.value();
  }
  return found;
}

// Walks the children, so the cost grows with their number. Object members count once each, and a
// scalar or an empty view gives 0.
size_t View::Size() const {
  size_t n = 0;
  for (auto it = begin(); it != end(); ++it) n++;
  return n;
}

View::Iterator View::begin() const {
  if (!doc_) return Iterator(nullptr, 0, false);
  Kind k = kind();
  if (k != Kind::kArray && k != Kind::kObject) return end();
  // The first child, or the first key, is always the node right after the container; in an empty
  // container that index is already the end.
  return Iterator(doc_, idx_ + 1, k == Kind::kObject);
}

View::Iterator View::end() const {
  if (!doc_) return Iterator(nullptr, 0, false);
  Kind k = kind();
  uint32_t after = doc_->nodes_[idx_].after;
  if (k != Kind::kArray && k != Kind::kObject) after = idx_ + 1;
  return Iterator(doc_, after, k == Kind::kObject);
}

// In an object the iterator stands on a key, so the value is one further on, and its after index
// skips whatever is nested in it. In {"a":[1,2],"b":3} the step from key 1 looks at array 2 and
// lands on key 5.
View::Iterator& View::Iterator::operator++() {
  uint32_t v = idx_ + (object_ ? 1 : 0);
  idx_ = doc_->nodes_[v].after;
  return *this;
}

std::string View::Iterator::Key() const {
  if (!object_) return {};
  const auto& kn = doc_->nodes_[idx_];
  return DecodeString(std::string_view(doc_->text_).substr(kn.begin, kn.end - kn.begin));
}

std::string View::Str() const {
  if (!doc_ || kind() != Kind::kString) return {};
  return DecodeString(Raw());
}

// Gives nothing for a number with a fraction or an exponent, even 1.0 or 1e3, and nothing for one
// that does not fit in 64 bits.
std::optional<int64_t> View::Int() const {
  if (!doc_ || kind() != Kind::kNumber) return std::nullopt;
  std::string_view r = Raw();
  if (r.find_first_of(".eE") != std::string_view::npos) return std::nullopt;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(r.data(), r.data() + r.size(), v);
  if (ec != std::errc() || p != r.data() + r.size()) return std::nullopt;
  return v;
}

std::optional<double> View::Double() const {
  if (!doc_ || kind() != Kind::kNumber) return std::nullopt;
  std::string_view r = Raw();
  double v = 0;
  auto [p, ec] = std::from_chars(r.data(), r.data() + r.size(), v);
  // A number beyond the range of a double, such as 1e999, also ends up here and gives nothing.
  if (ec != std::errc() || p != r.data() + r.size()) return std::nullopt;
  return v;
}

// ---- Writer ----

void AppendQuoted(std::string& out, std::string_view s) {
  out += '"';
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      int len = 1;
      // Valid multi-byte characters are copied unescaped, while an invalid sequence is replaced by
      // U+FFFD so that the output remains valid UTF-8.
      int32_t r = base::DecodeRune(s, i, &len);
      if (r < 0)
        out += "\xEF\xBF\xBD";
      else
        out.append(s.substr(i, static_cast<size_t>(len)));
      i += static_cast<size_t>(len);
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20)
          AppendUTF16Escape(out, c);
        else
          out += static_cast<char>(c);
    }
    i++;
  }
  out += '"';
}

// Runs before each key and value and decides on the comma. A value right after its key gets none,
// nor does the first item of a container, nor anything at top level. first_ holds one flag per
// open container, so after a nested one ends, the outer one carries on with its own.
void Writer::Sep() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (first_.empty()) return;
  if (!first_.back()) out_ += ',';
  first_.back() = false;
}

Writer& Writer::BeginObject() {
  Sep();
  out_ += '{';
  first_.push_back(true);
  return *this;
}

// Closing writes no separator; the comma before the next item comes from that item's own Sep.
Writer& Writer::EndObject() {
  out_ += '}';
  if (!first_.empty()) first_.pop_back();
  return *this;
}

Writer& Writer::BeginArray() {
  Sep();
  out_ += '[';
  first_.push_back(true);
  return *this;
}

Writer& Writer::EndArray() {
  out_ += ']';
  if (!first_.empty()) first_.pop_back();
  return *this;
}

Writer& Writer::Key(std::string_view key) {
  Sep();
  AppendQuoted(out_, key);
  out_ += ':';
  // Tells the next Sep that a value belongs to this key, so {"a": is followed by the value without
  // a comma.
  after_key_ = true;
  return *this;
}

Writer& Writer::String(std::string_view s) {
  Sep();
  AppendQuoted(out_, s);
  return *this;
}

Writer& Writer::Int(int64_t v) {
  Sep();
  out_ += fmt::format("{}", v);
  return *this;
}

Writer& Writer::Double(double v) {
  Sep();
  // JSON has no way to write infinity or NaN, so these become null.
  if (!std::isfinite(v))
    out_ += "null";
  else
    out_ += fmt::format("{}", v);
  return *this;
}

Writer& Writer::Bool(bool v) {
  Sep();
  out_ += v ? "true" : "false";
  return *this;
}

Writer& Writer::Null() {
  Sep();
  out_ += "null";
  return *this;
}

// Copies the text in unchecked, so the caller must pass one complete JSON value. Empty text
// becomes null, because a key with nothing after it would spoil the output.
Writer& Writer::Raw(std::string_view json) {
  Sep();
  out_ += json.empty() ? std::string_view("null") : json;
  return *this;
}

}  // namespace zuv::jsonrpc::json
