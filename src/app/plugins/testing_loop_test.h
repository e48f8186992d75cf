// Test helper: a plugin wired into a whole window over a headless screen, with a
// command registry; the test runs the window's loop.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/plugins/bridge.h"
#include "app/plugins/input.h"
#include "app/shell/testing_shell_test.h"
#include "base/timer.h"
#include "command/command.h"
#include "plugin/lua_testutil.h"
#include "plugin/plugin.h"
#include "ui/group/editor_group.h"

namespace zuv::app::testing {

inline const std::string kLoopPluginSource = std::string(plugin::testing::kShowPrelude) + "zuv = require('zuv')";

struct LoopPlugin {
  Sandbox sb;
  Window w;
  command::Registry reg;
  std::shared_ptr<base::WorkerGroup> workers = std::make_shared<base::WorkerGroup>();
  std::shared_ptr<plugin::Plugin> p = std::make_shared<plugin::Plugin>();

  // The window opens args (a.txt holds "abc"); the plugin is granted grant (JSON).
  explicit LoopPlugin(std::vector<std::string> args, const std::string& grant = R"({"input": true})")
      : w((sb.Write("a.txt", "abc\n"), args)) {
    w.Init();
    w.app->Reg = &reg;
    InstallPluginBridge(*w.app);
    p->Name = "in";
    p->Enabled = true;
    EXPECT_FALSE(p->Granted.UnmarshalJSON(grant));
    p->Workers = workers;
    EXPECT_FALSE(p->InitFromSource(kLoopPluginSource));
    WirePlugin(*w.app, p);
  }
  ~LoopPlugin() {
    p->Destroy();
    workers->Wait();
  }
  std::string run(const std::string& code) { return plugin::testing::RunChunk(*p, code); }
  std::string global(const char* name) { return plugin::testing::GlobalText(*p, name); }
  std::string firstLine() { return std::string(w.app->EditorGroup->ActiveBuffer()->Lines()[0].view()); }
  // The batches posted to the loop so far, without running it.
  std::vector<pluginInput> posted() {
    std::vector<pluginInput> out;
    while (auto ev = w.events->Poll())
      if (auto* in = std::get_if<tui::InterruptEvent>(&*ev))
        if (auto* rec = std::any_cast<pluginInput>(&in->data)) out.push_back(*rec);
    return out;
  }
};

}  // namespace zuv::app::testing
