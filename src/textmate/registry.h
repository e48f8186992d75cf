// The grammar registry: scope name → ready grammar instance. It asks its loader for
// raw grammars (each scope once): the requested one when an instance is made, the
// ones it includes when a rule first reaches them. It keeps raw grammars, instances
// and the compiled patterns all its instances share for its whole life.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/error.h"
#include "textmate/grammar.h"

namespace zuv::textmate {

struct RegistryOptions {
  // A null grammar without an error: no such grammar.
  std::function<base::Result<RawGrammarPtr>(const std::string& scopeName)> LoadGrammar;
  std::function<std::vector<std::string>(const std::string& scopeName)> GetInjections;
  // Whether LoadGrammar has a grammar for a scope, answered without loading it. Without
  // it, the question is answered by loading.
  std::function<bool(const std::string& scopeName)> HasGrammar;
};

// Patterns the registry's grammars share: the per-grammar allowance times a few.
inline constexpr int64_t kSharedPatternCacheLimit = 4 * oniguruma::kPatternCacheLimit;

class Registry : public grammarRepository, public std::enable_shared_from_this<Registry> {
 public:
  static std::shared_ptr<Registry> NewRegistry(RegistryOptions options);

  base::Result<std::shared_ptr<Grammar>> LoadGrammar(const std::string& scopeName);
  void Dispose();

  RawGrammarPtr lookup(const std::string& scopeName) override;
  bool hasGrammar(const std::string& scopeName) override;
  std::vector<std::string> injections(const std::string& scopeName) const override;

 private:
  struct grammarLoad {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    base::Error err;
  };
  explicit Registry(RegistryOptions options) : options_(std::move(options)) {}
  base::Error loadSingleGrammar(const std::string& scopeName);

  RegistryOptions options_;
  mutable std::shared_mutex mu_;
  std::map<std::string, RawGrammarPtr> rawGrammars_;
  std::map<std::string, std::shared_ptr<Grammar>> grammars_;
  std::map<std::string, std::vector<std::string>> injectionMap_;
  std::map<std::string, std::shared_ptr<grammarLoad>> grammarLoads_;
  bool disposed_ = false;
  std::shared_ptr<oniguruma::PatternCache> patterns_ =
      std::make_shared<oniguruma::PatternCache>(kSharedPatternCacheLimit);
};

}  // namespace zuv::textmate
