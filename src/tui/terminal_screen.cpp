#include "tui/terminal_screen.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <vector>

#include "base/timer.h"
#include "tui/frame_diff.h"
#include "tui/job_control.h"
#include "tui/key_reports.h"
#include "tui/signals.h"
#include "tui/terminfo.h"

namespace zuv::tui {

struct TerminalScreen::Input {
  std::mutex mu;
  InputDecoder decoder;
  uint64_t gen = 0;
  bool alive = true;
  std::shared_ptr<EventQueue> queue;
  std::chrono::milliseconds delay{50};
  base::TimerHandle timer;
  std::chrono::milliseconds paste_silence{3000};
  base::TimerHandle paste_timer;  // ends a paste that went silent
  KeyReportsProbe probe;
  std::function<void(KeyReports)> on_key_reports;
  std::function<void()> on_changed;  // see SetOnTerminalChanged
  // Device-attribute answers still to come, and until when they are waited for.
  int answers_due = 0;
  std::chrono::steady_clock::time_point answers_until;
  std::condition_variable answered;
  bool reading = false;  // the reader thread runs
  // When the decoder last began to hold bytes.
  std::chrono::steady_clock::time_point held_since;

  bool Awaiting(std::chrono::steady_clock::time_point now) const { return answers_due > 0 && now < answers_until; }

  // Decodes bytes (or resolves what is held when bytes is null) under the lock, so
  // events keep their order between the reader and the time-out.
  static void Feed(const std::shared_ptr<Input>& in, const std::string_view* bytes, uint64_t expire_gen,
                   bool paste_end = false) {
    std::lock_guard lock(in->mu);
    if (!in->alive) return;
    std::vector<Event> evs;
    bool freshHold = !in->decoder.Pending();
    // A string too long to hold while answers are due is an answer still: never keys.
    in->decoder.HoldStrings(in->Awaiting(std::chrono::steady_clock::now()));
    if (bytes) {
      // An Escape held past its time-out only because answers are due stays an Escape
      // when what follows starts no answer: the key typed after it is no Alt key.
      if (!bytes->empty() && in->decoder.HoldsLoneEscape() &&
          std::chrono::steady_clock::now() - in->held_since >= in->delay &&
          std::string_view("[P]_^X").find((*bytes)[0]) == std::string_view::npos) {
        in->decoder.Expire(evs);
        freshHold = true;
      }
      in->decoder.Feed(*bytes, evs);
    } else {
      if (expire_gen != in->gen) return;
      if (paste_end)
        in->decoder.EndPaste(evs);
      else
        in->decoder.Expire(evs);
    }
    // Replies first, so an event that came after an answer is seen once it took effect.
    for (const HostReply& r : in->decoder.TakeReplies()) {
      if (IsDeviceAttributes(r) && in->answers_due > 0 && --in->answers_due == 0) in->answered.notify_all();
      if (auto k = in->probe.Take(r); k && in->on_key_reports) in->on_key_reports(*k);
    }
    for (Event& ev : evs) {
      const bool focusIn = std::holds_alternative<FocusEvent>(ev) && std::get<FocusEvent>(ev).focused;
      in->queue->Post(std::move(ev));
      if (focusIn && in->on_changed) in->on_changed();
    }
    if (freshHold && in->decoder.Pending()) in->held_since = std::chrono::steady_clock::now();
    ++in->gen;
    in->timer.Stop();
    in->paste_timer.Stop();
    // Resolves what is held (or ends the paste) once delay passes with nothing fed.
    auto after = [&in](std::chrono::nanoseconds delay, bool paste_end) {
      return base::DefaultTimers().AfterFunc(delay, [weak = std::weak_ptr<Input>(in), gen = in->gen, paste_end] {
        if (auto p = weak.lock()) Feed(p, nullptr, gen, paste_end);
      });
    };
    if (in->decoder.InPaste()) in->paste_timer = after(in->paste_silence, true);
    if (in->decoder.Pending()) {
      std::chrono::nanoseconds delay = in->delay;
      // While answers are due, held bytes may be the start of one that comes in pieces:
      // they wait for the rest (or the end of the wait) instead of becoming keys.
      auto now = std::chrono::steady_clock::now();
      if (in->Awaiting(now)) delay = std::max(delay, in->answers_until - now);
      in->timer = after(delay, false);
    }
  }
};

// The device as others write to it (images, clipboard, pointer shapes): what they
// write may move the cursor or change the style behind the screen's back.
class TerminalScreen::OthersTty : public Tty {
 public:
  explicit OthersTty(std::shared_ptr<Tty> tty) : tty_(std::move(tty)) {}
  base::Result<size_t> Read(std::span<char> buf) override { return tty_->Read(buf); }
  base::Result<size_t> Write(std::string_view data) override {
    // Marked before and after: a frame that takes the mark in between leaves it set
    // for the next one.
    wrote.store(true);
    base::Result<size_t> r = tty_->Write(data);
    wrote.store(true);
    return r;
  }
  base::Error Start() override { return tty_->Start(); }
  base::Error Drain() override { return tty_->Drain(); }
  base::Error Stop() override { return tty_->Stop(); }
  base::Result<WinSize> WindowSize() override { return tty_->WindowSize(); }
  void NotifyResize(std::function<void()> cb) override { tty_->NotifyResize(std::move(cb)); }
  base::Error Close() override { return tty_->Close(); }
  bool AnswersPending() override { return tty_->AnswersPending(); }

