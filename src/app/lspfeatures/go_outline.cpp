// The Go outline: a tokenizer following the language's lexical rules (comments, raw
// and interpreted strings, runes, automatic semicolons, line directives) and a reader
// of the top-level declarations. Bodies and nested types are skipped by counting
// brackets, never by recursion; a damaged declaration ends at the next line that starts
// with a declaration keyword.
#include <charconv>
#include <optional>

#include "app/lspfeatures/outline.h"

namespace zuv::app {

namespace {

enum class tok { ident, keyword, literal, op, semi, eof };

struct token {
  tok kind = tok::eof;
  std::string_view text;
  int64_t line = 0;  // 0-based, after line directives
  int64_t col = 0;   // 0-based bytes
  bool lineStart = false;  // the first token of its physical line, in column 0
};

bool letter(unsigned char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80; }
bool digit(unsigned char c) { return c >= '0' && c <= '9'; }

bool keyword(std::string_view s) {
  static constexpr std::string_view words[] = {
      "break",    "case", "chan",    "const", "continue", "default", "defer",  "else",   "fallthrough",
      "for",      "func", "go",      "goto",  "if",       "import",  "interface", "map", "package",
      "range",    "return", "select", "struct", "switch", "type",    "var"};
  for (auto w : words)
    if (w == s) return true;
  return false;
}

// A parsed line directive: the line (1-based) and column (1-based, 0 unknown) that the
// position right after it takes.
struct directive {
  int64_t line = 0, col = 0;
};

std::optional<int64_t> positive(std::string_view s) {
  int64_t v = 0;
  if (s.empty() || s.size() > 9) return std::nullopt;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v <= 0) return std::nullopt;
  return v;
}

// "line filename:line" or "line filename:line:col" (the text after "//" or "/*").
std::optional<directive> parseDirective(std::string_view text) {
  if (text.substr(0, 5) != "line ") return std::nullopt;
  text.remove_prefix(5);
  const size_t last = text.rfind(':');
  if (last == std::string_view::npos) return std::nullopt;
  auto n = positive(text.substr(last + 1));
  if (!n) return std::nullopt;
  const size_t prev = text.rfind(':', last == 0 ? 0 : last - 1);
  if (prev != std::string_view::npos && prev < last)
    if (auto l = positive(text.substr(prev + 1, last - prev - 1))) return directive{*l, *n};
  return directive{*n, 0};
}

class lexer {
 public:
  explicit lexer(std::string_view src) : s_(src) {}

  std::vector<token> all() {
    std::vector<token> out;
    for (;;) {
      token t = next();
      out.push_back(t);
      if (t.kind == tok::eof) break;
    }
    return out;
  }

 private:
  token next() {
    for (;;) {
      // A line end after a token that may end a statement is a semicolon.
      while (i_ < s_.size()) {
        const char c = s_[i_];
        if (c == '\n') {
          if (semiNext_) return newlineSemi();
          newline();
        } else if (c == ' ' || c == '\t' || c == '\r') {
          ++i_;
        } else {
          break;
        }
      }
      if (i_ >= s_.size()) {
        if (semiNext_) {
          semiNext_ = false;
          return make(tok::semi, i_, i_);
        }
        return make(tok::eof, i_, i_);
      }
      if (s_.compare(i_, 2, "//") == 0) {
        const size_t end = std::min(s_.find('\n', i_), s_.size());
        if (i_ == lineBegin_)
          if (auto d = parseDirective(s_.substr(i_ + 2, end - i_ - 2))) pending_ = d;
        i_ = end;
        continue;
      }
      if (s_.compare(i_, 2, "/*") == 0) {
        const size_t close = s_.find("*/", i_ + 2);
        const size_t end = close == std::string_view::npos ? s_.size() : close + 2;
        const std::string_view body = s_.substr(i_ + 2, (close == std::string_view::npos ? end : close) - i_ - 2);
        bool multiline = false;
        for (size_t k = i_; k < end; ++k)
          if (s_[k] == '\n') {
            multiline = true;
            ++physLine_;
            lineBegin_ = k + 1;
          }
        i_ = end;
        if (auto d = parseDirective(body)) applyDirective(*d, i_);
        if (multiline && semiNext_) {
          semiNext_ = false;
          return make(tok::semi, i_, i_);
        }
        continue;
      }
      return lexToken();
    }
  }

