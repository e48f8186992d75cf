/*
 * Drives the colour-query reader over a pseudo-terminal: a test types as the host terminal would,
 * a collector thread gathers what the reader passes on, and the queue of each query yields the
 * answer or an error. The collected input builds up over a test, so expected strings may include
 * what earlier steps typed. Further tests put a whole screen over the reader, check colour parsing
 * by table, and use a device stuck in a write to see that shutdown gets past it.
 */
#include "term/osc_reader.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <condition_variable>
#include <thread>

#include "tui/dev_tty.h"
#include "tui/key_reports.h"
#include "tui/terminal_screen.h"
#include "tui/testing/pty.h"

namespace zuv::term {
namespace {

using namespace std::chrono_literals;

// The reader on a pseudo-terminal whose master side plays the host terminal; a thread
// collects what the reader passes on, as the screen's input thread would.
class ReplyReader : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dev = tui::DevTty::FromFd(pty_.DupSlave(), true);
    ASSERT_TRUE(dev.ok());
    dev_ = *dev;
    // An Error is true when it holds a failure, so ASSERT_FALSE asserts success here and below.
    ASSERT_FALSE(dev_->Start());
    r_ = OSCReader::New(dev_);
    collector_ = std::thread([this] {
      char buf[256];
      for (;;) {
        base::Result<size_t> n = r_->Read(buf);
        if (!n.ok()) return;
        // An empty read is not the end of the input. The loop ends on a failed read, and the short
        // sleep keeps it from spinning meanwhile.
        if (*n == 0) {
          std::this_thread::sleep_for(2ms);
          continue;
        }
        std::lock_guard lock(mu_);
        got_.append(buf, *n);
        cv_.notify_all();
      }
    });
  }
  void TearDown() override {
    // Close comes before the join: the collector leaves its loop on a failed read, so joining
    // first would hang. The thread uses r_, which is therefore dropped after the join.
    r_->Close();
    collector_.join();
    r_.reset();
    (void)dev_->Stop();
  }
  // Waits until the application side received `want`; returns everything received.
  std::string WaitInput(std::string_view want, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mu_);
    // Text that has already arrived satisfies the wait at once, so a test expecting the same text
    // twice must clear got_ in between. After a timeout the caller's comparison shows what did
    // come.
    cv_.wait_for(lock, timeout, [&] { return got_.find(want) != std::string::npos; });
    return got_;
  }
  std::string Input() {
    std::lock_guard lock(mu_);
    return got_;
  }
  OSCReply Reply(const std::shared_ptr<OSCReplyQueue>& q) {
    auto r = q->WaitFor(10s);
    // A missing reply fails the test but goes on with an empty one, so nothing is dereferenced
    // that is not there.
    EXPECT_TRUE(r.has_value());
    return r.value_or(OSCReply{});
  }

  // Declared first and so destroyed last, after the device and the reader built on it.
  tui::testing::Pty pty_{20, 4};
  std::shared_ptr<tui::DevTty> dev_;
  std::shared_ptr<OSCReader> r_;
  std::thread collector_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string got_;
};

TEST_F(ReplyReader, ReplyIsTakenOutOfTheInput) {
  // An answer may end in BEL or in ESC backslash; both must be recognised.
  for (std::string end : {"\x07", "\x1b\\"}) {
    {
      std::lock_guard lock(mu_);
      // Otherwise the second round would find the "ab" of the first and not wait for its own.
      got_.clear();
    }
    auto q = r_->Query("11", 10s);
    EXPECT_NE(pty_.ReadUntil("\x1b]11;?\x1b\\").find("\x1b]11;?\x1b\\"), std::string::npos);
    // The answer arrives between two typed keys: "ab" shows that it was cut out whole and its
    // neighbours kept their order.
    pty_.Type("a\x1b]11;rgb:1111/2222/3333" + end + "b");
    OSCReply r = Reply(q);
    EXPECT_FALSE(r.Err) << r.Err.message();
    EXPECT_EQ(r.Code, "11");
    EXPECT_EQ(r.Payload, "rgb:1111/2222/3333");
    EXPECT_EQ(WaitInput("ab"), "ab");
  }
}

TEST_F(ReplyReader, ReplyNobodyWaitsForPassesThrough) {
  auto q = r_->Query("11", 10s);
  const std::string other = "\x1b]10;rgb:0/0/0\x07";
  pty_.Type(other + "z");
  EXPECT_EQ(WaitInput("z"), other + "z");
  // An answer to code 10 must leave the query for 11 open.
  EXPECT_FALSE(q->TryGet().has_value());
}

