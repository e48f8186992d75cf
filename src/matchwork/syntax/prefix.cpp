/*
 * Derives the literal text and the anchor that a match begins with from a pattern tree. Two
 * recursive walks, one growing a single string and one growing a list of alternatives, keep the
 * text gathered so far valid at each step; their returned flag tells only whether the next sibling
 * may add to it. That is why findPrefix and findPrefixes can drop the flag and keep the text. The
 * program's prefix and anchor flag come instead from one shared loop that looks for the first node
 * able to decide the answer.
 */
#include "matchwork/syntax/prefix.h"

#include <algorithm>

#include "base/text.h"
#include "matchwork/syntax/startpos_util.h"

namespace zuv::matchwork::syntax {

namespace {

void appendRunes(std::string& buf, int32_t ch, int64_t count) {
  for (int64_t i = 0; i < count; i++) base::AppendRune(buf, ch);
}

// True when byte i is a UTF-8 continuation byte (10xxxxxx), so that cutting before it would split
// a character. The end of the string counts as a valid place to cut.
bool isContinuation(std::string_view s, std::size_t i) {
  return i < s.size() && (uint8_t(s[i]) & 0xC0) == 0x80;
}

// Text appended before a false return stays in buf and is still correct, because a false result
// means only "stop here". The depth limit therefore shortens the prefix and does not spoil it. A
// right-to-left node still gives its own text but lets nothing follow.
bool prefixWalk(const RegexNode* node, std::string& buf, int depth) {
  if (depth > kMaxWalkDepth) return false;
  bool rtl = isRightToLeft(node);
  // An assertion consumes nothing, so the walk passes through it and the literal behind it still
  // counts.
  if (isZeroWidthAssertion(node->T)) return true;
  switch (node->T) {
    case One:
      base::AppendRune(buf, node->Ch);
      return !rtl;
    case Multi:
      for (int32_t ch : node->Str) base::AppendRune(buf, ch);
      return !rtl;
    case Oneloop:
    case Onelazy: {
      if (node->M == 0) return false;
      // Only the required copies are certain, and the next node may follow directly only when the
      // count is fixed and was written in full. So a{3} adds aaa and goes on, a{2,5} adds aa and
      // stops, and a{40} adds 32 copies and stops.
      int64_t c = std::min<int64_t>(node->M, 32);
      appendRunes(buf, node->Ch, c);
      return node->N == c && !rtl;
    }
    case Concatenate:
      for (const RegexNode* c : node->Children)
        if (!prefixWalk(c, buf, depth + 1)) return false;
      return !rtl;
    case Loop:
    case Lazyloop: {
      if (node->M == 0 || node->Children.empty()) return false;
      // The body is walked again for each required pass, up to 4: (ab){2} adds abab and goes on,
      // (ab){6} adds four copies and stops. A body that returns false ends the loop with its
      // partial text kept.
      int64_t c = std::min<int64_t>(node->M, 4);
      for (int64_t i = 0; i < c; i++)
        if (!prefixWalk(node->Children[0], buf, depth + 1)) return false;
      return node->N == c && !rtl;
    }
    case Capture:
    case Atomic:
      return !node->Children.empty() && prefixWalk(node->Children[0], buf, depth + 1);
    case Alternate: {
      if (rtl || node->Children.empty()) return false;
      // The first branch is written straight into buf, and s marks where it starts so that the
      // tail can be trimmed to what all branches share.
      std::size_t s = buf.size();
      prefixWalk(node->Children[0], buf, depth + 1);
      if (buf.size() == s) return false;
      std::string first = buf.substr(s);
      std::size_t k = first.size();
      for (std::size_t i = 1; i < node->Children.size() && k > 0; i++) {
        std::string other;
        prefixWalk(node->Children[i], other, depth + 1);
        // The comparison is by bytes, so é (C3 A9) and è (C3 A8) share one byte; backing off to a
        // character boundary makes that 0. For abc and abd it is 2, and only ab survives.
        std::size_t shared = commonPrefixLen(std::string_view(first).substr(0, k), other);
        // Never cut inside a character.
        while (shared > 0 && (isContinuation(first, shared) || isContinuation(other, shared))) shared--;
        k = std::min(k, shared);
      }
      // A branch that gave no text makes k 0, which restores buf to its former length. Nothing may
      // follow, since the branches can differ after the shared part.
      buf.resize(s + k);
      return false;
    }
    default:
      return false;
  }
}

// The same contract as prefixWalk for a list: at each return, a match of the nodes walked so far
// begins with one of the entries. The caller must seed the list with one empty string, as an empty
// list would stay empty.
bool prefixesWalk(const RegexNode* node, std::vector<std::string>& entries, int depth) {
  constexpr std::size_t kMaxEntries = 16;
  constexpr int64_t kMaxRepeat = 8;
  if (depth > kMaxWalkDepth || isRightToLeft(node) || entries.size() > kMaxEntries) return false;
  // One entry of 8 bytes is enough to stop the growth of the whole list.
  for (const auto& e : entries)
    if (e.size() >= 8) return false;
  if (isZeroWidthAssertion(node->T)) return true;
  switch (node->T) {
    case One:
    case Oneloop:
    case Onelazy:
    case OneloopAtomic: {
      int64_t r = node->T == One ? 1 : std::min(node->M, kMaxRepeat);
      for (auto& e : entries) appendRunes(e, node->Ch, r);
      return node->T == One || node->N == r;
    }
    case Multi:
      for (auto& e : entries)
        for (int32_t ch : node->Str) base::AppendRune(e, ch);
      return true;
    case NodeType::Set:
    case Setloop:
    case Setlazy:
    case SetloopAtomic: {
      if (!node->Set || node->Set->negate) return false;
      auto cs = node->Set->GetSetChars(int(kMaxEntries));
      if (!cs || cs->empty()) return false;
      int64_t r = node->T == NodeType::Set ? 1 : std::min(node->M, kMaxRepeat);
      for (int64_t pass = 0; pass < r; pass++) {
        // The product is checked before a pass, so a refused pass leaves the shorter entries
        // intact. [ab]{5} grows to 2, 4, 8 and 16 entries, then stops with texts of 4 bytes.
        if (entries.size() * cs->size() > kMaxEntries) return false;
        // The copy is needed because entries grows while the old texts are read. From x, the set
        // [ab] first appends xb and then turns the original into xa. The variable does not hide
        // the namespace in base::AppendRune, since lookup before :: ignores variables.
        std::vector<std::string> base = entries;
        for (std::size_t j = 1; j < cs->size(); j++)
          for (const auto& e : base) {
            entries.push_back(e);
            base::AppendRune(entries.back(), (*cs)[j]);
          }
        for (std::size_t i = 0; i < base.size(); i++) base::AppendRune(entries[i], (*cs)[0]);
      }
      return node->T == NodeType::Set || node->N == r;
    }
    case Concatenate:
      for (const RegexNode* c : node->Children)
        if (!prefixesWalk(c, entries, depth + 1)) return false;
      return true;
    case Loop:
    case Lazyloop: {
      if (node->M == 0 || node->Children.empty()) return false;
      int64_t c = std::min(node->M, kMaxRepeat);
      for (int64_t i = 0; i < c; i++)
        if (!prefixesWalk(node->Children[0], entries, depth + 1)) return false;
      return node->N == c;
    }
    case Capture:
    case Atomic:
      return !node->Children.empty() && prefixesWalk(node->Children[0], entries, depth + 1);
    case Alternate: {
      if (node->Children.size() > kMaxEntries || node->Children.empty()) return false;
      std::vector<std::string> branches;
      for (const RegexNode* c : node->Children) {
        // Each branch starts from its own empty string, apart from entries. If a branch yields no
        // text or the total passes 16, entries is left as it was.
        std::vector<std::string> own = {std::string()};
        prefixesWalk(c, own, depth + 1);
        if (branches.size() + own.size() > kMaxEntries) return false;
        for (const auto& e : own)
          if (e.empty()) return false;
        branches.insert(branches.end(), own.begin(), own.end());
      }
      if (entries.size() == 1 && entries[0].empty()) {
        entries = std::move(branches);
        return false;
      }
      // Crosses the old entries with the branches: x, y with a, b becomes xa, ya, xb, yb. This
      // product may exceed 16, in which case findPrefixes rejects the list.
      std::vector<std::string> base = entries;
      for (std::size_t j = 1; j < branches.size(); j++)
        for (const auto& e : base) entries.push_back(e + branches[j]);
      for (std::size_t i = 0; i < base.size(); i++) entries[i] += branches[0];
      return false;
    }
    default:
      return false;
  }
}

}  // namespace

bool tryFindPrefix(const RegexNode* node, std::string& buf) { return node && prefixWalk(node, buf, 0); }

std::string findPrefix(const RegexNode* node) {
  std::string buf;
  tryFindPrefix(node, buf);
  return buf;
}

std::size_t commonPrefixLen(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < n && a[i] == b[i]) i++;
  return i;
}

