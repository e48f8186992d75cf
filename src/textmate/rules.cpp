/*
 * Compiles raw grammar rules into rule objects and, on demand, into pattern lists and scanners.
 * RuleFactory walks the raw rules recursively, registers each result through its helper and
 * remembers the id by raw pointer, so an entry reached twice yields one rule. Later a rule's
 * getCachedCompiledPatterns gathers the patterns that apply inside it, and compileAG builds their
 * scanner once the registry reports them ready. An include of another grammar starts as a
 * placeholder that collectPatterns resolves when it first meets it. Rule id 0 stands for no rule.
 */
#include "textmate/rules.h"

#include <cstdio>
#include <cstdlib>
#include <unordered_set>

namespace zuv::textmate {

namespace {

// Being noreturn, it can end functions that would otherwise have to return a value.
[[noreturn]] void Fatal(const char* message) {
  std::fputs(message, stderr);
  std::fputc('\n', stderr);
  std::abort();
}

}  // namespace

// Searches from the innermost scope outwards, so a nested repository entry hides an outer one of
// the same name. Scopes without their own repository are passed over.
RawRulePtr repositoryScope::find(const std::string& name) const {
  for (const repositoryScope* s = this; s; s = s->parent.get()) {
    if (!s->own) continue;
    if (auto it = s->own->find(name); it != s->own->end()) return it->second;
  }
  return nullptr;
}

// The parent is shared but own is kept as a bare pointer, so the raw repository must outlive the
// scope.
Repository repositoryOf(const RawRepository* own, Repository parent) {
  auto r = std::make_shared<repositoryScope>();
  r->own = own;
  r->parent = std::move(parent);
  return r;
}

std::string rule::getName(Runes line, const Captures* captures) const {
  // The flag is worked out once in SetNames, so plain names skip the scan for references. Without
  // captures the name comes back with its references unreplaced.
  if (!nameIsCapturing || !captures) return name;
  return replaceCaptureReferences(name, line, *captures);
}

std::string rule::getContentName(Runes line, const Captures* captures) const {
  if (!contentNameIsCapturing || !captures) return contentName;
  return replaceCaptureReferences(contentName, line, *captures);
}

regexpSourceList& rule::getCachedCompiledPatterns(ruleRegistry&, const std::optional<std::string>&) {
  Fatal("textmate: capture rules cannot collect patterns");
}

namespace {

std::shared_ptr<const compiledRule> CompileWhenReady(ruleRegistry& g, regexpSourceList& list, bool allowA,
                                                     bool allowG) {
  // Null means that the patterns are not ready yet, not that nothing can match. The list stays
  // unbuilt, so a later call asks again. A variant that is already built skips both the question
  // and the copying of its texts.
  if (!list.built(allowA, allowG) && !g.patternsReady(list.texts(allowA, allowG))) return nullptr;
  return list.compileAG(allowA, allowG);
}

}  // namespace

std::shared_ptr<const compiledRule> rule::compileAG(ruleRegistry& g, const std::optional<std::string>& endText,
                                                    bool allowA, bool allowG) {
  return CompileWhenReady(g, getCachedCompiledPatterns(g, endText), allowA, allowG);
}

std::shared_ptr<const compiledRule> captureRule::compileAG(ruleRegistry&, const std::optional<std::string>&, bool,
                                                           bool) {
  Fatal("textmate: capture rules cannot be compiled");
}

// Uses its own stack, so long include chains do not deepen the call stack. Patterns come out in
// grammar order, depth first. Rules seen before are skipped just for the include-only kind, the
// one kind expanded here, so a match rule reached by two paths is pushed twice.
void collectPatterns(ruleRegistry& g, rule& start, regexpSourceList& out) {
  std::vector<rule*> stack{&start};
  std::unordered_set<ruleID> visited;
  while (!stack.empty()) {
    rule* r = stack.back();
    stack.pop_back();
    switch (r->kind()) {
      case RuleKind::kCapture:
        Fatal("textmate: capture rules cannot collect patterns");
      case RuleKind::kMatch:
        out.push(static_cast<const matchRule*>(r)->match);
        break;
      case RuleKind::kBeginEnd:
        // Just the begin pattern matters from outside; the rule's children join the list built for
        // the rule itself.
        out.push(static_cast<const beginEndRule*>(r)->begin);
        break;
      case RuleKind::kBeginWhile:
        out.push(static_cast<const beginWhileRule*>(r)->begin);
        break;
      case RuleKind::kIncludeOnly: {
        // Marking the rule before its children are pushed stops include cycles.
        if (!visited.insert(r->id).second) break;
        auto* inc = static_cast<includeOnlyRule*>(r);
        // Must come before patterns is read, because resolving fills that list.
        if (inc->external) g.resolveExternalInclude(*inc);
        const auto& ids = inc->patterns;
        // Pushed in reverse since the stack hands back the last one first: for ids 5 and 6 the
        // order of pushing is 6, 5 and rule 5 is expanded first.
        for (auto it = ids.rbegin(); it != ids.rend(); ++it)
          if (rule* child = g.getRule(*it)) stack.push_back(child);
        break;
      }
    }
  }
}

namespace {

// Each child gets its own collectPatterns call with a fresh visited set, so an include shared by
// two children adds its patterns twice.
void CollectChildren(ruleRegistry& g, const std::vector<ruleID>& ids, regexpSourceList& out) {
  for (ruleID id : ids)
    if (rule* child = g.getRule(id)) collectPatterns(g, *child, out);
}

}  // namespace

regexpSourceList& matchRule::getCachedCompiledPatterns(ruleRegistry& g, const std::optional<std::string>&) {
  if (!cachedCompiledPatterns_) {
    cachedCompiledPatterns_ = std::make_unique<regexpSourceList>(g.scannerOptions());
    collectPatterns(g, *this, *cachedCompiledPatterns_);
  }
  return *cachedCompiledPatterns_;
}

regexpSourceList& includeOnlyRule::getCachedCompiledPatterns(ruleRegistry& g, const std::optional<std::string>&) {
  if (!cachedCompiledPatterns_) {
    cachedCompiledPatterns_ = std::make_unique<regexpSourceList>(g.scannerOptions());
    collectPatterns(g, *this, *cachedCompiledPatterns_);
  }
  return *cachedCompiledPatterns_;
}

// The list holds the children's patterns and the end pattern and is built once. When the end has
// back-references, each call puts the resolved end text into its place, so the returned list
// reflects the latest endText.
regexpSourceList& beginEndRule::getCachedCompiledPatterns(ruleRegistry& g, const std::optional<std::string>& endText) {
  if (!cachedCompiledPatterns_) {
    cachedCompiledPatterns_ = std::make_unique<regexpSourceList>(g.scannerOptions());
    CollectChildren(g, patterns, *cachedCompiledPatterns_);
    // A copy, so the stored end text is never overwritten by a resolved one.
    regexpSource e = end.hasBackReferences ? newRegExpSource(end.source, end.id) : end;
    if (applyEndPatternLast)
      cachedCompiledPatterns_->push(std::move(e));
    else
      cachedCompiledPatterns_->unshift(std::move(e));
  }
  if (end.hasBackReferences) {
    // This has to be the position chosen by push or unshift above; another index would overwrite a
    // child's pattern.
    size_t at = applyEndPatternLast ? cachedCompiledPatterns_->length() - 1 : 0;
    // Scanners are dropped just when the text differs, so successive blocks with the same end text
    // share them.
    cachedCompiledPatterns_->setSource(at, endText.value_or(""));
  }
  return *cachedCompiledPatterns_;
}

// Holds the children alone; the while pattern has a list of its own in compileWhileAG.
regexpSourceList& beginWhileRule::getCachedCompiledPatterns(ruleRegistry& g, const std::optional<std::string>&) {
  if (!cachedCompiledPatterns_) {
    cachedCompiledPatterns_ = std::make_unique<regexpSourceList>(g.scannerOptions());
    CollectChildren(g, patterns, *cachedCompiledPatterns_);
  }
  return *cachedCompiledPatterns_;
}

std::shared_ptr<const compiledRule> beginWhileRule::compileWhileAG(ruleRegistry& g,
                                                                   const std::optional<std::string>& endText,
                                                                   bool allowA, bool allowG) {
  // A list with one source, so the while pattern is always at index 0 and can be replaced there
  // when it has back-references.
  if (!cachedCompiledWhilePatterns_) {
    cachedCompiledWhilePatterns_ = std::make_unique<regexpSourceList>(g.scannerOptions());
    cachedCompiledWhilePatterns_->push(while_.hasBackReferences ? newRegExpSource(while_.source, while_.id) : while_);
  }
  if (while_.hasBackReferences) cachedCompiledWhilePatterns_->setSource(0, endText.value_or(""));
  return CompileWhenReady(g, *cachedCompiledWhilePatterns_, allowA, allowG);
}

// Reads optional white space, a sign and digits and ignores what follows: " +12ab" gives 12 and
// "-3" gives -3. A text without digits there, such as "x1" or "-", gives none, and so does a
// number beyond 64 bits.
std::optional<int64_t> parseDecimalPrefix(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f' || s[i] == '\v'))
    i++;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  size_t d = i;
  int64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; i++) {
    int digit = s[i] - '0';
    if (v > (INT64_MAX - digit) / 10) return std::nullopt;
    v = v * 10 + digit;
  }
  if (i == d) return std::nullopt;
  // v is at most INT64_MAX, so its negation fits.
  return neg ? -v : v;
}

