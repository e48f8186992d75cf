// Chooses the string prefilter of a compiled program from its start-position analysis.
// Written against the field names of the program record and the analysis record, so it
// reads them wherever they live.
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "matchwork/leading_prefixes.h"
#include "matchwork/prefilter.h"

namespace zuv::matchwork {

namespace prefilter_detail {
template <class P>
const syntax::SingleRange* rangePtr(const P& r) {
  if constexpr (std::is_pointer_v<P>) {
    return r;
  } else {
    return r ? &*r : nullptr;
  }
}
}  // namespace prefilter_detail

// The prefilter for the program's find mode, or an empty function.
template <class Code>
StringPrefixFilter newStringPrefixFilter(const Code* code) {
  if (code == nullptr || code->RightToLeft || !code->FindOptimizations) return {};
  const auto& fo = *code->FindOptimizations;
  const int min = static_cast<int>(fo.MinRequiredLength);
  switch (static_cast<int>(fo.FindMode)) {
    case 11:  // LeadingString_LeftToRight
      return stringIndexPrefixFilter(std::string(fo.LeadingPrefix), false, min);
    case 13:  // LeadingString_OrdinalIgnoreCase_LeftToRight
      return stringIndexPrefixFilter(std::string(fo.LeadingPrefix), true, min);
    case 14:  // LeadingStrings_LeftToRight
      return stringIndexPrefixesFilter(
          std::vector<std::string>(fo.LeadingPrefixes.begin(), fo.LeadingPrefixes.end()), false, min);
    case 15:  // LeadingStrings_OrdinalIgnoreCase_LeftToRight
      return stringIndexPrefixesFilter(
          std::vector<std::string>(fo.LeadingPrefixes.begin(), fo.LeadingPrefixes.end()), true, min);
    case 16: {  // LeadingSet_LeftToRight
      if (fo.FixedDistanceSets.empty()) return {};
      const auto& e = fo.FixedDistanceSets[0];
      const auto* range = prefilter_detail::rangePtr(e.Range);
      if (range == nullptr && (e.Chars.empty() || e.Chars.size() > 5)) return {};
      auto scanner = newASCIISetStringScanner(e.Negated, static_cast<int>(e.Distance), range, e.Chars);
      if (!scanner) return {};
      return stringFixedDistanceSetFilter(std::move(*scanner), min);
    }
    case 19:  // FixedDistanceChar_LeftToRight
      return stringFixedDistanceCharFilter(fo.FixedDistanceLiteral.C,
                                           static_cast<int>(fo.FixedDistanceLiteral.Distance), min);
    case 20:  // FixedDistanceString_LeftToRight
      return stringFixedDistanceStringFilter(std::string(fo.FixedDistanceLiteral.S),
                                             static_cast<int>(fo.FixedDistanceLiteral.Distance), min);
    case 22: {  // LiteralAfterLoop_LeftToRight
      const auto& a = fo.LiteralAfterLoop;
      if (!a) return {};
      LiteralAfterLoopParts lit;
      lit.String = std::string(a->String);
      lit.StringIgnoreCase = a->StringIgnoreCase;
      lit.Char = a->Char;
      lit.Chars.assign(a->Chars.begin(), a->Chars.end());
      bool loopHasSet;
      if constexpr (requires { a->LoopSet; }) {
        loopHasSet = a->LoopSet != nullptr;
      } else {
        loopHasSet = a->LoopNode != nullptr && a->LoopNode->Set != nullptr;
      }
      return stringLiteralAfterLoopFilter(std::move(lit), loopHasSet, min);
    }
    default:
      return {};
  }
}

// The string prefilter and the equal-ASCII-prefix search a compile keeps on the
// expression: for find mode 14 the search is built from the leading strings, and when it
// exists, reports a shared first byte and a prefilter was built, the prefilter consults
// it first.
struct StringPrefilters {
  StringPrefixFilter filter;
  std::shared_ptr<const equalASCIIPrefixSearch> prefixSearch;
};

template <class Code>
StringPrefilters newStringPrefilters(const Code* code) {
  StringPrefilters out;
  out.filter = newStringPrefixFilter(code);
  if (code == nullptr || !code->FindOptimizations ||
      static_cast<int>(code->FindOptimizations->FindMode) != 14) {
    return out;
  }
  const auto& fo = *code->FindOptimizations;
  std::vector<std::string> prefixes(fo.LeadingPrefixes.begin(), fo.LeadingPrefixes.end());
  out.prefixSearch = compileEqualASCIIPrefixSearch(prefixes);
  if (out.prefixSearch && out.prefixSearch->sharedFirst && out.filter) {
    out.filter = withEqualASCIIPrefixSearch(out.prefixSearch, std::move(out.filter),
                                            static_cast<int>(fo.MinRequiredLength));
  }
  return out;
}

}  // namespace zuv::matchwork
