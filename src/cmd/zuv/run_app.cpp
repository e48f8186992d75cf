#include "cmd/zuv/startup.h"

namespace zuv::cmd::zuv {

void Startup::runApplication() {
  // The window is built by the application shell once it exists.
  exitCode = 2;
}

}  // namespace zuv::cmd::zuv
