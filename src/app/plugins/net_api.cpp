/*
 * Sends the HTTP requests plugins make and holds redirects and resolved addresses to a plugin's
 * grant. Get and Post both go through send, which checks the URL, fills a net::Request and gives
 * net::Do two callbacks: one judges redirect targets, the other the addresses behind a host.
 * ForPlugin makes the per-plugin object whose allow and everyHost those callbacks consult. An
 * object without them applies neither grant check, only the scheme and redirect limits.
 */
#include "app/plugins/net_api.h"

#include "base/text.h"
#include "net/client.h"
#include "net/url.h"
#include "plugin/permissions.h"

namespace zuv::app {
namespace {

plugin::ParsedURL parsed(const net::URL& u) { return {u.Scheme, u.Host, u.Port, u.HostPart}; }

}  // namespace

base::Error validateURL(const std::string& text) {
  auto u = net::ParseURL(text);
  if (!u) return base::Error::Wrap("invalid URL", u.error());
  if (u->Scheme != "http" && u->Scheme != "https")
    return base::Errorf("URL scheme {} not allowed, only http and https", base::Quote(u->Scheme));
  return {};
}

base::Error PluginNetworkAPI::checkRedirect(const net::URL& next, int made) const {
  if (made >= 10) return base::Error::New("stopped after 10 redirects");
  // The scheme is checked again for each redirect target, so an https URL can't lead on to ftp.
  if (auto err = validateURL(next.Text)) return err;
  if (allow) return allow(parsed(next));
  return {};
}

plugin::HTTPResult PluginNetworkAPI::send(const base::Context& ctx, const std::string& method, const std::string& url,
                                          const std::optional<plugin::HTTPHeaders>& headers, const std::string& body) {
  plugin::HTTPResult r;
  if (auto err = validateURL(url)) {
    r.Err = err;
    return r;
  }
  net::Request req;
  req.Method = method;
  req.URL = url;
  req.Body = body;
  req.Ctx = ctx;
  req.Timeout = timeout;
  req.Resolve = resolve;
  req.MaxRedirects = 11;  // checkRedirect stops at 10 with its own text
  if (headers) {
    // One value per canonical name: a later spelling of a name replaces an earlier one.
    std::map<std::string, std::pair<std::string, std::string>> byName;
    // The key is the canonical name, so x-n and X-N share one entry, and the request's header list
    // comes out sorted by that name.
    for (const auto& [k, v] : *headers) byName[net::CanonicalHeader(k)] = {net::CanonicalHeader(k), v};
    for (const auto& entry : byName) req.Headers.push_back(entry.second);
  }
  req.CheckRedirect = [this](const net::URL& next, int made) { return checkRedirect(next, made); };
  auto every = everyHost;
  req.CheckAddress = [every](const sockaddr* addr, const net::URL& target) -> base::Error {
    if (!every) return {};  // the manager's own object: no grant to hold to
    if (every() || !net::isNamedHost(target.Host)) return {};
    if (net::isLocalAddress(addr))
      return base::Errorf("permission denied: network.http host {} resolves to a local address",
                          base::Quote(target.Host));
    return {};
  };
  auto resp = net::Do(req);
  if (!resp) {
    r.Err = resp.error();
    return r;
  }
  r.Status = resp->Status;
  r.Body = std::move(resp->Body);
  r.Headers = std::move(resp->Headers);
  return r;
}

plugin::HTTPResult PluginNetworkAPI::Get(const base::Context& ctx, const std::string& url,
                                         const std::optional<plugin::HTTPHeaders>& headers) {
  return send(ctx, "GET", url, headers, "");
}

plugin::HTTPResult PluginNetworkAPI::Post(const base::Context& ctx, const std::string& url,
                                          const std::optional<plugin::HTTPHeaders>& headers, const std::string& body) {
  return send(ctx, "POST", url, headers, body);
}

// timeout and resolve are copied at this point, so they must be set on the shared object first;
// later changes there don't reach the plugin's copy.
std::shared_ptr<plugin::NetworkAPI> PluginNetworkAPI::ForPlugin(plugin::URLCheck check,
                                                                 std::function<bool()> every) {
  auto copy = std::make_shared<PluginNetworkAPI>();
  copy->timeout = timeout;
  copy->resolve = resolve;
  copy->allow = std::move(check);
  copy->everyHost = std::move(every);
  return copy;
}

}  // namespace zuv::app