namespace {

// withContent is false for match rules, which leaves their content name at its default.
void SetNames(rule& r, const RawRule& raw, bool withContent) {
  r.location = raw.Loc;
  r.name = raw.Name.value_or("");
  r.nameIsCapturing = !r.name.empty() && hasCaptureReferences(r.name);
  if (withContent) {
    r.contentName = raw.ContentName.value_or("");
    r.contentNameIsCapturing = !r.contentName.empty() && hasCaptureReferences(r.contentName);
  }
}

// True when a rule listed patterns and lost them all. A rule that never listed any has
// hasMissingPatterns unset and is kept. A null rule also counts as kept, which covers ids still
// being built.
bool ShouldBePruned(const rule* r) {
  if (!r) return false;
  switch (r->kind()) {
    case RuleKind::kIncludeOnly: {
      auto* x = static_cast<const includeOnlyRule*>(r);
      return x->hasMissingPatterns && x->patterns.empty();
    }
    case RuleKind::kBeginEnd: {
      auto* x = static_cast<const beginEndRule*>(r);
      return x->hasMissingPatterns && x->patterns.empty();
    }
    case RuleKind::kBeginWhile: {
      auto* x = static_cast<const beginWhileRule*>(r);
      return x->hasMissingPatterns && x->patterns.empty();
    }
    default:
      return false;
  }
}

}  // namespace

