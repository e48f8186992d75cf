/*
 * Formats log records as single text lines and delivers them to one process-wide sink. Log filters
 * on an atomic minimum level, copies the shared sink pointer under the global mutex, then builds
 * the record and calls the sink with that mutex released. The sinks here guard their own state
 * with a separate mutex. SetLogSink and ScopedLogCapture change sink and level together under the
 * global mutex, and InitLogger goes through SetLogSink.
 */
#include "base/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

#include "base/file.h"
#include "base/text.h"

namespace zuv::base {

namespace {

// min_level is stored under mu but read without it, so a record below the level costs no lock. The
// sink pointer is touched only under mu.
struct Global {
  std::mutex mu;
  std::shared_ptr<LogSink> sink;
  std::atomic<int> min_level{static_cast<int>(LogLevel::kError)};
};

Global& G() {
  static Global* g = new Global;  // never destroyed: workers may log during exit
  return *g;
}

// True when the bare text could be misread in a key=value line. Control characters count too,
// since a raw line feed would split one record over two lines.
bool NeedsQuote(std::string_view s) {
  if (s.empty()) return true;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c <= ' ' || c == '=' || c == '"' || c == 0x7F) return true;
      ++i;
      continue;
    }
    int len = 1;
    int32_t r = DecodeRune(s, i, &len);
    // Beyond a negative decode result, this catches the C1 controls, the no-break space (0xA0) and
    // the Unicode line and paragraph separators.
    if (r < 0 || (r >= 0x80 && r <= 0xA0) || r == 0x2028 || r == 0x2029) return true;
    i += static_cast<size_t>(len);
  }
  return false;
}

void AppendValue(std::string& out, std::string_view v) {
  if (NeedsQuote(v))
    out += Quote(v);
  else
    out += v;
}

void AppendTime(std::string& out, std::chrono::system_clock::time_point t) {
  auto secs = std::chrono::time_point_cast<std::chrono::seconds>(t);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - secs).count();
  std::time_t tt = std::chrono::system_clock::to_time_t(secs);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  out.append(buf, n);
  out += fmt::format(".{:03d}", ms);
  long off = tm.tm_gmtoff;
  if (off == 0) {
    out += 'Z';
    return;
  }
  // The sign is taken off first so that division and remainder work on a positive number: -12600
  // seconds becomes '-', 12600 / 3600 = 3 and 210 % 60 = 30, giving "-03:30".
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  out += fmt::format("{}{:02d}:{:02d}", sign, off / 3600, (off / 60) % 60);
}

}  // namespace

std::string_view LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::kDebug:
      return "DEBUG";
    case LogLevel::kInfo:
      return "INFO";
    case LogLevel::kWarn:
      return "WARN";
    case LogLevel::kError:
      return "ERROR";
  }
  // Reached only by a value outside the enumerators, which a cast can produce.
  return "INFO";
}

// The pointer refers into this record, so it is valid only while the record lives and attrs is
// unchanged.
const std::string* LogRecord::Attr(std::string_view key) const {
  for (const auto& a : attrs)
    if (a.key == key) return &a.value;
  return nullptr;
}

std::string FormatLogRecord(const LogRecord& r) {
  std::string out = "time=";
  AppendTime(out, r.time);
  out += " level=";
  out += LogLevelName(r.level);
  out += " msg=";
  AppendValue(out, r.message);
  for (const auto& a : r.attrs) {
    out += ' ';
    AppendValue(out, a.key);
    out += '=';
    AppendValue(out, a.value);
  }
  return out;
}

FdLogSink::~FdLogSink() { Close(); }

// The line is formatted before the lock is taken, so threads wait for each other only during the
// write itself. After Close the descriptor is -1 and records are dropped silently.
void FdLogSink::Write(const LogRecord& record) {
  std::string line = FormatLogRecord(record);
  line += '\n';
  std::lock_guard<std::mutex> lock(mu_);
  if (fd_ < 0) return;
  // A log line that cannot be written is dropped: there is nowhere to report it.
  (void)WriteAll(fd_, line);
}

