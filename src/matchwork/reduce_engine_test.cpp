// The tree rewrites' patterns through the whole engine: compiled and searched from every
// start, each gives the same result with every optimisation on and with all of them off.
#include <gtest/gtest.h>

#include "base/text.h"
#include "matchwork/regexp.h"
#include "matchwork/syntax/optimizations.h"
#include "matchwork/syntax/reduce_corpus_testdata.h"

namespace zuv::matchwork {
namespace {

// A decoded length below one still moves the index on by one, so the loop ends on any input,
// including bytes that do not decode.
std::vector<int32_t> Runes(std::string_view s) {
  std::vector<int32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    int len = 1;
    out.push_back(base::DecodeRune(s, i, &len));
    i += std::size_t(std::max(len, 1));
  }
  return out;
}

// Errors and misses come back as text in the same string as captures, so the caller compares
// outcomes of every kind with one equality. A match of two runes at index 3 in slot 0 reads "0:3:2
// ".
std::string Search(const char* pattern, int32_t options, const std::vector<int32_t>& text, int start) {
  auto re = Compile(pattern, static_cast<RegexOptions>(options));
  if (!re.ok()) return "error: " + re.error().message();
  std::vector<CaptureIndex> out;
  if (auto err = (*re)->FindRunesCaptureIndicesWithMemo(text, 0, start, -1, nullptr, out)) return "error: " + err.message();
  if (out.empty()) return "none";
  std::string s;
  for (const auto& c : out)
    s += std::to_string(c.GroupNumber) + ":" + std::to_string(c.RuneIndex) + ":" + std::to_string(c.RuneLength) + " ";
  return s;
}

TEST(ReduceEngineCorpus, SameResultsWithAndWithoutOptimisations) {
  for (const auto& c : syntax::ReduceCorpus()) {
    for (const char* text : c.texts) {
      const auto t = Runes(text);
      // The last start is the length itself, where an empty match or an end anchor can still
      // succeed.
      for (int start = 0; start <= int(t.size()); start++) {
        const std::string on = Search(c.pattern, c.opts, t, start);
        std::string off;
        {
          // The pattern is compiled again inside this scope because the switch is read while
          // compiling as well.
          syntax::NoOptimizations noOpt;
          off = Search(c.pattern, c.opts, t, start);
        }
        EXPECT_EQ(on, off) << c.pattern << " on \"" << text << "\" from " << start;
      }
    }
  }
}

}  // namespace
}  // namespace zuv::matchwork
