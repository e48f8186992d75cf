// The clone address from arbitrary text, with gh present and absent: never crash; the
// folder name never holds "/" or ":" (it is joined below the chosen parent); gh is
// chosen only for owner/repo, and only when present.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/sourcecontrol/clone.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  for (bool gh : {false, true}) {
    zuv::app::CloneSource s = zuv::app::cloneSource(in, gh);
    if (s.Name.find_first_of("/:") != std::string::npos) std::abort();
    if (s.UseGH && !gh) std::abort();
    if (s.UseGH) {
      // The short form: one slash, no colon, nothing gh could take as an option.
      const size_t slash = s.Source.find('/');
      if (slash == std::string::npos || s.Source.find('/', slash + 1) != std::string::npos) std::abort();
      if (s.Source.find(':') != std::string::npos || s.Source.empty() || s.Source[0] == '-') std::abort();
    }
  }
  return 0;
}
