// A grammar instance: the rule table and factory, private copies of its raw grammar
// and of every grammar it includes, its injections, the tokenizer's interners, the
// pattern cache its scanners share and the diagnostics they report.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "textmate/raw_grammar.h"
#include "textmate/rules.h"
#include "textmate/selectors.h"
#include "textmate/state_stack.h"
#include "textmate/tokenizer.h"

namespace zuv::textmate {

// Where a grammar finds other grammars (the registry).
class grammarRepository {
 public:
  virtual ~grammarRepository() = default;
  // The raw grammar of a scope, loaded on the first request for it.
  virtual RawGrammarPtr lookup(const std::string& scopeName) = 0;
  // Whether lookup would give a grammar; answered without loading where possible.
  virtual bool hasGrammar(const std::string& scopeName) = 0;
  virtual std::vector<std::string> injections(const std::string& scopeName) const = 0;
};

struct injection {
  std::string debugSelector;
  scopeMatcher matcher;
  int64_t priority = 0;
  ruleID ruleId = 0;
};

// The private copy a grammar instance works on: "$self" holds the top-level patterns,
// "$base" the given base rule (or "$self").
std::shared_ptr<RawGrammar> initGrammar(const RawGrammarPtr& raw, const RawRulePtr& base);

struct tokenizerScratch;

class Grammar : public ruleFactoryHelper, public std::enable_shared_from_this<Grammar> {
 public:
  // Nothing when raw is absent; an empty scope name takes the raw grammar's.
  // Scanners compile through patterns, or a cache of the grammar's own when absent.
  static std::shared_ptr<Grammar> newGrammar(std::string scopeName, const RawGrammarPtr& raw,
                                             std::weak_ptr<grammarRepository> repository,
                                             std::shared_ptr<oniguruma::PatternCache> patterns = nullptr);

  // Held by the tokenizer for a whole line; rules are made under it, patterns are
  // compiled outside it.
  std::mutex mu;

  // Tokenizes one line from the state after the previous line (absent for the first).
  LineResult TokenizeLineWithOptions(std::string_view line, const StatePtr& prev, const TokenizeOptions& options);

  void ensureRootCompiled();
  ruleID rootID() const { return rootID_; }
  const std::string& rootScopeName() const { return rootScopeName_; }
  size_t ruleTableSize() const { return rules_.size(); }

  rule* getRule(ruleID id) const override;
  rule* registerRule(const std::function<std::shared_ptr<rule>(ruleID)>& creator) override;
  std::shared_ptr<RawGrammar> getExternalGrammar(const std::string& scopeName, const Repository& repository) override;
  bool hasExternalGrammar(const std::string& scopeName) override;
  void resolveExternalInclude(includeOnlyRule& r) override;
  std::vector<oniguruma::ScannerOption> scannerOptions() override;
  bool patternsReady(const std::vector<std::string>& texts) override;

  const std::vector<injection>& getInjections();
  uint32_t scopeAttributes(std::string_view) const { return 0; }

  // Records a scanner diagnostic once per (kind, pattern, translated, message).
  void addRegexDiagnostic(const oniguruma::Diagnostic& d);
  std::vector<oniguruma::Diagnostic> Diagnostics() const;
  const std::shared_ptr<oniguruma::PatternCache>& patternCache() const { return patterns_; }
  // The per-pattern time-out of scanners built from now on. Tests that are not about
  // time-outs lift it, so a loaded machine cannot turn a slow search into a miss.
  void setMatchTimeoutForTesting(std::chrono::nanoseconds d);
  // Steps of a line's scan taken from the scan of its version before.
  uint64_t stepsTakenForTesting();

  scopeStackInterner scopeStacks;
  stateStackInterner stateStacks;
  scopeListCache scopeLists;

 private:
  Grammar() = default;
  LineResult tokenizeLocked(std::string_view line, const StatePtr& prev, const TokenizeOptions& options,
                            std::optional<std::chrono::steady_clock::time_point> deadline);
  void collectInjections(std::vector<injection>& out, const std::string& selector, const RawRulePtr& rule,
                         const std::shared_ptr<RawGrammar>& grammar);

  mutable std::mutex diagnosticsMu_;
  std::vector<oniguruma::Diagnostic> diagnostics_;
  std::set<std::tuple<std::string, std::string, std::string, std::string>> diagnosticSet_;
  std::string rootScopeName_;
  // A first line's scope list, made once: the scope cache is keyed by list identity, so
  // a fresh root per first line would make every scope of that line anew.
  AttrScopesPtr rootScopes_;
  ruleID rootID_ = 0;
  ruleID lastRuleID_ = 0;
  std::vector<std::shared_ptr<rule>> rules_;
  std::map<std::string, std::shared_ptr<RawGrammar>> includedGrammars_;
  std::weak_ptr<grammarRepository> repository_;
  std::shared_ptr<RawGrammar> raw_;
  RuleFactory ruleFactory_;
  std::vector<injection> injections_;
  bool injectionsReady_ = false;
  std::shared_ptr<oniguruma::PatternCache> patterns_;
  std::chrono::nanoseconds matchTimeout_ = oniguruma::kMatchTimeout;
  // Under mu while a line is tokenized: whether scanners wait for their patterns, and
  // the patterns they found missing.
  bool gate_ = false;
  std::vector<std::string> missing_;
  std::shared_ptr<tokenizerScratch> scratch_;  // under mu
};

}  // namespace zuv::textmate
