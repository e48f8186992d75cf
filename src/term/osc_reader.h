// Reads the host terminal's replies to colour queries out of the input stream. Sits
// between the terminal device and the screen: recognised replies are removed and
// delivered to their query, every other byte passes through unchanged and in order.
// While a query waits, an ESC is held back briefly, since a reply starts with one too.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/error.h"
#include "tui/style.h"
#include "tui/tty.h"

namespace zuv::term {

struct OSCReply {
  std::string Code;     // as queried: "10", "11", "12", "17" or "4;<index>"
  std::string Payload;  // the colour specification, such as "rgb:0000/ffff/0000"
  base::Error Err;
};

// The colour of a reply's payload "rgb:R/G/B" (one to four hexadecimal digits each),
// scaled to 8 bits a channel; nothing for any other form.
std::optional<tui::Color> ReplyColor(std::string_view payload);

// What a query gets when another query of the same code replaces it.
const base::Error& ErrQueryReplaced();

// Receives the one reply of a query.
class OSCReplyQueue {
 public:
  // Only the first delivery counts.
  void Deliver(OSCReply r);
  OSCReply Wait();
  std::optional<OSCReply> WaitFor(std::chrono::nanoseconds timeout);
  std::optional<OSCReply> TryGet();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<OSCReply> reply_;
  bool delivered_ = false;
};

class OSCReader : public std::enable_shared_from_this<OSCReader> {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kEscHold = std::chrono::milliseconds(20);
  static constexpr auto kReplyHold = std::chrono::milliseconds(700);
  static constexpr auto kDiscardHold = std::chrono::milliseconds(350);
  static constexpr size_t kMaxHeld = 4096;
  // Bytes of a reply being swallowed after which what comes is input again.
  static constexpr size_t kMaxDiscarded = size_t(1) << 20;

  // The device's reads must be interruptible by its Drain or Close.
  static std::shared_ptr<OSCReader> New(std::shared_ptr<tui::Tty> tty);
  ~OSCReader();
  OSCReader(const OSCReader&) = delete;
  OSCReader& operator=(const OSCReader&) = delete;

  // Sends "\e]<code>;?\e\\" and returns the queue of its reply.
  // Drained or closed: answered at once with tui::ErrClosedPipe, nothing sent.
  std::shared_ptr<OSCReplyQueue> Query(const std::string& code, std::chrono::nanoseconds timeout);
  // The filtered input: blocks until bytes are ready; 0 bytes while drained.
  base::Result<size_t> Read(std::span<char> p);
  // Writes through the write gate, which orders whole writes.
  base::Result<size_t> Write(std::string_view p);
  // The terminal is handed to another program: reads return 0 until Resume.
  void Drain();
  void Resume();
  // A query waits for its reply, or the rest of a late reply is being swallowed.
  bool AnswersPending();
  // From now on writes bypass the gate and queries fail.
  void BeginShutdown();
  void Close();

 private:
  explicit OSCReader(std::shared_ptr<tui::Tty> tty);
  struct ReadResult {
    std::string data;
    base::Error err;
  };
  void Worker();
  void ClearHeldLocked();
  void ExpireLocked(Clock::time_point now);
  // Drops the reply being read and swallows the rest of it up to its end.
  void DiscardLocked(Clock::time_point now);
  void ObserveLocked(std::string_view data);
  void ObserveByteLocked(char b, Clock::time_point now);
  bool AcceptLocked(std::string_view t);
  void ReadErrorLocked(const base::Error& err);
  void OnTimeout(const std::string& code, const std::shared_ptr<OSCReplyQueue>& q);
  base::Result<size_t> WriteDevice(std::string_view p);

  std::shared_ptr<tui::Tty> tty_;
  std::mutex read_mu_;  // serialises Read; never taken while mu_ is held
  std::mutex mu_;
  std::condition_variable cv_;
  // The background device read.
  bool want_read_ = false;
  bool reading_ = false;
  std::optional<ReadResult> result_;
  base::Error read_err_;
  bool wake_ = false;
  std::optional<Clock::time_point> deadline_;
  std::string candidate_;
  std::string candidate_code_;
  bool discarding_ = false;
  size_t discarded_ = 0;
  std::string ready_;
  std::map<std::string, std::shared_ptr<OSCReplyQueue>> want_;
  bool closed_ = false;
  bool drained_ = false;
  bool read_failed_ = false;
  bool quit_ = false;
  std::atomic<bool> shutting_down_{false};
  // The write gate.
  std::mutex gate_mu_;
  std::condition_variable gate_cv_;
  bool gate_taken_ = false;
  std::thread worker_;
};

// The terminal device as the screen sees it: reads through the reader, writes through
// its gate; the rest goes to the device.
class OSCTty : public tui::Tty {
 public:
  OSCTty(std::shared_ptr<tui::Tty> device, std::shared_ptr<OSCReader> reader)
      : dev_(std::move(device)), reader_(std::move(reader)) {}
  base::Result<size_t> Read(std::span<char> buf) override;
  base::Result<size_t> Write(std::string_view data) override;
  base::Error Start() override;
  base::Error Drain() override;
  base::Error Stop() override { return dev_->Stop(); }
  base::Result<tui::WinSize> WindowSize() override { return dev_->WindowSize(); }
  void NotifyResize(std::function<void()> cb) override { dev_->NotifyResize(std::move(cb)); }
  base::Error Close() override { return dev_->Close(); }
  bool AnswersPending() override { return reader_->AnswersPending(); }
  const std::shared_ptr<OSCReader>& Reader() const { return reader_; }

 private:
  std::shared_ptr<tui::Tty> dev_;
  std::shared_ptr<OSCReader> reader_;
};

}  // namespace zuv::term