TEST_F(ReplyReader, PaletteEntriesMatchTheirOwnIndex) {
  // "4;1" is a prefix of "4;12", so the match has to cover the whole index. The answers come in
  // the opposite order to the questions.
  auto q1 = r_->Query("4;1", 10s);
  auto q12 = r_->Query("4;12", 10s);
  pty_.Type("\x1b]4;12;rgb:cc/cc/cc\x07\x1b]4;1;rgb:11/11/11\x1b\\");
  EXPECT_EQ(Reply(q12).Payload, "rgb:cc/cc/cc");
  EXPECT_EQ(Reply(q1).Payload, "rgb:11/11/11");
  pty_.Type("k");
  EXPECT_EQ(WaitInput("k"), "k");
}

TEST_F(ReplyReader, PayloadWithoutColonIsAnError) {
  auto q = r_->Query("11", 10s);
  // The payload is refused, yet the sequence still counts as the answer and stays out of the
  // input.
  pty_.Type("\x1b]11;nocolour\x07q");
  OSCReply r = Reply(q);
  EXPECT_EQ(r.Err.message(), "invalid OSC color response");
  EXPECT_EQ(WaitInput("q"), "q");
}

TEST_F(ReplyReader, TimeoutSwallowsTheLateRest) {
  auto q = r_->Query("11", 500ms);
  // The answer has begun but has no terminator when the query gives up. What follows, up to ESC
  // backslash, still belongs to it.
  pty_.Type("\x1b]11;rgb:");
  OSCReply r = Reply(q);
  EXPECT_EQ(r.Err.message(), "OSC 11 timeout");
  pty_.Type("1/2/3\x1b\\xyz");
  EXPECT_EQ(WaitInput("xyz"), "xyz");
}

// A broken or hostile terminal's answer is never typed: one longer than what is held
// is swallowed to its end, and one that comes a byte at a time with pauses is still
// read as an answer, in time or late.
TEST_F(ReplyReader, LongOrSlowAnswersAreNeverInput) {
  auto huge = r_->Query("11", 300ms);
  pty_.Type("\x1b]11;rgb:" + std::string(3 * OSCReader::kMaxHeld, 'f') + "\x1b\\a");
  EXPECT_EQ(Reply(huge).Err.message(), "OSC 11 timeout");
  EXPECT_EQ(WaitInput("a"), "a");

  // Begun in time, its long rest late.
  auto late = r_->Query("11", 300ms);
  pty_.Type("\x1b]11;rgb:");
  EXPECT_EQ(Reply(late).Err.message(), "OSC 11 timeout");
  pty_.Type(std::string(3 * OSCReader::kMaxHeld, '1') + "\x07" "b");
  // The "a" comes from the first part, as got_ is not cleared here.
  EXPECT_EQ(WaitInput("ab"), "ab");

  auto slow = r_->Query("11", 10s);
  pty_.Type("\x1b]11;rgb:1111/");
  // The two pauses add up to kReplyHold plus 100 ms, so the answer as a whole takes longer than
  // one hold and must still be read as one.
  std::this_thread::sleep_for(OSCReader::kReplyHold / 2);
  pty_.Type("2222");
  std::this_thread::sleep_for(OSCReader::kReplyHold / 2 + 100ms);
  pty_.Type("/3333\x1b\\c");
  OSCReply r = Reply(slow);
  EXPECT_FALSE(r.Err) << r.Err.message();
  EXPECT_EQ(r.Payload, "rgb:1111/2222/3333");
  EXPECT_EQ(WaitInput("abc"), "abc");
}

TEST_F(ReplyReader, AnswersArePendingWhileAQueryWaits) {
  EXPECT_FALSE(r_->AnswersPending());
  auto q = r_->Query("11", 10s);
  EXPECT_TRUE(r_->AnswersPending());
  pty_.Type("\x1b]11;rgb:1/2/3\x07");
  EXPECT_EQ(Reply(q).Payload, "rgb:1/2/3");
  // Checked without a retry: the reader must owe nothing by the time the reply is handed out.
  EXPECT_FALSE(r_->AnswersPending());
  // A terminal that never answers owes nothing once the query gave up.
  auto silent = r_->Query("10", 1ms);
  EXPECT_EQ(Reply(silent).Err.message(), "OSC 10 timeout");
  EXPECT_FALSE(r_->AnswersPending());
}

TEST_F(ReplyReader, SecondQueryReplacesTheFirst) {
  auto first = r_->Query("10", 10s);
  auto second = r_->Query("10", 10s);
  // The replaced query ends with an error at once, so its waiter is not left until the timeout.
  EXPECT_EQ(Reply(first).Err.message(), "query replaced");
  pty_.Type("\x1b]10;rgb:ff/ff/ff\x07");
  EXPECT_EQ(Reply(second).Payload, "rgb:ff/ff/ff");
}

