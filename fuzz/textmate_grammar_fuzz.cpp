// Grammar files on arbitrary bytes: a file must parse or fail with an error, and a
// parsed grammar must copy with the same shape and compile its rules.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "textmate/grammar.h"
#include "textmate/raw_grammar.h"

namespace {

size_t CountRules(const zuv::textmate::RawRuleMap* m, const std::vector<zuv::textmate::RawRulePtr>* l) {
  size_t n = 0;
  if (m)
    for (const auto& [k, r] : *m) n += r != nullptr;
  if (l)
    for (const auto& r : *l) n += r != nullptr;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto g = zuv::textmate::ParseRawGrammar(in);
  if (!g.ok()) {
    if (g.error().message().rfind("textmate: parse raw grammar: ", 0) != 0) std::abort();
    return 0;
  }
  const auto& src = **g;
  if (src.ScopeName.empty()) std::abort();
  auto copy = zuv::textmate::cloneRawGrammar(src);
  if (copy->ScopeName != src.ScopeName || copy->Patterns.has_value() != src.Patterns.has_value() ||
      copy->Repository.has_value() != src.Repository.has_value() ||
      CountRules(copy->Repository ? &*copy->Repository : nullptr, copy->Patterns ? &*copy->Patterns : nullptr) !=
          CountRules(src.Repository ? &*src.Repository : nullptr, src.Patterns ? &*src.Patterns : nullptr))
    std::abort();
  // Every rule reachable from the root, compiled without building a scanner.
  auto grammar = zuv::textmate::Grammar::newGrammar("", *g, {});
  grammar->ensureRootCompiled();
  if (grammar->rootID() != 1) std::abort();
  return 0;
}
