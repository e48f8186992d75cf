// A grammar registry over a fresh asset cache: nothing decoded or compiled before.
#pragma once

#include <memory>
#include <string>

#include "textmate/grammars/grammars.h"
#include "textmate/registry.h"

namespace zuv::bench {

// Gives each instance its own asset cache and a registry that loads grammars through it.
struct coldRegistry {
  std::shared_ptr<textmate::grammars::assetCache> assets =
      std::make_shared<textmate::grammars::assetCache>(textmate::grammars::EmbeddedAssets());
  // Must stay declared after assets: members initialise in declaration order, and make() copies
  // that pointer.
  std::shared_ptr<textmate::Registry> registry = make(assets);

 private:
  static std::shared_ptr<textmate::Registry> make(const std::shared_ptr<textmate::grammars::assetCache>& assets) {
    textmate::RegistryOptions o;
    // Captured by value, so the callback itself keeps the cache alive.
    o.LoadGrammar = [assets](const std::string& s) { return assets->Load(s); };
    o.HasGrammar = [](const std::string& s) { return textmate::grammars::Has(s); };
    return textmate::Registry::NewRegistry(std::move(o));
  }
};

}  // namespace zuv::bench
