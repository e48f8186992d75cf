// Every embedded grammar loads through a registry and tokenizes some of the
// repository's own sources without a crash.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "textmate/grammars/grammars.h"
#include "textmate/registry.h"

namespace zuv::textmate::grammars {
namespace {

// Up to 100 lines from each of four files, joined into one list. A file that cannot be opened adds
// no lines and raises no failure here.
std::vector<std::string> SampleLines() {
  std::vector<std::string> out;
  for (const char* f : {"src/textmate/tokenizer.cpp", "docs/architecture.md", "src/i18n/en.json", "Makefile"}) {
    std::ifstream in(std::string(ZUV_SOURCE_DIR) + "/" + f);
    std::string line;
    for (int i = 0; i < 100 && std::getline(in, line); i++) out.push_back(line);
  }
  return out;
}

class TokenizeAllTest : public ::testing::TestWithParam<std::string> {};

TEST_P(TokenizeAllTest, TokenizesSources) {
  // Read once and shared by the test instances that run in the same process.
  static const std::vector<std::string> lines = SampleLines();
  RegistryOptions o;
  o.LoadGrammar = [](const std::string& scope) { return Load(scope); };
  o.HasGrammar = [](const std::string& scope) { return Has(scope); };
  auto registry = Registry::NewRegistry(std::move(o));
  auto g = registry->LoadGrammar(InfoForID(GetParam())->ScopeName);
  ASSERT_TRUE(g.ok()) << g.error().message();
  StatePtr state;
  TokenizeOptions opts;
  opts.TimeLimit = std::chrono::seconds(2);
  for (const auto& l : lines) {
    auto r = (*g)->TokenizeLineWithOptions(l, state, opts);
    ASSERT_FALSE(r.Tokens.empty());
    EXPECT_EQ(r.Tokens.front().Start, 0);
    // The end state of a line starts the next one. It also crosses from one source file into the
    // next, so a construct left open carries over.
    state = r.RuleStack;
  }
}

std::vector<std::string> Ids() {
  std::vector<std::string> out;
  for (const auto& i : Infos()) out.push_back(i.ID);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Embedded, TokenizeAllTest, ::testing::ValuesIn(Ids()), [](const auto& info) {
  std::string n = info.param;
  // gtest accepts only letters, digits and underscores in a parameter name, so an id such as "a-b"
  // becomes "a_b". Two ids that end up equal would clash.
  for (auto& c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
});

}  // namespace
}  // namespace zuv::textmate::grammars
