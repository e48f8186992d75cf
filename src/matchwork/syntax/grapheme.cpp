#include "matchwork/syntax/grapheme.h"

#include "matchwork/syntax/unicode.h"

namespace zuv::matchwork::syntax {
namespace {

using GC = GraphemeClass;

struct Tables {
  const RuneTable* control = PropertyTable("Grapheme_Cluster_Break=Control");
  const RuneTable* extend = PropertyTable("Grapheme_Cluster_Break=Extend");
  const RuneTable* prepend = PropertyTable("Grapheme_Cluster_Break=Prepend");
  const RuneTable* spacingMark = PropertyTable("Grapheme_Cluster_Break=SpacingMark");
  const RuneTable* consonant = PropertyTable("Indic_Conjunct_Break=Consonant");
  const RuneTable* linker = PropertyTable("Indic_Conjunct_Break=Linker");
  const RuneTable* indicExtend = PropertyTable("Indic_Conjunct_Break=Extend");
  const RuneTable* pict = &GraphemePictographic();
};

const Tables& T() {
  static const Tables t;
  return t;
}

bool IsControlClass(GC c) { return c == GC::CR || c == GC::LF || c == GC::Control; }

// Rules GB3 to GB9b; rules 9 to 11 are decided by the caller. Returns 1 for a boundary,
// 0 for none, -1 when the remaining rules decide.
int PairRule(GC prev, GC cur) {
  if (prev == GC::CR && cur == GC::LF) return 0;
  if (IsControlClass(prev)) return 1;
  if (IsControlClass(cur)) return 1;
  if (prev == GC::L && (cur == GC::L || cur == GC::V || cur == GC::LV || cur == GC::LVT)) return 0;
  if ((prev == GC::LV || prev == GC::V) && (cur == GC::V || cur == GC::T)) return 0;
  if ((prev == GC::LVT || prev == GC::T) && cur == GC::T) return 0;
  if (cur == GC::Extend || cur == GC::ZWJ || cur == GC::SpacingMark) return 0;
  if (prev == GC::Prepend) return 0;
  return -1;
}

bool hasIndicConjunctBefore(std::span<const int32_t> runes, int64_t i) {
  bool linker = false;
  for (int64_t j = i - 1; j >= 0; j--) {
    IndicClass c = indicClass(runes[j]);
    if (c == IndicClass::Linker) {
      linker = true;
    } else if (c == IndicClass::Consonant) {
      return linker;
    } else if (c != IndicClass::Extend) {
      return false;
    }
  }
  return false;
}

bool hasExtendedPictographicZWJBefore(std::span<const int32_t> runes, int64_t i) {
  if (i < 1 || graphemeClass(runes[i - 1]) != GC::ZWJ) return false;
  int64_t j = i - 2;
  while (j >= 0 && graphemeClass(runes[j]) == GC::Extend) j--;
  return j >= 0 && graphemePropertiesFor(runes[j]).pictographic;
}

}  // namespace

GraphemeClass graphemeClass(int32_t r) {
  if (r <= 0x7F) {
    if (r == 0x0A) return GC::LF;
    if (r == 0x0D) return GC::CR;
    if (r < 0x20 || r == 0x7F) return GC::Control;
    return GC::Other;
  }
  if (r == 0x200D) return GC::ZWJ;
  if (r >= 0x1F1E6 && r <= 0x1F1FF) return GC::RegionalIndicator;
  if (r >= 0xAC00 && r <= 0xD7A3) return (r - 0xAC00) % 28 == 0 ? GC::LV : GC::LVT;
  if ((r >= 0x1100 && r <= 0x115F) || (r >= 0xA960 && r <= 0xA97C)) return GC::L;
  if ((r >= 0x1160 && r <= 0x11A7) || (r >= 0xD7B0 && r <= 0xD7C6) || r == 0x16D63 ||
      (r >= 0x16D67 && r <= 0x16D6A))
    return GC::V;
  if ((r >= 0x11A8 && r <= 0x11FF) || (r >= 0xD7CB && r <= 0xD7FB)) return GC::T;
  const Tables& t = T();
  if (t.control->Contains(r)) return GC::Control;
  if (t.extend->Contains(r)) return GC::Extend;
  if (t.prepend->Contains(r)) return GC::Prepend;
  if (t.spacingMark->Contains(r)) return GC::SpacingMark;
  return GC::Other;
}

IndicClass indicClass(int32_t r) {
  if (r < 0x300) return IndicClass::None;
  const Tables& t = T();
  if (t.consonant->Contains(r)) return IndicClass::Consonant;
  if (t.linker->Contains(r)) return IndicClass::Linker;
  if (t.indicExtend->Contains(r)) return IndicClass::Extend;
  return IndicClass::None;
}

GraphemeProperties graphemePropertiesFor(int32_t r) {
  GraphemeProperties p;
  p.cls = graphemeClass(r);
  if (r <= 0x7F) return p;
  p.indic = indicClass(r);
  p.pictographic = r >= 0xA9 && T().pict->Contains(r);
  return p;
}

int64_t NextGraphemeClusterBoundary(std::span<const int32_t> runes, int64_t pos) {
  int64_t n = int64_t(runes.size());
  if (pos < 0 || pos >= n) return -1;
  GraphemeProperties p = graphemePropertiesFor(runes[pos]);
  int riCount = p.cls == GC::RegionalIndicator ? 1 : 0;
  bool zwjAfterPict = false;
  bool pictSeq = p.pictographic;
  bool conjConsonant = p.indic == IndicClass::Consonant;
  bool conjLinker = false;
  GC prev = p.cls;
  for (int64_t i = pos + 1; i < n; i++) {
    GraphemeProperties c = graphemePropertiesFor(runes[i]);
    int rule = PairRule(prev, c.cls);
    if (rule < 0) {
      if (c.indic == IndicClass::Consonant && conjConsonant && conjLinker) {
        rule = 0;
      } else if (c.pictographic && zwjAfterPict) {
        rule = 0;
      } else if (prev == GC::RegionalIndicator && c.cls == GC::RegionalIndicator && riCount % 2 == 1) {
        rule = 0;
      } else {
        rule = 1;
      }
    }
    if (rule == 1) return i;
    riCount = c.cls == GC::RegionalIndicator ? riCount + 1 : 0;
    zwjAfterPict = c.cls == GC::ZWJ && pictSeq;
    if (c.pictographic) {
      pictSeq = true;
    } else if (c.cls != GC::Extend) {
      pictSeq = false;
    }
    switch (c.indic) {
      case IndicClass::Consonant:
        conjConsonant = true;
        conjLinker = false;
        break;
      case IndicClass::Extend: break;
      case IndicClass::Linker:
        if (conjConsonant) conjLinker = true;
        break;
      case IndicClass::None:
        conjConsonant = conjLinker = false;
        break;
    }
    prev = c.cls;
  }
  return n;
}

bool isGraphemeBoundary(std::span<const int32_t> runes, int64_t i) {
  GC prev = graphemeClass(runes[i - 1]);
  GraphemeProperties cur = graphemePropertiesFor(runes[i]);
  int rule = PairRule(prev, cur.cls);
  if (rule >= 0) return rule == 1;
  if (cur.indic == IndicClass::Consonant && hasIndicConjunctBefore(runes, i)) return false;
  if (cur.pictographic && hasExtendedPictographicZWJBefore(runes, i)) return false;
  if (prev == GC::RegionalIndicator && cur.cls == GC::RegionalIndicator) {
    int64_t count = 0;
    for (int64_t j = i - 1; j >= 0 && graphemeClass(runes[j]) == GC::RegionalIndicator; j--) count++;
    if (count % 2 == 1) return false;
  }
  return true;
}

int64_t PreviousGraphemeClusterBoundary(std::span<const int32_t> runes, int64_t pos) {
  int64_t n = int64_t(runes.size());
  if (pos < 1 || pos > n) return -1;
  for (int64_t i = pos - 1; i >= 1; i--)
    if (isGraphemeBoundary(runes, i)) return i;
  return 0;
}

}  // namespace zuv::matchwork::syntax
