// Translation data on disk: bounded reads of a catalog, and the cached English catalog
// a translation was made from, read inside its folder only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "net/client.h"
#include "plugin/manifest.h"

namespace zuv::plugin {

inline constexpr size_t kMaxLanguageData = 2097152;

// 40 lower-case hexadecimal digits.
bool validSourceCommit(std::string_view commit);
// The bytes of an open descriptor, refusing more than kMaxLanguageData.
base::Result<std::string> readLanguageData(int fd, std::string_view name);
// The bytes of a regular file, refusing more than kMaxLanguageData.
base::Result<std::string> ReadLanguageData(const std::string& path);
// The cached English catalog of a commit: base/languages/sources/<commit>.json, opened
// without resolving anything outside base.
base::Result<std::string> ReadLanguageSource(const std::string& base, const std::string& commit);

// 26 characters of the RFC 4648 base32 alphabet from 130 random bits.
base::Result<std::string> randomBase32Token();

// Where translations and their English sources are fetched from; the test build lets
// tests point them at a local server.
struct LanguageEndpoints {
  std::string API;      // REST API
  std::string Raw;      // raw files
  std::string Program;  // the program's own repository, "owner/name"
};
// The built-in ones; in builds with tests both hosts are a closed local port.
LanguageEndpoints DefaultLanguageEndpoints();
const LanguageEndpoints& languageEndpoints();
// Tests: other endpoints; DefaultLanguageEndpoints() restores the built-in ones.
void SetLanguageEndpointsForTesting(LanguageEndpoints e);

// One GET: the caller's client. The default is 10 s, no redirects followed.
using LanguageClient = std::function<base::Result<net::Response>(const net::Request&)>;
LanguageClient DefaultLanguageClient();

// The cached English catalog of commit, else downloaded, checked and cached.
base::Result<std::string> loadLanguageSource(const base::Context& ctx, const LanguageClient& client,
                                             const std::string& base, const std::string& commit);
// Caches the English source of every translation of m that names one.
base::Error prepareLanguageSources(const base::Context& ctx, const std::string& base, const Manifest& m);

// The three numbers of a release text ("v1.2.3-rc.1+b" gives 1, 2, 3).
std::optional<std::array<uint64_t, 3>> releaseNumbers(std::string_view v);
// Whether a translation made for release `translation` is older than `running`; never
// for a running development build.
bool LanguageNeedsUpdate(std::string_view running, std::string_view translation);
// "owner/name" of a public repository address (web or SSH form).
base::Result<std::string> languageRepository(std::string_view address);
// The body of a 200 answer, at most kMaxLanguageData bytes.
base::Result<std::string> fetchLanguageData(const base::Context& ctx, const LanguageClient& client,
                                            const std::string& url);

struct LanguageUpdate {
  std::vector<Language> Languages;           // the new entries of the installed locales
  std::map<std::string, std::string> Files;  // "<installed locale>.json" to bytes
  bool empty() const { return Languages.empty() && Files.empty(); }
};
struct LanguageUpdateRequest {
  std::string Repo;       // repository address
  std::string RepoPath;   // the plugin's folder in it, may be empty
  std::string CacheBase;  // where English sources are cached
  std::vector<Language> Installed;
};
// Newer translation files for the installed locales from the repository's head; empty
// when the repository has none usable yet.
base::Result<LanguageUpdate> FetchLanguageUpdate(const base::Context& ctx, const LanguageClient& client,
                                                 std::string_view running, const LanguageUpdateRequest& req);

}  // namespace zuv::plugin