  token newlineSemi() {
    semiNext_ = false;
    token t = make(tok::semi, i_, i_);
    newline();
    return t;
  }

  void newline() {
    ++i_;
    ++physLine_;
    lineBegin_ = i_;
    if (pending_) {
      applyDirective(*pending_, i_);
      pending_.reset();
    }
  }

  // From the physical position at offset `at` on, lines count from the directive's.
  void applyDirective(const directive& d, size_t at) {
    base_ = {true, physLine_, at - lineBegin_, d.line - 1, d.col};
  }

  token lexToken() {
    const size_t start = i_;
    const unsigned char c = static_cast<unsigned char>(s_[i_]);
    tok kind = tok::op;
    if (letter(c)) {
      while (i_ < s_.size() && (letter(static_cast<unsigned char>(s_[i_])) || digit(static_cast<unsigned char>(s_[i_]))))
        ++i_;
      const std::string_view word = s_.substr(start, i_ - start);
      kind = keyword(word) ? tok::keyword : tok::ident;
      semiNext_ = kind == tok::ident || word == "break" || word == "continue" || word == "fallthrough" ||
                  word == "return";
    } else if (digit(c) || (c == '.' && i_ + 1 < s_.size() && digit(static_cast<unsigned char>(s_[i_ + 1])))) {
      // Numbers, loosely: digits, letters, dots, and a sign after an exponent.
      while (i_ < s_.size()) {
        const unsigned char d = static_cast<unsigned char>(s_[i_]);
        if ((d == '+' || d == '-') && i_ > start &&
            (std::tolower(static_cast<unsigned char>(s_[i_ - 1])) == 'e' ||
             std::tolower(static_cast<unsigned char>(s_[i_ - 1])) == 'p'))
          ++i_;
        else if (digit(d) || letter(d) || d == '.')
          ++i_;
        else
          break;
      }
      kind = tok::literal;
      semiNext_ = true;
    } else if (c == '"' || c == '\'') {
      ++i_;
      while (i_ < s_.size() && s_[i_] != c && s_[i_] != '\n') i_ += s_[i_] == '\\' && i_ + 1 < s_.size() && s_[i_ + 1] != '\n' ? 2 : 1;
      if (i_ < s_.size() && s_[i_] == c) ++i_;
      kind = tok::literal;
      semiNext_ = true;
    } else if (c == '`') {
      const size_t end = s_.find('`', i_ + 1);
      const size_t stop = end == std::string_view::npos ? s_.size() : end + 1;
      const token t = make(tok::literal, start, stop);
      for (size_t k = i_; k < stop; ++k)
        if (s_[k] == '\n') {
          ++physLine_;
          lineBegin_ = k + 1;
        }
      i_ = stop;
      semiNext_ = true;
      return t;
    } else {
      static constexpr std::string_view ops[] = {"<<=", ">>=", "&^=", "...", "&&", "||", "<-", "++", "--", "==",
                                                 "!=",  "<=",  ">=",  ":=",  "+=", "-=", "*=", "/=", "%=", "&=",
                                                 "|=",  "^=",  "<<",  ">>",  "&^", "~"};
      size_t len = 1;
      for (auto op : ops)
        if (s_.compare(i_, op.size(), op) == 0) {
          len = op.size();
          break;
        }
      i_ += len;
      const std::string_view op = s_.substr(start, len);
      semiNext_ = op == ")" || op == "]" || op == "}" || op == "++" || op == "--";
      if (op == ";") kind = tok::semi;
    }
    return make(kind, start, i_);
  }

