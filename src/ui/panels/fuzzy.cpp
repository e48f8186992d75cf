#include "ui/panels/fuzzy.h"

#include <algorithm>
#include <utility>

#include "base/filepath.h"
#include "base/text.h"
#include "unicode/unicode.h"

namespace zuv::ui {
namespace {

template <class C>
constexpr bool isSeparator(C c) {
  return c == ' ' || c == '/' || c == '\\' || c == '_' || c == '-' || c == '.' || c == ':';
}

// A byte that is not valid UTF-8 stays one character of its own, distinct from every
// real one (the low surrogates are never decoded).
char32_t decodeAt(std::string_view s, size_t i, int* len) {
  int32_t r = base::DecodeRune(s, i, len);
  if (r < 0) return 0xDC00 + static_cast<unsigned char>(s[i]);
  return static_cast<char32_t>(r);
}

// The scoring over a lower-cased query, the text as written and the text lower-cased,
// all with one character per element.
template <class C>
fuzzyResult scoreLowered(std::basic_string_view<C> q, std::basic_string_view<C> orig,
                         std::basic_string_view<C> low) {
  size_t p = low.find(q);
  if (p != std::basic_string_view<C>::npos) {
    int64_t score = p == 0 ? 1100 : 1000;
    if (p > 0 && isSeparator(orig[p - 1])) score += 50;
    return {true, score};
  }
  int64_t bonus = 0, streak = 0;
  size_t qi = 0;
  size_t prevNext = 0;  // the previous hit's position + 1; 0 reads as a hit at -1
  for (size_t t = 0; t < low.size() && qi < q.size(); ++t) {
    if (low[t] != q[qi]) continue;
    if (prevNext == t) {
      ++streak;
      bonus += 8 * streak;
    } else {
      streak = 0;
    }
    if (t == 0)
      bonus += 20;
    else if (isSeparator(orig[t - 1]))
      bonus += 15;
    if (orig[t] >= 'A' && orig[t] <= 'Z') bonus += 5;
    prevNext = t + 1;
    ++qi;
  }
  if (qi < q.size()) return {};
  return {true, 100 + bonus - static_cast<int64_t>(low.size()) / 4};
}

// Reused buffers: scoring runs over every workspace file on each keystroke.
struct scratch {
  std::string asciiLow;
  std::u32string orig, low;
};
thread_local scratch tls;

}  // namespace

FuzzyQuery::FuzzyQuery(std::string_view query) {
  for (size_t i = 0; i < query.size();) {
    int len = 1;
    char32_t r = unicode::ToLower(decodeAt(query, i, &len));
    if (r >= 0x80) isASCII_ = false;
    low_.push_back(r);
    i += static_cast<size_t>(len);
  }
  if (isASCII_)
    for (char32_t r : low_) ascii_.push_back(static_cast<char>(r));
}

fuzzyResult FuzzyQuery::Match(std::string_view text) const {
  if (low_.empty()) return {true, 0};
  if (isASCII_) {
    auto& low = tls.asciiLow;
    low.resize(text.size());
    unsigned char high = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      high |= c;
      low[i] = static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
    }
    if (high < 0x80) return scoreLowered<char>(ascii_, text, low);
  }
  auto& orig = tls.orig;
  auto& low = tls.low;
  orig.clear();
  low.clear();
  for (size_t i = 0; i < text.size();) {
    int len = 1;
    char32_t r = decodeAt(text, i, &len);
    orig.push_back(r);
    low.push_back(unicode::ToLower(r));
    i += static_cast<size_t>(len);
  }
  return scoreLowered<char32_t>(low_, orig, low);
}

fuzzyResult fuzzyMatch(std::string_view query, std::string_view text) { return FuzzyQuery(query).Match(text); }

PaletteItem paletteFileItem(const PaletteFile& f) {
  PaletteItem it;
  it.Label = base::Base(f.Rel);
  it.Detail = base::Dir(f.Rel);
  if (it.Detail == ".") it.Detail.clear();
  it.ID = f.Abs;
  return it;
}

std::vector<PaletteItem> fuzzyFilterFiles(const std::vector<PaletteFile>& files, std::string_view query,
                                          int64_t limit) {
  std::vector<PaletteItem> out;
  if (limit <= 0) return out;
  std::string q;
  for (size_t i = 0; i < query.size();) {
    int len = 1;
    int32_t r = base::DecodeRune(query, i, &len);
    if (r < 0 || !unicode::IsSpace(static_cast<char32_t>(r))) q.append(query.substr(i, static_cast<size_t>(len)));
    i += static_cast<size_t>(len);
  }
  const size_t cap = static_cast<size_t>(limit);
  if (q.empty()) {
    out.reserve(std::min(cap, files.size()));
    for (size_t i = 0; i < files.size() && i < cap; ++i) out.push_back(paletteFileItem(files[i]));
    return out;
  }
  FuzzyQuery fq(q);
  // Only the best `limit` (score, index) pairs are kept, in a heap whose top is the
  // worst of them: no memory in proportion to the list is touched per keystroke.
  using hit = std::pair<int64_t, size_t>;
  auto better = [](const hit& a, const hit& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; };
  std::vector<hit> top;
  top.reserve(std::min(cap, files.size()));
  for (size_t i = 0; i < files.size(); ++i) {
    fuzzyResult r = fq.Match(files[i].Rel);
    if (!r.matched) continue;
    hit h{r.score, i};
    if (top.size() < cap) {
      top.push_back(h);
      std::push_heap(top.begin(), top.end(), better);
    } else if (better(h, top.front())) {
      std::pop_heap(top.begin(), top.end(), better);
      top.back() = h;
      std::push_heap(top.begin(), top.end(), better);
    }
  }
  std::sort_heap(top.begin(), top.end(), better);
  out.reserve(top.size());
  for (const hit& h : top) out.push_back(paletteFileItem(files[h.second]));
  return out;
}

}  // namespace zuv::ui
