#include "cmd/zuv/startup.h"

namespace zuv::cmd::zuv {

void Startup::runApplication() {
  // The window is built by the application shell once it exists; until then say so
  // once the terminal is back.
  exitCode = 2;
  finalNotice = "zuv: the editor window is not built yet\n";
}

}  // namespace zuv::cmd::zuv