ruleID RuleFactory::getCompiledRuleID(const RawRulePtr& raw, ruleFactoryHelper& g, const Repository& repository) {
  if (!raw) return 0;
  if (auto it = compiledRuleIDs_.find(raw); it != compiledRuleIDs_.end()) return it->second;
  // Includes may chain through any number of entries: past the cap they are missing.
  if (depth_ >= kMaxIncludeDepth) return 0;
  // Counts nested calls of this function. An entry refused at the cap is not recorded, so it can
  // still be compiled when reached by a shorter path.
  depth_++;
  rule* r = g.registerRule([&](ruleID id) {
    // Recorded before create runs, so a rule that includes itself finds this id and does not
    // recurse again.
    compiledRuleIDs_[raw] = id;
    return create(id, raw, g, repository);
  });
  depth_--;
  return r ? r->id : 0;
}

std::shared_ptr<rule> RuleFactory::create(ruleID id, const RawRulePtr& rawPtr, ruleFactoryHelper& g,
                                          const Repository& repository) {
  const RawRule& raw = *rawPtr;
  // The order decides the kind: a non-empty match wins over begin, a rule without begin becomes
  // include-only, and a non-empty while wins over end.
  if (raw.Match && !raw.Match->empty()) {
    auto r = std::make_shared<matchRule>();
    r->id = id;
    SetNames(*r, raw, false);
    r->match = newRegExpSource(*raw.Match, id);
    r->captures = compileCaptures(raw.Captures, g, repository);
    return r;
  }
  if (!raw.Begin) {
    auto r = std::make_shared<includeOnlyRule>();
    r->id = id;
    SetNames(*r, raw, true);
    // The rule's own repository goes in front of the outer one, so its names win for the patterns
    // below.
    Repository repo = raw.Repository ? repositoryOf(&*raw.Repository, repository) : repository;
    if (!raw.Patterns && raw.Include && !raw.Include->empty()) {
      // Wraps a bare include in a one-entry list, so compilePatterns can resolve it like any
      // other. The wrapper is not recorded in compiledRuleIDs_, because an entry with an include
      // is replaced by its target.
      auto synthetic = std::make_shared<RawRule>();
      synthetic->Include = raw.Include;
      std::tie(r->patterns, r->hasMissingPatterns) =
          compilePatterns(std::vector<RawRulePtr>{synthetic}, g, repo);
    } else {
      std::tie(r->patterns, r->hasMissingPatterns) = compilePatterns(raw.Patterns, g, repo);
    }
    return r;
  }
  // The general captures serve as the fallback for begin, while and end alike. Each use compiles
  // them again into separate capture rules.
  const auto& beginCaps = raw.BeginCaptures ? raw.BeginCaptures : raw.Captures;
  if (raw.While && !raw.While->empty()) {
    auto r = std::make_shared<beginWhileRule>();
    r->id = id;
    SetNames(*r, raw, true);
    r->begin = newRegExpSource(*raw.Begin, id);
    r->beginCaptures = compileCaptures(beginCaps, g, repository);
    r->whileCaptures = compileCaptures(raw.WhileCaptures ? raw.WhileCaptures : raw.Captures, g, repository);
    // Carries whileRuleID and not the rule's own id, so a match on it can be told apart from a
    // match on begin. The end pattern below does the same with endRuleID.
    r->while_ = newRegExpSource(*raw.While, whileRuleID);
    r->whileHasBackReferences = r->while_.hasBackReferences;
    std::tie(r->patterns, r->hasMissingPatterns) = compilePatterns(raw.Patterns, g, repository);
    return r;
  }
  auto r = std::make_shared<beginEndRule>();
  r->id = id;
  SetNames(*r, raw, true);
  r->begin = newRegExpSource(*raw.Begin, id);
  r->beginCaptures = compileCaptures(beginCaps, g, repository);
  r->end = newRegExpSource(raw.End.value_or(""), endRuleID);
  r->endHasBackReferences = r->end.hasBackReferences;
  r->endCaptures = compileCaptures(raw.EndCaptures ? raw.EndCaptures : raw.Captures, g, repository);
  r->applyEndPatternLast = raw.ApplyEndPatternLast;
  std::tie(r->patterns, r->hasMissingPatterns) = compilePatterns(raw.Patterns, g, repository);
  return r;
}

