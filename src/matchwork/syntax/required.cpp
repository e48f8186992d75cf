#include "matchwork/syntax/required.h"

#include <algorithm>

#include "base/spares.h"

namespace zuv::matchwork::syntax {

namespace {

// PrevSame tables left by ended summaries for the next ones on the thread: a typed line
// grows by a letter per key, and a table allocated at each text's exact size never fit
// the next key's. A table is only taken by a summary making its own, so one in use is
// never handed out twice.
struct spareTables {
  using Item = std::vector<int32_t>;
  static constexpr size_t Count = 4;
  static bool Keep(const Item& t) { return t.capacity() > 0 && t.capacity() <= size_t(1) << 16; }
};
using tableSpares = base::ThreadSpares<spareTables>;

}  // namespace

RuneSummary::RuneSummary(std::span<const int32_t> text) { fill(text); }

RuneSummary::~RuneSummary() { tableSpares::Give(std::move(prevSame)); }

RuneSummary::RuneSummary(const RuneSummary& given, std::span<const int32_t> givenText, int n) {
  // A prefix of a prefix (a capture scanned inside a capture) is a prefix of the text
  // the first one was made from.
  const RuneSummary& whole = given.whole_ ? *given.whole_ : given;
  const std::span<const int32_t> text = given.whole_ ? given.wholeText_ : givenText;
  const int len = static_cast<int>(text.size());
  n = std::clamp(n, 0, static_cast<int>(givenText.size()));
  if (n <= len - n) {
    fill(text.first(static_cast<size_t>(n)));
    return;
  }
  // A rune that does not occur from n on keeps whole's last occurrence. For one that
  // does, the last occurrence before n is its first occurrence's previous same when
  // whole's PrevSame exists, and is otherwise found walking down from n - 1 (making the
  // table would cost what filling does, and an allocation).
  lastAscii = whole.lastAscii;
  asciiPairs = whole.asciiPairs;
  for (size_t r = 0; r < 128; ++r) firstAscii[r] = whole.firstAscii[r] < n ? whole.firstAscii[r] : -1;
  std::array<uint64_t, 2> met{}, seen{};
  const std::vector<int32_t>* prev = whole.prevSameMade ? &whole.PrevSame(text) : nullptr;
  for (int i = n; i < len; ++i) {
    const int32_t r = text[static_cast<size_t>(i)];
    if (r < 0 || r >= 128 || (met[static_cast<size_t>(r >> 6)] >> (r & 63) & 1)) continue;
    met[static_cast<size_t>(r >> 6)] |= uint64_t(1) << (r & 63);
    lastAscii[static_cast<size_t>(r)] = prev ? (*prev)[static_cast<size_t>(i)] : -1;
    // A rune first found from n on has none before: only the others are walked for.
    if (firstAscii[static_cast<size_t>(r)] >= 0) seen[static_cast<size_t>(r >> 6)] |= uint64_t(1) << (r & 63);
  }
  for (int i = n - 1; !prev && i >= 0 && (seen[0] | seen[1]); --i) {
    const int32_t r = text[static_cast<size_t>(i)];
    if (r < 0 || r >= 128 || !(seen[static_cast<size_t>(r >> 6)] >> (r & 63) & 1)) continue;
    seen[static_cast<size_t>(r >> 6)] &= ~(uint64_t(1) << (r & 63));
    lastAscii[static_cast<size_t>(r)] = i;
  }
  for (int r = 0; r < 128; ++r)
    if (lastAscii[static_cast<size_t>(r)] >= 0) asciiPresent[static_cast<size_t>(r >> 6)] |= uint64_t(1) << (r & 63);
  lastWide = whole.lastWide;
  firstWide = whole.firstWide < n ? whole.firstWide : -1;
  if (firstWide < 0) {
    lastWide = -1;
  } else if (lastWide >= n) {
    lastWide = -1;
    for (int i = n - 1; i >= 0; --i) {
      const int32_t r = text[static_cast<size_t>(i)];
      if (r < 0 || r >= 128) {
        lastWide = i;
        break;
      }
    }
  }
  whole_ = &whole;
  wholeText_ = text;
}

void RuneSummary::fill(std::span<const int32_t> text) {
  lastAscii.fill(-1);
  firstAscii.fill(-1);
  std::array<uint64_t, 2> present{};
  int32_t before = -1;  // the rune before, when ASCII
  const int n = static_cast<int>(text.size());
  for (int i = 0; i < n; ++i) {
    const int32_t r = text[static_cast<size_t>(i)];
    if (r == before && r >= 0) {
      // A run of one rune (indentation, a typed word) adds its pair, and no rune.
      while (i + 1 < n && text[static_cast<size_t>(i + 1)] == r) ++i;
      lastAscii[static_cast<size_t>(r)] = i;
      const size_t bit = pairBit(r, r);
      asciiPairs[bit >> 6] |= uint64_t(1) << (bit & 63);
      continue;
    }
    if (r < 0 || r >= 128) {
      if (lastWide < 0) firstWide = i;
      lastWide = i;
      before = -1;
      continue;
    }
    if (lastAscii[static_cast<size_t>(r)] < 0) firstAscii[static_cast<size_t>(r)] = i;
    lastAscii[static_cast<size_t>(r)] = i;
    present[static_cast<size_t>(r >> 6)] |= uint64_t(1) << (r & 63);
    if (before >= 0) {
      const size_t bit = pairBit(before, r);
      asciiPairs[bit >> 6] |= uint64_t(1) << (bit & 63);
    }
    before = r;
  }
  asciiPresent[0] |= present[0];
  asciiPresent[1] |= present[1];
}

const std::vector<int32_t>& RuneSummary::PrevSame(std::span<const int32_t> text) const {
  if (whole_) return whole_->PrevSame(wholeText_);
  if (prevSameMade) return prevSame;
  prevSameMade = true;
  std::array<int32_t, 128> last;
  last.fill(-1);
  if (prevSame.capacity() < text.size()) {
    prevSame = tableSpares::Take();
    base::ReserveGeometric(prevSame, text.size());  // a typed line grows by a letter per key
  }
  prevSame.assign(text.size(), -1);
  for (size_t i = 0; i < text.size(); ++i) {
    const int32_t r = text[i];
    if (r < 0 || r >= 128) continue;
    prevSame[i] = last[static_cast<size_t>(r)];
    last[static_cast<size_t>(r)] = static_cast<int32_t>(i);
  }
  return prevSame;
}

namespace {

// RequiredRunes::LastIndex over the record's parts, wherever they are kept.
int leafLastIndex(const std::array<uint64_t, 2>& ascii, std::span<const int32_t> other,
                  std::span<const int32_t> literal, std::span<const int32_t> text, int from,
                  const RuneSummary* summary) {
  const int n = static_cast<int>(text.size());
  from = std::max(from, 0);
  if (!literal.empty()) {
    const int k = static_cast<int>(literal.size());
    int i = n - k;
    // Each rune's last occurrence bounds where the literal can start.
    if (summary) {
      for (int j = 0; j < k && i >= from; ++j) i = std::min(i, summary->Last(literal[static_cast<size_t>(j)]) - j);
      for (int j = 1; j < k && i >= from; ++j)
        if (!summary->MayHavePair(literal[static_cast<size_t>(j - 1)], literal[static_cast<size_t>(j)])) return -1;
      // Over a short stretch the plain scan below costs less than making the table.
      const int32_t first = literal[0];
      if (i - from >= 64 && first >= 0 && first < 128) {
        const auto& prev = summary->PrevSame(text);
        // i is at most the first rune's last occurrence: walk its occurrences down.
        int p = summary->Last(first);
        while (p > i) p = prev[static_cast<size_t>(p)];
        for (; p >= from; p = prev[static_cast<size_t>(p)]) {
          bool eq = true;
          for (int j = 1; j < k && eq; ++j) eq = text[p + j] == literal[j];
          if (eq) return p;
        }
        return -1;
      }
    }
    for (; i >= from; --i) {
      bool eq = true;
      for (int j = 0; j < k && eq; ++j) eq = text[i + j] == literal[j];
      if (eq) return i;
    }
    return -1;
  }
  int stop = from;  // the scan below need not go under this
  int best = -1;
  if (summary) {
    for (size_t w = 0; w < ascii.size(); ++w) {
      // Only the required runes the text holds can raise the bound.
      for (uint64_t bits = ascii[w] & summary->asciiPresent[w]; bits != 0; bits &= bits - 1) {
        const int r = static_cast<int>(w * 64) + __builtin_ctzll(bits);
        best = std::max(best, static_cast<int>(summary->lastAscii[static_cast<size_t>(r)]));
      }
    }
    if (other.empty() || summary->lastWide < from) return best >= from ? best : -1;
    stop = std::max(from, best + 1);
  }
  for (int i = n - 1; i >= stop; --i) {
    const auto r = static_cast<int64_t>(text[i]);
    if (r < 128) {
      if (r >= 0 && (ascii[r >> 6] >> (r & 63) & 1)) return i;
    } else if (std::find(other.begin(), other.end(), r) != other.end()) {
      return i;
    }
  }
  return best >= from ? best : -1;
}

}  // namespace

int RequiredRunes::LastIndex(std::span<const int32_t> text, int from, const RuneSummary* summary) const {
  return leafLastIndex(ascii, other, literal, text, from, summary);
}

int RequiredBranches::LastIndex(std::span<const int32_t> text, int from, const RuneSummary* summary) const {
  if (content) return content->LastIndex(text, from, summary);
  if (any) {
    int best = -1;  // as in flatNode
    for (const auto& c : children) best = std::max(best, c->LastIndex(text, std::max(from, best + 1), summary));
    return best;
  }
  int r = static_cast<int>(text.size());
  for (const auto& c : children) {
    r = std::min(r, c->LastIndex(text, from, summary));
    if (r < 0) return -1;
  }
  return r;
}

namespace {

enum flatKind : int32_t { kFlatLeaf, kFlatAll, kFlatAny };

// A leaf: kind, length, the ASCII set in four halves, the count of other runes, the
// other runes, the literal.
void appendLeaf(const RequiredRunes& r, std::vector<int32_t>& out) {
  const size_t at = out.size();
  out.push_back(kFlatLeaf);
  out.push_back(0);
  for (uint64_t w : r.ascii) {
    out.push_back(static_cast<int32_t>(static_cast<uint32_t>(w)));
    out.push_back(static_cast<int32_t>(static_cast<uint32_t>(w >> 32)));
  }
  out.push_back(static_cast<int32_t>(r.other.size()));
  out.insert(out.end(), r.other.begin(), r.other.end());
  out.insert(out.end(), r.literal.begin(), r.literal.end());
  out[at + 1] = static_cast<int32_t>(out.size() - at);
}

// The tree's depth and size are bounded by its analysis's node budget.
void appendBranches(const RequiredBranches& b, std::vector<int32_t>& out) {
  if (b.content) return appendLeaf(*b.content, out);
  const size_t at = out.size();
  out.push_back(b.any ? kFlatAny : kFlatAll);
  out.push_back(0);
  for (const auto& c : b.children) appendBranches(*c, out);
  out[at + 1] = static_cast<int32_t>(out.size() - at);
}

// As RequiredBranches::LastIndex, for a node written out.
int flatNode(const int32_t* node, std::span<const int32_t> text, int from, const RuneSummary* summary) {
  const int32_t* end = node + node[1];
  if (node[0] == kFlatLeaf) {
    const int32_t* literal = node + 7 + node[6];
    // A literal whose first rune last occurs before from does not occur from there: so
    // are most words of a keyword list, which an any-node asks one by one.
    if (summary && literal < end && summary->Last(*literal) < std::max(from, 0)) return -1;
    const auto half = [&](int k) { return static_cast<uint64_t>(static_cast<uint32_t>(node[2 + k])); };
    const std::array<uint64_t, 2> ascii{half(0) | half(1) << 32, half(2) | half(3) << 32};
    const int32_t* other = node + 7;
    return leafLastIndex(ascii, {other, static_cast<size_t>(node[6])},
                         {literal, static_cast<size_t>(end - literal)}, text, from, summary);
  }
  if (node[0] == kFlatAny) {
    // Only an occurrence after the best one so far can raise it: the later branches
    // look no lower (a node asked from a later start answers as it would have, or -1).
    int best = -1;
    for (const int32_t* c = node + 2; c < end; c += c[1])
      best = std::max(best, flatNode(c, text, std::max(from, best + 1), summary));
    return best;
  }
  int r = static_cast<int>(text.size());
  for (const int32_t* c = node + 2; c < end; c += c[1]) {
    r = std::min(r, flatNode(c, text, from, summary));
    if (r < 0) return -1;
  }
  return r;
}

}  // namespace

void AppendFlatRequirements(const RequiredRunes* runes, const RequiredBranches* branches, std::vector<int32_t>& out) {
  // Both: all of the two, which caps the runes' bound by the tree's as the search does.
  const size_t at = out.size();
  if (runes && branches) {
    out.push_back(kFlatAll);
    out.push_back(0);
  }
  if (runes) appendLeaf(*runes, out);
  if (branches) appendBranches(*branches, out);
  if (runes && branches) out[at + 1] = static_cast<int32_t>(out.size() - at);
}

int FlatLastIndex(const int32_t* node, std::span<const int32_t> text, const RuneSummary* summary) {
  return flatNode(node, text, 0, summary);
}

namespace {

// A leaf written out: its ASCII set, its other runes and its literal.
struct flatLeaf {
  std::array<uint64_t, 2> ascii;
  std::span<const int32_t> other, literal;
};

flatLeaf LeafAt(const int32_t* at) {
  const auto half = [&](int k) { return static_cast<uint64_t>(static_cast<uint32_t>(at[2 + k])); };
  const std::span<const int32_t> other(at + 7, static_cast<size_t>(at[6]));
  return {{half(0) | half(1) << 32, half(2) | half(3) << 32},
          other,
          {other.data() + other.size(), at + at[1]}};
}

// Calls f on each leaf written at node, wherever it stands: the tree is written in
// order, a branch's children after its two numbers.
template <class F>
bool AnyLeaf(const int32_t* node, F f) {
  const int32_t* const stop = node + node[1];
  for (const int32_t* at = node; at < stop;) {
    if (at[0] != kFlatLeaf) {
      at += 2;
      continue;
    }
    if (f(LeafAt(at))) return true;
    at += at[1];
  }
  return false;
}

}  // namespace

void FlatFirstRunes(const int32_t* node, std::array<uint64_t, 2>& ascii, bool& other) {
  ascii = {};
  other = false;
  AnyLeaf(node, [&](const flatLeaf& leaf) {
    if (!leaf.literal.empty()) {
      const int32_t r = leaf.literal[0];
      if (r >= 0 && r < 128)
        ascii[static_cast<size_t>(r >> 6)] |= uint64_t(1) << (r & 63);
      else
        other = true;
    } else {
      ascii[0] |= leaf.ascii[0];
      ascii[1] |= leaf.ascii[1];
      other = other || !leaf.other.empty();
    }
    return false;
  });
}

bool FlatOccursBefore(const int32_t* node, std::span<const int32_t> text, int before) {
  const int n = static_cast<int>(text.size());
  before = std::min(before, n);
  return AnyLeaf(node, [&](const flatLeaf& leaf) {
    const auto& [ascii, other, literal] = leaf;
    if (!literal.empty()) {
      const int k = static_cast<int>(literal.size());
      for (int p = 0; p < before && p + k <= n; ++p)
        if (std::equal(literal.begin(), literal.end(), text.begin() + p)) return true;
    } else {
      for (int p = 0; p < before; ++p) {
        const int32_t r = text[static_cast<size_t>(p)];
        if (r >= 0 && r < 128 ? (ascii[static_cast<size_t>(r >> 6)] >> (r & 63) & 1)
                              : std::find(other.begin(), other.end(), r) != other.end())
          return true;
      }
    }
    return false;
  });
}

}  // namespace zuv::matchwork::syntax
