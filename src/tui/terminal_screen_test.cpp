#include "tui/terminal_screen.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "base/timer.h"
#include "tui/dev_tty.h"
#include "tui/testing/pty.h"

namespace zuv::tui {
namespace {

using namespace std::chrono_literals;
using testing::Pty;

// The next event that is not a resize.
std::optional<Event> NextInput(Screen& scr, std::chrono::milliseconds wait = 10s) {
  for (;;) {
    auto ev = scr.Events().WaitFor(wait);
    if (!ev || !std::holds_alternative<ResizeEvent>(*ev)) return ev;
  }
}

// A screen that took over a new pseudo-terminal, what it wrote at start-up read off.
struct ScreenOnPty {
  explicit ScreenOnPty(ScreenOptions opts = {.true_color = true, .reply_window = {}}) {
    auto tty = DevTty::FromFd(pty.DupSlave(), true);
    EXPECT_TRUE(tty.ok());
    if (!tty.ok()) return;
    scr = std::make_unique<TerminalScreen>(*tty, opts);
    EXPECT_FALSE(scr->Init());
    pty.ReadOutput();
  }
  Pty pty{20, 5};
  std::unique_ptr<TerminalScreen> scr;
};

class PtyScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    before_ = pty_.Mode();
    auto tty = DevTty::FromFd(pty_.DupSlave(), true);
    ASSERT_TRUE(tty.ok()) << tty.error().message();
    tty_ = *tty;
    scr_ = std::make_unique<TerminalScreen>(tty_, ScreenOptions{.true_color = true, .reply_window = {}});
    ASSERT_FALSE(scr_->Init());
    init_out_ = pty_.ReadOutput();
  }
  void TearDown() override { scr_.reset(); }

  std::optional<Event> NextInput() { return tui::NextInput(*scr_); }

  Pty pty_{20, 5};
  termios before_{};
  std::shared_ptr<DevTty> tty_;
  std::unique_ptr<TerminalScreen> scr_;
  std::string init_out_;
};

TEST_F(PtyScreen, InitTakesOverTheTerminal) {
  EXPECT_NE(init_out_.find("\x1b[?1049h"), std::string::npos);
  EXPECT_EQ(pty_.Mode().c_lflag & (ICANON | ECHO), 0u);
  EXPECT_EQ(scr_->Size(), std::make_pair(20, 5));
  EXPECT_EQ(scr_->CellPixels(), std::make_pair(8, 16));
  auto ev = scr_->Events().WaitFor(1s);
  ASSERT_TRUE(ev.has_value());
  EXPECT_EQ(std::get<ResizeEvent>(*ev), (ResizeEvent{20, 5}));
}

TEST_F(PtyScreen, ChangingOneCellWritesOnlyThatCell) {
  std::string_view text = "hello";
  for (int x = 0; !text.empty(); ++x) text = scr_->Put(x, 1, text, Style{}).first;
  scr_->Show();
  std::string first = pty_.ReadOutput();
  EXPECT_NE(first.find("hello"), std::string::npos);
  scr_->Show();
  EXPECT_EQ(pty_.ReadOutput(50ms), "");  // nothing changed, nothing written
  Style red;
  red.fg = Color::Palette(1);
  scr_->Put(2, 1, "X", red);
  scr_->Show();
  EXPECT_EQ(pty_.ReadOutput(), "\b\b\b\x1b[31mX");
}

TEST_F(PtyScreen, NarrowOverWideLeavesNoStaleHalf) {
  scr_->Put(0, 0, "\xE4\xB8\xAD", Style{});
  scr_->Show();
  EXPECT_NE(pty_.ReadOutput().find("\xE4\xB8\xAD"), std::string::npos);
  scr_->Put(0, 0, "a", Style{});
  scr_->Show();
  // The right half is blanked by the same write.
  EXPECT_EQ(pty_.ReadOutput(), "\ra ");
}

TEST_F(PtyScreen, CurlyUnderlineWithRgbColour) {
  Style st;
  st.underline = Underline::Curly;
  st.ul_color = Color::RGB(10, 20, 30);
  scr_->Put(0, 0, "w", st);
  scr_->Show();
  std::string out = pty_.ReadOutput();
  EXPECT_NE(out.find("4:3"), std::string::npos) << out;
  EXPECT_NE(out.find("58:2::10:20:30"), std::string::npos) << out;
}

