/*
 * Downloads a JSON list of plugins, decodes it into entries, and decides whether a repository
 * counts as maintained. FetchRemoteRegistry hands the body to ParseRemoteRegistry, and the entries
 * that come out are what IsMaintained searches. Nothing is kept between calls, so the caller holds
 * the list.
 */
#include "plugin/catalogue.h"

#include <nlohmann/json.hpp>

#include "config/text.h"
#include "config/json_bind.h"
#include "net/client.h"

namespace zuv::plugin {

namespace json = config::json;

namespace {

// The code-hosting host and the maintainers' account there.
constexpr std::string_view kMaintainedPrefix = "github.com/quillorbex/";

}  // namespace

void BindFields(json::Fields& f, RemoteRegistryEntry& e) {
  f.Add("name", e.Name)
      .Add("displayName", e.DisplayName)
      .Add("repo", e.Repo)
      .Add("description", e.Description)
      .Add("author", e.Author)
      .Add("version", e.Version)
      .Add("tags", e.Tags)
      .Add("path", e.Path)
      .Add("featured", e.Featured)
      .Add("community", e.Community);
}

base::Result<std::vector<RemoteRegistryEntry>> ParseRemoteRegistry(std::string_view data) {
  std::vector<RemoteRegistryEntry> out;
  json::Value v;
  base::Error err = json::Parse(data, v);
  // null goes on to Decode as an array does; an object or a scalar stops here with a plainer
  // message.
  if (!err && !v.is_null() && !v.is_array()) err = base::Error::New("the catalogue is not a list");
  if (!err) err = json::Decode(v, out);
  if (err) return base::Error::Wrap("parse registry", err);
  return out;
}

base::Result<std::vector<RemoteRegistryEntry>> FetchRemoteRegistry(const std::string& url, bool allowHTTP,
                                                                   base::Context ctx) {
  net::Request req;
  req.URL = url;
  req.Ctx = std::move(ctx);
  req.Timeout = std::chrono::seconds(10);
  // The extra byte lets the size check below tell a body over the limit from one that exactly
  // fills it.
  req.MaxBody = kMaxCatalogueBytes + 1;
  req.MaxRedirects = 11;  // the first request and ten redirects
  auto first = net::ParseURL(url);
  // The redirect check gets the first URL's host and port only when allowHTTP is set and the URL
  // parses. A parse failure is not reported here; the request still goes to net::Do.
  req.CheckRedirect = net::HTTPSRedirectsOnly(allowHTTP && first.ok() ? first->HostPart : std::string());
  auto r = net::Do(req);
  if (!r.ok()) return base::Error::Wrap("fetch registry", r.error());
  if (r->Status != 200) return base::Errorf("registry returned status {}", r->Status);
  if (r->Body.size() > kMaxCatalogueBytes)
    return base::Error::Wrap("read registry", base::Errorf("registry larger than {} bytes", kMaxCatalogueBytes));
  return ParseRemoteRegistry(r->Body);
}

std::string normalizeRepo(std::string_view repo) {
  std::string n = config::ToLower(config::TrimSpace(repo));
  std::string_view s = n;
  if (s.starts_with("https://")) s.remove_prefix(8);
  if (s.starts_with("www.")) s.remove_prefix(4);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  if (s.ends_with(".git")) s.remove_suffix(4);
  return std::string(s);
}

bool IsMaintained(std::string_view repo, const std::vector<RemoteRegistryEntry>& entries) {
  std::string n = normalizeRepo(repo);
  if (n.empty()) return false;
  if (std::string_view(n).starts_with(kMaintainedPrefix)) {
    std::string_view rest = std::string_view(n).substr(kMaintainedPrefix.size());
    // Exactly one path segment may follow the prefix: "tool" passes, while "tool/sub" must be
    // found in the entries. The rest is empty when the input was the account followed by "/.git",
    // and ".." would point outside the account.
    if (!rest.empty() && rest != ".." && rest.find('/') == std::string_view::npos) return true;
  }
  // An entry counts only when it states community as false; one that leaves the field out does
  // not.
  for (const auto& e : entries)
    if (e.Community && !*e.Community && normalizeRepo(e.Repo) == n) return true;
  return false;
}

}  // namespace zuv::plugin