CaptureList RuleFactory::compileCaptures(const std::optional<RawCaptures>& captures, ruleFactoryHelper& g,
                                         const Repository& repository) {
  if (!captures) return {};
  std::vector<std::pair<int64_t, const RawRulePtr*>> numbered;
  int64_t maxKey = 0;
  for (const auto& [key, desc] : *captures) {
    auto n = parseDecimalPrefix(key);
    // Keys that are not numbers, are negative or exceed the limit are ignored, which also bounds
    // the size of the list below.
    if (!n || *n < 0 || *n > kMaxCaptureKey) continue;
    maxKey = std::max(maxKey, *n);
    numbered.emplace_back(*n, &desc);
  }
  // Indexed by capture number: keys 0 and 2 give three slots, and slot 1 stays null. If two keys
  // parse to the same number, such as "1" and "01", the later one in the map takes the slot.
  CaptureList out(size_t(maxKey) + 1);
  for (const auto& [n, descPtr] : numbered) {
    const RawRulePtr& desc = *descPtr;
    if (!desc) continue;
    // A description with patterns is also compiled as a rule of its own, to be applied to the
    // captured text. With 0 the capture just gives names.
    ruleID retokenize = desc->Patterns ? getCompiledRuleID(desc, g, repository) : 0;
    // Kept outside the lambda so that the typed pointer is still at hand after registration.
    std::shared_ptr<captureRule> made;
    g.registerRule([&](ruleID id) {
      made = std::make_shared<captureRule>();
      made->id = id;
      SetNames(*made, *desc, true);
      made->retokenizeCapturedWithRuleID = retokenize;
      return made;
    });
    out[size_t(n)] = std::move(made);
  }
  return out;
}