TEST_F(ReplyReader, LoneEscIsHeldOnlyWhileAQueryWaits) {
  pty_.Type("\x1b");
  EXPECT_EQ(WaitInput("\x1b", 10s), "\x1b");
  {
    // Without this the wait below would find the earlier ESC and measure nothing.
    std::lock_guard lock(mu_);
    got_.clear();
  }
  auto q = r_->Query("11", 10s);
  auto start = std::chrono::steady_clock::now();
  pty_.Type("\x1b");
  EXPECT_EQ(WaitInput("\x1b", 10s), "\x1b");
  auto took = std::chrono::steady_clock::now() - start;
  // The lower bound shows that the ESC was held, as it could begin an answer; the upper one that
  // it was let go long before the 10 s query ends.
  EXPECT_GE(took, 20ms);
  EXPECT_LT(took, 1s);
  // An ESC followed at once by a key sequence goes through with it.
  pty_.Type("\x1b[A");
  // The first ESC is the one still in got_ from the step before.
  EXPECT_EQ(WaitInput("\x1b[A"), "\x1b\x1b[A");
}

TEST_F(ReplyReader, InvalidQueriesAndClosedReader) {
  // A code the reader refuses, a palette code without its index, and a zero timeout. The error
  // arrives through the queue like any other reply.
  for (auto [code, timeout] : {std::pair<std::string, std::chrono::nanoseconds>{"13", 1s}, {"4", 1s}, {"11", 0s}}) {
    OSCReply r = Reply(r_->Query(code, timeout));
    EXPECT_EQ(r.Err.message(), "invalid color query \"" + code + "\" or timeout");
  }
  // Takes away earlier output, so that the empty read at the end speaks for the query made after
  // Close.
  pty_.ReadOutput(50ms);
  r_->Close();
  OSCReply r = Reply(r_->Query("11", 1s));
  EXPECT_EQ(r.Err.message(), "io: read/write on closed pipe");
  EXPECT_EQ(pty_.ReadOutput(50ms), "");
}

// While another program has the terminal, no question goes out: its answer would be
// that program's input.
TEST_F(ReplyReader, NoQuestionWhileTheTerminalIsHandedOver) {
  r_->Drain();
  EXPECT_TRUE(Reply(r_->Query("11", 1s)).Err.Is(tui::ErrClosedPipe()));
  EXPECT_EQ(pty_.ReadOutput(50ms), "");
  r_->Resume();
  auto q = r_->Query("11", 1h);
  EXPECT_NE(pty_.ReadUntil("\x1b]11;?\x1b\\").find("\x1b]11;?"), std::string::npos);
  pty_.Type("\x1b]11;rgb:1/2/3\x07");
  EXPECT_EQ(Reply(q).Payload, "rgb:1/2/3");
}

