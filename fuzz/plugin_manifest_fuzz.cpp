// A plugin's manifest is outside input: any bytes must decode and validate to a
// manifest or an error, never a crash or a sanitizer report.
#include <cstdint>
#include <string_view>

#include "plugin/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto m = zuv::plugin::DecodeManifest(in, "/plugins/p");
  if (m.ok()) {
    (void)m->Title();
    for (const auto& t : m->Themes) (void)t.ID();
    (void)m->Permissions.DisplayEntries();
    (void)zuv::plugin::DiffPermissions(zuv::plugin::PermissionSet{}, m->Permissions);
  }
  return 0;
}