// Safe to repeat, as happens when the destructor follows an explicit call: the first call leaves
// fd_ at -1. Holding the lock keeps a concurrent Write from using a descriptor number that has
// just been closed.
void FdLogSink::Close() {
  std::lock_guard<std::mutex> lock(mu_);
  if (fd_ >= 0 && owned_) ::close(fd_);
  fd_ = -1;
}

void RecordingLogSink::Write(const LogRecord& record) {
  std::lock_guard<std::mutex> lock(mu_);
  records_.push_back(record);
}

std::vector<LogRecord> RecordingLogSink::Records() const {
  std::lock_guard<std::mutex> lock(mu_);
  return records_;
}

std::vector<LogRecord> RecordingLogSink::Find(std::string_view message) const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<LogRecord> out;
  for (const auto& r : records_)
    if (r.message == message) out.push_back(r);
  return out;
}

// A thread that copied the previous sink before the swap may still write to it after this returns.
void SetLogSink(std::shared_ptr<LogSink> sink, LogLevel min_level) {
  auto& g = G();
  std::lock_guard<std::mutex> lock(g.mu);
  g.sink = std::move(sink);
  g.min_level.store(static_cast<int>(min_level));
}

std::shared_ptr<LogSink> CurrentLogSink() {
  auto& g = G();
  std::lock_guard<std::mutex> lock(g.mu);
  return g.sink;
}

bool LogEnabled(LogLevel level) {
  auto& g = G();
  // Relaxed order is enough because the level is only a filter; the sink itself is read under the
  // mutex.
  if (static_cast<int>(level) < g.min_level.load(std::memory_order_relaxed)) return false;
  std::lock_guard<std::mutex> lock(g.mu);
  return g.sink != nullptr;
}

void Log(LogLevel level, std::string_view message, std::initializer_list<LogAttr> attrs) {
  auto& g = G();
  if (static_cast<int>(level) < g.min_level.load(std::memory_order_relaxed)) return;
  // This copy keeps the sink alive if another thread replaces it meanwhile, and lets Write run
  // without holding up the other users of the global state.
  std::shared_ptr<LogSink> sink;
  {
    std::lock_guard<std::mutex> lock(g.mu);
    sink = g.sink;
  }
  if (!sink) return;
  LogRecord r;
  r.time = std::chrono::system_clock::now();
  r.level = level;
  r.message = std::string(message);
  r.attrs.assign(attrs.begin(), attrs.end());
  sink->Write(r);
}

std::shared_ptr<FdLogSink> InitLogger(bool debug, const std::string& path) {
  if (!debug) {
    SetLogSink(nullptr, LogLevel::kError);
    return nullptr;
  }
  // The log holds what the user worked on: private to the user, and a link planted at
  // its path is not followed. An older, wider log is tightened.
  int fd = path.empty() ? -1 : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  // The mode given to open applies only to a file it creates, so an existing file needs this call.
  // If it fails, the file is given up and standard error is used.
  if (fd >= 0 && fchmod(fd, 0600) != 0) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    SetLogSink(std::make_shared<FdLogSink>(STDERR_FILENO, false), LogLevel::kDebug);
    return nullptr;
  }
  auto sink = std::make_shared<FdLogSink>(fd, true);
  SetLogSink(sink, LogLevel::kDebug);
  return sink;
}

ScopedLogCapture::ScopedLogCapture() : sink_(std::make_shared<RecordingLogSink>()) {
  // Saving and replacing happen under one lock, so no other change of sink can fall between them
  // and be lost on restore.
  auto& g = G();
  std::lock_guard<std::mutex> lock(g.mu);
  prev_ = g.sink;
  prev_level_ = static_cast<LogLevel>(g.min_level.load());
  g.sink = sink_;
  g.min_level.store(static_cast<int>(LogLevel::kDebug));
}

// Puts back what was saved at construction, whatever is installed now, so nested captures must end
// in reverse order.
ScopedLogCapture::~ScopedLogCapture() { SetLogSink(std::move(prev_), prev_level_); }

}  // namespace zuv::base
