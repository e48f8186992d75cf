// Every pattern of every bundled grammar, translated and compiled as the scanner does,
// searched over a fixed corpus of lines with the engine's optimisations on and with the
// test switch turning them off: every match start, every group and the last possible
// start must agree. A start-position aid that rules out a real match shows up here.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <span>
#include <sstream>

#include "base/text.h"
#include "matchwork/regexp.h"
#include "matchwork/syntax/required.h"
#include "matchwork/syntax/optimizations.h"
#include "textmate/oniguruma/grammar_testutil.h"
#include "textmate/oniguruma/translate.h"

namespace zuv::textmate::oniguruma {
namespace {

using RuneVec = std::vector<int32_t>;

// The corpus, each line with the "\n" the tokenizer appends, plus an empty line.
const std::vector<RuneVec>& CorpusLines() {
  static const auto* lines = [] {
    auto* out = new std::vector<RuneVec>;
    std::ifstream in(std::string(ZUV_TESTDATA_DIR) + "/corpus_lines.txt");
    std::string line;
    while (std::getline(in, line)) {
      line += '\n';
      RuneVec r;
      for (size_t i = 0; i < line.size();) {
        int len = 1;
        r.push_back(base::DecodeRune(line, i, &len));
        i += len > 0 ? len : 1;
      }
      out->push_back(std::move(r));
    }
    out->push_back(RuneVec{'\n'});
    return out;
  }();
  return *lines;
}

std::shared_ptr<matchwork::Regexp> CompileAsScanned(const std::string& translated) {
  auto re = matchwork::Compile(translated, matchwork::Multiline, matchwork::OptionMaintainCaptureOrder(),
                               matchwork::OptionMaxBacktrackingStackSize(2097152));
  if (!re.ok()) return nullptr;
  (*re)->MatchTimeout = std::chrono::seconds(2);
  return *re;
}

std::string Show(const std::vector<matchwork::CaptureIndex>& m) {
  if (m.empty()) return "none";
  std::string s;
  for (const auto& c : m) s += std::to_string(c.RuneIndex) + "+" + std::to_string(c.RuneLength) + " ";
  return s;
}

std::string ShowLine(const RuneVec& line) {
  std::string s;
  for (int32_t r : line) base::AppendRune(s, r);
  return s;
}

// Each corpus line's summary and that of its first three quarters, derived from the
// line's as a capture's nested scan derives it.
struct LineSummaries {
  std::unique_ptr<matchwork::syntax::RuneSummary> line, part;
  int partLen = 0;
};

std::vector<LineSummaries> Summaries() {
  std::vector<LineSummaries> out;
  for (const auto& line : CorpusLines()) {
    LineSummaries s;
    s.line = std::make_unique<matchwork::syntax::RuneSummary>(line);
    (void)s.line->PrevSame(line);
    s.partLen = static_cast<int>(line.size()) * 3 / 4;
    s.part = std::make_unique<matchwork::syntax::RuneSummary>(*s.line, line, s.partLen);
    out.push_back(std::move(s));
  }
  return out;
}

class OptimisationsTest : public ::testing::TestWithParam<const char*> {};

TEST_P(OptimisationsTest, GrammarPatternsAgreeWithoutOptimisations) {
  std::set<std::string> seen;
  int compared = 0;
  const auto summaries = Summaries();
  for (const auto& gp : testing::GrammarPatterns(GetParam())) {
    const std::string source = testing::AsScanned(gp);
    if (!seen.insert(source).second) continue;
    auto t = Translate(source);
    if (t.err && !IsPartialTranslation(t.err)) continue;
    auto fast = CompileAsScanned(t.text);
    std::shared_ptr<matchwork::Regexp> plain;
    {
      matchwork::syntax::NoOptimizations off;
      plain = CompileAsScanned(t.text);
    }
    ASSERT_EQ(fast == nullptr, plain == nullptr) << gp.text;
    if (!fast) continue;
    ++compared;
    std::vector<matchwork::CaptureIndex> want, got;
    std::vector<int32_t> bound;
    fast->AppendStartBound(bound);
    for (size_t li = 0; li < CorpusLines().size(); li++) {
      const auto& line = CorpusLines()[li];
      const int n = static_cast<int>(line.size());
      const int last = fast->LastPossibleStart(line);
      // The scanner's way: the bound's record written out, over the line's summary, then
      // over a prefix's summary, which consults the line's.
      ASSERT_EQ(matchwork::Regexp::LastPossibleStartFrom(bound.data(), line, *summaries[li].line), last)
          << gp.text << "\nline: " << ShowLine(line);
      const auto part = std::span<const int32_t>(line).first(size_t(summaries[li].partLen));
      ASSERT_EQ(matchwork::Regexp::LastPossibleStartFrom(bound.data(), part, *summaries[li].part),
                fast->LastPossibleStart(part))
          << gp.text << "\nline: " << ShowLine(line);
      auto memo = fast->NewSearchMemo();
      // Every match start in turn: the next search begins one past the last start.
      for (int pos = 0; pos <= n;) {
        if (plain->FindRunesCaptureIndicesWithMemo(line, 1, pos, -1, nullptr, want)) break;
        if (fast->FindRunesCaptureIndicesWithMemo(line, 1, pos, -1, memo.get(), got)) break;
        ASSERT_EQ(Show(got), Show(want)) << gp.text << "\ntranslated: " << t.text << "\nline: " << ShowLine(line)
                                         << "from " << pos;
        if (want.empty()) break;
        ASSERT_LE(want[0].RuneIndex, last) << gp.text << "\nline: " << ShowLine(line);
        pos = static_cast<int>(want[0].RuneIndex) + 1;
      }
    }
  }
  EXPECT_GT(compared, 0);
}

INSTANTIATE_TEST_SUITE_P(Bundled, OptimisationsTest, ::testing::ValuesIn(testing::kBundledGrammars),
                         [](const auto& info) { return testing::GrammarTestName(info.param); });

}  // namespace
}  // namespace zuv::textmate::oniguruma
