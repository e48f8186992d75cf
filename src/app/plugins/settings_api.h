// The host settings object of plugins: the live settings as a tree of dotted keys.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plugin/host.h"

namespace zuv::config {
struct Settings;
}

namespace zuv::app {

class App;

// The dotted keys ("editor.tabSize") whose values differ between the two records; ""
// alone when either cannot be encoded.
std::vector<std::string> changedSettingsKeys(const config::Settings& before, const config::Settings& after);

class PluginSettingsAPI : public plugin::SettingsAPI {
 public:
  explicit PluginSettingsAPI(App& a) : app(&a) {}
  std::optional<std::string> Get(const std::string& key) override;
  base::Error Set(const std::string& key, const std::string& json) override;

 private:
  App* app;
};

}  // namespace zuv::app
