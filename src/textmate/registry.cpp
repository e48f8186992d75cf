/*
 * Loads raw grammars through the caller's callbacks and makes one Grammar instance per scope. The
 * first request for a scope creates a grammarLoad record and runs the loader, while others wait on
 * that record. Finished records stay in the map, so a failed or empty load is remembered and not
 * tried again. mu_ guards the maps, the options and disposed_, and is released while the callbacks
 * run.
 */
#include "textmate/registry.h"

namespace zuv::textmate {

namespace {

base::Error ErrDisposed() { return base::Error::New("textmate: registry disposed"); }

base::Error ErrNoGrammar(const std::string& scope) {
  return base::Errorf("textmate: no grammar provided for <{}>", scope);
}

}  // namespace

std::shared_ptr<Registry> Registry::NewRegistry(RegistryOptions options) {
  // The constructor is private, which rules out make_shared, and shared ownership is what makes
  // weak_from_this work.
  return std::shared_ptr<Registry>(new Registry(std::move(options)));
}

base::Result<std::shared_ptr<Grammar>> Registry::LoadGrammar(const std::string& scopeName) {
  {
    std::shared_lock lock(mu_);
    if (disposed_) return ErrDisposed();
  }
  if (base::Error err = loadSingleGrammar(scopeName)) return err;
  std::unique_lock lock(mu_);
  // Dispose may have run while the lock was free, so the state is checked again.
  if (disposed_) return ErrDisposed();
  // Another thread may have made the instance meanwhile. Find and insert happen under one
  // exclusive lock, so a scope keeps a single instance.
  if (auto it = grammars_.find(scopeName); it != grammars_.end()) return it->second;
  auto raw = rawGrammars_.find(scopeName);
  if (raw == rawGrammars_.end() || !raw->second) return ErrNoGrammar(scopeName);
  // grammars_ owns the new grammar, so it is handed a weak pointer back to the registry; a strong
  // one could form an ownership cycle.
  auto g = Grammar::newGrammar(scopeName, raw->second, weak_from_this(), patterns_);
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
      // The loading thread needs mu_ to store its result, so a waiter must let go of it first. The
      // shared pointer keeps the record alive even if Dispose clears the map.
      lock.unlock();
      std::unique_lock wait(load->mu);
      load->cv.wait(wait, [&] { return load->done; });
      return load->err;
    }
    load = std::make_shared<grammarLoad>();
    grammarLoads_[scopeName] = load;
    // A copy, because the callbacks run without the lock and Dispose may empty options_ in the
    // meantime.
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
  // The result is stored under the grammar's own name, so a different name would leave the
  // requested scope empty.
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
    // Marked done after the maps are filled, so a woken waiter finds the grammar there. A null
    // grammar without an error also ends here with an empty err.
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

RawGrammarPtr Registry::lookup(const std::string& scopeName) {
  {
    std::shared_lock lock(mu_);
    if (disposed_) return nullptr;
    if (auto it = rawGrammars_.find(scopeName); it != rawGrammars_.end()) return it->second;
  }
  // A failed load leaves the scope without a grammar, as a missing one does.
  if (loadSingleGrammar(scopeName)) return nullptr;
  std::shared_lock lock(mu_);
  auto it = rawGrammars_.find(scopeName);
  return it == rawGrammars_.end() ? nullptr : it->second;
}

bool Registry::hasGrammar(const std::string& scopeName) {
  std::function<bool(const std::string&)> has;
  {
    std::shared_lock lock(mu_);
    if (disposed_) return false;
    if (rawGrammars_.count(scopeName)) return true;
    // Once a load has begun, its outcome decides through lookup and the callback is not asked. The
    // callback is copied out so that it runs without the lock.
    if (!grammarLoads_.count(scopeName)) has = options_.HasGrammar;
  }
  return has ? has(scopeName) : lookup(scopeName) != nullptr;
}

std::vector<std::string> Registry::injections(const std::string& scopeName) const {
  std::shared_lock lock(mu_);
  auto it = injectionMap_.find(scopeName);
  return it == injectionMap_.end() ? std::vector<std::string>{} : it->second;
}

}  // namespace zuv::textmate