TEST_F(PtyScreen, HyperlinkIsOpenedAndClosed) {
  Style link;
  link.Url("https://example.test/x", "7");
  scr_->Put(0, 0, "L", link);
  Style bad;
  bad.Url("https://example.test/\x1b]evil");
  scr_->Put(1, 0, "B", bad);
  scr_->Show();
  std::string out = pty_.ReadOutput();
  EXPECT_NE(out.find("\x1b]8;id=7;https://example.test/x\x1b\\L\x1b]8;;\x1b\\"), std::string::npos) << out;
  EXPECT_EQ(out.find("evil"), std::string::npos);
}

TEST_F(PtyScreen, LockedRegionIsNotRedrawn) {
  scr_->LockRegion(1, 0, 2, 1, true);
  scr_->Put(0, 0, "Q", Style{});
  scr_->Put(1, 0, "Z", Style{});
  scr_->Put(2, 0, "Y", Style{});
  scr_->Show();
  std::string out = pty_.ReadOutput();
  EXPECT_NE(out.find('Q'), std::string::npos);
  EXPECT_EQ(out.find('Z'), std::string::npos);
  scr_->Sync();
  out = pty_.ReadOutput();
  EXPECT_EQ(out.find('Z'), std::string::npos);
  scr_->LockRegion(1, 0, 2, 1, false);
  scr_->Show();
  out = pty_.ReadOutput();
  EXPECT_NE(out.find("ZY"), std::string::npos) << out;
}

TEST_F(PtyScreen, CursorPositionAndShape) {
  scr_->ShowCursor(3, 2);
  scr_->SetCursorStyle(CursorShape::SteadyBar);
  scr_->Show();
  EXPECT_EQ(pty_.ReadOutput(), "\x1b[3;4H\x1b[?25h\x1b[6 q");
  scr_->HideCursor();
  scr_->Show();
  EXPECT_EQ(pty_.ReadOutput(), "\x1b[?25l");
}

TEST_F(PtyScreen, ModesAreSwitchedOnAndFiniRestoresTheTerminal) {
  scr_->EnableMouse();
  scr_->EnablePaste();
  scr_->EnableFocus();
  std::string on = pty_.ReadOutput();
  for (const char* m : {"\x1b[?1000h", "\x1b[?1002h", "\x1b[?1003h", "\x1b[?1006h", "\x1b[?2004h", "\x1b[?1004h"})
    EXPECT_NE(on.find(m), std::string::npos) << m;
  scr_->Fini();
  std::string off = pty_.ReadOutput();
  for (const char* m : {"\x1b[?1000l", "\x1b[?1006l", "\x1b[?2004l", "\x1b[?1004l", "\x1b[?1049l", "\x1b[?25h"})
    EXPECT_NE(off.find(m), std::string::npos) << m;
  termios after = pty_.Mode();
  EXPECT_EQ(after.c_lflag, before_.c_lflag);
  EXPECT_EQ(after.c_iflag, before_.c_iflag);
  EXPECT_EQ(after.c_oflag, before_.c_oflag);
  EXPECT_TRUE(scr_->Events().Closed());
  EXPECT_FALSE(scr_->Events().Post(FocusEvent{}));
}

TEST_F(PtyScreen, KeysAndMouseArriveAsEvents) {
  pty_.Type("\x1b[1;5A\x1b[<0;3;2Mq");
  auto ev = NextInput();
  ASSERT_TRUE(ev);
  EXPECT_EQ(std::get<KeyEvent>(*ev), (KeyEvent{KeyUp, "", ModCtrl}));
  ev = NextInput();
  ASSERT_TRUE(ev);
  EXPECT_EQ(std::get<MouseEvent>(*ev), (MouseEvent{2, 1, ButtonPrimary, ModNone}));
  ev = NextInput();
  ASSERT_TRUE(ev);
  EXPECT_EQ(std::get<KeyEvent>(*ev).text, "q");
}

TEST_F(PtyScreen, LoneEscArrivesAfterTheTimeOut) {
  auto start = std::chrono::steady_clock::now();
  pty_.Type("\x1b");
  auto ev = NextInput();
  ASSERT_TRUE(ev);
  EXPECT_EQ(std::get<KeyEvent>(*ev).key, KeyEsc);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 40ms);
}

