// Optional operations of the views an editor tab can show, found with dynamic_cast.
#pragma once

#include <string>

namespace zuv::ui {

// Reads its file again.
class ContentRefresher {
 public:
  virtual ~ContentRefresher() = default;
  virtual void Refresh() = 0;
};

// A plugin's view: the key its plugin knows it by.
class PluginTabKeyProvider {
 public:
  virtual ~PluginTabKeyProvider() = default;
  virtual std::string PluginTabKey() = 0;
};

}  // namespace zuv::ui
