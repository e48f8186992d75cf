// A terminal device for tests: reads nothing, accepts and drops every write, and every
// mode change succeeds. Tests override what they watch.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "tui/tty.h"

namespace zuv::tui::testing {

class StubTty : public Tty {
 public:
  base::Result<size_t> Read(std::span<char>) override { return size_t{0}; }
  base::Result<size_t> Write(std::string_view d) override { return d.size(); }
  base::Error Start() override { return {}; }
  base::Error Drain() override { return {}; }
  base::Error Stop() override { return {}; }
  base::Result<WinSize> WindowSize() override { return WinSize{}; }
  void NotifyResize(std::function<void()>) override {}
  base::Error Close() override { return {}; }
};

}  // namespace zuv::tui::testing