  std::atomic<bool> wrote{false};

 private:
  std::shared_ptr<Tty> tty_;
};

namespace {

constexpr std::string_view kMouseOn = "\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1006h";
constexpr std::string_view kMouseOff = "\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l";
constexpr std::string_view kPasteOn = "\x1b[?2004h";
constexpr std::string_view kPasteOff = "\x1b[?2004l";
constexpr std::string_view kFocusOn = "\x1b[?1004h";
constexpr std::string_view kFocusOff = "\x1b[?1004l";

}  // namespace

TerminalScreen::TerminalScreen(std::shared_ptr<Tty> tty, ScreenOptions opts)
    : tty_(std::move(tty)),
      others_(std::make_unique<OthersTty>(tty_)),
      opts_(opts),
      true_color_(opts.true_color.value_or(TrueColorFromEnv())),
      bce_(opts.bce.value_or(false)),
      rep_(opts.rep.value_or(false)),
      queue_(std::make_shared<EventQueue>(opts.queue_capacity)),
      input_(std::make_shared<Input>()) {
  if (!opts.bce || !opts.rep) {
    const TerminfoAbilities a = TerminfoFromEnv();
    bce_ = opts.bce.value_or(a.bce);
    rep_ = opts.rep.value_or(a.rep);
  }
  input_->queue = queue_;
  input_->delay = opts.esc_delay;
  input_->paste_silence = opts.paste_silence;
  // Runs under the input lock, which Fini takes to end input before the screen goes.
  input_->on_key_reports = [this](KeyReports k) { UseKeyReports(k); };
}

TerminalScreen::~TerminalScreen() { Fini(); }

Tty* TerminalScreen::GetTty() { return others_.get(); }

std::string TerminalScreen::EnterSequence() const {
  std::string s = "\x1b[?1049h\x1b[?7l\x1b[?25l";
  if (mouse_) s += kMouseOn;
  if (paste_) s += kPasteOn;
  if (focus_) s += kFocusOn;
  s += KeyReportsOn(keys_);
  return s;
}

std::string TerminalScreen::ExitSequence() const {
  std::string s(KeyReportsOff(keys_));
  s += kMouseOff;
  s += kPasteOff;
  s += kFocusOff;
  s += "\x1b[0 q\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";
  return s;
}

void TerminalScreen::WriteLocked(const std::string& s) {
  if (!s.empty()) (void)tty_->Write(s);
}

bool TerminalScreen::ReadSize() {
  base::Result<WinSize> ws = tty_->WindowSize();
  int cols = 80, rows = 24;
  if (ws.ok() && ws->cols > 0 && ws->rows > 0) {
    cols = ws->cols;
    rows = ws->rows;
    px_w_ = ws->pixel_width;
    px_h_ = ws->pixel_height;
  }
  bool changed = cols != back_.Width() || rows != back_.Height();
  back_.Resize(cols, rows);
  front_.Resize(cols, rows);
  return changed;
}

base::Error TerminalScreen::Init() {
  std::lock_guard life(life_mu_);
  if (finished_) return ErrClosedPipe();
  if (base::Error err = tty_->Start()) return err;
  // From the moment the terminal is ours: a stop now waits for Init, then restores it.
  if (opts_.job_control && job_id_ == 0)
    job_id_ = AddJobControl([this] { JobStop(); }, [this] { JobContinue(); });
  if (opts_.reply_window > std::chrono::milliseconds::zero()) {
    std::lock_guard lock(input_->mu);
    input_->answers_due = 1;
    input_->answers_until = std::chrono::steady_clock::now() + opts_.reply_window;
  }
  int w, h;
  {
    std::lock_guard lock(mu_);
    ReadSize();
    front_.Fill(Style{});
    full_redraw_ = false;
    cursor_shown_ = false;
    active_ = true;
    SetExitSequence(ExitSequence());
    // The answers arrive with the input and are not waited for here: keys typed before
    // them come in the default mode.
    WriteLocked(EnterSequence() + std::string(kKeyReportsQuery) + "\x1b[0m\x1b[2J");
    term_ = {.style = Style{}};
    w = back_.Width();
    h = back_.Height();
  }
  std::weak_ptr<Input> weak = input_;
  tty_->NotifyResize([this, weak] {
    auto in = weak.lock();
    if (!in) return;
    std::lock_guard lock(in->mu);
    if (in->alive) OnResize();
  });
  if (base::Error err = StartInput()) return err;
  queue_->Post(ResizeEvent{w, h});
  return {};
}

base::Error TerminalScreen::StartInput() {
  stop_reader_ = false;
  {
    std::lock_guard lock(input_->mu);
    input_->reading = true;
  }
  auto reader = base::TryStartThread([this, in = input_, tty = tty_] {
    std::vector<char> buf(4096);
    while (!stop_reader_) {
      base::Result<size_t> r = tty->Read(buf);
      if (!r.ok()) break;
      if (*r == 0) {
        if (!stop_reader_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      std::string_view bytes(buf.data(), *r);
      Input::Feed(in, &bytes, 0);
    }
    std::lock_guard lock(in->mu);
    in->reading = false;
    in->answered.notify_all();
  });
  if (!reader.ok()) {
    // No thread to spare: nothing reads the keys, so the terminal is not taken.
    std::lock_guard lock(input_->mu);
    input_->reading = false;
    return reader.error();
  }
  reader_ = std::move(*reader);
  return {};
}

void TerminalScreen::StopInput() {
  if (!reader_.joinable()) return;
  stop_reader_ = true;
  (void)tty_->Drain();
  reader_.join();
}

void TerminalScreen::AwaitAnswers() {
  const bool owed = tty_->AnswersPending();
  std::unique_lock lock(input_->mu);
  if (!input_->alive || !input_->reading) return;  // nothing reads them
  auto now = std::chrono::steady_clock::now();
  if (!input_->Awaiting(now)) {
    if (!owed || opts_.reply_window <= std::chrono::milliseconds::zero()) return;
    input_->answers_due = 1;
    input_->answers_until = now + opts_.reply_window;
    lock.unlock();
    {
      std::lock_guard out(mu_);
      WriteLocked(std::string(kDeviceAttributesQuery));
    }
    lock.lock();
  }
  input_->answered.wait_until(lock, input_->answers_until, [&] {
    return input_->answers_due == 0 || !input_->alive || !input_->reading;
  });
}

void TerminalScreen::Fini() {
  {
    std::lock_guard life(life_mu_);
    if (!finished_) {
      finished_ = true;
      AwaitAnswers();
      {
        std::lock_guard lock(input_->mu);
        input_->alive = false;
        input_->timer.Stop();
        input_->paste_timer.Stop();
      }
      StopInput();
      {
        std::lock_guard lock(mu_);
        if (active_) WriteLocked(ExitSequence());
        active_ = false;
      }
      SetExitSequence("");
      (void)tty_->Stop();
      (void)tty_->Close();
      queue_->Close();
    }
  }
  // Only now: a stop that came meanwhile waited for the terminal to be restored (and a
  // hook running now waits for the lifecycle lock, so not while it is held).
  if (uint64_t id = job_id_.exchange(0)) RemoveJobControl(id);
}

base::Error TerminalScreen::Suspend() {
  std::lock_guard life(life_mu_);
  return SuspendLocked();
}

base::Error TerminalScreen::SuspendLocked() {
  if (finished_) return {};
  AwaitAnswers();
  StopInput();
  std::lock_guard lock(mu_);
  if (active_) WriteLocked(ExitSequence());
  active_ = false;
  return tty_->Stop();
}

base::Error TerminalScreen::Resume() {
  std::lock_guard life(life_mu_);
  return ResumeLocked();
}

base::Error TerminalScreen::ResumeLocked() {
  if (finished_) return {};
  if (reader_.joinable()) {  // not suspended
    Retake();
    return {};
  }
  if (base::Error err = tty_->Start()) return err;
  ResizeEvent size = EnterAgain();
  if (base::Error err = StartInput()) {
    // Left as stopped: the user's shell gets its terminal back, and the next continue
    // tries again.
    (void)SuspendLocked();
    return err;
  }
  queue_->Post(size);
  TerminalChanged();
  return {};
}

void TerminalScreen::Retake() {
  if (tty_->Start()) return;
  queue_->Post(EnterAgain());
  TerminalChanged();
}

ResizeEvent TerminalScreen::EnterAgain() {
  std::lock_guard lock(mu_);
  active_ = true;
  ReadSize();
  SetExitSequence(ExitSequence());
  WriteLocked(EnterSequence());
  term_ = {};
  cursor_shown_ = false;
  shape_sent_ = CursorShape::Default;
  ShowLocked(true);
  return ResizeEvent{back_.Width(), back_.Height()};
}

void TerminalScreen::JobStop() {
  std::lock_guard life(life_mu_);
  if (finished_ || job_stopped_ || !reader_.joinable()) return;  // a program of ours has the terminal
  (void)SuspendLocked();
  job_stopped_ = true;
}

void TerminalScreen::JobContinue() {
  std::lock_guard life(life_mu_);
  if (finished_) return;
  if (job_stopped_) {
    if (!ResumeLocked()) job_stopped_ = false;
  } else if (reader_.joinable()) {
    // A continue without our stop (the stop was SIGSTOP, or none): the shell may have
    // reset the terminal meanwhile.
    Retake();
  }
}

void TerminalScreen::UseKeyReports(KeyReports k) {
  std::lock_guard lock(mu_);
  if (k == keys_) return;
  keys_ = k;
  // While suspended, Resume turns them on.
  if (!active_) return;
  WriteLocked(std::string(KeyReportsOn(k)));
  SetExitSequence(ExitSequence());
}

void TerminalScreen::OnResize() {
  int w, h;
  {
    std::lock_guard lock(mu_);
    ReadSize();
    full_redraw_ = true;
    // The terminal may have moved the cursor as it resized.
    term_ = {};
    w = back_.Width();
    h = back_.Height();
  }
  queue_->Post(ResizeEvent{w, h});
  // Under the input lock (see Init).
  if (input_->on_changed) input_->on_changed();
}

void TerminalScreen::TerminalChanged() {
  std::lock_guard lock(input_->mu);
  if (input_->on_changed) input_->on_changed();
}

void TerminalScreen::SetOnTerminalChanged(std::function<void()> fn) {
  std::lock_guard lock(input_->mu);
  input_->on_changed = std::move(fn);
}

void TerminalScreen::Clear() {
  std::lock_guard lock(mu_);
  back_.Fill(Style{});
}

Color TerminalScreen::Shown(Color c) {
  if (true_color_ || !c.IsRGB()) return c;
  // Few distinct colours per frame: a small cache spares the nearest-colour search.
  auto& [rgb, index] = shown_[(c.R() * 7u + c.G() * 3u + c.B()) % shown_.size()];
  if (rgb != c) rgb = c, index = c.To256();
  return index;
}

std::pair<std::string_view, int> TerminalScreen::Put(int x, int y, std::string_view text, const Style& st) {
  std::lock_guard lock(mu_);
  drawn_ = true;
  const bool terminalBg = TerminalBackground(st);
  if (true_color_ && !terminalBg) return back_.Put(x, y, text, st);
  // Kept as the terminal will show them, so colours that look the same compare equal
  // and changing between them writes nothing.
  Style shown = st;
  shown.fg = Shown(st.fg);
  shown.bg = terminalBg ? Color() : Shown(st.bg);
  shown.ul_color = Shown(st.ul_color);
  return back_.Put(x, y, text, shown);
}

bool TerminalScreen::TerminalBackground(const Style& st) {
  if (!default_bg_) return false;
  // Text in its own background (concealed) keeps both colours as they are.
  if (true_color_) return st.bg == *default_bg_ && st.fg != st.bg;
  // Without 24-bit colour the colours shown as the terminal's background's nearest
  // palette colour are drawn in the background itself: they look the same.
  const Color bg = Shown(st.bg);
  return bg == Shown(*default_bg_) && Shown(st.fg) != bg;
}

void TerminalScreen::SetDefaultBackground(std::optional<Color> c) {
  if (c && !c->IsRGB()) c.reset();
  bool redraw;
  {
    std::lock_guard lock(mu_);
    if (default_bg_ == c) return;
    default_bg_ = c;
    redraw = drawn_;
  }
  // The cells put so far name the colour; put again, they take the default.
  if (!redraw) return;
  auto [w, h] = Size();
  queue_->Post(ResizeEvent{w, h});
}

CellContent TerminalScreen::Get(int x, int y) {
  std::lock_guard lock(mu_);
  const Cell* c = back_.At(x, y);
  if (!c) return {"", Style{}, 0};
  return {c->text, c->style, c->width};
}

void TerminalScreen::Show() {
  std::lock_guard lock(mu_);
  ShowLocked(full_redraw_);
}

void TerminalScreen::Sync() {
  std::lock_guard lock(mu_);
  ShowLocked(true);
}

void TerminalScreen::ShowLocked(bool full) {
  if (!active_) return;
  if (others_->wrote.exchange(false)) term_ = {};
  std::string out;
  const int w = back_.Width(), h = back_.Height();
  bool want_cursor = cursor_x_ >= 0 && cursor_y_ >= 0 && cursor_x_ < w && cursor_y_ < h;
  AppendFrameDiff(out, front_, back_,
                  {.full = full, .true_color = true_color_, .bce = bce_, .rep = rep_, .cursor_y = want_cursor ? cursor_y_ : -1}, term_,
                  changes_);
  if (want_cursor) {
    AppendMove(out, term_, cursor_x_, cursor_y_);
    if (!cursor_shown_) out += "\x1b[?25h";
  } else if (cursor_shown_ || full) {
    out += "\x1b[?25l";
  }
  cursor_shown_ = want_cursor;
  if (shape_ != shape_sent_) {
    fmt::format_to(std::back_inserter(out), "\x1b[{} q", static_cast<int>(shape_));
    shape_sent_ = shape_;
  }
  full_redraw_ = false;
  WriteLocked(out);
}

void TerminalScreen::ShowCursor(int x, int y) {
  std::lock_guard lock(mu_);
  cursor_x_ = x;
  cursor_y_ = y;
}

void TerminalScreen::HideCursor() { ShowCursor(-1, -1); }

void TerminalScreen::SetCursorStyle(CursorShape shape) {
  std::lock_guard lock(mu_);
  shape_ = shape;
}

std::pair<int, int> TerminalScreen::Size() {
  std::lock_guard lock(mu_);
  return {back_.Width(), back_.Height()};
}

std::pair<int, int> TerminalScreen::CellPixels() {
  std::lock_guard lock(mu_);
  if (back_.Width() <= 0 || back_.Height() <= 0) return {0, 0};
  return {px_w_ / back_.Width(), px_h_ / back_.Height()};
}

void TerminalScreen::LockRegion(int x, int y, int w, int h, bool lock) {
  std::lock_guard guard(mu_);
  back_.Lock(x, y, w, h, lock);
  if (!lock) {
    // What the terminal shows there is unknown now: redraw it.
    for (int yy = y; yy < y + h; ++yy)
      for (int xx = x; xx < x + w; ++xx)
        if (Cell* c = front_.At(xx, yy)) c->width = 255;
  }
}

#define ZUV_TUI_MODE(Name, flag, on, off)       \
  void TerminalScreen::Enable##Name() {         \
    std::lock_guard lock(mu_);                  \
    flag = true;                                \
    if (active_) WriteLocked(std::string(on));  \
  }                                             \
  void TerminalScreen::Disable##Name() {        \
    std::lock_guard lock(mu_);                  \
    flag = false;                               \
    if (active_) WriteLocked(std::string(off)); \
  }
ZUV_TUI_MODE(Mouse, mouse_, kMouseOn, kMouseOff)
ZUV_TUI_MODE(Paste, paste_, kPasteOn, kPasteOff)
ZUV_TUI_MODE(Focus, focus_, kFocusOn, kFocusOff)
#undef ZUV_TUI_MODE

}  // namespace zuv::tui
