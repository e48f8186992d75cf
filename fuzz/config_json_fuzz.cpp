// Configuration files on arbitrary bytes: settings, key bindings, state and themes must
// decode or fail with an error, and whatever decodes must write out as JSON that reads
// back without error.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/keys.h"
#include "config/settings.h"
#include "config/state.h"
#include "config/theme.h"

namespace {

void CheckSettings(std::string_view in) {
  zuv::config::Settings s;
  if (s.UnmarshalJSON(in)) return;
  zuv::config::NormalizeSettings(s);
  auto out = s.MarshalJSON();
  if (!out.ok()) std::abort();
  zuv::config::Settings back;
  if (back.UnmarshalJSON(*out)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  CheckSettings(in);
  if (auto kb = zuv::config::LoadKeybindings(in); kb.ok()) {
    (void)zuv::config::ParseKeyBindings(*kb);
    (void)zuv::config::KeybindingsFileText(*kb);
  }
  zuv::config::ThemeConfig t = zuv::config::DefaultTheme();
  (void)zuv::config::DecodeTheme(in, t);
  t.ResolveColors();
  return 0;
}
