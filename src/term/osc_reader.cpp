/*
 * A worker thread does one blocking device read at a time, and only when Read asks for it. Read
 * then feeds the bytes through a state machine that either releases them to ready_ or collects
 * them in candidate_ as a possible reply, which ends up in the queue registered in want_. mu_
 * guards this state, and the methods ending in Locked expect it to be held. Timeouts, Drain and
 * Close change the state under the same mutex and wake a blocked Read through wake_. Writes are
 * ordered by a gate with its own mutex, so a slow write does not hold up reading.
 */
#include "term/osc_reader.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "base/timer.h"

namespace zuv::term {
namespace {

constexpr char kEsc = 0x1b;
constexpr char kBel = 0x07;

}  // namespace

std::optional<tui::Color> ReplyColor(std::string_view payload) {
  if (!payload.starts_with("rgb:")) return std::nullopt;
  payload.remove_prefix(4);
  uint8_t ch[3];
  for (int i = 0; i < 3; ++i) {
    // The last channel takes all that is left, so a fourth field fails on its '/', which is no
    // hexadecimal digit.
    const size_t end = i < 2 ? payload.find('/') : payload.size();
    if (end == std::string_view::npos || end == 0 || end > 4) return std::nullopt;
    unsigned v = 0;
    for (char c : payload.substr(0, end)) {
      const int d = c >= '0' && c <= '9' ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1;
      if (d < 0) return std::nullopt;
      v = v * 16 + unsigned(d);
    }
    // The largest value of that many digits, 15 for one and 65535 for four. Adding half of it
    // rounds to the nearest: a single "8" gives (8 * 255 + 7) / 15 = 136.
    const unsigned max = (1u << (4 * end)) - 1;
    ch[i] = static_cast<uint8_t>((v * 255 + max / 2) / max);
    payload.remove_prefix(i < 2 ? end + 1 : end);
  }
  return tui::Color::RGB(ch[0], ch[1], ch[2]);
}

const base::Error& ErrQueryReplaced() {
  static const base::Error err = base::Error::New("query replaced");
  return err;
}

void OSCReplyQueue::Deliver(OSCReply r) {
  {
    std::lock_guard lock(mu_);
    if (delivered_) return;
    delivered_ = true;
    reply_ = std::move(r);
  }
  cv_.notify_all();
}

OSCReply OSCReplyQueue::Wait() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return reply_.has_value(); });
  // Copied rather than moved out, so a later call still finds the reply.
  return *reply_;
}

std::optional<OSCReply> OSCReplyQueue::WaitFor(std::chrono::nanoseconds timeout) {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, timeout, [&] { return reply_.has_value(); });
  return reply_;
}

std::optional<OSCReply> OSCReplyQueue::TryGet() {
  std::lock_guard lock(mu_);
  return reply_;
}

std::shared_ptr<OSCReader> OSCReader::New(std::shared_ptr<tui::Tty> tty) {
  std::shared_ptr<OSCReader> r(new OSCReader(std::move(tty)));
  // The thread gets a raw pointer because a shared one would keep the reader alive for good. The
  // pointer stays valid since the destructor joins the thread.
  r->worker_ = std::thread([raw = r.get()] { raw->Worker(); });
  return r;
}

OSCReader::OSCReader(std::shared_ptr<tui::Tty> tty) : tty_(std::move(tty)) {}

OSCReader::~OSCReader() {
  bool reading;
  {
    std::lock_guard lock(mu_);
    quit_ = true;
    // Taken in the same locked step as quit_: the worker is either inside a device read now or
    // will see quit_ before it starts another.
    reading = reading_;
  }
  cv_.notify_all();
  // The device read is interruptible: wake it so the worker can end.
  if (reading) (void)tty_->Drain();
  if (worker_.joinable()) worker_.join();
}

// Performs the one outstanding device read whenever Read asks for it.
void OSCReader::Worker() {
  std::vector<char> buf(kMaxHeld);
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [&] { return quit_ || want_read_; });
    if (quit_) return;
    want_read_ = false;
    reading_ = true;
    // Unlocked during the blocking read, so that Query, Drain and Close can go on meanwhile.
    lock.unlock();
    base::Result<size_t> r = tty_->Read(buf);
    lock.lock();
    reading_ = false;
    if (r.ok())
      result_ = ReadResult{std::string(buf.data(), *r), {}};
    else
      result_ = ReadResult{{}, r.error()};
    cv_.notify_all();
  }
}

void OSCReader::ClearHeldLocked() {
  candidate_.clear();
  candidate_code_.clear();
  discarding_ = false;
  deadline_.reset();
}