  token make(tok kind, size_t start, size_t end) {
    token t;
    t.kind = kind;
    t.text = s_.substr(start, end - start);
    const int64_t col = static_cast<int64_t>(start - lineBegin_);
    t.lineStart = start == lineBegin_;
    if (!base_.set) {
      t.line = physLine_;
      t.col = col;
    } else {
      t.line = base_.line + (physLine_ - base_.physLine);
      if (base_.col == 0)
        t.col = 0;  // the directive left the column unknown
      else if (physLine_ == base_.physLine)
        t.col = base_.col - 1 + (col - static_cast<int64_t>(base_.physCol));
      else
        t.col = col;
    }
    return t;
  }

  struct lineBase {
    bool set = false;
    int64_t physLine = 0;
    size_t physCol = 0;
    int64_t line = 0;
    int64_t col = 0;
  };

  std::string_view s_;
  size_t i_ = 0;
  size_t lineBegin_ = 0;
  int64_t physLine_ = 0;
  bool semiNext_ = false;
  std::optional<directive> pending_;
  lineBase base_;
};

constexpr int64_t kClass = 5, kMethod = 6, kField = 8, kInterface = 11, kFunction = 12, kVariable = 13,
                  kConstant = 14, kStruct = 23;

lsp::DocumentSymbol symbolAt(std::string name, int64_t kind, const token& at) {
  lsp::DocumentSymbol s;
  s.Name = std::move(name);
  s.Kind = kind;
  s.Range = {{at.line, at.col}, {at.line, at.col}};
  s.SelectionRange = s.Range;
  return s;
}

bool opens(const token& t) { return t.kind == tok::op && (t.text == "(" || t.text == "[" || t.text == "{"); }
bool closes(const token& t) { return t.kind == tok::op && (t.text == ")" || t.text == "]" || t.text == "}"); }
bool is(const token& t, std::string_view text) { return (t.kind == tok::op || t.kind == tok::keyword) && t.text == text; }

class reader {
 public:
  explicit reader(std::vector<token> toks) : t_(std::move(toks)) {}

  std::vector<lsp::DocumentSymbol> read() {
    // The package clause; without one the parser yields no file.
    skipSemis();
    if (!is(cur(), "package") || at(1).kind != tok::ident) return {};
    p_ += 2;
    if (cur().kind == tok::semi)
      ++p_;
    else if (!is(cur(), ")") && !is(cur(), "}"))
      return {};
    while (cur().kind != tok::eof) {
      const token& t = cur();
      if (is(t, "func")) {
        readFunc();
      } else if (is(t, "type") || is(t, "var") || is(t, "const")) {
        readGen();
      } else if (is(t, "import")) {
        ++p_;
        skipSpecs();
      } else if (t.kind == tok::semi) {
        ++p_;
      } else {
        ++p_;
        skipToDeclaration();
      }
    }
    return std::move(out_);
  }

 private:
  const token& cur() const { return t_[std::min(p_, t_.size() - 1)]; }
  const token& at(size_t k) const { return t_[std::min(p_ + k, t_.size() - 1)]; }

  void skipSemis() {
    while (cur().kind == tok::semi) ++p_;
  }

  // A damaged declaration ends where a line starts with a declaration keyword.
  bool declarationStart(const token& t) const {
    return t.lineStart && t.kind == tok::keyword &&
           (t.text == "func" || t.text == "type" || t.text == "var" || t.text == "const" || t.text == "import");
  }

  void skipToDeclaration() {
    while (cur().kind != tok::eof && !declarationStart(cur())) ++p_;
  }

