/*
 * Draws the program's cells on a library screen: SetCell folds a cell's text, style numbers and
 * attributes into one library style and puts it. On a real terminal a worker also asks for the
 * background colour, at creation and again when the terminal changes, and passes the answer to the
 * library. Fini ends that question before it shuts the screen down. The headless variant draws
 * into memory and has neither reader nor question.
 */
#include "term/tcell_screen.h"

#include <mutex>

#include "base/timer.h"
#include "term/screen_text.h"
#include "textwidth/textwidth.h"

namespace zuv::term {
namespace {

// A slot outside the table reads as slot 0.
const tui::Style& Slot(const StyleMap& m, Style s) { return m[s >= 0 && s < kStyleCount ? s : 0]; }
// For places that compare the number itself: an overlay style of 700 becomes 0 and so counts as no
// overlay.
Style Clamp(Style s) { return s >= 0 && s < kStyleCount ? s : 0; }

bool ShapeNameSafe(std::string_view s) { return tui::SafeTerminalText(s); }

}  // namespace

TcellScreen::TcellScreen(std::shared_ptr<tui::Screen> scr, std::shared_ptr<OSCReader> osc)
    : scr_(std::move(scr)), osc_(std::move(osc)), style_map_(DefaultStyleMap()) {}

base::Result<std::unique_ptr<TcellScreen>> TcellScreen::NewTerminfoScreenFromTty(std::shared_ptr<tui::Tty> tty,
                                                                                  tui::ScreenOptions opts) {
  std::shared_ptr<OSCReader> osc = OSCReader::New(tty);
  // The screen reads and writes through this wrapper, so the reader can take answers out of the
  // input before the screen sees them.
  auto wrapped = std::make_shared<OSCTty>(std::move(tty), osc);
  auto scr = std::make_shared<tui::TerminalScreen>(wrapped, opts);
  if (base::Error err = scr->Init()) {
    osc->Close();
    return err;
  }
  scr->EnableMouse();
  scr->EnablePaste();
  scr->EnableFocus();
  std::unique_ptr<TcellScreen> out(new TcellScreen(scr, std::move(osc)));
  if (opts.reply_window > std::chrono::milliseconds::zero()) out->AskBackground(scr, opts.reply_window);
  return out;
}

TcellScreen::~TcellScreen() { EndBackgroundQuestion(); }

// One question at a time; asked again while one is out, it is asked once more after.
struct TcellScreen::BackgroundQuestion {
  // Weak, so that a waiting worker keeps neither the reader nor the screen alive.
  std::weak_ptr<OSCReader> osc;
  std::weak_ptr<tui::TerminalScreen> lib;
  std::chrono::nanoseconds window;
  std::mutex mu;  // the fields below
  bool closed = false;
  bool asking = false;
  bool again = false;
  std::shared_ptr<OSCReplyQueue> out;
  base::WorkerGroup workers;

  static void Ask(const std::shared_ptr<BackgroundQuestion>& self) {
    std::lock_guard lock(self->mu);
    if (self->closed) return;
    if (self->asking) {
      self->again = true;
      return;
    }
    // Set before the worker starts; if TryGo reports an error it is taken back, so a later call
    // can try again.
    self->asking = true;
    // Asked from the job-control and resize threads too: without a thread to spare the
    // question waits for the next change of terminal, and nothing throws there.
    if (self->workers.TryGo([self] { self->Run(); })) self->asking = false;
  }

