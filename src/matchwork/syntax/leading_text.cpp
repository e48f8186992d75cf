/*
 * Recursive walks over a pattern tree that gather what a match must begin with into an accumulator
 * passed down by reference: a class, a byte string or a list of strings. The return value tells
 * the enclosing Concatenate or Loop whether the next node may add more. In the two literal walks,
 * false means stop, not failure: what was gathered so far still holds, so findPrefix and
 * findPrefixes ignore it. In the class walk, 0 means that the class must be thrown away.
 */
#include "matchwork/syntax/leading_text.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"

namespace zuv::matchwork::syntax {

namespace {

constexpr std::size_t kMaxPrefixes = 16;
// A threshold for stopping, not a maximum length: a literal is appended whole, so "abcdefghij"
// gives a ten-byte entry.
constexpr std::size_t kMaxPrefixBytes = 8;

bool IsZeroWidth(NodeType t) {
  switch (t) {
    case Bol:
    case Eol:
    case Boundary:
    case Nonboundary:
    case Beginning:
    case Start:
    case EndZ:
    case End:
    case Empty:
    case PosLook:
    case NegLook:
    case ECMABoundary:
    case NonECMABoundary:
    case UpdateBumpalong:
      return true;
    default:
      return false;
  }
}

bool Rtl(const RegexNode* n) { return (n->Options & RightToLeft) != 0; }

// Whether runes can be added by plain union. Adding a rune to a negated class would exclude it
// instead, and a class with a subtracted part may still drop it.
bool Mergeable(const CharSet& s) { return !s.negate && !s.sub; }

void AppendRunes(std::string& buf, int32_t r, int64_t count) {
  for (int64_t i = 0; i < count; i++) base::AppendRune(buf, r);
}

// Combines the answers of two alternatives of a conditional.
int CombineBranches(int a, int b) {
  // Order matters: an unusable branch spoils the class even when the other branch is merely
  // nullable.
  if (a == 0 || b == 0) return 0;
  if (a == -1 || b == -1) return -1;
  return 1;
}

}  // namespace

int tryFindFirstCharClass(const RegexNode* node, std::unique_ptr<CharSet>& cls) {
  // Adds no runes, so a Concatenate goes on to its next child.
  if (IsZeroWidth(node->T) || node->T == Nothing) return -1;
  switch (node->T) {
    case One:
    case Oneloop:
    case Onelazy:
    case OneloopAtomic:
      if (!cls) cls = std::make_unique<CharSet>();
      if (!Mergeable(*cls)) return 0;
      cls->addChar(node->Ch);
      // With M == 0 the node may be skipped, so the rune after it can come first too.
      return node->T == One || node->M >= 1 ? 1 : -1;
    case Notone:
    case Notoneloop:
    case Notonelazy:
    case NotoneloopAtomic:
      // "Anything but Ch" cannot be merged into runes already gathered, so a?[^b] ends with 0.
      if (cls) return 0;
      cls = std::make_unique<CharSet>();
      cls->addChar(node->Ch);
      cls->negate = true;
      return node->T == Notone || node->M >= 1 ? 1 : -1;
    case NodeType::Set:
    case Setloop:
    case Setlazy:
    case SetloopAtomic:
      if (!node->Set) return 0;
      if (!cls) {
        cls = std::make_unique<CharSet>(*node->Set);
      } else if (Mergeable(*cls) && Mergeable(*node->Set)) {
        cls->addSet(*node->Set);
      } else {
        return 0;
      }
      return node->T == NodeType::Set || node->M >= 1 ? 1 : -1;
    case Multi:
      if (node->Str.empty()) return -1;
      if (!cls) cls = std::make_unique<CharSet>();
      if (!Mergeable(*cls)) return 0;
      // Matching right to left consumes the literal's last rune first.
      cls->addChar(Rtl(node) ? node->Str.back() : node->Str.front());
      return 1;
    case Alternate: {
      // One nullable branch makes the whole alternation nullable. In (?:x|)y the branches give 1
      // and -1, so the result is -1 and the Concatenate goes on to add y, ending with {x, y}.
      bool partial = false;
      for (const RegexNode* c : node->Children) {
        int r = tryFindFirstCharClass(c, cls);
        if (r == 0) return 0;
        if (r == -1) partial = true;
      }
      return partial ? -1 : 1;
    }
    case Concatenate:
      // Reads on while children may be empty: for a?b, the first child adds a and returns -1, then
      // b is added and returns 1.
      for (const RegexNode* c : node->Children) {
        int r = tryFindFirstCharClass(c, cls);
        if (r != -1) return r;
      }
      return -1;
    case Loop:
    case Lazyloop: {
      if (node->Children.empty()) return 0;
      int r = tryFindFirstCharClass(node->Children[0], cls);
      return r == 1 && node->M == 0 ? -1 : r;
    }
    case Capture:
    case Atomic:
      return node->Children.empty() ? 0 : tryFindFirstCharClass(node->Children[0], cls);
    case BackRefCond:
    case ExprCond: {
      // An ExprCond keeps its condition as child 0, which moves the branches up by one.
      const std::size_t yes = node->T == BackRefCond ? 0 : 1;
      if (node->Children.size() <= yes) return 0;
      int a = tryFindFirstCharClass(node->Children[yes], cls);
      if (a == 0) return 0;
      // A missing no-branch matches the empty text.
      int b = node->Children.size() > yes + 1 ? tryFindFirstCharClass(node->Children[yes + 1], cls) : -1;
      return CombineBranches(a, b);
    }
    default:
      return 0;
  }
}

std::size_t commonPrefixLen(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  // Compares eight bytes at a time; the byte loop below then finds the exact spot in a differing
  // block or finishes the tail. For "abcdefghijkl" and "abcdefghijXl" the first block matches,
  // then i and j, giving 10.
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) break;
  }
  while (i < n && a[i] == b[i]) i++;
  return i;
}

