// The host settings object of plugins: the live settings as a tree of dotted keys.
#pragma once

#include <optional>
#include <string>

#include "plugin/host.h"

namespace zuv::app {

class App;

class PluginSettingsAPI : public plugin::SettingsAPI {
 public:
  explicit PluginSettingsAPI(App& a) : app(&a) {}
  std::optional<std::string> Get(const std::string& key) override;
  base::Error Set(const std::string& key, const std::string& json) override;

 private:
  App* app;
};

}  // namespace zuv::app