std::string findPrefixOrdinalCaseInsensitive(const RegexNode* node) {
  // Loop bodies are entered only when at least one pass is required, so their start is also the
  // start of the match. Text comes only from a concatenation; a lone literal node gives an empty
  // result.
  for (int depth = 0; node && depth <= kMaxWalkDepth; depth++) {
    switch (node->T) {
      case Capture:
      case Atomic:
        if (node->Children.empty()) return {};
        node = node->Children[0];
        continue;
      case Loop:
      case Lazyloop:
        if (node->M == 0 || node->Children.empty()) return {};
        node = node->Children[0];
        continue;
      case Concatenate: {
        auto r = node->TryGetOrdinalCaseInsensitiveString(0, int(node->Children.size()), true);
        if (!r.ok) return {};
        std::string out;
        for (char32_t ch : r.text) base::AppendRune(out, int32_t(ch));
        return out;
      }
      default:
        return {};
    }
  }
  return {};
}

std::optional<std::vector<std::string>> findPrefixes(const RegexNode* node) {
  if (!node) return std::nullopt;
  std::vector<std::string> entries = {std::string()};
  prefixesWalk(node, entries, 0);
  if (entries.size() > 16) return std::nullopt;
  // One short entry rejects the whole list, because dropping it would lose the matches that start
  // with it: ab|c gives ab and c, hence nothing. The length is in bytes, so a lone é passes.
  for (const auto& e : entries)
    if (e.size() < 2) return std::nullopt;
  return entries;
}

