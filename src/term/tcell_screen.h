// The screen adapter every renderer draws through: cells name their colours by style
// number, direct-colour cells serve the integrated terminal, concealed cells, pointer
// shapes (OSC 22), and an event post that never blocks. Wraps a real terminal screen
// (with the reply reader in front of its input) or the in-memory SimScreen.
#pragma once

#include <memory>
#include <string>

#include "term/cell.h"
#include "term/osc_reader.h"
#include "term/sim_screen.h"
#include "tui/screen.h"
#include "tui/terminal_screen.h"

namespace zuv::term {

class TcellScreen : public Screen {
 public:
  // Takes over a real terminal: reply reader around the device, screen initialised,
  // mouse (all motion), bracketed paste and focus reporting on. With a reply window,
  // the terminal is asked for its default background within it (see
  // tui::TerminalScreen::SetDefaultBackground).
  static base::Result<std::unique_ptr<TcellScreen>> NewTerminfoScreenFromTty(std::shared_ptr<tui::Tty> tty,
                                                                             tui::ScreenOptions opts = {});
  ~TcellScreen() override;
  // Wraps a screen as it is (not initialised here): default table, no reply reader.
  static std::unique_ptr<TcellScreen> NewTcellScreenFrom(std::shared_ptr<tui::Screen> scr);

  void Clear() override;
  void HideCursor() override { scr_->HideCursor(); }
  void SetCell(int x, int y, const Cell& c) override;
  // An unknown value does nothing.
  void SetCursorStyle(CursorStyle cs) override;
  void Show() override { scr_->Show(); }
  void ShowCursor(int x, int y) override { scr_->ShowCursor(x, y); }
  std::pair<int, int> Size() override { return scr_->Size(); }

  void SetStyleMap(const StyleMap& m) { style_map_ = m; }
  const StyleMap& GetStyleMap() const { return style_map_; }
  // The terminal device; nullptr when there is none.
  tui::Tty* Tty() { return scr_->GetTty(); }
  void LockRegion(int x, int y, int w, int h, bool lock) { scr_->LockRegion(x, y, w, h, lock); }
  void Sync() { scr_->Sync(); }
  void Fini();

  // Sends the pointer shape ("default", "pointer", "text", …) when it changed.
  void SetPointerShape(const std::string& shape);
  void SetPointerShapesEnabled(bool on);
  bool PointerShapesEnabled() const { return pointer_shapes_enabled_; }

  // Never blocks; dropped silently once the screen is shut down. Always no error.
  base::Error PostEvent(tui::Event ev);

  tui::Screen& Lib() { return *scr_; }
  tui::EventQueue& Events() { return scr_->Events(); }
  std::shared_ptr<tui::EventQueue> SharedEvents() { return scr_->SharedEvents(); }
  // The reply reader; nullptr for a wrapped screen.
  OSCReader* Osc() { return osc_.get(); }
  std::shared_ptr<OSCReader> SharedOsc() { return osc_; }
  // Tests: returns once the background's asker has ended; while a question is out that
  // is after its answer.
  void WaitBackgroundQuestionForTesting();

 private:
  TcellScreen(std::shared_ptr<tui::Screen> scr, std::shared_ptr<OSCReader> osc);
  void Put(int x, int y, std::string_view text, const tui::Style& st) { scr_->Put(x, y, text, st); }

  // Asks for the terminal's background on a worker, again whenever the terminal may
  // have changed; Fini ends the wait.
  struct BackgroundQuestion;
  void AskBackground(const std::shared_ptr<tui::TerminalScreen>& lib, std::chrono::nanoseconds window);
  void EndBackgroundQuestion();

  std::shared_ptr<tui::Screen> scr_;
  std::shared_ptr<OSCReader> osc_;
  std::shared_ptr<BackgroundQuestion> background_;
  StyleMap style_map_;
  std::string pointer_shape_;
  bool pointer_shapes_enabled_ = true;
};

// A headless screen: the in-memory screen (width × height, 80 × 25 when either is 0 or
// less, event queue of 128) wrapped by the adapter; its first event is the resize.
struct HeadlessScreen {
  std::shared_ptr<SimScreen> sim;
  std::unique_ptr<TcellScreen> screen;
};
HeadlessScreen NewHeadlessScreen(int width, int height);

}  // namespace zuv::term
