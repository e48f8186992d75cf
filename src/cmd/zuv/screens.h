// Opening the screen: the real terminal (with the reply reader and the host palette
// capture) or an in-memory screen for scripted runs.
#pragma once

#include <memory>

#include "app/shell/host_palette.h"
#include "base/error.h"
#include "term/osc_reader.h"
#include "term/sim_screen.h"
#include "term/tcell_screen.h"

namespace zuv::cmd::zuv {

struct OpenedScreen {
  std::unique_ptr<term::TcellScreen> screen;
  std::shared_ptr<term::SimScreen> sim;              // in-memory screen only
  std::shared_ptr<app::TerminalPalette> palette;     // real terminal only
  std::shared_ptr<term::OSCReader> osc;              // real terminal only
};

// The controlling terminal (/dev/tty, never standard input, so piped text still
// works). Its error text, with `listen` wrapped as the --listen message, is what the
// caller prints before exiting with status 2.
base::Result<OpenedScreen> initTerminalScreen(bool listen);
// width × height, 80 × 25 when either is not positive.
OpenedScreen initSimulationScreen(int width, int height);

}  // namespace zuv::cmd::zuv
