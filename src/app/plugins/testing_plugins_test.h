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
#include "term/sim_screen.h"
#include "term/tcell_screen.h"
#include "widgets/surface.h"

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
  // Hostile plugins move tens of MiB; under the sanitizers that can cost seconds of
  // processor time on a busy machine, which is not what these tests are about.
  m->CallTimeLimit = std::chrono::minutes(2);
  m->CallWallLimit = std::chrono::minutes(2);
  StartPlugins(app);
  return m;
}

// The rows of a surface as the terminal shows them: each cell goes through the screen's
// cell writer, which puts a replacement character for text it will not send.
inline std::string ShownText(const widgets::VirtualSurface& s) {
  auto [w, h] = s.Size();
  auto screen = term::NewHeadlessScreen(static_cast<int>(w), static_cast<int>(h));
  std::string out;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      if (const term::Cell* c = s.CellAt(x, y)) screen.screen->SetCell(x, y, *c);
    for (int x = 0; x < w; ++x) out += screen.sim->Get(x, y).text;
    out += "\n";
  }
  return out;
}

}  // namespace zuv::app::testing