TEST_F(PtyScreen, SuspendHandsInputOverAndResumeLosesNothing) {
  ASSERT_FALSE(scr_->Suspend());
  EXPECT_NE(pty_.ReadOutput().find("\x1b[?1049l"), std::string::npos);
  EXPECT_NE(pty_.Mode().c_lflag & ICANON, 0u);
  // A program in the foreground reads what is typed now: nothing was stolen.
  pty_.Type("abc\n");
  std::this_thread::sleep_for(50ms);
  char buf[16];
  ssize_t n = read(pty_.Slave(), buf, sizeof buf);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(std::string(buf, 4), "abc\n");
  // Typed after that program ended but before the screen takes over again: kept.
  pty_.Type("xy");
  std::this_thread::sleep_for(50ms);
  ASSERT_FALSE(scr_->Resume());
  EXPECT_NE(pty_.ReadOutput().find("\x1b[?1049h"), std::string::npos);
  std::string got;
  for (int i = 0; i < 2; ++i) {
    auto ev = NextInput();
    ASSERT_TRUE(ev);
    got += std::get<KeyEvent>(*ev).text;
  }
  EXPECT_EQ(got, "xy");
}

TEST_F(PtyScreen, AResumeWithoutAThreadForTheKeysLeavesTheTerminalToTheShell) {
  ASSERT_FALSE(scr_->Suspend());
  pty_.ReadOutput();
  base::FailThreadStartsForTesting([] { return true; });
  base::Error err = scr_->Resume();
  base::FailThreadStartsForTesting(nullptr);
  EXPECT_TRUE(err);
  EXPECT_NE(pty_.Mode().c_lflag & ICANON, 0u);
  EXPECT_NE(pty_.ReadOutput().find("\x1b[?1049l"), std::string::npos);
  // The next try takes the terminal, and keys arrive.
  ASSERT_FALSE(scr_->Resume());
  EXPECT_EQ(pty_.Mode().c_lflag & ICANON, 0u);
  pty_.Type("k");
  auto ev = NextInput();
  ASSERT_TRUE(ev);
  EXPECT_EQ(std::get<KeyEvent>(*ev).text, "k");
}

TEST(ScreenStart, WithoutAThreadForTheKeysTheScreenDoesNotStart) {
  Pty pty{20, 5};
  const termios before = pty.Mode();
  auto tty = DevTty::FromFd(pty.DupSlave(), true);
  ASSERT_TRUE(tty.ok());
  auto scr = std::make_unique<TerminalScreen>(*tty, ScreenOptions{.true_color = true, .reply_window = {}});
  base::FailThreadStartsForTesting([] { return true; });
  base::Error err = scr->Init();
  base::FailThreadStartsForTesting(nullptr);
  EXPECT_TRUE(err);
  scr.reset();
  EXPECT_EQ(pty.Mode().c_lflag, before.c_lflag);
}

TEST_F(PtyScreen, AsksForKeyReportsWithoutWaiting) {
  EXPECT_NE(init_out_.find(kKeyReportsQuery), std::string::npos);
  // Nothing answered: the screen works all the same.
  pty_.Type("q");
  auto ev = NextInput();
  ASSERT_TRUE(ev);
  EXPECT_EQ(std::get<KeyEvent>(*ev).text, "q");
}

// Where `seq` is written relative to leaving (or entering) the alternate screen.
bool Before(const std::string& out, std::string_view seq, std::string_view mark) {
  size_t a = out.find(seq), b = out.find(mark);
  return a != std::string::npos && b != std::string::npos && a < b;
}

