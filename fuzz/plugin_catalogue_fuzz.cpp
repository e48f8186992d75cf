// The community catalogue is downloaded data: whatever parses goes through the
// maintained-repository rule and the Plugins panel's search without a crash or a hang.
#include <cstdint>
#include <string_view>

#include "app/plugins/plugins_panel.h"
#include "plugin/catalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto r = zuv::plugin::ParseRemoteRegistry(in);
  if (!r.ok()) return 0;
  for (const auto& e : *r) {
    (void)zuv::plugin::normalizeRepo(e.Repo);
    (void)zuv::plugin::IsMaintained(e.Repo, *r);
    (void)zuv::app::matchesSearch(e, e.Description);
    (void)zuv::app::matchesSearch(e, e.Name + " " + e.Author);
  }
  return 0;
}
