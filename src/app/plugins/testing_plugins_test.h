// Test helper: plugins from a testdata folder installed, approved and loaded into a
// headless application as start-up loads them.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "app/plugins/bridge.h"
#include "app/shell/app.h"
#include "base/tempdir.h"
#include "plugin/manager.h"

namespace zuv::app::testing {

// Copies every plugin folder of testdata/<folder> below tmp's "plugins", approves each
// (or those whose name does not begin with "new_") with its manifest's grant and
// starts the plugins.
inline std::shared_ptr<plugin::Manager> StartTestPlugins(App& app, base::TempDir& tmp, const std::string& folder,
                                                        bool approveNew = true) {
  namespace fs = std::filesystem;
  fs::create_directories(tmp.Join("plugins"));
  std::string reg = "[";
  for (const auto& e : fs::directory_iterator(std::string(ZUV_TESTDATA_DIR) + "/" + folder)) {
    std::string n = e.path().filename().string();
    fs::copy(e.path(), tmp.Join("plugins/" + n), fs::copy_options::recursive);
    auto man = plugin::LoadManifest(e.path().string());
    if (!approveNew && n.rfind("new_", 0) == 0) continue;
    reg += std::string(reg.size() > 1 ? "," : "") + R"({"name": ")" + n +
           R"(", "version": "1", "enabled": true, "grantsVersion": 2, "permissions": )" +
           man->Permissions.MarshalJSON() + "}";
  }
  tmp.WriteFile("plugins.zuv.json", reg + "]");
  auto m = NewAppPluginManager(app);
  StartPlugins(app);
  return m;
}

}  // namespace zuv::app::testing