TEST(KeyReports, TurnedOnAsTheTerminalAnswersAndOffWheneverTheScreenLetsGo) {
  struct Case {
    const char* name;
    std::string answers;
    std::string ctrl0;  // Ctrl+0 as the terminal then sends it
    std::string on, off;
  };
  const Case cases[] = {
      {"kitty flags", "\x1b[?0u\x1b[?62;22c", "\x1b[48;5u", "\x1b[>1u", "\x1b[<u"},
      {"tmux", "\x1bP>|tmux 3.3a\x1b\\\x1b[?1;2c", "\x1b[27;5;48~", "\x1b[>4;1m", "\x1b[>4m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenOnPty t;
    ASSERT_TRUE(t.scr);
    t.pty.Type(c.answers);
    EXPECT_NE(t.pty.ReadUntil(c.on).find(c.on), std::string::npos);
    t.pty.Type(c.ctrl0);
    auto ev = NextInput(*t.scr);
    ASSERT_TRUE(ev);
    EXPECT_EQ(std::get<KeyEvent>(*ev), (KeyEvent{KeyRune, "0", ModCtrl}));
    // Undone before the alternate screen is left (the kitty modes are kept per screen)
    // and done again after it is entered.
    ASSERT_FALSE(t.scr->Suspend());
    EXPECT_TRUE(Before(t.pty.ReadOutput(), c.off, "\x1b[?1049l"));
    ASSERT_FALSE(t.scr->Resume());
    EXPECT_TRUE(Before(t.pty.ReadOutput(), "\x1b[?1049h", c.on));
    t.scr->Fini();
    EXPECT_TRUE(Before(t.pty.ReadOutput(), c.off, "\x1b[?1049l"));
  }
}

TEST(KeyReports, APlainTerminalKeepsTheDefaultMode) {
  ScreenOnPty t;
  ASSERT_TRUE(t.scr);
  t.pty.Type("\x1b[?6cq");
  ASSERT_TRUE(NextInput(*t.scr));
  t.scr->Fini();
  std::string out = t.pty.ReadOutput();
  EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[<u"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[>4"), std::string::npos);
}

// The terminal's answers to the start-up query come late and cut where the Escape
// time-out (1 ms here) would end a key; the answers are waited for without limit here.
TEST(HostAnswers, AnAnswerInPiecesIsNeverTyped) {
  ScreenOnPty t({.true_color = true, .esc_delay = 1ms, .reply_window = 1h});
  ASSERT_TRUE(t.scr);
  for (std::string_view piece : {"\x1b", "P>|XTerm(379)", "\x1b", "\\\x1b[?62", ";22c"}) {
    t.pty.Type(piece);
    EXPECT_FALSE(NextInput(*t.scr, 50ms)) << piece;
  }
  // Read as answers: the terminal named itself as one with modifyOtherKeys.
  EXPECT_NE(t.pty.ReadUntil("\x1b[>4;1m").find("\x1b[>4;1m"), std::string::npos);
  // The device attributes were the last answer: Escape has its short time-out again.
  t.pty.Type("\x1b");
  auto ev = NextInput(*t.scr);
  ASSERT_TRUE(ev);
  EXPECT_EQ(std::get<KeyEvent>(*ev), (KeyEvent{KeyEsc, "", ModNone}));
}

// While answers are due, an Escape press is held past its time-out; the key typed after
// it, which starts no answer, finds it an Escape still, not Alt held with that key.
TEST(HostAnswers, AnEscapeHeldForAnswersStaysAnEscape) {
  ScreenOnPty t({.true_color = true, .esc_delay = 1ms, .reply_window = 1h});
  ASSERT_TRUE(t.scr);
  // The answer owed comes at the end, whatever happens: the screen waits for it as it ends.
  struct Answer {
    Pty& pty;
    ~Answer() { pty.Type("\x1b[?62;22c"); }
  } answer{t.pty};
  t.pty.Type("\x1b");
  EXPECT_FALSE(NextInput(*t.scr, 50ms));
  t.pty.Type("c");
  auto esc = NextInput(*t.scr), c = NextInput(*t.scr);
  ASSERT_TRUE(esc && c);
  EXPECT_EQ(std::get<KeyEvent>(*esc), (KeyEvent{KeyEsc, "", ModNone}));
  EXPECT_EQ(std::get<KeyEvent>(*c), (KeyEvent{KeyRune, "c", ModNone}));
}

TEST(HostAnswers, TheWaitForAnswersEnds) {
  ScreenOnPty t({.true_color = true, .esc_delay = 1ms, .reply_window = 1ms});
  ASSERT_TRUE(t.scr);
  // Never finished: once the wait is over it is the keys it looks like (Alt+Shift+P).
  t.pty.Type("\x1bP");
  auto ev = NextInput(*t.scr);
  ASSERT_TRUE(ev);
  EXPECT_EQ(std::get<KeyEvent>(*ev), (KeyEvent{KeyRune, "P", ModAlt}));
}

