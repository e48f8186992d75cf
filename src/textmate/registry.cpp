#include "textmate/registry.h"

#include <set>
#include <unordered_set>

namespace zuv::textmate {

namespace {

base::Error ErrDisposed() { return base::Error::New("textmate: registry disposed"); }

base::Error ErrNoGrammar(const std::string& scope) {
  return base::Errorf("textmate: no grammar provided for <{}>", scope);
}

// A dependency: a whole grammar, or one repository entry of it.
struct reference {
  std::string scope;
  std::optional<std::string> rule;
  std::string key() const { return rule ? scope + "#" + *rule : scope; }
};

}  // namespace

// One LoadGrammar call's walk over the raw rules of the grammars it reaches.
class Registry::dependencyProcessor {
 public:
  dependencyProcessor(const Registry& r, std::string initial) : registry_(r), initial_(std::move(initial)) {
    full_.insert(initial_);
    queue_.push_back({initial_, std::nullopt});
  }

  std::vector<reference>& queue() { return queue_; }

  base::Error processQueue() {
    std::vector<reference> taken = std::move(queue_);
    queue_.clear();
    refs_.clear();
    refKeys_.clear();
    visited_.clear();
    for (const auto& ref : taken)
      if (base::Error err = collectReferencesOfReference(ref)) return err;
    for (const auto& r : refs_) {
      if (!r.rule) {
        if (!full_.insert(r.scope).second) continue;
      } else if (full_.count(r.scope) || !partial_.insert(r.key()).second) {
        continue;
      }
      queue_.push_back(r);
    }
    return {};
  }

 private:
  // One step of the walk: a grammar's top level, a rule, or an include inside a rule.
  struct item {
    enum Kind { kTopLevel, kRule, kInclude } kind;
    RawGrammarPtr base, self;
    RawRulePtr rule;
    Repository repo;
    std::string include;
  };

  void add(reference r) {
    if (refKeys_.insert(r.key()).second) refs_.push_back(std::move(r));
  }

  base::Error collectReferencesOfReference(const reference& ref) {
    RawGrammarPtr self = registry_.lookup(ref.scope);
    if (!self) return ref.scope == initial_ ? ErrNoGrammar(initial_) : base::Error();
    RawGrammarPtr base = registry_.lookup(initial_);
    if (!base) return ErrNoGrammar(initial_);
    if (!ref.rule) {
      walk({item::kTopLevel, base, self, nullptr, nullptr, {}});
    } else if (self->Repository) {
      if (auto it = self->Repository->find(*ref.rule); it != self->Repository->end())
        walk({item::kRule, base, self, it->second, repositoryOf(&*self->Repository), {}});
    }
    for (const auto& s : registry_.injections(ref.scope)) add({s, std::nullopt});
    return {};
  }

  // Depth-first in document order, with an explicit stack; each rule once per pass.
  void walk(item first) {
    std::vector<item> stack{std::move(first)};
    while (!stack.empty()) {
      item it = std::move(stack.back());
      stack.pop_back();
      switch (it.kind) {
        case item::kTopLevel: {
          Repository repo = it.self->Repository ? repositoryOf(&*it.self->Repository) : nullptr;
          if (it.self->Injections)
            for (auto r = it.self->Injections->rbegin(); r != it.self->Injections->rend(); ++r)
              stack.push_back({item::kRule, it.base, it.self, r->second, repo, {}});
          if (it.self->Patterns)
            for (auto r = it.self->Patterns->rbegin(); r != it.self->Patterns->rend(); ++r)
              stack.push_back({item::kRule, it.base, it.self, *r, repo, {}});
          break;
        }
        case item::kRule: {
          if (!it.rule || !visited_.insert(it.rule.get()).second) break;
          Repository merged = it.rule->Repository ? repositoryOf(&*it.rule->Repository, it.repo) : it.repo;
          if (it.rule->Include && !it.rule->Include->empty())
            stack.push_back({item::kInclude, it.base, it.self, nullptr, merged, *it.rule->Include});
          if (it.rule->Patterns)
            for (auto r = it.rule->Patterns->rbegin(); r != it.rule->Patterns->rend(); ++r)
              stack.push_back({item::kRule, it.base, it.self, *r, merged, {}});
          break;
        }
        case item::kInclude:
          include(it, stack);
          break;
      }
    }
  }

