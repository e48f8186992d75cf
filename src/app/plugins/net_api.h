// HTTP for plugins: a 30 s limit per request, redirects checked hop by hop against the
// plugin's grant, credentials dropped when a hop leaves the origin, and local addresses
// refused for hosts granted by name.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "plugin/host.h"

namespace zuv::net {
struct URL;
}

namespace zuv::app {

class PluginNetworkAPI : public plugin::NetworkAPI, public plugin::PluginScopedNetwork {
 public:
  std::chrono::milliseconds timeout{30000};
  plugin::URLCheck allow;              // none: every URL (the manager's shared object)
  std::function<bool()> everyHost;     // none: local addresses are refused for names
  std::vector<std::string> resolve;    // tests only: "host:port:address"

  plugin::HTTPResult Get(const base::Context& ctx, const std::string& url,
                         const std::optional<plugin::HTTPHeaders>& headers) override;
  plugin::HTTPResult Post(const base::Context& ctx, const std::string& url,
                          const std::optional<plugin::HTTPHeaders>& headers, const std::string& body) override;
  std::shared_ptr<plugin::NetworkAPI> ForPlugin(plugin::URLCheck check, std::function<bool()> everyHost) override;

  base::Error checkRedirect(const net::URL& next, int made) const;

 private:
  plugin::HTTPResult send(const base::Context& ctx, const std::string& method, const std::string& url,
                          const std::optional<plugin::HTTPHeaders>& headers, const std::string& body);
};

// "invalid URL: …", or a scheme other than http and https.
base::Error validateURL(const std::string& text);

}  // namespace zuv::app
