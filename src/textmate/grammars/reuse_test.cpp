// A line tokenized again after an edit takes the steps of its version before where
// the scan provably goes on as that one did: every version must tokenize exactly as a
// grammar that never saw the version before.
#include <gtest/gtest.h>

#include <random>

#include "matchwork/regexp.h"
#include "textmate/grammars/grammars.h"
#include "textmate/grammars/tokens_testutil.h"
#include "textmate/registry.h"

namespace zuv::textmate::grammars {
namespace {

std::shared_ptr<Grammar> LoadInstance(const char* id) {
  RegistryOptions o;
  o.LoadGrammar = [](const std::string& scope) { return grammars::Load(scope); };
  o.HasGrammar = [](const std::string& scope) { return Has(scope); };
  auto g = Registry::NewRegistry(std::move(o))->LoadGrammar(InfoForID(id)->ScopeName);
  EXPECT_TRUE(g.ok()) << id;
  if (!g.ok()) return nullptr;
  (*g)->setMatchTimeoutForTesting(matchwork::kMaxTimeout);
  return *g;
}

// Tokens with their scopes, and the end state's rules and scopes.
std::string DescribeResult(const LineResult& r) {
  std::string s = testing::TokensText(r);
  std::vector<const StateStack*> chain;
  for (const StateStack* n = r.RuleStack.get(); n; n = n->parent.get()) chain.push_back(n);
  for (const StateStack* n : chain)
    s += (n->endRule ? *n->endRule : "-") + (n->beginRuleCapturedEOL ? " eol" : "") + ",";
  return s + String(r.RuleStack) + (r.Stopped ? " stopped" : "");
}

struct EditedSample {
  const char* id;
  // Lines before the edited one give its start state; the edited one is the last.
  std::vector<std::string> lines;
  // Whether steps must be taken: not while the line's scanners hold a look-behind
  // without a bound (markdown's strike-through, ruby's block parameters).
  bool takes = true;
};

// Back-references in end patterns (heredocs, fences), while rules (quotes), injections
// (batch files, embedded languages), look-behinds and \b everywhere.
const EditedSample kEditedSamples[] = {
    {"c", {"  int v_49999 = a * 49999 + strlen(\"s49999\"); // note"}},
    {"c", {"/* open", "   still a comment */ int x = f(1, \"a\\n\", 'c'); /* more */ y++;"}},
    {"c", {"#define M(x) ((x) * 2) /* c */ + g(\"q\")  // tail of the line"}},
    {"cpp", {"template <class T> std::vector<T> f(const T& a) noexcept { return {a, a}; } // x"}},
    {"cpp", {"auto s = R\"ab(some raw text that goes on)ab\"; int y = f(2); // and a comment"}},
    {"markdown", {"> quoted *em* text and `code` and **strong** words > here"}, false},
    {"markdown", {"```c", "int x = 1; /* c */ char* s = \"str\"; // comment text"}, false},
    {"markdown", {"- item **b** [link](http://example.com/a_(b)) and ~~~ more `x` text"}, false},
    {"shellscript", {"cat <<EOF > f", "hello $x ${y:-z} $(cmd \"a\") `b` more words EOF"}},
    {"shellscript", {"for i in $(seq 1 3); do echo \"$i\" | grep -E 'a|b' >/dev/null; done # c"}},
    {"ruby", {"x = <<~EOS", "  text #{a} more EOS words and #{b * 2} here"}},
    {"ruby", {"  @x ||= a.map { |y| y * 2 } if b =~ /re(?<n>x)/ # comment \"s #{b}\""}, false},
    {"bat", {"if \"%A%\"==\"1\" (echo yes) else (for %%i in (a b) do echo %%i) & rem c"}},
    {"html", {"<div class=\"a\">text &amp; <b>b</b><script>let x = 1 < 2; // c</script></div>"}},
    {"php", {"<?php", "$a = <<<EOT", "hi $b {$c->d} EOT; more words in the body"}},
    {"javascript", {"const re = /a(?<=b)c/g; let s = `t ${x + 1} u`; f(a?.b ?? (c => c * 2)); // c"}},
    {"python", {"def f(a, b=2): return f\"{a!r} {b:>10}\" + r'\\d+' # comment text here"}},
};

// Insertions and deletions at the start, in the middle and at the end, and pastes.
std::string RandomEdit(const std::string& line, std::mt19937& rnd) {
  static const std::string kAlphabet = "abxyz_09  \"'`()[]{}<>#/*\\$@!=;:.,-+|&%~?\t";
  std::string s = line;
  const int where = int(rnd() % 3);
  size_t at = where == 0 ? 0 : where == 2 ? s.size() : rnd() % (s.size() + 1);
  const unsigned kind = rnd() % 10;
  if (kind < 6) {
    std::string add;
    for (unsigned n = 1 + rnd() % 3; n > 0; n--) add += kAlphabet[rnd() % kAlphabet.size()];
    if (rnd() % 8 == 0) add = "é";
    s.insert(at, add);
  } else if (kind < 9 && !s.empty()) {
    const size_t n = std::min<size_t>(1 + rnd() % 3, s.size());
    at = std::min(at, s.size() - n);
    // Whole runes only: the samples' only wide rune is two bytes.
    while (at > 0 && (uint8_t(s[at]) & 0xC0) == 0x80) at--;
    size_t end = at + n;
    while (end < s.size() && (uint8_t(s[end]) & 0xC0) == 0x80) end++;
    s.erase(at, end - at);
  } else {
    s.insert(at, std::string(20 + rnd() % 20, 'x'));
  }
  return s;
}

TEST(ReuseTest, EditedLinesTokenizeAsAFreshGrammarDoes) {
  uint32_t seed = 0;
  for (const EditedSample& sample : kEditedSamples) {
    auto g = LoadInstance(sample.id), fresh = LoadInstance(sample.id);
    ASSERT_TRUE(g && fresh);
    // Not the first line: its scan could otherwise never take a step at the start.
    StatePtr start = fresh->TokenizeLineWithOptions("", nullptr, {}).RuleStack;
    for (size_t i = 0; i + 1 < sample.lines.size(); i++)
      start = fresh->TokenizeLineWithOptions(sample.lines[i], start, {}).RuleStack;
    std::mt19937 rnd(++seed);
    std::string line = sample.lines.back();
    const uint64_t before = g->stepsTakenForTesting();
    for (int k = 0; k < 120; k++) {
      line = k == 0 ? line : RandomEdit(line, rnd);
      const LineResult r = g->TokenizeLineWithOptions(line, start, {});
      // An unrelated line between two versions: the fresh grammar takes nothing.
      (void)fresh->TokenizeLineWithOptions("", nullptr, {});
      const LineResult want = fresh->TokenizeLineWithOptions(line, start, {});
      ASSERT_EQ(DescribeResult(r), DescribeResult(want)) << sample.id << " edit " << k << ": " << line;
      ASSERT_TRUE(Equal(r.RuleStack, want.RuleStack));
    }
    EXPECT_EQ(fresh->stepsTakenForTesting(), 0u);
    if (sample.takes) {
      EXPECT_GT(g->stepsTakenForTesting(), before) << sample.id << ": " << sample.lines.back();
    }
  }
}

}  // namespace
}  // namespace zuv::textmate::grammars