  void Run() {
    for (;;) {
      auto reader = osc.lock();
      if (!reader) return;
      {
        // Checking closed and storing the queue under one lock means that EndBackgroundQuestion
        // either prevents the query or finds the queue it has to wake.
        std::lock_guard lock(mu);
        if (closed) return;
        out = reader->Query("11", window);
      }
      // Let go before the wait, which may last the whole window.
      reader.reset();
      const OSCReply r = out->Wait();
      std::optional<tui::Color> c;
      if (!r.Err) c = ReplyColor(r.Payload);
      {
        std::lock_guard lock(mu);
        if (closed) return;
      }
      // No answer, or one that is no colour: the terminal's background is unknown
      // again, whatever it was before. Another asker's question for the same (the
      // palette read) takes the answer, and none goes out while another program has
      // the terminal (taking it again asks): neither says anything new.
      if (!r.Err.Is(ErrQueryReplaced()) && !r.Err.Is(tui::ErrClosedPipe()))
        if (auto s = lib.lock()) s->SetDefaultBackground(c);
      // Both flags are settled under one lock, so a request cannot get lost: it either sees asking
      // and sets again, or finds asking false and starts a new worker.
      std::lock_guard lock(mu);
      if (closed || !again) {
        asking = false;
        return;
      }
      again = false;
    }
  }
};

void TcellScreen::AskBackground(const std::shared_ptr<tui::TerminalScreen>& lib, std::chrono::nanoseconds window) {
  background_ = std::make_shared<BackgroundQuestion>();
  background_->osc = osc_;
  background_->lib = lib;
  background_->window = window;
  // The library screen holds this callback, and a weak reference keeps it from prolonging the
  // question's life.
  lib->SetOnTerminalChanged([q = std::weak_ptr<BackgroundQuestion>(background_)] {
    if (auto p = q.lock()) BackgroundQuestion::Ask(p);
  });
  BackgroundQuestion::Ask(background_);
}

void TcellScreen::EndBackgroundQuestion() {
  if (!background_) return;
  std::shared_ptr<OSCReplyQueue> out;
  {
    std::lock_guard lock(background_->mu);
    background_->closed = true;
    out = background_->out;
  }
  // Wakes the worker from a wait that could last the whole window. It needs mu to see closed, so
  // this comes after the lock is released and before the wait for the worker.
  if (out) out->Deliver({"11", "", base::Error::New("screen closed")});
  background_->workers.Wait();
}

void TcellScreen::WaitBackgroundQuestionForTesting() {
  if (background_) background_->workers.Wait();
}

std::unique_ptr<TcellScreen> TcellScreen::NewTcellScreenFrom(std::shared_ptr<tui::Screen> scr) {
  return std::unique_ptr<TcellScreen>(new TcellScreen(std::move(scr), nullptr));
}

void TcellScreen::Clear() {
  auto [w, h] = Size();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) Put(x, y, " ", tui::Style{});
}

void TcellScreen::SetCell(int x, int y, const Cell& c) {
  // May own the characters that text points to, so it has to live until the last Put.
  const ScreenText drawn(c);
  const std::string_view text = drawn.Text();

  // Direct cells are finished here: the style table, the overlays and the hidden bit play no part,
  // and an unset colour stays the default.
  if (c.Direct) {
    tui::Style st;
    if (c.Fg.Set) st.fg = tui::Color::RGB(c.Fg.R, c.Fg.G, c.Fg.B);
    if (c.Bg.Set) st.bg = tui::Color::RGB(c.Bg.R, c.Bg.G, c.Bg.B);
    if (c.Attrs & AttrBold) st.Set(tui::AttrBold);
    if (c.Attrs & AttrUnderline) st.underline = tui::Underline::Single;
    if (c.Attrs & AttrItalic) st.Set(tui::AttrItalic);
    if (c.Attrs & AttrReverse) st.Set(tui::AttrReverse);
    if (c.Attrs & AttrBlink) st.Set(tui::AttrBlink);
    Put(x, y, text, st);
    return;
  }

  Style style = Clamp(c.Style);
  tui::Style st = Slot(style_map_, style);
  // The overlay gives the background and, if it has it, reverse video; text colour and attributes
  // stay. The text style's own underline and link are not carried over.
  if (Style bg = Clamp(c.BgStyle); bg != 0) {
    const tui::Style& b = Slot(style_map_, bg);
    tui::Style merged;
    merged.fg = st.fg;
    merged.bg = b.bg;
    merged.attrs = st.attrs;
    if (b.Has(tui::AttrReverse)) merged.Set(tui::AttrReverse);
    st = std::move(merged);
  }
  if (c.Attrs & AttrReverse) st.Set(tui::AttrReverse);
  if (Style ul = Clamp(c.UlStyle); ul != 0) {
    const tui::Style& u = Slot(style_map_, ul);
    // A slot with an underline lends its shape and colour. One without becomes a curly line in its
    // text colour, or in its underline colour when the text colour is the default.
    if (u.underline != tui::Underline::None) {
      st.underline = u.underline;
      st.ul_color = u.ul_color;
    } else {
      st.underline = tui::Underline::Curly;
      st.ul_color = u.fg.IsDefault() ? u.ul_color : u.fg;
    }
  }
  // Comes after the overlay, so a plain line replaces its shape while a colour set there remains.
  if (c.Underline) st.underline = tui::Underline::Single;
  if (c.Bold) st.Set(tui::AttrBold);
  // Both strings are checked, and one bad string drops the whole link; the text is still drawn.
  if (st.link && !(tui::SafeTerminalText(st.link->url) && tui::SafeTerminalText(st.link->id))) st.link.reset();

  if ((c.Attrs & AttrHidden) || style == StyleHidden) {
    bool reverse = st.Has(tui::AttrReverse);
    // In reverse video the colour seen behind the text is the foreground, so the hidden text is
    // painted in that one.
    tui::Color e = reverse ? st.fg : st.bg;
    if (!e.IsDefault()) {
      tui::Style hidden;
      hidden.fg = e;
      hidden.bg = e;
      Put(x, y, text, hidden);
    } else {
      // The default background has no colour value to paint text in, so blanks are drawn instead,
      // two of them for a wide character.
      tui::Style blank;
      if (reverse) blank.Set(tui::AttrReverse);
      Put(x, y, " ", blank);
      if (textwidth::GraphemeWidth(text) == 2) Put(x + 1, y, " ", blank);
    }
    return;
  }
  Put(x, y, text, st);
}