TEST_F(ReplyReader, DrainLeavesInputToTheForegroundProgram) {
  pty_.Type("1");
  EXPECT_EQ(WaitInput("1"), "1");
  // The screen hands the terminal over while its read is outstanding.
  r_->Drain();
  // The reader stands back before the device is drained; on return the device is started before
  // the reader resumes.
  ASSERT_FALSE(dev_->Drain());
  pty_.Type("abc");
  // Gives an outstanding read time to take the bytes, if it wrongly still could.
  std::this_thread::sleep_for(100ms);
  pollfd p{pty_.Slave(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  char buf[8];
  ssize_t n = read(pty_.Slave(), buf, sizeof buf);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(std::string(buf, 3), "abc");
  ASSERT_FALSE(dev_->Start());
  r_->Resume();
  pty_.Type("z");
  // "abc" went to the other program, so "z" directly follows the "1" from before the handover.
  EXPECT_EQ(WaitInput("z"), "1z");
}

// A device whose first write blocks until released.
class BlockingTty : public tui::Tty {
 public:
  base::Result<size_t> Read(std::span<char>) override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return interrupted_; });
    // Using up the flag lets one Drain end one read; the next read blocks again.
    interrupted_ = false;
    return size_t{0};
  }
  base::Result<size_t> Write(std::string_view data) override {
    std::unique_lock lock(mu_);
    bool block = writes_++ == 0;
    // The text is recorded and announced before blocking, so WaitWritten sees it while its writer
    // is still stuck. Waiting releases the mutex, so a second write can come in.
    written_ += data;
    cv_.notify_all();
    if (block) cv_.wait(lock, [&] { return released_; });
    return data.size();
  }
  base::Error Start() override { return {}; }
  base::Error Drain() override {
    std::lock_guard lock(mu_);
    interrupted_ = true;
    cv_.notify_all();
    return {};
  }
  base::Error Stop() override { return {}; }
  base::Result<tui::WinSize> WindowSize() override { return tui::WinSize{80, 24}; }
  void NotifyResize(std::function<void()>) override {}
  base::Error Close() override { return Drain(); }
  void Release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }
  bool WaitWritten(std::string_view s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 10s, [&] { return written_.find(s) != std::string::npos; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int writes_ = 0;
  bool released_ = false;
  bool interrupted_ = false;
  std::string written_;
};

// A colour answer still owed when the screen lets go would reach the shell: the screen
// asks for the device attributes, whose answer comes after it, and waits for that.
TEST(ScreenBehindTheReader, LettingGoWaitsForAColourAnswerStillOwed) {
  tui::testing::Pty pty(20, 4);
  auto dev = tui::DevTty::FromFd(pty.DupSlave(), true);
  ASSERT_TRUE(dev.ok());
  auto osc = OSCReader::New(*dev);
  // The hour-long windows rule out a timeout as the reason the shutdown completes.
  tui::TerminalScreen scr(std::make_shared<OSCTty>(*dev, osc),
                          tui::ScreenOptions{.true_color = true, .reply_window = 1h});
  ASSERT_FALSE(scr.Init());
  // Plays the terminal's answers on keyboard protocol and device attributes. Waiting for the key
  // reports to be switched on shows that start-up got past them before the colour query goes out.
  pty.Type("\x1b[?0u\x1b[?62;22c");
  pty.ReadUntil("\x1b[>1u");
  auto q = osc->Query("11", 1h);
  pty.ReadUntil("\x1b]11;?\x1b\\");
  // Fini waits for the terminal, which this thread plays, so it needs a thread of its own.
  std::thread quit([&] {
    osc->BeginShutdown();
    scr.Fini();
  });
  // The alternate screen must not be left before the closing question is out.
  EXPECT_EQ(pty.ReadUntil(tui::kDeviceAttributesQuery).find("\x1b[?1049l"), std::string::npos);
  // The colour answer comes first, in the order the questions were asked.
  pty.Type("\x1b]11;rgb:1/2/3\x07\x1b[?62;22c");
  quit.join();
  auto r = q->WaitFor(10s);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Payload, "rgb:1/2/3");
  int left = -1;
  // Counts the bytes still unread on the slave side, which a shell would receive as typing.
  ASSERT_EQ(ioctl(pty.Slave(), FIONREAD, &left), 0);
  EXPECT_EQ(left, 0);
  osc->Close();
}

// A channel has one to four hex digits and is scaled to 8 bits by its own maximum: "8" is 8/15 of
// 255, so 136, and "123" is 291/4095 of 255, so 18. A missing, extra, empty, overlong or non-hex
// channel gives no colour, and so does a text without the "rgb:" prefix.
TEST(ReplyColor, ColourSpecifications) {
  struct Case {
    const char* payload;
    std::optional<tui::Color> want;
  };
  const Case cases[] = {
      {"rgb:1e1e/1e1e/1e1e", tui::Color::RGB(30, 30, 30)},
      {"rgb:1e/1e/1e", tui::Color::RGB(30, 30, 30)},
      {"rgb:f/0/8", tui::Color::RGB(255, 0, 136)},
      {"rgb:FFFF/8080/0101", tui::Color::RGB(255, 128, 1)},
      {"rgb:123/456/789", tui::Color::RGB(18, 69, 120)},
      {"rgb:1e1e/1e1e", std::nullopt},
      {"rgb:1e1e/1e1e/1e1e/ffff", std::nullopt},
      {"rgb:/1e/1e", std::nullopt},
      {"rgb:12345/0/0", std::nullopt},
      {"rgb:zz/00/00", std::nullopt},
      {"#1e1e1e", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ReplyColor(c.payload), c.want) << c.payload;
}

TEST(ReplyReaderGate, BlockedWriteCompletesOnceShutdownBegins) {
  auto dev = std::make_shared<BlockingTty>();
  auto r = OSCReader::New(dev);
  std::thread frame([&] { (void)r->Write("frame"); });  // holds the gate
  // The frame must be in the device before the second writer starts, or "bye" could become the
  // first write, the one that blocks.
  ASSERT_TRUE(dev->WaitWritten("frame"));
  std::atomic<bool> done{false};
  std::thread waiting([&] {
    (void)r->Write("bye");
    done = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(done);  // queued behind the frame
  r->BeginShutdown();
  // Returns although the frame is still stuck in the device, which is released further down.
  waiting.join();
  EXPECT_TRUE(done);
  EXPECT_TRUE(dev->WaitWritten("bye"));
  dev->Release();
  frame.join();
  r->Close();
}

}  // namespace
}  // namespace zuv::term
