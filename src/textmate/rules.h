// Compiled rules: typed rules with ids, pattern sources and child rule ids, made from
// raw rules by the rule factory, which resolves every include of the grammar on the
// way; an include of another grammar becomes a stand-in rule that loads and compiles
// that grammar when its patterns are first collected.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "textmate/raw_grammar.h"
#include "textmate/regexp_source.h"

namespace zuv::textmate {

// Includes nested deeper than this (a chain of repository entries) count as missing.
inline constexpr int kMaxIncludeDepth = 1000;
// Capture keys above this are skipped.
inline constexpr int64_t kMaxCaptureKey = 10000;

// The repository in effect: a rule's own entries over the enclosing ones.
struct repositoryScope {
  const RawRepository* own = nullptr;
  std::shared_ptr<const repositoryScope> parent;
  RawRulePtr find(const std::string& name) const;
};
using Repository = std::shared_ptr<const repositoryScope>;
Repository repositoryOf(const RawRepository* own, Repository parent = nullptr);

class rule;

class includeOnlyRule;

// What collecting patterns needs: rules by id, the grammar's scanner options, and
// resolving a stand-in for another grammar's rule.
class ruleRegistry {
 public:
  virtual ~ruleRegistry() = default;
  virtual rule* getRule(ruleID id) const = 0;
  virtual std::vector<oniguruma::ScannerOption> scannerOptions() = 0;
  virtual void resolveExternalInclude(includeOnlyRule& r) = 0;
  // Whether the patterns of a scanner about to be built are compiled; when not, the
  // grammar notes them and no scanner is built (the line stops there).
  virtual bool patternsReady(const std::vector<std::string>&) { return true; }
};

// What the rule factory needs from its grammar.
class ruleFactoryHelper : public ruleRegistry {
 public:
  // Allocates the next id, calls creator with it and stores what it returns.
  virtual rule* registerRule(const std::function<std::shared_ptr<rule>(ruleID)>& creator) = 0;
  // The grammar's private copy of another grammar, or nothing.
  virtual std::shared_ptr<RawGrammar> getExternalGrammar(const std::string& scopeName,
                                                         const Repository& repository) = 0;
  // Whether getExternalGrammar can give the scope, without loading it if it can.
  virtual bool hasExternalGrammar(const std::string& scopeName) = 0;
};

// An include of another grammar's entry, kept until first use.
struct externalInclude {
  std::string scope;
  std::string entry;  // "$self" for the whole grammar
  Repository repository;
};

enum class RuleKind { kCapture, kMatch, kIncludeOnly, kBeginEnd, kBeginWhile };

class rule {
 public:
  virtual ~rule() = default;
  virtual RuleKind kind() const = 0;

  ruleID getID() const { return id; }
  // The name with capture references filled in when it has any and captures are given.
  std::string getName(Runes line, const Captures* captures) const;
  std::string getContentName(Runes line, const Captures* captures) const;
  // The scanner of this rule's pattern list in the asked anchor variant; none while
  // its patterns are not ready (ruleRegistry::patternsReady).
  virtual std::shared_ptr<const compiledRule> compileAG(ruleRegistry& g, const std::optional<std::string>& endText,
                                                       bool allowA, bool allowG);

  std::optional<Location> location;
  ruleID id = 0;
  bool nameIsCapturing = false;
  std::string name;
  bool contentNameIsCapturing = false;
  std::string contentName;

 protected:
  virtual regexpSourceList& getCachedCompiledPatterns(ruleRegistry& g, const std::optional<std::string>& endText);
};

class captureRule : public rule {
 public:
  RuleKind kind() const override { return RuleKind::kCapture; }
  std::shared_ptr<const compiledRule> compileAG(ruleRegistry&, const std::optional<std::string>&, bool,
                                               bool) override;
  ruleID retokenizeCapturedWithRuleID = 0;
};

// Capture rules by capture number; entries may be empty.
using CaptureList = std::vector<std::shared_ptr<captureRule>>;

class matchRule : public rule {
 public:
  RuleKind kind() const override { return RuleKind::kMatch; }
  regexpSource match;
  CaptureList captures;

