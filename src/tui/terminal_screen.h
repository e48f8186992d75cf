// The screen on a real terminal: takes it over (raw mode, alternate screen), writes only
// the cells that changed, and decodes its input into the event queue.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "tui/cell_buffer.h"
#include "tui/frame_diff.h"
#include "tui/input.h"
#include "tui/key_reports.h"
#include "tui/screen.h"

namespace zuv::tui {

struct ScreenOptions {
  // 24-bit colour; unset: taken from COLORTERM.
  std::optional<bool> true_color;
  // Erasing fills with the current background; unset: from the terminfo entry of TERM.
  std::optional<bool> bce{};
  // CSI n b repeats the character before; unset: from the terminfo entry of TERM.
  std::optional<bool> rep{};
  std::chrono::milliseconds esc_delay{50};
  size_t queue_capacity = 128;
  // How long the answers to the start-up query are waited for. Until they are in, a
  // sequence the terminal began is held whole instead of timing out into keys, and
  // giving the terminal up (Fini, Suspend) waits for them first, so that none reaches
  // the program that reads the terminal next. 0: never waited for.
  std::chrono::milliseconds reply_window{1000};
  // A paste whose bytes stop this long before its end marker came is ended: a lost
  // marker would make every later key pasted text.
  std::chrono::milliseconds paste_silence{3000};
  // SIGTSTP gives the terminal back and SIGCONT takes it again (job_control.h).
  bool job_control = true;
};

class TerminalScreen : public Screen {
 public:
  explicit TerminalScreen(std::shared_ptr<Tty> tty, ScreenOptions opts = {});
  ~TerminalScreen() override;

  base::Error Init() override;
  void Fini() override;
  void Clear() override;
  std::pair<std::string_view, int> Put(int x, int y, std::string_view text, const Style& st) override;
  CellContent Get(int x, int y) override;
  void Show() override;
  void Sync() override;
  void ShowCursor(int x, int y) override;
  void HideCursor() override;
  void SetCursorStyle(CursorShape shape) override;
  std::pair<int, int> Size() override;
  std::pair<int, int> CellPixels() override;
  void LockRegion(int x, int y, int w, int h, bool lock) override;
  void EnableMouse() override;
  void DisableMouse() override;
  void EnablePaste() override;
  void DisablePaste() override;
  void EnableFocus() override;
  void DisableFocus() override;
  base::Error Suspend() override;
  base::Error Resume() override;
  EventQueue& Events() override { return *queue_; }
  std::shared_ptr<EventQueue> SharedEvents() override { return queue_; }
  // Writes through it make the screen forget the terminal's cursor and style.
  Tty* GetTty() override;

  // The terminal's own background colour, as it answered: cells of exactly that RGB
  // colour (without 24-bit colour: of its palette colour) are drawn in the default
  // background from now on, which erasing gives on every terminal. Cells drawn before
  // are drawn again (a resize event asks for them). Nothing (or a colour not RGB): not
  // known, every colour is drawn as itself again.
  void SetDefaultBackground(std::optional<Color> c);
  // fn runs whenever the terminal may have changed under the screen: a resize, the
  // focus back, the terminal taken again after a suspend or a stop (a multiplexer
  // attached from another terminal, a theme changed meanwhile). It runs under the input
  // lock and must not block.
  void SetOnTerminalChanged(std::function<void()> fn);

 private:
  struct Input;  // decoder state shared with the ESC timer
  class OthersTty;
  base::Error StartInput();
  void StopInput();
  // Waits (bounded) for the answers the terminal still owes; they are read and dropped.
  void AwaitAnswers();
  base::Error SuspendLocked();
  base::Error ResumeLocked();
  // Raw mode, modes and the whole frame again, for a terminal that may have been reset.
  void Retake();
  // The screen's modes and the whole frame written again (what the terminal shows is
  // unknown); the size to post.
  ResizeEvent EnterAgain();
  // The job-control hooks.
  void JobStop();
  void JobContinue();
  void OnResize();
  // The terminal's key reports chosen from its answers at start-up.
  void UseKeyReports(KeyReports k);
  bool ReadSize();
  std::string EnterSequence() const;
  std::string ExitSequence() const;
  void WriteLocked(const std::string& s);
  void ShowLocked(bool full);
  // c as the terminal shows it: RGB as its nearest palette colour without 24-bit colour.
  Color Shown(Color c);
  // A cell in st is drawn in the terminal's default background.
  bool TerminalBackground(const Style& st);
  void TerminalChanged();

  std::shared_ptr<Tty> tty_;
  std::unique_ptr<OthersTty> others_;
  ScreenOptions opts_;
  bool true_color_;
  bool bce_;
  bool rep_;
  std::shared_ptr<EventQueue> queue_;
  std::shared_ptr<Input> input_;
  std::thread reader_;
  std::atomic<bool> stop_reader_{false};
  // Init, Fini, Suspend, Resume and the job-control hooks, one at a time.
  std::mutex life_mu_;
  std::atomic<uint64_t> job_id_{0};
  bool job_stopped_ = false;  // suspended by a job-control stop

  std::mutex mu_;  // everything below
  CellBuffer back_;  // colours as shown (see Shown)
  std::optional<Color> default_bg_;  // the terminal's background, an RGB colour
  bool drawn_ = false;  // cells were put since Init
  std::array<std::pair<Color, Color>, 16> shown_{};
  CellBuffer front_;
  RowChanges changes_;  // of front_ against back_ as last written
  bool full_redraw_ = true;
  TermState term_;  // as last written
  int cursor_x_ = -1;
  int cursor_y_ = -1;
  bool cursor_shown_ = false;  // as last sent
  CursorShape shape_ = CursorShape::Default;
  CursorShape shape_sent_ = CursorShape::Default;
  bool mouse_ = false;
  bool paste_ = false;
  bool focus_ = false;
  KeyReports keys_ = KeyReports::Legacy;
  int px_w_ = 0;
  int px_h_ = 0;
  bool active_ = false;  // between Init/Resume and Fini/Suspend
  bool finished_ = false;  // under life_mu_
};

}  // namespace zuv::tui
