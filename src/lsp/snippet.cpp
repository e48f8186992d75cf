#include "lsp/snippet.h"

#include <optional>
#include <cstdint>
#include <set>

#include "base/text.h"

namespace zuv::lsp {

namespace {

struct Piece {
  std::u32string text;
  std::vector<SnippetStop> stops;
};

bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }

class Parser {
 public:
  explicit Parser(std::u32string s) : s_(std::move(s)), closes_(s_.size(), false) { FindClosing(); }

  // The top level: a closing brace is ordinary text there.
  Piece Top() {
    Piece out;
    Segment(false, out);
    return out;
  }

 private:
  // Reads text up to an unescaped closing brace (inside a placeholder) or the end.
  // True when it stopped at a closing brace, which it leaves unread.
  bool Segment(bool inside, Piece& out) {
    while (pos_ < s_.size()) {
      char32_t c = s_[pos_];
      if (inside && c == '}') return true;
      if (c == '\\' && pos_ + 1 < s_.size() && (s_[pos_ + 1] == '$' || s_[pos_ + 1] == '}' || s_[pos_ + 1] == '\\')) {
        out.text += s_[pos_ + 1];
        pos_ += 2;
        continue;
      }
      if (c == '$') {
        size_t start = pos_;
        Piece p;
        if (Placeholder(p)) {
          auto shift = static_cast<int64_t>(out.text.size());
          for (auto& st : p.stops) {
            st.Offset += shift;
            out.stops.push_back(st);
          }
          out.text += p.text;
          continue;
        }
        pos_ = start + 1;
        out.text += '$';
        continue;
      }
      out.text += c;
      pos_++;
    }
    return false;
  }

  // At a dollar sign: a tab stop, placeholder or choice. On failure pos_ is unchanged.
  bool Placeholder(Piece& out) {
    size_t start = pos_;
    if (start + 1 >= s_.size()) return false;
    char32_t next = s_[start + 1];
    if (next == '{') return Braced(out);
    if (!IsDigit(next)) return false;
    size_t p = start + 1;
    int64_t index = ReadIndex(p);
    pos_ = p;
    out.stops.push_back({index, 0, 0});
    return true;
  }

  int64_t ReadIndex(size_t& p) {
    int64_t index = 0;
    while (p < s_.size() && IsDigit(s_[p])) {
      if (index < (int64_t{1} << 40)) index = index * 10 + (s_[p] - '0');
      p++;
    }
    return index;
  }

  bool Braced(Piece& out) {
    size_t start = pos_;
    if (unclosed_.count(start)) return false;
    size_t p = start + 2;
    if (p >= s_.size() || !IsDigit(s_[p])) return false;
    int64_t index = ReadIndex(p);
    if (p >= s_.size()) return false;
    // Only placeholders the first pass saw closing are read; the others stay text at
    // once, so nothing is read to the end of the input over and over.
    switch (s_[p]) {
      case '}':
        pos_ = p + 1;
        out.stops.push_back({index, 0, 0});
        return true;
      case ':': {
        if (depth_ >= kMaxSnippetNesting || !closes_[start]) return false;
        pos_ = p + 1;
        Piece inner;
        depth_++;
        bool closed = Segment(true, inner);
        depth_--;
        if (!closed) {
          unclosed_.insert(start);
          pos_ = start;
          return false;
        }
        pos_++;  // the closing brace
        out.stops.push_back({index, 0, static_cast<int64_t>(inner.text.size())});
        out.stops.insert(out.stops.end(), inner.stops.begin(), inner.stops.end());
        out.text = std::move(inner.text);
        return true;
      }
      case '|':
        return Choice(p, index, out);
      default:
        return false;
    }
  }

  // The end of a choice whose options start after p: the bar of its closing "|}".
  // A scan that found no end from one bar finds none from a later bar either (both
  // scans agree from that bar on), which keeps unclosed choices linear.
  std::optional<size_t> ChoiceEnd(size_t p) {
    if (p >= no_choice_end_from_) return std::nullopt;
    for (size_t q = p + 1; q < s_.size(); q++) {
      if (s_[q] == '\\') {
        q++;
        continue;
      }
      if (s_[q] == '|' && q + 1 < s_.size() && s_[q + 1] == '}') return q;
    }
    no_choice_end_from_ = p;
    return std::nullopt;
  }