// A paste whose end marker is lost ends once its bytes stop; the keys typed after it
// are keys again. A paste that keeps coming stays one paste.
TEST(Pastes, APasteWithoutItsEndEndsWhenItsBytesStop) {
  ScreenOnPty t({.true_color = true, .reply_window = {}, .paste_silence = 500ms});
  ASSERT_TRUE(t.scr);
  auto paste = [&](bool start) {
    auto ev = NextInput(*t.scr);
    ASSERT_TRUE(ev && std::holds_alternative<PasteEvent>(*ev));
    EXPECT_EQ(std::get<PasteEvent>(*ev).start, start);
  };
  auto key = [&](std::string_view text) {
    auto ev = NextInput(*t.scr);
    ASSERT_TRUE(ev && std::holds_alternative<KeyEvent>(*ev));
    EXPECT_EQ(std::get<KeyEvent>(*ev).text, text);
  };
  t.pty.Type("\x1b[200~a");
  paste(true);
  key("a");
  for (std::string_view more : {"b", "c"}) {
    std::this_thread::sleep_for(20ms);
    t.pty.Type(more);
    key(more);
  }
  // Half an end marker, and then nothing.
  t.pty.Type("\x1b[20");
  auto esc = NextInput(*t.scr);
  ASSERT_TRUE(esc && std::holds_alternative<KeyEvent>(*esc));
  EXPECT_EQ(std::get<KeyEvent>(*esc).key, KeyEsc);
  key("[");
  key("2");
  key("0");
  paste(false);
  t.pty.Type("\x11");
  auto ctrlQ = NextInput(*t.scr);
  ASSERT_TRUE(ctrlQ);
  EXPECT_EQ(std::get<KeyEvent>(*ctrlQ), (KeyEvent{'Q', "", ModCtrl}));
}

// Answers that come after the screen let go would be read by the shell.
TEST(HostAnswers, LettingGoWaitsForTheAnswersOwed) {
  for (bool suspend : {false, true}) {
    SCOPED_TRACE(suspend ? "suspend" : "fini");
    ScreenOnPty t({.true_color = true, .reply_window = 1h});
    ASSERT_TRUE(t.scr);
    std::thread quit([&] {
      if (suspend)
        EXPECT_FALSE(t.scr->Suspend());
      else
        t.scr->Fini();
    });
    EXPECT_EQ(t.pty.ReadOutput(), "");  // still in charge
    t.pty.Type("\x1bP>|XTerm(379)");
    t.pty.Type("\x1b\\\x1b[?62;22c");
    quit.join();
    EXPECT_NE(t.pty.ReadOutput().find("\x1b[?1049l"), std::string::npos);
    int left = -1;
    ASSERT_EQ(ioctl(t.pty.Slave(), FIONREAD, &left), 0);
    EXPECT_EQ(left, 0);
  }
}

// A filter in front of the device still waits for an answer: the screen asks for the
// device attributes, whose answer comes after it.
class OwingTty : public Tty {
 public:
  explicit OwingTty(std::shared_ptr<Tty> dev) : dev_(std::move(dev)) {}
  base::Result<size_t> Read(std::span<char> buf) override { return dev_->Read(buf); }
  base::Result<size_t> Write(std::string_view data) override { return dev_->Write(data); }
  base::Error Start() override { return dev_->Start(); }
  base::Error Drain() override { return dev_->Drain(); }
  base::Error Stop() override { return dev_->Stop(); }
  base::Result<WinSize> WindowSize() override { return dev_->WindowSize(); }
  void NotifyResize(std::function<void()> cb) override { dev_->NotifyResize(std::move(cb)); }
  base::Error Close() override { return dev_->Close(); }
  bool AnswersPending() override { return owing; }
  std::atomic<bool> owing{false};

 private:
  std::shared_ptr<Tty> dev_;
};

