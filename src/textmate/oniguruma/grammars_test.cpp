// Every pattern of the 124 bundled grammars is translated and compiled as the scanner
// does; the per-grammar counts of patterns that are neutralised, cannot be translated
// or do not compile may not rise above the committed table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "matchwork/regexp.h"
#include "textmate/oniguruma/grammar_testutil.h"
#include "textmate/oniguruma/translate.h"

namespace zuv::textmate::oniguruma {
namespace {

using testing::AsScanned;
using testing::GrammarPatterns;

// Tallies for one grammar. A neutralised pattern still goes on to compilation and may be counted
// as uncompilable too, while an untranslatable one is counted once.
struct Counts {
  int neutralised = 0;
  int untranslatable = 0;
  int uncompilable = 0;
};

// Reads the table on first use and keeps it for the life of the process. Blank lines and those
// starting with # are skipped; the fields are the id and the three counts, in the order of Counts.
const std::map<std::string, Counts>& Expected() {
  static const auto* table = [] {
    auto* m = new std::map<std::string, Counts>;
    std::ifstream in(std::string(ZUV_TESTDATA_DIR) + "/grammar_counts.tsv");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      std::string id;
      Counts c;
      fields >> id >> c.neutralised >> c.untranslatable >> c.uncompilable;
      (*m)[id] = c;
    }
    return m;
  }();
  return *table;
}

class GrammarTest : public ::testing::TestWithParam<const char*> {};

TEST_P(GrammarTest, PatternsTranslateAndCompile) {
  const std::string id = GetParam();
  const auto patterns = GrammarPatterns(id);
  ASSERT_FALSE(patterns.empty()) << "no patterns read from " << testing::GrammarPath(id);
  const bool report = std::getenv("ZUV_GRAMMAR_REPORT") != nullptr;
  Counts got;
  for (const auto& gp : patterns) {
    const std::string source = AsScanned(gp);
    auto t = Translate(source);
    base::Error err = t.err;
    // A partial translation sets err yet still supplies text to compile, so it must be told apart
    // from a real failure.
    bool partial = IsPartialTranslation(err);
    // A repeated name overrides whatever Translate reported: clearing partial sends the pattern to
    // the untranslatable count, even if it was only neutralised.
    if (auto dup = findDuplicateNamedGroup(stripSyntaxComments(source)); !dup.empty()) {
      err = base::Error::New("duplicate named capture " + dup);
      partial = false;
    }
    if (err && !partial) {
      ++got.untranslatable;
      if (report) std::cout << id << "\tuntranslatable\t" << err.message() << "\t" << gp.text << "\n";
      continue;
    }
    if (partial) {
      ++got.neutralised;
      if (report) std::cout << id << "\tneutralised\t" << err.message() << "\t" << gp.text << "\n";
    }
    auto re = matchwork::Compile(t.text, matchwork::Multiline, matchwork::OptionMaintainCaptureOrder(),
                                 matchwork::OptionMaxBacktrackingStackSize(2097152));
    if (!re.ok()) {
      ++got.uncompilable;
      if (report) std::cout << id << "\tuncompilable\t" << re.error().message() << "\t" << gp.text << "\n";
    }
  }
  const auto it = Expected().find(id);
  // A grammar absent from the table is allowed no failures at all, which is also the outcome if
  // the table cannot be read.
  const Counts want = it == Expected().end() ? Counts{} : it->second;
  // These are upper limits, so an improvement passes without touching the table.
  EXPECT_LE(got.neutralised, want.neutralised) << id;
  EXPECT_LE(got.untranslatable, want.untranslatable) << id;
  EXPECT_LE(got.uncompilable, want.uncompilable) << id;
  // After the COUNTS tag, the id and counts follow the table's column order; the pattern total
  // comes last.
  if (report) {
    std::cout << "COUNTS\t" << id << "\t" << got.neutralised << "\t" << got.untranslatable << "\t"
              << got.uncompilable << "\t" << patterns.size() << "\n";
  }
}

// One test per grammar id, so a risen count is reported under the grammar that caused it.
INSTANTIATE_TEST_SUITE_P(Bundled, GrammarTest, ::testing::ValuesIn(testing::kBundledGrammars),
                         [](const auto& info) { return testing::GrammarTestName(info.param); });

}  // namespace
}  // namespace zuv::textmate::oniguruma
