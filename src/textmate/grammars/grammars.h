// The grammars built into the program: an index of 124 rows (id, display name, scope
// name, aliases, file types), file-name detection, and their gzip-compressed assets,
// each decoded once per process on first use.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/embed.h"
#include "base/error.h"
#include "textmate/raw_grammar.h"

namespace zuv::textmate::grammars {

struct GrammarInfo {
  std::string ID;
  std::string DisplayName;
  std::string ScopeName;
  std::vector<std::string> Aliases;
  std::vector<std::string> FileTypes;  // as written in the asset
};

// Lookups return copies; not found is nullopt.
std::optional<GrammarInfo> InfoForID(std::string_view id);        // trimmed, lower-cased
std::optional<GrammarInfo> InfoForAlias(std::string_view alias);  // trimmed, lower-cased
std::optional<GrammarInfo> InfoForScope(std::string_view scope);  // exact
std::vector<GrammarInfo> Infos();
// The scope for a file name or path; empty when no grammar claims it.
std::string ScopeForFilename(std::string_view name);
std::optional<GrammarInfo> InfoForFilename(std::string_view name);

// The embedded grammar of a scope, decoded once per process; a null grammar and no
// error for a scope that has no asset.
base::Result<RawGrammarPtr> Load(const std::string& scope);
// Whether Load has a grammar for the scope, without decoding it.
bool Has(const std::string& scope);

// Number of keys of the file-name table.
size_t fileTypeKeyCount();

// The load cache over a list of assets named "data/<id>.json.gz".
class assetCache {
 public:
  explicit assetCache(std::span<const base::EmbeddedFile> files) : files_(files) {}
  base::Result<RawGrammarPtr> Load(const std::string& scope);
  // Asset decodes so far.
  int decodesForTesting() const { return decodes_.load(); }

 private:
  struct cacheEntry {
    std::once_flag once;
    RawGrammarPtr grammar;
    base::Error err;
  };
  std::span<const base::EmbeddedFile> files_;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<cacheEntry>> entries_;
  std::atomic<int> decodes_{0};
};

// The assets linked into the program.
std::span<const base::EmbeddedFile> EmbeddedAssets();

}  // namespace zuv::textmate::grammars
