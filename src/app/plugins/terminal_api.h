// The host terminal object of plugins: the application's integrated terminals.
#pragma once

#include "plugin/host.h"

namespace zuv::app {

class App;

// 1 << 20 is 1048576 bytes, counted as bytes and not characters. The limit is inclusive: a text of
// 1048576 bytes passes and one of 1048577 is refused.
inline constexpr size_t kMaxTerminalSend = size_t{1} << 20;

class PluginTerminalAPI : public plugin::TerminalAPI {
 public:
  explicit PluginTerminalAPI(App& a) : app(&a) {}
  void RequestTerminalPalette() override;
  base::Error TerminalClose(const std::string& id) override;
  base::Error TerminalFocus(const std::string& id) override;
  std::vector<plugin::TerminalInfo> TerminalList() override;
  std::pair<std::string, std::map<std::string, std::string>> TerminalPalette() override;
  base::Result<std::string> TerminalScreen(const std::string& id) override;
  base::Error TerminalSend(const std::string& id, std::string_view text) override;
  base::Result<std::string> TerminalSpawn(const plugin::TerminalSpawnSpec& spec) override;
  base::Result<std::string> TerminalTail(const std::string& id, int64_t lines) override;

 private:
  // Borrowed from the constructor's reference, so it starts non-null and is not deleted here; the
  // App must outlive every call made through this object.
  App* app;
};

}  // namespace zuv::app