TEST(HostAnswers, AnAnswerOwedToAFilterIsWaitedForToo) {
  for (bool owing : {false, true}) {
    SCOPED_TRACE(owing ? "owing" : "nothing owed");
    Pty pty(20, 5);
    auto dev = DevTty::FromFd(pty.DupSlave(), true);
    ASSERT_TRUE(dev.ok());
    auto tty = std::make_shared<OwingTty>(*dev);
    TerminalScreen scr(tty, ScreenOptions{.true_color = true, .reply_window = 1h});
    ASSERT_FALSE(scr.Init());
    // The start-up query answered (and seen: the extended keys go on).
    pty.Type("\x1b[?0u\x1b[?62;22c");
    pty.ReadUntil("\x1b[>1u");
    tty->owing = owing;
    std::thread quit([&] { scr.Fini(); });
    if (owing) {
      EXPECT_EQ(pty.ReadUntil(kDeviceAttributesQuery).find("\x1b[?1049l"), std::string::npos);
      pty.Type("\x1b[?62;22c");
    }
    quit.join();
    std::string out = pty.ReadOutput();
    EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos);
    if (!owing) {
      EXPECT_EQ(out.find(kDeviceAttributesQuery), std::string::npos);
    }
  }
}

TEST_F(PtyScreen, ResizeSignalUpdatesTheSize) {
  while (scr_->Events().Poll()) {
  }
  pty_.Resize(30, 7);
  raise(SIGWINCH);
  auto ev = scr_->Events().WaitFor(10s);
  ASSERT_TRUE(ev);
  EXPECT_EQ(std::get<ResizeEvent>(*ev), (ResizeEvent{30, 7}));
  EXPECT_EQ(scr_->Size(), std::make_pair(30, 7));
}

// Runs the demo program with the pseudo-terminal as its controlling terminal.
pid_t SpawnDemo(Pty& pty, const char* mode, const char* arg = nullptr) {
  const char* argv[] = {ZUV_TUI_DEMO, mode, arg, nullptr};
  return pty.Spawn(argv);
}

// Whatever signal ends the program, the terminal is given back first.
TEST(DemoProgram, FatalSignalRestoresTheTerminal) {
  for (int sig : {SIGTERM, SIGXCPU, SIGXFSZ, SIGUSR1, SIGALRM, SIGPIPE, SIGRTMIN + 3}) {
    SCOPED_TRACE(strsignal(sig));
    Pty pty(30, 6);
    termios before = pty.Mode();
    const std::string num = std::to_string(sig);
    pid_t pid = SpawnDemo(pty, "die", num.c_str());
    ASSERT_GT(pid, 0);
    std::string out = pty.ReadUntil("\x1b[?1049l");
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_NE(out.find("zuv frame test"), std::string::npos);
    EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos);
    EXPECT_EQ(pty.Mode().c_lflag, before.c_lflag);
  }
}

TEST(DemoProgram, FatalSignalTurnsKeyReportsOff) {
  Pty pty(30, 6);
  pid_t pid = SpawnDemo(pty, "die-on-k");
  ASSERT_GT(pid, 0);
  pty.ReadUntil("ok");
  pty.Type("\x1b[?0u\x1b[?62c");
  pty.ReadUntil("\x1b[>1u");
  pty.Type("k");
  std::string out = pty.ReadUntil("\x1b[?1049l");
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_TRUE(Before(out, "\x1b[<u", "\x1b[?1049l")) << out;
}

TEST(DemoProgram, DrawsUnderTmux) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  std::string sock = "zuv-tui-test-" + std::to_string(getpid());
  std::string tmux = "tmux -L " + sock + " -f /dev/null ";
  ASSERT_EQ(std::system((tmux + "new-session -d -x 40 -y 8 '" ZUV_TUI_DEMO " frame'").c_str()), 0);
  std::string screen;
  for (int i = 0; i < 200; ++i) {
    std::this_thread::sleep_for(50ms);
    std::string cmd = tmux + "capture-pane -p";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    screen.clear();
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) screen.append(buf, n);
    pclose(p);
    if (screen.find("ok") != std::string::npos) break;
  }
  EXPECT_NE(screen.find("│ zuv frame test"), std::string::npos) << screen;
  EXPECT_NE(screen.find("│ \xE4\xB8\xAD\xE6\x96\x87 ok"), std::string::npos) << screen;
  EXPECT_NE(screen.find("┌──"), std::string::npos) << screen;
  std::system((tmux + "send-keys q").c_str());
  std::this_thread::sleep_for(100ms);
  std::system((tmux + "kill-server 2>/dev/null").c_str());
}

}  // namespace
}  // namespace zuv::tui
