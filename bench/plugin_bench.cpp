// Start-up cost per approved plugin: a fresh sandbox, the modules registered and an
// entry file that requires "zuv" and sets a timer. And the cost of one frame of a busy
// plugin panel, paid on the UI loop for every visible one.
#include <benchmark/benchmark.h>

#include <fstream>
#include <lua.hpp>

#include "base/tempdir.h"
#include "plugin/manager.h"
#include "plugin/panels/panel_widget.h"
#include "plugin/plugin.h"
#include "widgets/surface.h"

namespace {

void BM_PluginInit(benchmark::State& state) {
  zuv::base::TempDir dir("zuv-plugin-bench");
  std::ofstream(dir.path() + "/main.lua") << "local zuv = require('zuv')\n"
                                             "zuv.set_timeout(60000, function() end)\n";
  for (auto _ : state) {
    auto p = std::make_shared<zuv::plugin::Plugin>();
    p->Name = "bench";
    p->Dir = dir.path();
    p->Manifest.Entry = "main.lua";
    if (auto err = p->Init()) {
      state.SkipWithError(err.message().c_str());
      break;
    }
    p->Destroy();
  }
}
BENCHMARK(BM_PluginInit);

// 20 small approved plugins, each listening for "cursor.change".
struct Twenty {
  zuv::base::TempDir dir{"zuv-manager-bench"};
  Twenty() {
    std::string reg = "[";
    for (int i = 0; i < 20; ++i) {
      std::string name = "p" + std::to_string(i);
      std::string folder = dir.Join("plugins/" + name);
      dir.WriteFile("plugins/" + name + "/plugin.zuv.json",
                    R"({"name": ")" + name + R"(", "entry": "main.lua", "permissions": {"events.editor": true}})");
      dir.WriteFile("plugins/" + name + "/main.lua",
                    "local n = 0\nrequire('zuv.events').on('cursor.change', function(path) n = n + #path end)\n");
      reg += std::string(i ? "," : "") + R"({"name": ")" + name +
             R"(", "enabled": true, "permissions": {"events.editor": true}})";
    }
    dir.WriteFile("plugins.zuv.json", reg + "]");
  }
  std::unique_ptr<zuv::plugin::Manager> Load() {
    auto m = zuv::plugin::NewManager(dir.Join("plugins"), dir.Join("plugins.zuv.json"), {});
    m->LoadAll();
    return m;
  }
};

void BM_ManagerLoadAll20(benchmark::State& state) {
  Twenty t;
  for (auto _ : state) {
    auto m = t.Load();
    if (m->PluginCount() != 20) {
      state.SkipWithError("not every plugin loaded");
      break;
    }
  }
}
BENCHMARK(BM_ManagerLoadAll20);

void BM_DispatchCursorChange20(benchmark::State& state) {
  Twenty t;
  auto m = t.Load();
  std::vector<zuv::plugin::EventValue> args{std::string("/home/user/project/src/main.cpp")};
  for (auto _ : state) m->DispatchEvent("cursor.change", args);
}
BENCHMARK(BM_DispatchCursorChange20);

// 300 labels, a tree of 1,000 nodes and a table of 1,000 rows: render, reconcile and
// draw into 120 x 40, after the first frame built the widgets.
void BM_PanelFrame(benchmark::State& state) {
  auto p = std::make_shared<zuv::plugin::Plugin>();
  p->Name = "bench";
  p->Panels = zuv::plugin::NewPanelFactory();
  if (auto err = p->InitFromSource(R"(
    local nodes, rows = {}, {}
    for i = 1, 100 do
      local kids = {}
      for j = 1, 9 do kids[j] = {id = i .. "." .. j, label = "child " .. j} end
      nodes[i] = {id = tostring(i), label = "node " .. i, children = kids, expanded = i % 2 == 0}
    end
    for i = 1, 1000 do rows[i] = {tostring(i), "name " .. i, "value"} end
    local cols = {{label = "#", width = 6}, {label = "Name"}, {label = "Value", width = 10}}
    function render(p)
      for i = 1, 300 do p:label("label " .. i) end
      p:tree({items = nodes})
      p:table({columns = cols, rows = rows})
    end)")) {
    state.SkipWithError(err.message().c_str());
    return;
  }
  lua_getglobal(p->State(), "render");
  auto render = zuv::plugin::LuaRef::Pop(p->StateOwner());
  auto panel = zuv::plugin::NewPluginPanelWidget(p, render, nullptr, {});
  zuv::widgets::VirtualSurface s(120, 40);
  panel->SetRect({0, 0, 120, 40});
  panel->Render(s);
  for (auto _ : state) panel->Render(s);
  state.counters["created"] = static_cast<double>(panel->State().stats.created);
}
BENCHMARK(BM_PanelFrame)->Unit(benchmark::kMillisecond);

}  // namespace