  // A first pass over the same tokens with a stack of open "${N:" placeholders marks
  // the ones that find their closing brace.
  void FindClosing() {
    std::vector<size_t> open;
    size_t i = 0;
    while (i < s_.size()) {
      char32_t c = s_[i];
      if (c == '\\' && i + 1 < s_.size() && (s_[i + 1] == '$' || s_[i + 1] == '}' || s_[i + 1] == '\\')) {
        i += 2;
        continue;
      }
      if (c == '}' && !open.empty()) {
        closes_[open.back()] = true;
        open.pop_back();
        i++;
        continue;
      }
      if (c != '$' || i + 1 >= s_.size()) {
        i++;
        continue;
      }
      if (IsDigit(s_[i + 1])) {
        i++;
        while (i < s_.size() && IsDigit(s_[i])) i++;
        continue;
      }
      size_t p = i + 2;
      if (s_[i + 1] != '{' || p >= s_.size() || !IsDigit(s_[p])) {
        i++;
        continue;
      }
      while (p < s_.size() && IsDigit(s_[p])) p++;
      if (p < s_.size() && s_[p] == '}') {
        i = p + 1;
      } else if (p < s_.size() && s_[p] == ':' && open.size() < static_cast<size_t>(kMaxSnippetNesting)) {
        open.push_back(i);
        i = p + 1;
      } else if (p < s_.size() && s_[p] == '|') {
        auto end = ChoiceEnd(p);
        i = end ? *end + 2 : i + 1;
      } else {
        i++;
      }
    }
  }

  // p is at the bar after the index; only the first option is kept.
  bool Choice(size_t p, int64_t index, Piece& out) {
    auto end = ChoiceEnd(p);
    if (!end) return false;
    size_t q = *end;
    std::u32string first;
    for (size_t r = p + 1; r < q;) {
      char32_t c = s_[r];
      if (c == '\\' && r + 1 < q) {
        char32_t e = s_[r + 1];
        if (e == '$' || e == ',' || e == '\\' || e == '|' || e == '}') {
          first += e;
          r += 2;
          continue;
        }
        first += c;
        r++;
        continue;
      }
      if (c == ',') break;
      first += c;
      r++;
    }
    pos_ = q + 2;
    out.stops.push_back({index, 0, static_cast<int64_t>(first.size())});
    out.text = std::move(first);
    return true;
  }

  std::u32string s_;
  std::vector<bool> closes_;  // by position of a "${N:" dollar sign
  size_t no_choice_end_from_ = SIZE_MAX;
  size_t pos_ = 0;
  int depth_ = 0;
  std::set<size_t> unclosed_;
};

}  // namespace

ExpandedSnippet ExpandSnippet(std::string_view snippet) {
  std::u32string runes;
  runes.reserve(snippet.size());
  for (size_t i = 0; i < snippet.size();) {
    int len = 1;
    int32_t r = base::DecodeRune(snippet, i, &len);
    runes += static_cast<char32_t>(r < 0 ? 0xFFFD : r);
    i += static_cast<size_t>(len);
  }
  Piece top = Parser(std::move(runes)).Top();
  ExpandedSnippet out;
  for (char32_t c : top.text) base::AppendRune(out.Text, static_cast<int32_t>(c));
  out.Stops = std::move(top.stops);
  return out;
}

std::optional<SnippetStop> ExpandedSnippet::FirstStop() const {
  const SnippetStop* best = nullptr;
  for (const auto& s : Stops) {
    if (s.Index <= 0) continue;
    if (!best || s.Index < best->Index || (s.Index == best->Index && s.Offset < best->Offset)) best = &s;
  }
  if (!best) {
    for (const auto& s : Stops) {
      if (s.Index == 0) {
        best = &s;
        break;
      }
    }
  }
  if (!best) return std::nullopt;
  return *best;
}

}  // namespace zuv::lsp