bool tryFindPrefix(const RegexNode* node, std::string& buf) {
  if (IsZeroWidth(node->T)) return true;
  switch (node->T) {
    case One:
      base::AppendRune(buf, node->Ch);
      return !Rtl(node);
    case Multi:
      for (int32_t r : node->Str) base::AppendRune(buf, r);
      return !Rtl(node);
    case Oneloop:
    case Onelazy: {
      if (node->M == 0) return false;
      const int64_t c = std::min<int64_t>(node->M, 32);
      AppendRunes(buf, node->Ch, c);
      // True just for an exact, uncapped count. a+ adds one a and stops, since the number of
      // further a's is unknown; a count of 40 adds 32 and stops.
      return node->N == c && !Rtl(node);
    }
    case Concatenate:
      for (const RegexNode* c : node->Children)
        if (!tryFindPrefix(c, buf)) return false;
      return !Rtl(node);
    case Loop:
    case Lazyloop: {
      if (node->M == 0 || node->Children.empty()) return false;
      const int64_t c = std::min<int64_t>(node->M, 4);
      // If the child stops partway, its text stays in buf: (a[bc]){2}d leaves "a".
      for (int64_t i = 0; i < c; i++)
        if (!tryFindPrefix(node->Children[0], buf)) return false;
      return node->N == c && !Rtl(node);
    }
    case Capture:
    case Atomic:
      return !node->Children.empty() && tryFindPrefix(node->Children[0], buf);
    case Alternate: {
      if (Rtl(node) || node->Children.empty()) return false;
      // Text before s belongs to earlier nodes and must survive; the rest is cut to what the
      // branches share.
      const std::size_t s = buf.size();
      tryFindPrefix(node->Children[0], buf);
      if (buf.size() == s) return false;
      const std::string first = buf.substr(s);
      std::size_t k = first.size();
      for (std::size_t i = 1; i < node->Children.size() && k > 0; i++) {
        std::string other;
        tryFindPrefix(node->Children[i], other);
        // k can only shrink. For abc|(a)|abd it goes from 3 to 1 and stays there.
        k = commonPrefixLen(std::string_view(first).substr(0, k), other);
        // Never keep part of a character.
        while (k > 0 && k < first.size() && (static_cast<unsigned char>(first[k]) & 0xC0) == 0x80) k--;
      }
      buf.resize(s + k);
      // A branch may continue past the shared part, so nothing after the alternation can be joined
      // on.
      return false;
    }
    default:
      return false;
  }
}

std::string findPrefix(const RegexNode* node) {
  std::string buf;
  tryFindPrefix(node, buf);
  return buf;
}

std::string findPrefixOrdinalCaseInsensitive(const RegexNode* node) {
  while (true) {
    switch (node->T) {
      case Capture:
      case Atomic:
        if (node->Children.empty()) return "";
        node = node->Children[0];
        continue;
      case Loop:
      case Lazyloop:
        if (node->M == 0 || node->Children.empty()) return "";
        // With at least one pass required, a match begins with the child's text; later passes are
        // not added, so (?:ab)+ gives "ab".
        node = node->Children[0];
        continue;
      case Concatenate: {
        auto r = node->TryGetOrdinalCaseInsensitiveString(0, int(node->Children.size()), true);
        if (!r.ok) return "";
        std::string out;
        // One byte per rune, which relies on the text being ASCII.
        for (char32_t c : r.text) out += char(c);
        return out;
      }
      default:
        return "";
    }
  }
}