void OSCReader::ExpireLocked(Clock::time_point now) {
  if (!deadline_ || now < *deadline_) return;
  if (candidate_.size() == 1 && candidate_[0] == kEsc && !discarding_) ready_ += kEsc;  // an Escape key press
  // Must be worked out before the clearing below, which empties candidate_code_.
  const bool reply = !discarding_ && !candidate_code_.empty();
  ClearHeldLocked();
  // A reply that stalled halfway: its rest, should it still come, is no input.
  if (reply) DiscardLocked(now);
}

void OSCReader::DiscardLocked(Clock::time_point now) {
  ClearHeldLocked();
  discarding_ = true;
  discarded_ = 0;
  deadline_ = now + kDiscardHold;
}

void OSCReader::ObserveLocked(std::string_view data) {
  Clock::time_point now = Clock::now();
  // Runs before the new bytes are looked at, so an ESC whose hold has passed is not joined to
  // them: a ']' that comes 30 ms after it is plain input.
  ExpireLocked(now);
  for (char b : data) ObserveByteLocked(b, now);
}

void OSCReader::ObserveByteLocked(char b, Clock::time_point now) {
  if (discarding_) {
    // Only an ESC is kept: the rest of the reply, however long, is dropped as it comes,
    // and each byte of it extends the wait for its end.
    deadline_ = now + kDiscardHold;
    // With the state cleared, the call below treats this byte as ordinary input.
    if (++discarded_ > kMaxDiscarded) {
      ClearHeldLocked();
      ObserveByteLocked(b, now);
      return;
    }
    if (candidate_.size() == 1) {
      ClearHeldLocked();
      if (b == '\\') return;  // the swallowed reply ended
      // An ESC without a backslash after it starts something else, such as an arrow key.
      // Swallowing stops and both bytes are handled anew, so ESC '[' reaches the input whole.
      candidate_ = std::string(1, kEsc);
      deadline_ = now + kEscHold;
      ObserveByteLocked(b, now);  // as after a lone ESC
      return;
    }
    if (b == kEsc)
      candidate_ = std::string(1, kEsc);
    else if (b == kBel)
      ClearHeldLocked();
    return;
  }
  if (candidate_.empty()) {
    if (b == kEsc && !want_.empty()) {
      candidate_ = std::string(1, kEsc);
      deadline_ = now + kEscHold;
    } else {
      ready_ += b;
    }
    return;
  }
  if (candidate_.size() == 1) {  // a lone ESC
    if (b == kEsc) {
      // The first ESC is released as a key of its own; the second stays in candidate_ and may
      // still open a reply.
      ready_ += kEsc;
      deadline_ = now + kEscHold;
    } else if (b == ']') {
      candidate_ += b;
      deadline_ = now + kReplyHold;
    } else {
      ready_ += kEsc;
      ready_ += b;
      ClearHeldLocked();
    }
    return;
  }
  candidate_ += b;
  size_t n = candidate_.size();
  // A reply that comes in pieces is waited for as long as its bytes keep coming.
  deadline_ = now + kReplyHold;
  if (n > kMaxHeld) {
    // Too long to be a colour: what comes up to its end is no input either.
    if (!candidate_code_.empty()) {
      DiscardLocked(now);
      return;
    }
    ready_ += candidate_;
    ClearHeldLocked();
    return;
  }
  // Length of the terminator, 1 for BEL and 2 for ESC backslash. For ESC ] "11;rgb:0/0/0" BEL, n
  // is 15 and the text passed on is 15 - 2 - 1 = 12 bytes.
  size_t term = 0;
  if (b == kBel && n >= 3) term = 1;
  if (b == '\\' && n >= 4 && candidate_[n - 2] == kEsc) term = 2;
  if (term) {
    bool taken = !candidate_code_.empty() &&
                 AcceptLocked(std::string_view(candidate_).substr(2, n - 2 - term));
    if (!taken) ready_ += candidate_;
    ClearHeldLocked();
    return;
  }
  if (!candidate_code_.empty()) return;
  std::string_view text = std::string_view(candidate_).substr(2);
  bool could = false;
  for (const auto& [code, q] : want_) {
    // The semicolon keeps codes apart that begin alike: "4;1" could still become "4;1;" or
    // "4;12;", and the next byte decides.
    std::string pat = code + ";";
    if (text.size() >= pat.size() && text.substr(0, pat.size()) == pat) {
      candidate_code_ = code;
      return;
    }
    if (text.size() < pat.size() && std::string_view(pat).substr(0, text.size()) == text) could = true;
  }
  // No waiting code can match any more, so the bytes are released at once. With only "11" waiting,
  // ESC ] 5 is let go at the '5'.
  if (!could && n > 2) {
    ready_ += candidate_;
    ClearHeldLocked();
  }
}

