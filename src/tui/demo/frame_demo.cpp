// Draws a small framed screen on the controlling terminal and waits for "q"; the tests
// run it under a pseudo-terminal and under tmux. With "die" it kills itself after the
// first frame (SIGTERM, or the signal number given next), with "die-on-k" when k is
// typed, to check that a fatal signal still restores the terminal.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tui/dev_tty.h"
#include "tui/terminal_screen.h"

namespace {

using namespace zuv::tui;

void Draw(Screen& scr) {
  auto [w, h] = scr.Size();
  scr.Clear();
  Style border;
  border.fg = Color::Palette(4);
  int bw = w < 24 ? w : 24;
  for (int x = 0; x < bw; ++x) {
    scr.Put(x, 0, x == 0 ? "┌" : x == bw - 1 ? "┐" : "─", border);
    scr.Put(x, 3, x == 0 ? "└" : x == bw - 1 ? "┘" : "─", border);
  }
  for (int y = 1; y < 3; ++y) {
    scr.Put(0, y, "│", border);
    scr.Put(bw - 1, y, "│", border);
  }
  Style bold;
  bold.Set(AttrBold);
  std::string_view text = "zuv frame test";
  for (int x = 2; !text.empty(); ++x) text = scr.Put(x, 1, text, bold).first;
  std::string_view wide = "\xE4\xB8\xAD\xE6\x96\x87 ok";
  for (int x = 2; !wide.empty();) {
    auto [rest, cw] = scr.Put(x, 2, wide, Style{});
    wide = rest;
    x += cw;
  }
  (void)h;
  scr.Show();
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "frame";
  auto tty = DevTty::Open();
  if (!tty.ok()) {
    std::fprintf(stderr, "%s\n", tty.error().message().c_str());
    return 2;
  }
  TerminalScreen scr(*tty);
  if (auto err = scr.Init()) {
    std::fprintf(stderr, "%s\n", err.message().c_str());
    return 2;
  }
  scr.EnableMouse();
  scr.EnablePaste();
  Draw(scr);
  if (mode == "die") raise(argc > 2 ? std::atoi(argv[2]) : SIGTERM);
  while (auto ev = scr.Events().Wait()) {
    auto* k = std::get_if<KeyEvent>(&*ev);
    if (k && k->key == KeyRune && k->text == "q") break;
    if (k && k->key == KeyRune && k->text == "k" && mode == "die-on-k") raise(SIGTERM);
    if (std::holds_alternative<ResizeEvent>(*ev)) Draw(scr);
  }
  scr.Fini();
  return 0;
}