bool findPrefixesCore(const RegexNode* node, std::vector<std::string>& entries) {
  for (const auto& e : entries)
    if (e.size() >= kMaxPrefixBytes) return false;
  // Unlike tryFindPrefix, a right-to-left node adds nothing here.
  if (Rtl(node) || entries.size() > kMaxPrefixes) return false;
  if (IsZeroWidth(node->T)) return true;
  switch (node->T) {
    case One:
    case Oneloop:
    case Onelazy:
    case OneloopAtomic: {
      const int64_t r = node->T == One ? 1 : std::min<int64_t>(node->M, 8);
      for (auto& e : entries) AppendRunes(e, node->Ch, r);
      return node->T == One || node->N == r;
    }
    case Multi:
      for (auto& e : entries)
        for (int32_t c : node->Str) base::AppendRune(e, c);
      return true;
    case NodeType::Set:
    case Setloop:
    case Setlazy:
    case SetloopAtomic: {
      if (!node->Set || node->Set->negate) return false;
      auto cs = node->Set->GetSetChars(int(kMaxPrefixes));
      if (!cs || cs->empty()) return false;
      const int64_t r = node->T == NodeType::Set ? 1 : std::min<int64_t>(node->M, 8);
      for (int64_t pass = 0; pass < r; pass++) {
        // Tested before a pass changes anything, so stopping leaves a complete list: [ab]{5} stops
        // after four passes with 16 entries of four bytes.
        if (entries.size() * cs->size() > kMaxPrefixes) return false;
        const std::size_t n0 = entries.size();
        for (std::size_t k = 1; k < cs->size(); k++) {
          // Copies are taken before the originals get rune 0, or they would carry both runes. For
          // [ab]{2}, {a, b} first gains ab and bb, then becomes aa, ba, ab, bb.
          for (std::size_t e = 0; e < n0; e++) {
            std::string grown = entries[e];
            base::AppendRune(grown, (*cs)[k]);
            entries.push_back(std::move(grown));
          }
        }
        for (std::size_t e = 0; e < n0; e++) base::AppendRune(entries[e], (*cs)[0]);
      }
      return node->T == NodeType::Set || node->N == r;
    }
    case Concatenate:
      for (const RegexNode* c : node->Children)
        if (!findPrefixesCore(c, entries)) return false;
      return true;
    case Loop:
    case Lazyloop: {
      if (node->M == 0 || node->Children.empty()) return false;
      const int64_t c = std::min<int64_t>(node->M, 8);
      for (int64_t i = 0; i < c; i++)
        if (!findPrefixesCore(node->Children[0], entries)) return false;
      return node->N == c;
    }
    case Capture:
    case Atomic:
      return !node->Children.empty() && findPrefixesCore(node->Children[0], entries);
    case Alternate: {
      if (node->Children.size() > kMaxPrefixes) return false;
      std::vector<std::string> branches;
      for (const RegexNode* c : node->Children) {
        std::vector<std::string> own(1);
        // Starts from one empty string, as an empty vector would have nothing to extend. The
        // result is ignored because the alternation ends the walk anyway.
        findPrefixesCore(c, own);
        if (branches.size() + own.size() > kMaxPrefixes) return false;
        // An empty entry means that a branch has no known start, so no list could cover it.
        for (const auto& e : own)
          if (e.empty()) return false;
        branches.insert(branches.end(), own.begin(), own.end());
      }
      if (branches.empty()) return false;
      if (entries.size() == 1 && entries[0].empty()) {
        entries = std::move(branches);
        return false;
      }
      // Pairs each old entry with each branch: x(?:ab|cd) gives xab and xcd. The product can
      // exceed 16 here; findPrefixes rejects it then.
      const std::size_t n0 = entries.size();
      for (std::size_t b = 1; b < branches.size(); b++)
        for (std::size_t e = 0; e < n0; e++) entries.push_back(entries[e] + branches[b]);
      for (std::size_t e = 0; e < n0; e++) entries[e] += branches[0];
      return false;
    }
    default:
      return false;
  }
}

std::optional<std::vector<std::string>> findPrefixes(const RegexNode* node) {
  std::vector<std::string> entries(1);
  findPrefixesCore(node, entries);
  if (entries.size() > kMaxPrefixes) return std::nullopt;
  for (const auto& e : entries)
    if (e.size() < 2) return std::nullopt;
  return entries;
}

}  // namespace zuv::matchwork::syntax
