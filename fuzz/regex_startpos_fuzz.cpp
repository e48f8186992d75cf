// The start-position analyses on every tree the parser accepts: they must not crash or
// trip a sanitizer, must keep the limits the searches rely on, and the Boyer-Moore
// search built from a pattern's literal prefix must find what a plain search finds.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "matchwork/syntax/find_optimizations.h"
#include "matchwork/syntax/firstchar.h"
#include "matchwork/syntax/parser.h"
#include "matchwork/syntax/prefix.h"
#include "matchwork/syntax/prefix_bm.h"
#include "matchwork/syntax/unicode.h"

using namespace zuv::matchwork::syntax;

namespace {

void checkBoyerMoore(const Prefix& p, bool rtl, std::u32string_view text) {
  const std::vector<int32_t> runes(text.begin(), text.end());
  auto bm = newBmPrefix(p.PrefixStr, p.CaseInsensitive, rtl);
  if (!bm) {
    if (std::all_of(p.PrefixStr.begin(), p.PrefixStr.end(), [](int32_t r) { return r >= 0 && r <= 0xFFFF; }))
      std::abort();
    return;
  }
  const auto& pat = bm->pattern();
  int n = int(pat.size());
  int hi = int(text.size());
  auto fold = [&](char32_t r) { return p.CaseInsensitive ? SimpleLower(int32_t(r)) : int32_t(r); };
  int want = -1;
  if (!rtl) {
    for (int s = 0; s + n <= hi && want < 0; s++)
      if (std::equal(pat.begin(), pat.end(), text.begin() + s, [&](int32_t a, char32_t b) { return a == fold(b); }))
        want = s;
    if (bm->Scan(runes, 0, 0, hi) != want) std::abort();
  } else {
    for (int s = hi - n; s >= 0 && want < 0; s--)
      if (std::equal(pat.begin(), pat.end(), text.begin() + s, [&](int32_t a, char32_t b) { return a == fold(b); }))
        want = s + n;
    if (bm->Scan(runes, hi, 0, hi) != want) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Two bytes of option bits, then the pattern; the text searched is the pattern itself
  // followed by its decoded runes, so literal prefixes often occur in it.
  if (size < 2) return 0;
  RegexOptions options = RegexOptions(data[0] | (data[1] << 8)) & 0x7FF;
  std::string_view pattern(reinterpret_cast<const char*>(data + 2), size - 2);
  auto tree = Parse(pattern, options, false, false);
  if (!tree.ok()) return 0;
  const RegexNode* root = (*tree)->Root;

  const FindOptimizations& f = *(*tree)->FindOptimizations;
  int mode = int(f.FindMode);
  if (mode < 0 || mode > 23 || f.FixedDistanceSets.size() > 3) std::abort();
  if (f.rightToLeft && ((mode >= 13 && mode <= 16) || (mode >= 19 && mode <= 23))) std::abort();
  if (f.LeadingPrefixes.size() > 16) std::abort();
  (void)f.Dump();

  (void)getFirstCharsPrefix(root);
  std::optional<CharSet> cls;
  (void)tryFindFirstCharClass(root, cls);
  (void)findPrefixes(root);
  (void)AnchorLocString(getAnchors(root));

  if (auto p = getPrefix(root)) {
    if (p->PrefixStr.empty() || p->PrefixStr.size() > 50) std::abort();
    std::u32string text;
    for (std::size_t i = 0; i < pattern.size();) {
      int len = 0;
      text += char32_t(zuv::base::DecodeRune(pattern, i, &len));
      i += std::size_t(std::max(len, 1));
    }
    text += std::u32string(p->PrefixStr.begin(), p->PrefixStr.end());
    checkBoyerMoore(*p, (options & RightToLeft) != 0, text);
  }
  return 0;
}
