/*
 * Builds a grammar's private working copy and the rule table compiled from it. newGrammar only
 * stores its inputs; ensureRootCompiled later has the rule factory compile "$self", and the
 * factory calls back into registerRule, getRule and getExternalGrammar on the same object.
 * Injections are gathered right after the root and kept sorted by priority. Other grammars come
 * from a weakly held repository, so once that is gone lookups give nothing, while copies already
 * taken still work.
 */
#include "textmate/grammar.h"

#include <algorithm>
#include <iterator>

namespace zuv::textmate {

// Any "$self" or "$base" the raw repository defines itself is overwritten here.
std::shared_ptr<RawGrammar> initGrammar(const RawGrammarPtr& raw, const RawRulePtr& base) {
  if (!raw) return nullptr;
  auto g = cloneRawGrammar(*raw);
  if (!g->Repository) g->Repository.emplace();
  auto self = std::make_shared<RawRule>();
  self->Loc = g->Loc;
  self->Patterns = g->Patterns;
  if (!g->ScopeName.empty()) self->Name = g->ScopeName;
  (*g->Repository)["$self"] = self;
  (*g->Repository)["$base"] = base ? base : self;
  return g;
}

std::shared_ptr<Grammar> Grammar::newGrammar(std::string scopeName, const RawGrammarPtr& raw,
                                             std::weak_ptr<grammarRepository> repository,
                                             std::shared_ptr<oniguruma::PatternCache> patterns) {
  if (!raw) return nullptr;
  std::shared_ptr<Grammar> g(new Grammar());
  g->rootScopeName_ = scopeName.empty() ? raw->ScopeName : std::move(scopeName);
  // Slot 0 stays empty so that ids index the table directly and a rootID_ of 0 can mean "not
  // compiled yet".
  g->rules_.push_back(nullptr);
  g->repository_ = std::move(repository);
  g->raw_ = initGrammar(raw, nullptr);
  g->patterns_ = patterns ? std::move(patterns) : oniguruma::NewPatternCache();
  return g;
}

void Grammar::ensureRootCompiled() {
  if (rootID_ != 0 || !raw_ || !raw_->Repository || !raw_->Repository->count("$self")) return;
  Repository repo = repositoryOf(&*raw_->Repository);
  rootID_ = ruleFactory_.getCompiledRuleID(raw_->Repository->at("$self"), *this, repo);
  // Comes after the root so that the root takes id 1 and the injected rules take later ids.
  getInjections();
}

rule* Grammar::getRule(ruleID id) const {
  if (id <= 0 || size_t(id) >= rules_.size()) return nullptr;
  return rules_[size_t(id)].get();
}

// The slot is reserved before creator runs, since creator may register nested rules: while rule 1
// is being made, its children take 2 and 3. Until creator returns, getRule(1) gives null. The
// table may grow meanwhile, so the slot is looked up again by index.
rule* Grammar::registerRule(const std::function<std::shared_ptr<rule>(ruleID)>& creator) {
  ruleID id = ++lastRuleID_;
  rules_.push_back(nullptr);
  auto r = creator(id);
  rules_[size_t(id)] = r;
  return r.get();
}

// Copies are cached by scope name alone, so the "$base" of the first request stays for later ones.
// A failed lookup is not cached and is asked again.
std::shared_ptr<RawGrammar> Grammar::getExternalGrammar(const std::string& scopeName, const Repository& repository) {
  if (auto it = includedGrammars_.find(scopeName); it != includedGrammars_.end()) return it->second;
  auto repo = repository_.lock();
  if (!repo) return nullptr;
  RawGrammarPtr raw = repo->lookup(scopeName);
  if (!raw) return nullptr;
  RawRulePtr base = repository ? repository->find("$base") : nullptr;
  auto copy = initGrammar(raw, base);
  includedGrammars_[scopeName] = copy;
  return copy;
}

bool Grammar::hasExternalGrammar(const std::string& scopeName) {
  if (includedGrammars_.count(scopeName)) return true;
  auto repo = repository_.lock();
  return repo && repo->hasGrammar(scopeName);
}

void Grammar::resolveExternalInclude(includeOnlyRule& r) { ruleFactory_.resolveExternalInclude(r, *this); }

std::vector<oniguruma::ScannerOption> Grammar::scannerOptions() {
  // Weak, so that a scanner held by the grammar's own rules does not keep the grammar alive.
  std::weak_ptr<Grammar> self = weak_from_this();
  return {oniguruma::WithDiagnosticHandler([self](const oniguruma::Diagnostic& d) {
            if (auto g = self.lock()) g->addRegexDiagnostic(d);
          }),
          oniguruma::WithPatternCache(patterns_),
          [timeout = matchTimeout_](oniguruma::scannerConfig& c) { c.matchTimeout = timeout; }};
}

// With the gate off, everything counts as ready. Otherwise the missing patterns pile up in
// missing_ over several calls, and duplicates are not filtered here.
bool Grammar::patternsReady(const std::vector<std::string>& texts) {
  if (!gate_) return true;
  std::vector<std::string> missing = patterns_->missing(texts, matchTimeout_);
  if (missing.empty()) return true;
  missing_.insert(missing_.end(), std::make_move_iterator(missing.begin()), std::make_move_iterator(missing.end()));
  return false;
}

void Grammar::setMatchTimeoutForTesting(std::chrono::nanoseconds d) { matchTimeout_ = d; }

void Grammar::collectInjections(std::vector<injection>& out, const std::string& selector, const RawRulePtr& rule,
                                const std::shared_ptr<RawGrammar>& grammar) {
  if (!rule || !grammar || !grammar->Repository) return;
  ruleID id = ruleFactory_.getCompiledRuleID(rule, *this, repositoryOf(&*grammar->Repository));
  // A selector with two alternatives, such as "L:source.a, L:meta.x", adds two entries that share
  // one rule id.
  for (auto& m : createScopeMatchers(selector)) out.push_back({selector, std::move(m.matcher), m.priority, id});
}

const std::vector<injection>& Grammar::getInjections() {
  if (injectionsReady_) return injections_;
  // Set before collecting, so a nested call gets the still empty list instead of recursing.
  injectionsReady_ = true;
  std::vector<injection> out;
  if (raw_ && raw_->Injections) {
    // The map is ordered by key bytes already.
    for (const auto& [selector, r] : *raw_->Injections) collectInjections(out, selector, r, raw_);
  }
  if (auto repo = repository_.lock()) {
    Repository own = raw_ && raw_->Repository ? repositoryOf(&*raw_->Repository) : nullptr;
    for (const auto& scope : repo->injections(rootScopeName_)) {
      auto ext = getExternalGrammar(scope, own);
      if (!ext || ext->InjectionSelector.empty() || !ext->Repository) continue;
      auto it = ext->Repository->find("$self");
      collectInjections(out, ext->InjectionSelector, it == ext->Repository->end() ? nullptr : it->second, ext);
    }
  }
  // Stable, so within one priority the grammar's own injections stay ahead of those from the
  // repository.
  std::stable_sort(out.begin(), out.end(), [](const injection& a, const injection& b) { return a.priority < b.priority; });
  injections_ = std::move(out);
  return injections_;
}

// Uses its own mutex, not mu, because patterns are compiled outside mu.
void Grammar::addRegexDiagnostic(const oniguruma::Diagnostic& d) {
  std::lock_guard lock(diagnosticsMu_);
  if (!diagnosticSet_.emplace(d.Kind, d.Pattern, d.Translated, d.Message).second) return;
  diagnostics_.push_back(d);
}

std::vector<oniguruma::Diagnostic> Grammar::Diagnostics() const {
  // Returns a copy, so callers can read it after the lock is released.
  std::lock_guard lock(diagnosticsMu_);
  return diagnostics_;
}

}  // namespace zuv::textmate
