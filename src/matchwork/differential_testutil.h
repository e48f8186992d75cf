// Test helper: a pattern compiled with the engine's optimisations and without, and the
// check that both search every text alike.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "matchwork/regexp.h"
#include "matchwork/syntax/optimizations.h"

namespace zuv::matchwork::testutil {

struct OnAndOff {
  std::shared_ptr<Regexp> on, off;
};

// Null members when the pattern does not compile (a failure is recorded).
inline OnAndOff CompileOnAndOff(const std::string& pattern) {
  OnAndOff r;
  auto on = Compile(pattern, Multiline, OptionMaintainCaptureOrder());
  base::Result<std::shared_ptr<Regexp>> off = base::Error::New("unset");
  {
    syntax::NoOptimizations noOpt;
    off = Compile(pattern, Multiline, OptionMaintainCaptureOrder());
  }
  EXPECT_TRUE(on.ok() && off.ok()) << pattern;
  if (on.ok() && off.ok()) r = {*on, *off};
  return r;
}

// From every start, with every limit, and without one through a memo kept across the
// texts: the optimised search finds what the unoptimised one does.
inline void ExpectSameSearches(const OnAndOff& re, const std::vector<std::vector<int32_t>>& texts) {
  ASSERT_TRUE(re.on && re.off);
  const std::string& pattern = re.on->String();
  auto memo = re.on->NewSearchMemo();
  std::vector<CaptureIndex> want, got;
  uint64_t gen = 0;
  for (const auto& text : texts) {
    const int n = static_cast<int>(text.size());
    ++gen;
    for (int start = 0; start <= n; ++start)
      for (int limit = -1; limit <= n + 1; ++limit) {
        ASSERT_FALSE(re.off->FindRunesCaptureIndicesWithMemo(text, 0, start, limit, nullptr, want));
        ASSERT_FALSE(re.on->FindRunesCaptureIndicesWithMemo(text, 0, start, limit, nullptr, got));
        ASSERT_EQ(got, want) << pattern << " start " << start << " limit " << limit;
        if (limit >= 0) continue;
        ASSERT_FALSE(re.on->FindRunesCaptureIndicesWithMemo(text, gen, start, limit, memo.get(), got));
        ASSERT_EQ(got, want) << pattern << " with memo, start " << start;
      }
  }
}

}  // namespace zuv::matchwork::testutil
