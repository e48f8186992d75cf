#include "matchwork/syntax/leading_filter.h"

#include <algorithm>

#include "matchwork/syntax/node.h"
#include "matchwork/syntax/tree.h"

namespace zuv::matchwork::syntax {
namespace {

// Past these the filter would cost more than it saves.
constexpr std::size_t kMaxRunes = 64;
constexpr std::size_t kMaxSets = 16;

LeadingSummary unrestricted() { return {true, false, {}, {}}; }
LeadingSummary nullable() { return {false, true, {}, {}}; }
LeadingSummary runes(int32_t ch, bool isNullable = false) { return {false, isNullable, {ch}, {}}; }

// Appends s to acc; false when acc became unrestricted.
bool append(LeadingSummary& acc, const LeadingSummary& s) {
  if (s.unrestricted) {
    acc = unrestricted();
    return false;
  }
  acc.runes.insert(acc.runes.end(), s.runes.begin(), s.runes.end());
  acc.sets.insert(acc.sets.end(), s.sets.begin(), s.sets.end());
  if (acc.runes.size() > kMaxRunes || acc.sets.size() > kMaxSets) {
    acc = unrestricted();
    return false;
  }
  return true;
}

}  // namespace

LeadingSummary leading(const RegexNode* n) {
  const bool ci = n->Options & IgnoreCase;
  if (n->T == NegLook || (n->T == PosLook && (n->Options & RightToLeft))) return nullable();
  if (n->Options & RightToLeft) return unrestricted();
  switch (n->T) {
    case One:
      return ci ? unrestricted() : runes(n->Ch);
    case Set:
      return {false, false, {}, {n->Set.get()}};
    case Multi:
      return ci || n->Str.empty() ? unrestricted() : runes(n->Str[0]);
    case Nothing:
      return {};
    case Bol:
    case Eol:
    case Boundary:
    case Nonboundary:
    case Beginning:
    case Start:
    case EndZ:
    case End:
    case Empty:
    case ECMABoundary:
    case NonECMABoundary:
    case UpdateBumpalong:
      return nullable();
    case Alternate: {
      LeadingSummary acc;
      for (const auto* c : n->Children) {
        const auto s = leading(c);
        if (!append(acc, s)) return acc;
        acc.nullable = acc.nullable || s.nullable;
      }
      return acc;
    }
    case Concatenate: {
      LeadingSummary acc;
      for (const auto* c : n->Children) {
        const auto s = leading(c);
        if (!append(acc, s)) return acc;
        if (!s.nullable) return acc;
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
      return {false, n->M == 0, {}, {n->Set.get()}};
    default:
      return unrestricted();
  }
}

std::unique_ptr<LeadingFilter> AnalyzeLeadingFilter(const RegexTree* tree) {
  if (tree == nullptr || tree->Root == nullptr || (tree->Options & RightToLeft)) return nullptr;
  const auto s = leading(tree->Root);
  if (s.unrestricted || s.nullable) return nullptr;
  auto f = std::make_unique<LeadingFilter>();
  for (int32_t r : s.runes) {
    if (r >= 0 && r < 128) {
      f->ascii[r >> 6] |= uint64_t{1} << (r & 63);
    } else if (std::find(f->runes.begin(), f->runes.end(), r) == f->runes.end()) {
      f->runes.push_back(r);
    }
  }
  for (const auto* set : s.sets) {
    if (set == nullptr) continue;
    f->sets.push_back(*set);
    for (int32_t r = 0; r < 128; ++r) {
      if (set->Contains(r)) f->ascii[r >> 6] |= uint64_t{1} << (r & 63);
    }
  }
  return f;
}

bool LeadingFilter::Allows(int32_t ch) const {
  if (ch < 0 || ch > kMaxRune) return true;  // no code point: never ruled out
  if (ch >= 0 && ch < 128) return ascii[ch >> 6] >> (ch & 63) & 1;
  if (std::find(runes.begin(), runes.end(), ch) != runes.end()) return true;
  return std::any_of(sets.begin(), sets.end(), [&](const CharSet& s) { return s.Contains(ch); });
}

}  // namespace zuv::matchwork::syntax