  // Up to and past the semicolon ending the statement (or a group's entry) at depth 0;
  // brackets balanced, stopping early at an unbalanced closer (a group's end, left for
  // the caller) or a line starting a declaration.
  void skipStatement() {
    int64_t depth = 0;
    const size_t start = p_;
    while (cur().kind != tok::eof) {
      const token& t = cur();
      if (p_ > start && declarationStart(t)) return;
      if (opens(t)) {
        ++depth;
      } else if (closes(t)) {
        if (depth == 0) return;
        --depth;
      } else if (t.kind == tok::semi && depth == 0) {
        ++p_;
        return;
      }
      ++p_;
    }
  }

  // One spec, or a parenthesised group of them, each handed to `spec`.
  template <class Spec>
  void eachSpec(Spec spec) {
    if (!is(cur(), "(")) {
      spec();
      return;
    }
    ++p_;
    for (;;) {
      skipSemis();
      const token& t = cur();
      if (t.kind == tok::eof || declarationStart(t)) return;
      if (is(t, ")")) {
        ++p_;
        skipStatement();
        return;
      }
      const size_t before = p_;
      spec();
      if (p_ == before) ++p_;
    }
  }

  void skipSpecs() {
    eachSpec([this] { skipStatement(); });
  }

  void readFunc() {
    ++p_;
    std::optional<std::string> receiver;
    if (is(cur(), "(")) receiver = readReceiver();
    if (cur().kind != tok::ident) {
      skipStatement();
      return;
    }
    const token& name = cur();
    ++p_;
    std::string label(name.text);
    if (receiver && !receiver->empty()) label = "(" + *receiver + ")." + label;
    out_.push_back(symbolAt(std::move(label), receiver ? kMethod : kFunction, name));
    skipStatement();
  }

  // The receiver list: the type text of its first entry; nullopt when it is empty.
  std::optional<std::string> readReceiver() {
    const size_t open = p_;
    size_t close = matching(open);
    ++p_;
    if (p_ >= close) {
      p_ = close + 1;
      return std::nullopt;
    }
    // "(r T)" or "(T)": the type starts after a name when two operands meet.
    size_t start = p_;
    if (cur().kind == tok::ident && (at(1).kind == tok::ident || is(at(1), "*") || is(at(1), "("))) start = p_ + 1;
    std::string text = typeText(start, close);
    p_ = close < t_.size() ? close + 1 : close;
    return text;
  }

  // The index of the closer matching the opener at k (or the end).
  size_t matching(size_t k) const {
    int64_t depth = 0;
    for (size_t i = k; i < t_.size(); ++i) {
      if (opens(t_[i])) ++depth;
      if (closes(t_[i]) && --depth == 0) return i;
      if (t_[i].kind == tok::eof) return i;
    }
    return t_.size() - 1;
  }

  // The text of a type written from `from` up to `end` (or the entry's end): a name, a
  // qualified name, either instantiated, behind any number of "*"; else empty.
  std::string typeText(size_t from, size_t end) const {
    std::string out;
    size_t k = from;
    while (k < end && is(t_[k], "*")) {
      out += "*";
      ++k;
    }
    if (k >= end || t_[k].kind != tok::ident) return {};
    out += t_[k].text;
    ++k;
    if (k + 1 < end && is(t_[k], ".") && t_[k + 1].kind == tok::ident) {
      out += ".";
      out += t_[k + 1].text;
      k += 2;
    }
    if (k < end && is(t_[k], "[")) {
      const size_t close = matching(k);
      if (close == k + 1) return {};  // "T[]" is no instantiation
      k = close + 1;
    }
    // Anything else in the entry makes it another kind of expression.
    while (k < end && t_[k].kind == tok::literal) ++k;  // a field's tag
    return k >= end ? out : std::string();
  }

  void readGen() {
    const std::string_view word = cur().text;
    ++p_;
    eachSpec([this, word] {
      if (word == "type")
        readTypeSpec();
      else
        readValueSpec(word == "const" ? kConstant : kVariable);
    });
  }

  void readValueSpec(int64_t kind) {
    while (cur().kind == tok::ident) {
      const token& name = cur();
      if (name.text != "_") out_.push_back(symbolAt(std::string(name.text), kind, name));
      ++p_;
      if (!is(cur(), ",")) break;
      ++p_;
    }
    skipStatement();
  }

