/*
 * Builds an OpenedScreen in one of two shapes: on a real terminal the palette queries the host
 * through the same OSC reader the screen holds, while a headless screen comes with its simulation
 * handle and no palette or reader.
 */
#include "cmd/zuv/screens.h"

#include "app/exec/script.h"
#include "tui/dev_tty.h"

namespace zuv::cmd::zuv {

base::Result<OpenedScreen> initTerminalScreen(bool listen) {
  // Both failure points go through here; without listen the cause is passed on unchanged.
  auto fail = [&](const base::Error& cause) -> base::Error {
    if (!listen) return cause;
    return base::Error::Wrap("--listen needs a real terminal (TTY); for headless use --exec instead", cause);
  };
  auto tty = tui::DevTty::Open();
  if (!tty.ok()) return fail(tty.error());
  tui::ScreenOptions opts;
  opts.reply_window *= app::execPatience();
  auto scr = term::TcellScreen::NewTerminfoScreenFromTty(*tty, opts);
  if (!scr.ok()) return fail(scr.error());
  OpenedScreen out;
  out.screen = std::move(*scr);
  out.osc = out.screen->SharedOsc();
  out.palette = app::NewTerminalPalette(app::NewOSCQuerier(out.osc));
  return out;
}

OpenedScreen initSimulationScreen(int width, int height) {
  auto h = term::NewHeadlessScreen(width, height);
  OpenedScreen out;
  out.screen = std::move(h.screen);
  out.sim = std::move(h.sim);
  return out;
}

}  // namespace zuv::cmd::zuv