bool OSCReader::AcceptLocked(std::string_view t) {
  size_t semi = t.find(';');
  if (semi == std::string_view::npos) return false;
  std::string code(t.substr(0, semi));
  std::string_view payload = t.substr(semi + 1);
  // A palette code spans two fields: "4;7;rgb:..." splits into the code "4;7" and the payload
  // "rgb:...".
  if (code == "4") {
    size_t s2 = payload.find(';');
    if (s2 == std::string_view::npos) return false;
    code += ";";
    code += payload.substr(0, s2);
    payload = payload.substr(s2 + 1);
  }
  if (code != candidate_code_) return false;
  auto it = want_.find(code);
  // A reply whose query has left the map still counts as taken, which keeps its bytes out of the
  // input.
  if (it != want_.end()) {
    std::shared_ptr<OSCReplyQueue> q = it->second;
    want_.erase(it);
    if (payload.find(':') != std::string_view::npos)
      q->Deliver({code, std::string(payload), {}});
    else
      q->Deliver({code, "", base::Error::New("invalid OSC color response")});
  }
  return true;
}

void OSCReader::ReadErrorLocked(const base::Error& err) {
  read_failed_ = true;
  // Held bytes not yet recognised as a reply are given back as input; half of a recognised reply
  // is dropped.
  if (candidate_code_.empty() && !discarding_) ready_ += candidate_;
  ClearHeldLocked();
  for (auto& [code, q] : want_) q->Deliver({code, "", err});
  want_.clear();
}

base::Result<size_t> OSCReader::Read(std::span<char> p) {
  if (p.empty()) return size_t{0};
  std::lock_guard read_lock(read_mu_);
  std::unique_lock lock(mu_);
  auto take_ready = [&] {
    size_t n = std::min(p.size(), ready_.size());
    std::memcpy(p.data(), ready_.data(), n);
    ready_.erase(0, n);
    return n;
  };
  for (;;) {
    ExpireLocked(Clock::now());
    // Ready bytes go out before an error, a close or a drain is reported, so input already
    // filtered is not lost.
    if (!ready_.empty()) return take_ready();
    if (read_err_) {
      base::Error e = read_err_;
      // Reported once; the next Read asks the device again.
      read_err_ = {};
      return e;
    }
    if (closed_) return tui::ErrClosedPipe();
    if (drained_) return size_t{0};
    // At most one request is outstanding. A device read left over from an earlier call is reused,
    // and its result fills the single slot.
    if (!want_read_ && !reading_ && !result_) {
      want_read_ = true;
      cv_.notify_all();
    }
    auto woken = [&] { return wake_ || result_.has_value() || (deadline_ && Clock::now() >= *deadline_); };
    // While bytes are held, the wait ends at their deadline, and the loop then lets ExpireLocked
    // decide about them.
    if (deadline_)
      cv_.wait_until(lock, *deadline_, woken);
    else
      cv_.wait(lock, woken);
    wake_ = false;
    if (result_) {
      ReadResult r = std::move(*result_);
      result_.reset();
      ObserveLocked(r.data);
      if (r.err) {
        ReadErrorLocked(r.err);
        read_err_ = r.err;
      } else if (r.data.empty()) {
        // An empty read without an error returns to the caller instead of looping, with 0 bytes
        // unless an expired ESC was just released.
        return take_ready();
      }
    }
  }
}

std::shared_ptr<OSCReplyQueue> OSCReader::Query(const std::string& code, std::chrono::nanoseconds timeout) {
  auto q = std::make_shared<OSCReplyQueue>();
  std::string first = code.substr(0, code.find(';'));
  bool valid = first == "10" || first == "11" || first == "12" || first == "17" ||
               (first == "4" && code.find(';') != std::string::npos);
  if (!valid || timeout <= std::chrono::nanoseconds::zero()) {
    q->Deliver({code, "", base::Errorf("invalid color query {} or timeout", base::Quote(code))});
    return q;
  }
  {
    std::lock_guard lock(mu_);
    // Drained, another program reads the terminal: the answer would be its input.
    if (closed_ || read_failed_ || shutting_down_ || drained_) {
      q->Deliver({code, "", tui::ErrClosedPipe()});
      return q;
    }
    auto it = want_.find(code);
    if (it != want_.end()) it->second->Deliver({code, "", ErrQueryReplaced()});
    // Registered before the query is written, so that even an immediate reply finds its queue.
    want_[code] = q;
  }
  std::weak_ptr<OSCReader> weak = weak_from_this();
  // The timer holds only a weak pointer and so does not prolong the reader's life. It starts
  // before the write, so time spent waiting at the gate counts too.
  base::DefaultTimers().AfterFunc(timeout, [weak, code, q] {
    if (auto self = weak.lock()) self->OnTimeout(code, q);
  });
  base::Result<size_t> w = Write("\x1b]" + code + ";?\x1b\\");
  if (!w.ok()) {
    std::lock_guard lock(mu_);
    auto it = want_.find(code);
    // Another query of the same code may have taken the entry during the write; that one must
    // stay.
    if (it != want_.end() && it->second == q) {
      want_.erase(it);
      q->Deliver({code, "", w.error()});
    }
  }
  return q;
}