 protected:
  regexpSourceList& getCachedCompiledPatterns(ruleRegistry& g, const std::optional<std::string>& endText) override;

 private:
  std::unique_ptr<regexpSourceList> cachedCompiledPatterns_;
};

class includeOnlyRule : public rule {
 public:
  RuleKind kind() const override { return RuleKind::kIncludeOnly; }
  std::vector<ruleID> patterns;
  bool hasMissingPatterns = false;
  // Set on a stand-in until it is resolved; patterns are empty until then.
  std::unique_ptr<externalInclude> external;

 protected:
  regexpSourceList& getCachedCompiledPatterns(ruleRegistry& g, const std::optional<std::string>& endText) override;

 private:
  std::unique_ptr<regexpSourceList> cachedCompiledPatterns_;
};

class beginEndRule : public rule {
 public:
  RuleKind kind() const override { return RuleKind::kBeginEnd; }
  regexpSource begin;
  CaptureList beginCaptures;
  regexpSource end;
  bool endHasBackReferences = false;
  CaptureList endCaptures;
  bool applyEndPatternLast = false;
  std::vector<ruleID> patterns;
  bool hasMissingPatterns = false;

 protected:
  regexpSourceList& getCachedCompiledPatterns(ruleRegistry& g, const std::optional<std::string>& endText) override;

 private:
  std::unique_ptr<regexpSourceList> cachedCompiledPatterns_;
};

class beginWhileRule : public rule {
 public:
  RuleKind kind() const override { return RuleKind::kBeginWhile; }
  std::shared_ptr<const compiledRule> compileWhileAG(ruleRegistry& g, const std::optional<std::string>& endText,
                                                     bool allowA, bool allowG);
  regexpSource begin;
  CaptureList beginCaptures;
  CaptureList whileCaptures;
  regexpSource while_;
  bool whileHasBackReferences = false;
  std::vector<ruleID> patterns;
  bool hasMissingPatterns = false;

 protected:
  regexpSourceList& getCachedCompiledPatterns(ruleRegistry& g, const std::optional<std::string>& endText) override;

 private:
  std::unique_ptr<regexpSourceList> cachedCompiledPatterns_;
  std::unique_ptr<regexpSourceList> cachedCompiledWhilePatterns_;
};

// Appends the patterns r contributes, flattening include-only rules in order and
// resolving stand-ins on the way. Walks with an explicit stack; an include-only rule
// reached a second time (a cycle of includes) adds nothing more.
void collectPatterns(ruleRegistry& g, rule& r, regexpSourceList& out);

class RuleFactory {
 public:
  ruleID getCompiledRuleID(const RawRulePtr& raw, ruleFactoryHelper& g, const Repository& repository);
  CaptureList compileCaptures(const std::optional<RawCaptures>& captures, ruleFactoryHelper& g,
                              const Repository& repository);
  std::pair<std::vector<ruleID>, bool> compilePatterns(const std::optional<std::vector<RawRulePtr>>& patterns,
                                                       ruleFactoryHelper& g, const Repository& repository);
  // Loads the stand-in's grammar and compiles the included entry.
  void resolveExternalInclude(includeOnlyRule& r, ruleFactoryHelper& g);

 private:
  std::shared_ptr<rule> create(ruleID id, const RawRulePtr& raw, ruleFactoryHelper& g, const Repository& repository);
  ruleID externalIncludeID(const std::string& scope, const std::string& entry, ruleFactoryHelper& g,
                           const Repository& repository);

  std::unordered_map<RawRulePtr, ruleID> compiledRuleIDs_;
  // Stand-ins by "scope#entry": one per included entry, as one copy per grammar.
  std::unordered_map<std::string, ruleID> externalIDs_;
  int depth_ = 0;
};

// The number at the start of a capture key (after blanks and a sign); none without digits.
std::optional<int64_t> parseDecimalPrefix(std::string_view key);

}  // namespace zuv::textmate
