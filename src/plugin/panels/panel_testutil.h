// Test helper: a plugin with panels whose global render function draws one frame onto
// a virtual surface.
#pragma once

#include <gtest/gtest.h>

#include <lua.hpp>
#include <memory>
#include <string>

#include "base/file.h"
#include "plugin/panels/panel_proxy.h"
#include "plugin/panels/panel_widget.h"
#include "plugin/plugin.h"
#include "widgets/surface.h"

namespace zuv::plugin::testing {

struct PanelHarness {
  std::shared_ptr<Plugin> p = std::make_shared<Plugin>();
  widgets::VirtualSurface surface;
  std::shared_ptr<PanelProxy> proxy;
  std::vector<std::string> log;

  explicit PanelHarness(const std::string& source, int64_t w = 20, int64_t h = 5, PanelHost host = {})
      : surface(w, h) {
    p->Name = "t";
    // Picture tests build strings of 100 MiB, which string.rep needs twice over.
    p->MemoryLimit = size_t{1} << 30;
    p->Panels = NewPanelFactory(std::move(host));
    p->Log = [this](std::string_view, std::string_view msg) { log.emplace_back(msg); };
    auto err = p->InitFromSource(source);
    EXPECT_FALSE(err) << err.message();
  }

  static PanelHarness FromFile(const std::string& name, int64_t w = 20, int64_t h = 5) {
    auto src = base::ReadRegularFile(std::string(ZUV_TESTDATA_DIR) + "/" + name);
    EXPECT_TRUE(static_cast<bool>(src)) << name;
    return PanelHarness(src ? *src : std::string(), w, h);
  }

  // Runs the global render once with a new frame.
  base::Error Render() {
    lua_getglobal(p->State(), "render");
    auto fn = LuaRef::Pop(p->StateOwner());
    proxy = NewPanelProxy(surface, p);
    return CallRenderWith(*p, fn, proxy);
  }

  const std::vector<WidgetDesc>& Descs() const { return proxy->descs; }
};

}  // namespace zuv::plugin::testing