void OSCReader::OnTimeout(const std::string& code, const std::shared_ptr<OSCReplyQueue>& q) {
  {
    std::lock_guard lock(mu_);
    auto it = want_.find(code);
    // Already answered, or replaced by a newer query that has its own timer.
    if (it == want_.end() || it->second != q) return;
    want_.erase(it);
    q->Deliver({code, "", base::Errorf("OSC {} timeout", code)});
    std::string prefix = "\x1b]" + code + ";";
    bool ours = candidate_.compare(0, prefix.size(), prefix) == 0 || candidate_code_ == code;
    if (!ours) return;
    // Noted before DiscardLocked clears candidate_. This ESC may be the first half of the
    // terminator, and without it the backslash would not end the swallowing.
    bool ends_esc = !candidate_.empty() && candidate_.back() == kEsc;
    DiscardLocked(Clock::now());
    if (ends_esc) candidate_ = std::string(1, kEsc);
    wake_ = true;
  }
  cv_.notify_all();
}

void OSCReader::Drain() {
  {
    std::lock_guard lock(mu_);
    drained_ = true;
    ClearHeldLocked();
    wake_ = true;
  }
  cv_.notify_all();
}

void OSCReader::Resume() {
  bool was_drained;
  {
    std::lock_guard lock(mu_);
    was_drained = drained_;
  }
  // OSCTty::Start calls this every time, also when no Drain came before.
  if (!was_drained) return;
  {
    // A read error seen while the terminal was away is stale. Bytes already read are
    // kept: the device read is interrupted by the drain, so none were taken from the
    // program that ran in the foreground.
    std::lock_guard read_lock(read_mu_);
    std::lock_guard lock(mu_);
    read_err_ = {};
    if (result_ && result_->err) result_.reset();
  }
  // drained_ is cleared last. While it is set, a Read in progress returns and frees read_mu_;
  // cleared earlier, that Read could block on the device and hold up the locking above.
  std::lock_guard lock(mu_);
  drained_ = false;
  read_failed_ = false;
}

bool OSCReader::AnswersPending() {
  std::lock_guard lock(mu_);
  return !want_.empty() || discarding_ || !candidate_code_.empty();
}

void OSCReader::BeginShutdown() {
  shutting_down_ = true;
  // Taking the mutex after setting the flag means a writer that has just tested its condition is
  // already asleep when the notification comes, so it cannot miss it.
  std::lock_guard lock(gate_mu_);
  gate_cv_.notify_all();
}

void OSCReader::Close() {
  BeginShutdown();
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    ClearHeldLocked();
    wake_ = true;
    for (auto& [code, q] : want_) q->Deliver({code, "", tui::ErrClosedPipe()});
    want_.clear();
  }
  cv_.notify_all();
}

base::Result<size_t> OSCReader::WriteDevice(std::string_view p) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return tui::ErrClosedPipe();
  }
  return tty_->Write(p);
}

base::Result<size_t> OSCReader::Write(std::string_view p) {
  if (shutting_down_) return WriteDevice(p);
  {
    std::unique_lock lock(gate_mu_);
    gate_cv_.wait(lock, [&] { return !gate_taken_ || shutting_down_; });
    // Still taken, so the wait ended because of the shutdown, and this writer must not release a
    // gate it does not own.
    if (gate_taken_) {
      lock.unlock();
      return WriteDevice(p);  // shutdown began while waiting
    }
    gate_taken_ = true;
  }
  base::Result<size_t> r = WriteDevice(p);
  {
    std::lock_guard lock(gate_mu_);
    gate_taken_ = false;
  }
  gate_cv_.notify_one();
  return r;
}

base::Result<size_t> OSCTty::Read(std::span<char> buf) { return reader_->Read(buf); }

base::Result<size_t> OSCTty::Write(std::string_view data) { return reader_->Write(data); }

base::Error OSCTty::Start() {
  // If the device fails to start, the reader is left as it was, drained if it had been.
  if (base::Error err = dev_->Start()) return err;
  reader_->Resume();
  return {};
}

base::Error OSCTty::Drain() {
  // The reader goes first, so that queries are refused and Read asks for no further input by the
  // time the device is interrupted.
  reader_->Drain();
  return dev_->Drain();
}

}  // namespace zuv::term