  void include(const item& it, std::vector<item>& stack) {
    const std::string& inc = it.include;
    if (inc == "$base") {
      stack.push_back({item::kTopLevel, it.base, it.base, nullptr, nullptr, {}});
    } else if (inc == "$self") {
      stack.push_back({item::kTopLevel, it.base, it.self, nullptr, nullptr, {}});
    } else if (inc[0] == '#') {
      if (RawRulePtr r = it.repo ? it.repo->find(inc.substr(1)) : nullptr)
        stack.push_back({item::kRule, it.base, it.self, r, it.repo, {}});
    } else {
      size_t hash = inc.find('#');
      std::string scope = hash == std::string::npos ? inc : inc.substr(0, hash);
      RawGrammarPtr target = scope == it.self->ScopeName ? it.self : scope == it.base->ScopeName ? it.base : nullptr;
      if (!target) {
        add({scope, hash == std::string::npos ? std::nullopt : std::optional<std::string>(inc.substr(hash + 1))});
      } else if (hash != std::string::npos) {
        if (RawRulePtr r = it.repo ? it.repo->find(inc.substr(hash + 1)) : nullptr)
          stack.push_back({item::kRule, it.base, target, r, it.repo, {}});
      } else {
        stack.push_back({item::kTopLevel, it.base, target, nullptr, nullptr, {}});
      }
    }
  }

  const Registry& registry_;
  std::string initial_;
  std::set<std::string> full_, partial_;
  std::vector<reference> queue_;
  std::vector<reference> refs_;
  std::set<std::string> refKeys_;
  std::unordered_set<const RawRule*> visited_;
};

std::shared_ptr<Registry> Registry::NewRegistry(RegistryOptions options) {
  return std::shared_ptr<Registry>(new Registry(std::move(options)));
}

base::Result<std::shared_ptr<Grammar>> Registry::LoadGrammar(const std::string& scopeName) {
  {
    std::shared_lock lock(mu_);
    if (disposed_) return ErrDisposed();
  }
  dependencyProcessor walk(*this, scopeName);
  while (!walk.queue().empty()) {
    for (const auto& ref : walk.queue())
      if (base::Error err = loadSingleGrammar(ref.scope)) return err;
    if (base::Error err = walk.processQueue()) return err;
  }
  std::unique_lock lock(mu_);
  if (disposed_) return ErrDisposed();
  if (auto it = grammars_.find(scopeName); it != grammars_.end()) return it->second;
  auto raw = rawGrammars_.find(scopeName);
  if (raw == rawGrammars_.end() || !raw->second) return ErrNoGrammar(scopeName);
  auto g = Grammar::newGrammar(scopeName, raw->second, weak_from_this());
  grammars_[scopeName] = g;
  return g;
}

base::Error Registry::loadSingleGrammar(const std::string& scopeName) {
  std::shared_ptr<grammarLoad> load;
  RegistryOptions callbacks;
  {
    std::unique_lock lock(mu_);
    if (disposed_) return ErrDisposed();
    if (auto it = grammarLoads_.find(scopeName); it != grammarLoads_.end()) {
      load = it->second;
      lock.unlock();
      std::unique_lock wait(load->mu);
      load->cv.wait(wait, [&] { return load->done; });
      return load->err;
    }
    load = std::make_shared<grammarLoad>();
    grammarLoads_[scopeName] = load;
    callbacks = options_;
  }
  base::Error err;
  RawGrammarPtr raw;
  if (callbacks.LoadGrammar) {
    auto r = callbacks.LoadGrammar(scopeName);
    if (r.ok())
      raw = *r;
    else
      err = r.error();
  }
  if (!err && raw && raw->ScopeName != scopeName)
    err = base::Errorf("textmate: grammar loader for <{}> returned grammar for <{}>", scopeName, raw->ScopeName);
  std::vector<std::string> injected;
  if (!err && raw && callbacks.GetInjections) injected = callbacks.GetInjections(scopeName);
  {
    std::unique_lock lock(mu_);
    if (disposed_) {
      err = ErrDisposed();
    } else if (!err && raw) {
      rawGrammars_[raw->ScopeName] = raw;
      injectionMap_[raw->ScopeName] = std::move(injected);
    }
  }
  {
    std::lock_guard done(load->mu);
    load->err = err;
    load->done = true;
  }
  load->cv.notify_all();
  return err;
}

void Registry::Dispose() {
  std::unique_lock lock(mu_);
  if (disposed_) return;
  disposed_ = true;
  options_ = {};
  rawGrammars_.clear();
  grammars_.clear();
  injectionMap_.clear();
  grammarLoads_.clear();
}

RawGrammarPtr Registry::lookup(const std::string& scopeName) const {
  std::shared_lock lock(mu_);
  auto it = rawGrammars_.find(scopeName);
  return it == rawGrammars_.end() ? nullptr : it->second;
}

std::vector<std::string> Registry::injections(const std::string& scopeName) const {
  std::shared_lock lock(mu_);
  auto it = injectionMap_.find(scopeName);
  return it == injectionMap_.end() ? std::vector<std::string>{} : it->second;
}

}  // namespace zuv::textmate
