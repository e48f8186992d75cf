// The grammar registry: scope name → ready grammar instance. It asks its loader for
// raw grammars (each scope once), loads what a grammar includes before making the
// instance, and keeps raw grammars and instances for its whole life.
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
};

class Registry : public grammarRepository, public std::enable_shared_from_this<Registry> {
 public:
  static std::shared_ptr<Registry> NewRegistry(RegistryOptions options);

  base::Result<std::shared_ptr<Grammar>> LoadGrammar(const std::string& scopeName);
  void Dispose();

  RawGrammarPtr lookup(const std::string& scopeName) const override;
  std::vector<std::string> injections(const std::string& scopeName) const override;

 private:
  struct grammarLoad {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    base::Error err;
  };
  class dependencyProcessor;

  explicit Registry(RegistryOptions options) : options_(std::move(options)) {}
  base::Error loadSingleGrammar(const std::string& scopeName);

  RegistryOptions options_;
  mutable std::shared_mutex mu_;
  std::map<std::string, RawGrammarPtr> rawGrammars_;
  std::map<std::string, std::shared_ptr<Grammar>> grammars_;
  std::map<std::string, std::vector<std::string>> injectionMap_;
  std::map<std::string, std::shared_ptr<grammarLoad>> grammarLoads_;
  bool disposed_ = false;
};

}  // namespace zuv::textmate
