// The application objects a plugin reaches through its modules (editor, files,
// processes, network, settings, terminals). The host implements them; the manager
// hands them to every plugin it loads. Kept free of Lua and toolkit headers.
#pragma once

#include <functional>
#include <memory>

#include "base/error.h"

namespace zuv::plugin {

struct ParsedURL;

class EditorAPI {
 public:
  virtual ~EditorAPI() = default;
};

class FilesystemAPI {
 public:
  virtual ~FilesystemAPI() = default;
};

class SpawnedProcess {
 public:
  virtual ~SpawnedProcess() = default;
};

class SystemAPI {
 public:
  virtual ~SystemAPI() = default;
};

class NetworkAPI {
 public:
  virtual ~NetworkAPI() = default;
};

class SettingsAPI {
 public:
  virtual ~SettingsAPI() = default;
};

class TerminalAPI {
 public:
  virtual ~TerminalAPI() = default;
};

// Checks one URL (a request's or a redirect's target) against a plugin's grant.
using URLCheck = std::function<base::Error(const ParsedURL&)>;

// A network object that can hand each plugin a view bound to that plugin's grant.
// The manager finds it on the network object with dynamic_cast.
class PluginScopedNetwork {
 public:
  virtual ~PluginScopedNetwork() = default;
  virtual std::shared_ptr<NetworkAPI> ForPlugin(URLCheck check) = 0;
};

}  // namespace zuv::plugin