namespace {

// Walks the leading nodes the literal prefix and the anchor flag look at: through
// non-empty concatenations (from their first child) and Capture and Atomic nodes,
// passing over the nodes skip accepts. Returns the first node it does not pass over, or
// null when a concatenation ran out.
template <typename Skip>
const RegexNode* firstDeciding(const RegexNode* node, Skip skip) {
  const RegexNode* concat = nullptr;
  std::size_t next = 0;
  for (int steps = 0; node && steps <= 4 * kMaxWalkDepth + 64; steps++) {
    if (node->T == Concatenate && !node->Children.empty()) {
      concat = node;
      next = 1;
      node = node->Children[0];
    } else if ((node->T == Capture || node->T == Atomic) && !node->Children.empty()) {
      // Only one concatenation is remembered, not a stack. A group whose content is all skipped
      // therefore ends the walk with null, even if siblings follow the group.
      concat = nullptr;
      node = node->Children[0];
    } else if (skip(node)) {
      if (!concat || next >= concat->Children.size()) return nullptr;
      node = concat->Children[next++];
    } else {
      return node;
    }
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<Prefix> getPrefix(const RegexNode* root) {
  // These nodes consume no text, so a literal after them still opens the match.
  const RegexNode* n = firstDeciding(root, [](const RegexNode* x) {
    if (isPositiveAnchor(x->T) || x->T == Empty || x->T == PosLook || x->T == NegLook) return true;
    return x->T == Concatenate && x->Children.empty();
  });
  if (!n) return nullptr;
  auto p = std::make_unique<Prefix>();
  switch (n->T) {
    case One:
      p->PrefixStr = {n->Ch};
      break;
    case Multi:
      if (n->Str.empty()) return nullptr;
      p->PrefixStr = n->Str;
      break;
    case Oneloop:
    case Onelazy:
      if (n->M == 0) return nullptr;
      // a{60,} gives 50 copies; the cap also bounds the allocation for huge counts.
      p->PrefixStr.assign(std::size_t(std::min<int64_t>(n->M, kMaxPrefixRunes)), n->Ch);
      break;
    default:
      return nullptr;
  }
  if (p->PrefixStr.size() > std::size_t(kMaxPrefixRunes)) p->PrefixStr.resize(kMaxPrefixRunes);
  // The case flag is taken from the deciding node alone, and the runes are stored as the node
  // holds them, without lower-casing.
  p->CaseInsensitive = (n->Options & IgnoreCase) != 0;
  return p;
}

AnchorLoc getAnchors(const RegexNode* root) {
  // Unlike in getPrefix, anchors are not skipped here, because the first one met is the answer.
  const RegexNode* n = firstDeciding(
      root, [](const RegexNode* x) { return x->T == Empty || x->T == PosLook || x->T == NegLook; });
  if (!n) return 0;
  switch (n->T) {
    case Bol:
      return anchor::Bol;
    case Eol:
      return anchor::Eol;
    case Boundary:
      return anchor::Boundary;
    case Beginning:
      return anchor::Beginning;
    case Start:
      return anchor::Start;
    case EndZ:
      return anchor::EndZ;
    case End:
      return anchor::End;
    case ECMABoundary:
      return anchor::ECMABoundary;
    default:
      return 0;
  }
}

// The order of the table, not of the bit values, sets the order of the names: 6 gives "Start,
// Bol". Unknown bits are ignored, so 256 gives "None".
std::string AnchorLocString(AnchorLoc a) {
  static const std::pair<AnchorLoc, const char*> kNames[] = {{anchor::Beginning, "Beginning"},
                                                             {anchor::Start, "Start"},
                                                             {anchor::Bol, "Bol"},
                                                             {anchor::Boundary, "Boundary"},
                                                             {anchor::ECMABoundary, "ECMABoundary"},
                                                             {anchor::Eol, "Eol"},
                                                             {anchor::End, "End"},
                                                             {anchor::EndZ, "EndZ"}};
  std::string out;
  for (auto [flag, name] : kNames) {
    if (!(a & flag)) continue;
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out.empty() ? "None" : out;
}

}  // namespace zuv::matchwork::syntax