// Returns the ids that could be resolved and whether any entry was lost: three entries with one
// unknown include give two ids and true.
std::pair<std::vector<ruleID>, bool> RuleFactory::compilePatterns(const std::optional<std::vector<RawRulePtr>>& patterns,
                                                                  ruleFactoryHelper& g, const Repository& repository) {
  std::vector<ruleID> ids;
  size_t total = patterns ? patterns->size() : 0;
  if (!patterns) return {ids, false};
  for (const auto& entry : *patterns) {
    if (!entry) continue;
    ruleID id = 0;
    if (entry->Include && !entry->Include->empty()) {
      const std::string& inc = *entry->Include;
      // Four forms are told apart: "$self" and "$base" are looked up with their sign, "#name"
      // without its hash, "scope#name" means an entry of another grammar, and a plain "scope"
      // means that grammar's "$self".
      if (inc == "$base" || inc == "$self") {
        id = getCompiledRuleID(repository ? repository->find(inc) : nullptr, g, repository);
      } else if (size_t hash = inc.find('#'); hash == 0) {
        id = getCompiledRuleID(repository ? repository->find(inc.substr(1)) : nullptr, g, repository);
      } else {
        std::string scope = hash == std::string::npos ? inc : inc.substr(0, hash);
        std::string entryName = hash == std::string::npos ? "$self" : inc.substr(hash + 1);
        // An unknown scope leaves the id at 0, so the entry is dropped and counts as missing.
        if (g.hasExternalGrammar(scope)) id = externalIncludeID(scope, entryName, g, repository);
      }
    } else {
      id = getCompiledRuleID(entry, g, repository);
    }
    // A rule still being built (reached again through "$self") is not in the table yet.
    if (id == 0 || ShouldBePruned(g.getRule(id))) continue;
    ids.push_back(id);
  }
  return {ids, ids.size() != total};
}

// Registers a placeholder and leaves the other grammar's rules uncompiled until they are needed.
// Includes of the same scope and entry share one placeholder, which keeps the repository of the
// first.
ruleID RuleFactory::externalIncludeID(const std::string& scope, const std::string& entry, ruleFactoryHelper& g,
                                      const Repository& repository) {
  std::string key = scope + "#" + entry;
  if (auto it = externalIDs_.find(key); it != externalIDs_.end()) return it->second;
  rule* r = g.registerRule([&](ruleID id) {
    auto made = std::make_shared<includeOnlyRule>();
    made->id = id;
    made->external = std::make_unique<externalInclude>(externalInclude{scope, entry, repository});
    return made;
  });
  // Recording the id afterwards is enough here, as the callback compiles nothing and cannot come
  // back to this key.
  externalIDs_[key] = r->id;
  return r->id;
}

void RuleFactory::resolveExternalInclude(includeOnlyRule& r, ruleFactoryHelper& g) {
  // Moved out before anything is compiled, so a repeated or nested call finds null and returns,
  // and the include is resolved at most once.
  std::unique_ptr<externalInclude> inc = std::move(r.external);
  if (!inc) return;
  ruleID id = 0;
  if (auto ext = g.getExternalGrammar(inc->scope, inc->repository); ext && ext->Repository) {
    // Made without a parent, so names inside the other grammar are not looked up in the including
    // one.
    Repository extRepo = repositoryOf(&*ext->Repository);
    id = getCompiledRuleID(extRepo->find(inc->entry), g, extRepo);
  }
  if (id != 0 && !ShouldBePruned(g.getRule(id))) r.patterns.push_back(id);
  // If nothing was found, the rule stays with no patterns and is now marked as missing them, so
  // later checks by ShouldBePruned drop it.
  r.hasMissingPatterns = r.patterns.empty();
}

}  // namespace zuv::textmate