  // After "type Name": a type parameter list rather than an array length.
  bool typeParams() const {
    if (!is(cur(), "[")) return false;
    const token& a = at(1);
    const token& b = at(2);
    if (a.kind != tok::ident) return false;
    return b.kind == tok::ident || b.kind == tok::keyword || is(b, ",") || is(b, "*") || is(b, "[") ||
           is(b, "~") || is(b, "(");
  }

  void readTypeSpec() {
    if (cur().kind != tok::ident) {
      skipStatement();
      return;
    }
    const token& name = cur();
    ++p_;
    if (typeParams()) p_ = matching(p_) + 1;
    if (is(cur(), "=")) ++p_;
    lsp::DocumentSymbol s = symbolAt(std::string(name.text), kClass, name);
    if ((is(cur(), "struct") || is(cur(), "interface")) && is(at(1), "{")) {
      const bool isStruct = is(cur(), "struct");
      s.Kind = isStruct ? kStruct : kInterface;
      ++p_;
      readMembers(s, isStruct);
    }
    out_.push_back(std::move(s));
    skipStatement();
  }

  // The entries of a struct's or an interface's braces.
  void readMembers(lsp::DocumentSymbol& owner, bool isStruct) {
    const size_t close = matching(p_);
    ++p_;
    while (p_ < close && cur().kind != tok::eof) {
      if (declarationStart(cur())) return;  // unclosed: the next declaration begins
      if (cur().kind == tok::semi) {
        ++p_;
        continue;
      }
      const size_t entryEnd = entryEndBefore(close);
      readMember(owner, isStruct, entryEnd);
      p_ = std::max(p_ + 1, entryEnd);
    }
    p_ = close < t_.size() ? close + 1 : close;
  }

  // The semicolon (or the closer) ending the entry at p_.
  size_t entryEndBefore(size_t close) const {
    int64_t depth = 0;
    for (size_t k = p_; k < close; ++k) {
      if (opens(t_[k])) ++depth;
      if (closes(t_[k])) --depth;
      if (depth == 0 && t_[k].kind == tok::semi) return k;
    }
    return close;
  }

  void readMember(lsp::DocumentSymbol& owner, bool isStruct, size_t end) {
    const int64_t kind = isStruct ? kField : kMethod;
    const token& first = cur();
    if (first.kind == tok::ident) {
      const token& second = at(1);
      const bool named = isStruct ? fieldHasNames(end) : is(second, "(");
      if (named) {
        size_t k = p_;
        while (k < end && t_[k].kind == tok::ident) {
          owner.Children.push_back(symbolAt(std::string(t_[k].text), kind, t_[k]));
          if (!isStruct || k + 1 >= end || !is(t_[k + 1], ",")) break;
          k += 2;
        }
        return;
      }
    }
    std::string text = typeText(p_, end);
    if (!text.empty()) owner.Children.push_back(symbolAt(std::move(text), kind, first));
  }

  // A struct entry starting with a name: names and a type, or an embedded type.
  bool fieldHasNames(size_t end) const {
    const token& second = at(1);
    if (p_ + 1 >= end || second.kind == tok::literal) return false;  // "T" or "T `tag`"
    if (is(second, ".")) return false;                               // "pkg.T"
    if (is(second, "[")) {
      // "a [N]T" names a field; "List[T]" embeds an instantiated type.
      const size_t close = matching(p_ + 1);
      return close + 1 < end && t_[close + 1].kind != tok::literal;
    }
    return true;
  }

  std::vector<token> t_;
  size_t p_ = 0;
  std::vector<lsp::DocumentSymbol> out_;
};

}  // namespace

std::vector<lsp::DocumentSymbol> goSymbols(std::string_view source) {
  return reader(lexer(source).all()).read();
}

}  // namespace zuv::app