void TcellScreen::SetCursorStyle(CursorStyle cs) {
  // Ordered by CursorStyle number: "steadyBlock" parses to 3 and picks the fourth entry.
  static constexpr tui::CursorShape kShapes[6] = {
      tui::CursorShape::BlinkingBar,       tui::CursorShape::SteadyBar,      tui::CursorShape::BlinkingBlock,
      tui::CursorShape::SteadyBlock,       tui::CursorShape::BlinkingUnderline, tui::CursorShape::SteadyUnderline};
  if (cs < 0 || cs > 5) return;
  scr_->SetCursorStyle(kShapes[cs]);
}

void TcellScreen::SetPointerShape(const std::string& shape) {
  if (!pointer_shapes_enabled_ || shape == pointer_shape_) return;
  // A name is written inside an escape sequence: refuse one that could end it.
  if (!ShapeNameSafe(shape)) return;
  tui::Tty* tty = Tty();
  if (!tty) return;
  // Remembered only after a successful write, so a failed one is tried again on the next call.
  if (tty->Write("\x1b]22;" + shape + "\x1b\\").ok()) pointer_shape_ = shape;
}

void TcellScreen::SetPointerShapesEnabled(bool on) {
  if (on == pointer_shapes_enabled_) return;
  pointer_shapes_enabled_ = on;
  if (on) return;
  if (!pointer_shape_.empty() && pointer_shape_ != "default") {
    if (tui::Tty* tty = Tty()) (void)tty->Write("\x1b]22;default\x1b\\");
  }
  // Forgotten, so that after enabling again even the same shape is written anew.
  pointer_shape_.clear();
}

void TcellScreen::Fini() {
  EndBackgroundQuestion();
  // Comes before the pointer reset, so that this write need not queue behind a blocked frame; the
  // reset in turn goes out before the library screen finishes.
  if (osc_) osc_->BeginShutdown();
  if (pointer_shapes_enabled_ && !pointer_shape_.empty() && pointer_shape_ != "default") SetPointerShape("default");
  scr_->Fini();
}

base::Error TcellScreen::PostEvent(tui::Event ev) {
  // The queue's overflow list takes what the ring cannot: no wait, no worker.
  (void)scr_->Events().Post(std::move(ev));
  return {};
}

HeadlessScreen NewHeadlessScreen(int width, int height) {
  // One bad side replaces both: 120 by 0 becomes 80 by 25.
  if (width <= 0 || height <= 0) {
    width = 80;
    height = 25;
  }
  auto events = std::make_shared<tui::EventQueue>(128);
  auto sim = std::make_shared<SimScreen>(events);
  (void)sim->Init();
  // Also posts a resize event, so the queue already holds one when the caller gets the screen.
  sim->SetSize(width, height);
  HeadlessScreen h;
  h.sim = sim;
  h.screen = TcellScreen::NewTcellScreenFrom(sim);
  return h;
}

}  // namespace zuv::term
