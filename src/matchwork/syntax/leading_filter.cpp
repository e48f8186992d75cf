#include "matchwork/syntax/leading_filter.h"

#include <algorithm>
#include <optional>

#include "matchwork/syntax/node.h"
#include "matchwork/syntax/tree.h"

namespace zuv::matchwork::syntax {
namespace {

// Past these the filter would cost more than it saves.
constexpr std::size_t kMaxRunes = 64;
constexpr std::size_t kMaxLeadingSets = 16;

LeadingSummary unrestricted() {
  LeadingSummary s;
  s.unrestricted = true;
  return s;
}
LeadingSummary nullable() {
  LeadingSummary s;
  s.nullable = true;
  s.zeroWidth = true;
  return s;
}
LeadingSummary runes(int32_t ch, bool isNullable = false) {
  LeadingSummary s;
  s.nullable = isNullable;
  s.runes = {ch};
  return s;
}
LeadingSummary set(const CharSet* cs, bool isNullable = false) {
  LeadingSummary s;
  s.nullable = isNullable;
  s.sets = {cs};
  return s;
}

// A zero-width node that holds only at some positions.
LeadingSummary positions() {
  LeadingSummary s;
  s.zeroWidth = true;
  return s;
}

bool tooBig(const LeadingSummary& s) {
  return s.runes.size() > kMaxRunes || s.sets.size() > kMaxLeadingSets || s.prevRunes.size() > kMaxRunes ||
         s.prevSets.size() > kMaxLeadingSets;
}

// Adds s's runes and positions to acc; false when acc became unrestricted.
bool append(LeadingSummary& acc, const LeadingSummary& s) {
  if (s.unrestricted) {
    acc = unrestricted();
    return false;
  }
  acc.runes.insert(acc.runes.end(), s.runes.begin(), s.runes.end());
  acc.sets.insert(acc.sets.end(), s.sets.begin(), s.sets.end());
  acc.atStart |= s.atStart;
  acc.atEnd |= s.atEnd;
  acc.atSearchStart |= s.atSearchStart;
  acc.prevRunes.insert(acc.prevRunes.end(), s.prevRunes.begin(), s.prevRunes.end());
  acc.prevSets.insert(acc.prevSets.end(), s.prevSets.begin(), s.prevSets.end());
  if (tooBig(acc)) {
    acc = unrestricted();
    return false;
  }
  return true;
}

// The runes that can be the last rune of a look-behind's match: false when any rune can.
bool trailing(const RegexNode* n, LeadingSummary& out, int depth = 0) {
  if (depth > 8 || (n->Options & IgnoreCase)) return false;
  switch (n->T) {
    case One:
      out.prevRunes.push_back(n->Ch);
      return true;
    case Set:
      out.prevSets.push_back(n->Set.get());
      return true;
    case Multi:
      if (n->Str.empty()) return false;
      out.prevRunes.push_back(n->Str.back());
      return true;
    case Alternate:
      for (const auto* c : n->Children)
        if (!trailing(c, out, depth + 1)) return false;
      return !tooBig(out);
    case Concatenate:
      // A right-to-left concatenation keeps its children in reverse: the text's last
      // rune comes from the first child.
      if (n->Children.empty()) return false;
      return trailing((n->Options & RightToLeft) ? n->Children.front() : n->Children.back(), out, depth + 1);
    case Capture:
    case Group:
    case Atomic:
      return n->Children.size() == 1 && trailing(n->Children[0], out, depth + 1);
    default:
      return false;
  }
}

bool holdsEverything(const RegexNode* n) { return n->Set && n->Set->anything && !n->Set->sub; }

// A look-behind holds only right after a rune it can end with; a negative look-behind
// of a class holding every rune holds only at the text's start.
LeadingSummary lookbehind(const RegexNode* n) {
  if (n->Children.size() != 1) return nullable();
  const RegexNode* c = n->Children[0];
  if (n->T == NegLook) {
    if (c->T == Set && holdsEverything(c)) {
      LeadingSummary s = positions();
      s.atStart = true;
      return s;
    }
    return nullable();
  }
  LeadingSummary s = positions();
  if (!trailing(c, s)) return nullable();
  return s;
}

}  // namespace

LeadingSummary leading(const RegexNode* n) {
  const bool ci = n->Options & IgnoreCase;
  if ((n->T == NegLook || n->T == PosLook) && (n->Options & RightToLeft)) return lookbehind(n);
  if (n->T == NegLook) return nullable();
  if (n->Options & RightToLeft) return unrestricted();
  switch (n->T) {
    case One:
      return ci ? unrestricted() : runes(n->Ch);
    case Set:
      if (holdsEverything(n)) return unrestricted();
      return set(n->Set.get());
    case Multi:
      return ci || n->Str.empty() ? unrestricted() : runes(n->Str[0]);
    case Nothing:
      return {};
    case Bol: {  // at the start, or after a line feed
      LeadingSummary s = positions();
      s.atStart = true;
      s.prevRunes.push_back('\n');
      return s;
    }
    case Eol:   // before a line feed or at the end
    case EndZ: {
      LeadingSummary s = positions();
      s.atEnd = true;
      s.runes.push_back('\n');
      return s;
    }
    case End: {
      LeadingSummary s = positions();
      s.atEnd = true;
      return s;
    }
    case Beginning: {
      LeadingSummary s = positions();
      s.atStart = true;
      return s;
    }
    case Start: {
      LeadingSummary s = positions();
      s.atSearchStart = true;
      return s;
    }
    case Boundary:
    case Nonboundary:
    case Empty:
    case ECMABoundary:
    case NonECMABoundary:
    case UpdateBumpalong:
      return nullable();
    case Alternate: {
      LeadingSummary acc;
      acc.zeroWidth = true;
      for (const auto* c : n->Children) {
        const auto s = leading(c);
        if (!append(acc, s)) return acc;
        acc.nullable = acc.nullable || s.nullable;
        acc.zeroWidth = acc.zeroWidth && s.zeroWidth;
      }
      return acc;
    }
    case Concatenate: {
      // An anchor (or a look-behind of given runes) decides where the match can start:
      // that is rarer than any first rune after it. A look-behind of a class is
      // transparent instead: the children after it say more, and only when every
      // child may match empty does it decide.
      LeadingSummary acc;
      std::optional<LeadingSummary> anchor;
      bool zeroWidth = true;
      for (const auto* c : n->Children) {
        const auto s = leading(c);
        if (s.unrestricted) {
          if (!anchor || !append(acc, *anchor)) return unrestricted();
          acc.zeroWidth = false;
          return acc;
        }
        if (s.zeroWidth && !s.nullable) {
          if (s.prevSets.empty()) {
            if (!append(acc, s)) return acc;
            acc.zeroWidth = false;  // the children after it may consume
            return acc;
          }
          if (!anchor) anchor = s;
          continue;
        }
        if (s.zeroWidth) continue;
        zeroWidth = false;
        if (!append(acc, s)) return acc;
        if (!s.nullable) return acc;
      }
      acc.zeroWidth = zeroWidth;
      if (anchor) {
        if (!append(acc, *anchor)) return acc;
        return acc;
      }
      acc.nullable = true;
      return acc;
    }
    case Loop:
    case Lazyloop: {
      if (n->Children.size() != 1) return unrestricted();
      auto s = leading(n->Children[0]);
      if (n->M == 0) s.nullable = true;
      return s;
    }
    case PosLook: {
      if (n->Children.size() != 1) return nullable();
      auto s = leading(n->Children[0]);
      if (s.unrestricted || s.nullable) return nullable();
      // Its condition on the start position stands for the whole concatenation.
      s.zeroWidth = false;
      return s;
    }
    case Capture:
    case Group:
    case Atomic:
      return n->Children.size() == 1 ? leading(n->Children[0]) : unrestricted();
    case Oneloop:
    case Onelazy:
    case OneloopAtomic:
      return ci ? unrestricted() : runes(n->Ch, n->M == 0);
    case Setloop:
    case Setlazy:
    case SetloopAtomic:
      if (holdsEverything(n)) return unrestricted();
      return set(n->Set.get(), n->M == 0);
    default:
      return unrestricted();
  }
}

std::unique_ptr<LeadingFilter> AnalyzeLeadingFilter(const RegexTree* tree) {
  if (tree == nullptr || tree->Root == nullptr || (tree->Options & RightToLeft)) return nullptr;
  const auto s = leading(tree->Root);
  if (s.unrestricted || s.nullable) return nullptr;
  auto f = std::make_unique<LeadingFilter>();
  auto addRunes = [](std::array<uint64_t, 2>& ascii, std::vector<int32_t>& wide, const std::vector<int32_t>& rs) {
    for (int32_t r : rs) {
      if (r >= 0 && r < 128) {
        ascii[r >> 6] |= uint64_t{1} << (r & 63);
      } else if (std::find(wide.begin(), wide.end(), r) == wide.end()) {
        wide.push_back(r);
      }
    }
  };
  auto addSets = [](std::array<uint64_t, 2>& ascii, std::vector<CharSet>& out, const std::vector<const CharSet*>& ss) {
    for (const auto* set : ss) {
      if (set == nullptr) continue;
      out.push_back(*set);
      for (int32_t r = 0; r < 128; ++r) {
        if (set->Contains(r)) ascii[r >> 6] |= uint64_t{1} << (r & 63);
      }
    }
  };
  addRunes(f->ascii, f->runes, s.runes);
  addSets(f->ascii, f->sets, s.sets);
  addRunes(f->prevAscii, f->prevRunes, s.prevRunes);
  addSets(f->prevAscii, f->prevSets, s.prevSets);
  f->atStart = s.atStart;
  f->atEnd = s.atEnd;
  f->atSearchStart = s.atSearchStart;
  f->hasPositions = s.hasPositions();
  // A line start is the one place after a rune that counts as an anchor.
  const std::array<uint64_t, 2> noRunes{}, lineFeed{uint64_t{1} << '\n', 0};
  f->anchorsOnly = f->hasPositions && f->ascii == noRunes && f->runes.empty() && f->sets.empty() &&
                   f->prevRunes.empty() && f->prevSets.empty() &&
                   (f->prevAscii == noRunes || f->prevAscii == lineFeed);
  return f;
}

bool LeadingFilter::allowsPosition(std::span<const int32_t> text, int p, int n, int searchStart) const {
  if ((atStart && p == 0) || (atEnd && p == n) || (atSearchStart && p == searchStart)) return true;
  if (p <= 0 || p > n) return false;
  const int32_t ch = text[p - 1];
  if (ch < 0 || ch > kMaxRune) return true;
  if (ch < 128) return prevAscii[ch >> 6] >> (ch & 63) & 1;
  if (std::find(prevRunes.begin(), prevRunes.end(), ch) != prevRunes.end()) return true;
  return std::any_of(prevSets.begin(), prevSets.end(), [&](const CharSet& s) { return s.Contains(ch); });
}

int LeadingFilter::NextAllowed(std::span<const int32_t> text, int p, int end, int searchStart) const {
  const int n = static_cast<int>(text.size());
  end = std::min(end, n);
  p = std::max(p, 0);
  if (!hasPositions) {
    for (; p < end; ++p) {
      const int32_t ch = text[static_cast<size_t>(p)];
      if (static_cast<uint32_t>(ch) < 128 ? (ascii[static_cast<size_t>(ch >> 6)] >> (ch & 63) & 1) : Allows(ch))
        return p;
    }
    return std::max(p, end);
  }
  for (; p < end; ++p) {
    // ASCII is tested here from the bitmaps; anything else (no code point included) as
    // Allows and allowsPosition test it. The end of the text is never below end.
    const int32_t ch = text[static_cast<size_t>(p)];
    if (static_cast<uint32_t>(ch) < 128) {
      if (ascii[static_cast<size_t>(ch >> 6)] >> (ch & 63) & 1) return p;
    } else if (Allows(ch)) {
      return p;
    }
    if ((atStart && p == 0) || (atSearchStart && p == searchStart)) return p;
    if (p == 0) continue;
    const int32_t prev = text[static_cast<size_t>(p - 1)];
    if (static_cast<uint32_t>(prev) < 128) {
      if (prevAscii[static_cast<size_t>(prev >> 6)] >> (prev & 63) & 1) return p;
    } else if (allowsPosition(text, p, n, searchStart)) {
      return p;
    }
  }
  return std::max(p, end);
}

int LeadingFilter::NextAnchor(std::span<const int32_t> text, int p, int end, int searchStart) const {
  const int n = static_cast<int>(text.size());
  int best = -1;
  auto offer = [&](int q) {
    if (q >= p && q <= end && (best < 0 || q < best)) best = q;
  };
  if (atStart) offer(0);
  if (atSearchStart) offer(searchStart);
  if (atEnd) offer(n);
  if (prevAscii[0] != 0) {
    // The first line start after p: a line feed at p - 1 or later.
    const int stop = best >= 0 ? best : std::min(end, n);
    for (int i = std::max(p, 1); i <= stop; ++i)
      if (text[i - 1] == '\n') {
        offer(i);
        break;
      }
  }
  return best;
}

bool LeadingFilter::Allows(int32_t ch) const {
  if (ch < 0 || ch > kMaxRune) return true;  // no code point: never ruled out
  if (ch >= 0 && ch < 128) return ascii[ch >> 6] >> (ch & 63) & 1;
  if (std::find(runes.begin(), runes.end(), ch) != runes.end()) return true;
  return std::any_of(sets.begin(), sets.end(), [&](const CharSet& s) { return s.Contains(ch); });
}

}  // namespace zuv::matchwork::syntax
