// tokenize-dump <grammar-id> <file> [--bench]
//
// Tokenizes a file with one of the embedded grammars (no time budget, no line limit)
// and prints one line per token: line<TAB>start<TAB>end<TAB>scopes, the line 0-based,
// start and end in code points, the scopes outermost first joined by one space. The
// input is split on LF, a trailing CR is removed and a final empty line dropped.
// With --bench it prints only "<lines> <seconds>" for a full pass after a warm-up pass:
// the process's processor time, which a busy machine disturbs less than the clock.
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "config/fileio.h"
#include "textmate/grammars/grammars.h"
#include "textmate/registry.h"

namespace {

using namespace zuv;

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(std::move(line));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

double CPUSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

int Fail(const std::string& msg) {
  std::fprintf(stderr, "tokenize-dump: %s\n", msg.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::string(argv[3]) != "--bench"))
    return Fail("usage: tokenize-dump <grammar-id> <file> [--bench]");
  const bool bench = argc == 4;
  auto info = textmate::grammars::InfoForID(argv[1]);
  if (!info) return Fail(std::string("unknown grammar id ") + argv[1]);
  auto text = config::ReadFile(argv[2]);
  if (!text.ok()) return Fail(text.error().message());
  const std::vector<std::string> lines = SplitLines(*text);

  textmate::RegistryOptions o;
  o.LoadGrammar = [](const std::string& scope) { return textmate::grammars::Load(scope); };
  o.HasGrammar = [](const std::string& scope) { return textmate::grammars::Has(scope); };
  auto registry = textmate::Registry::NewRegistry(std::move(o));
  auto grammar = registry->LoadGrammar(info->ScopeName);
  if (!grammar.ok()) return Fail(grammar.error().message());

  auto pass = [&](bool print) {
    textmate::StatePtr state;
    std::string out;
    for (size_t i = 0; i < lines.size(); i++) {
      auto r = (*grammar)->TokenizeLineWithOptions(lines[i], state, {});
      state = r.RuleStack;
      if (!print) continue;
      for (const auto& t : r.Tokens) {
        out += std::to_string(i) + '\t' + std::to_string(t.Start) + '\t' + std::to_string(t.End) + '\t';
        for (size_t k = 0; k < t.Scopes->size(); k++) {
          if (k) out += ' ';
          out += (*t.Scopes)[k];
        }
        out += '\n';
      }
      if (out.size() > (1 << 16)) {
        std::fwrite(out.data(), 1, out.size(), stdout);
        out.clear();
      }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
  };
  if (!bench) {
    pass(true);
    return 0;
  }
  pass(false);
  const double t0 = CPUSeconds();
  pass(false);
  std::printf("%zu %.6f\n", lines.size(), CPUSeconds() - t0);
  return 0;
}
