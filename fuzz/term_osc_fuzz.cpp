// The host-terminal reply reader on arbitrary input with colour queries waiting. Bytes
// reach the application in order (nothing is invented), with no query waiting they pass
// unchanged, every query gets exactly one reply by the time the input ends, and its
// payload is read as a colour without fault.
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "term/osc_reader.h"

namespace {

using namespace zuv;

// Hands out the input in chunks, then fails like a terminal that went away.
class ScriptTty : public tui::Tty {
 public:
  explicit ScriptTty(std::deque<std::string> chunks) : chunks_(std::move(chunks)) {}
  base::Result<size_t> Read(std::span<char> buf) override {
    std::lock_guard lock(mu_);
    if (chunks_.empty()) return base::Error::New("end of script");
    std::string& c = chunks_.front();
    size_t n = std::min(buf.size(), c.size());
    std::copy(c.begin(), c.begin() + static_cast<long>(n), buf.begin());
    c.erase(0, n);
    if (c.empty()) chunks_.pop_front();
    return n;
  }
  base::Result<size_t> Write(std::string_view d) override { return d.size(); }
  base::Error Start() override { return {}; }
  base::Error Drain() override { return {}; }
  base::Error Stop() override { return {}; }
  base::Result<tui::WinSize> WindowSize() override { return tui::WinSize{80, 24}; }
  void NotifyResize(std::function<void()>) override {}
  base::Error Close() override { return {}; }

 private:
  std::mutex mu_;
  std::deque<std::string> chunks_;
};

// Whether `sub` can be found in `s` in order.
bool Subsequence(const std::string& sub, std::string_view s) {
  size_t j = 0;
  for (size_t i = 0; i < s.size() && j < sub.size(); ++i)
    if (s[i] == sub[j]) ++j;
  return j == sub.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // Every chunk is one hand-off to the reader's device thread: keep inputs short.
  if (size > 4096) size = 4096;
  uint8_t which = data[0];
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::deque<std::string> chunks;
  uint32_t seed = which;
  for (size_t pos = 0; pos < in.size();) {
    seed = seed * 1103515245u + 12345u;
    size_t n = 1 + (seed >> 16) % 9;
    chunks.emplace_back(in.substr(pos, n));
    pos += n;
  }
  auto reader = term::OSCReader::New(std::make_shared<ScriptTty>(std::move(chunks)));
  static const char* kCodes[] = {"10", "11", "12", "17", "4;1", "4;12"};
  std::vector<std::shared_ptr<term::OSCReplyQueue>> queries;
  for (int i = 0; i < 6; ++i)
    if (which & (1 << i)) queries.push_back(reader->Query(kCodes[i], std::chrono::seconds(30)));
  std::string out;
  char buf[64];
  for (;;) {
    base::Result<size_t> n = reader->Read(buf);
    if (!n.ok()) break;
    out.append(buf, *n);
  }
  // Anything still held when the input failed was handed on before the error.
  for (;;) {
    base::Result<size_t> n = reader->Read(buf);
    if (!n.ok() || *n == 0) break;
    out.append(buf, *n);
  }
  if (queries.empty() && out != in) std::abort();
  if (!Subsequence(out, in)) std::abort();
  for (auto& q : queries) {
    std::optional<term::OSCReply> r = q->TryGet();
    if (!r) std::abort();
    // A colour read from a reply comes from its text alone.
    if (auto c = term::ReplyColor(r->Payload); c && (!c->IsRGB() || !r->Payload.starts_with("rgb:"))) std::abort();
  }
  reader->Close();
  return 0;
}
