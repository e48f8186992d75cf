// The process-wide structured log: records of a level, a short lower-case message and
// key=value attributes. Records are discarded until start-up installs a sink; tests
// install a recording one.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zuv::base {

enum class LogLevel : int { kDebug = -4, kInfo = 0, kWarn = 4, kError = 8 };

// "DEBUG", "INFO", "WARN", "ERROR".
std::string_view LogLevelName(LogLevel level);

struct LogAttr {
  std::string key;
  std::string value;

  LogAttr(std::string_view k, std::string_view v) : key(k), value(v) {}
  LogAttr(std::string_view k, const char* v) : key(k), value(v ? v : "") {}
  LogAttr(std::string_view k, const std::string& v) : key(k), value(v) {}
  LogAttr(std::string_view k, const Error& e) : key(k), value(e ? e.message() : "<nil>") {}
  LogAttr(std::string_view k, bool v) : key(k), value(v ? "true" : "false") {}
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  LogAttr(std::string_view k, T v) : key(k), value(std::to_string(v)) {}
};

struct LogRecord {
  std::chrono::system_clock::time_point time;
  LogLevel level = LogLevel::kInfo;
  std::string message;
  std::vector<LogAttr> attrs;

  // The value of the first attribute named key, or nullptr.
  const std::string* Attr(std::string_view key) const;
};

// Where records go. Write may be called from any thread.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void Write(const LogRecord& record) = 0;
};

// One text line without its line feed:
//   time=2026-01-02T15:04:05.000+01:00 level=INFO msg="lsp didOpen" uri=file:///x
// Values (and the message) that are empty or hold spaces, '=', '"' or anything not
// printable are quoted as the %q verb quotes.
std::string FormatLogRecord(const LogRecord& record);

// Writes formatted lines to a file descriptor it owns (or borrows, for standard
// error), one write per record.
class FdLogSink : public LogSink {
 public:
  FdLogSink(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~FdLogSink() override;
  FdLogSink(const FdLogSink&) = delete;
  FdLogSink& operator=(const FdLogSink&) = delete;
  void Write(const LogRecord& record) override;
  // Stops writing and closes an owned descriptor.
  void Close();

 private:
  std::mutex mu_;
  int fd_;
  bool owned_;
};

// Keeps every record; for tests.
class RecordingLogSink : public LogSink {
 public:
  void Write(const LogRecord& record) override;
  std::vector<LogRecord> Records() const;
  // Records with this message, in order.
  std::vector<LogRecord> Find(std::string_view message) const;

 private:
  mutable std::mutex mu_;
  std::vector<LogRecord> records_;
};

// Installs the process-wide sink and its minimum level; a null sink discards.
void SetLogSink(std::shared_ptr<LogSink> sink, LogLevel min_level);
std::shared_ptr<LogSink> CurrentLogSink();
// False when a record of this level would be dropped; callers may skip building it.
bool LogEnabled(LogLevel level);

void Log(LogLevel level, std::string_view message, std::initializer_list<LogAttr> attrs = {});
inline void LogDebug(std::string_view message, std::initializer_list<LogAttr> attrs = {}) {
  Log(LogLevel::kDebug, message, attrs);
}
inline void LogInfo(std::string_view message, std::initializer_list<LogAttr> attrs = {}) {
  Log(LogLevel::kInfo, message, attrs);
}
inline void LogWarn(std::string_view message, std::initializer_list<LogAttr> attrs = {}) {
  Log(LogLevel::kWarn, message, attrs);
}
inline void LogError(std::string_view message, std::initializer_list<LogAttr> attrs = {}) {
  Log(LogLevel::kError, message, attrs);
}

// The start-up logger. With debug on, "zuv.log" at `path` is created or truncated
// (mode 0600, never through a symbolic link) and receives every level; when it cannot
// be opened (or `path` is empty), records go to standard error instead and no sink is
// returned. With debug off the minimum level
// is error and records are discarded. The returned sink is the open log file: the
// caller closes it at shutdown.
std::shared_ptr<FdLogSink> InitLogger(bool debug, const std::string& path);

// Installs a recording sink at debug level for the life of the object and restores
// the previous sink afterwards.
class ScopedLogCapture {
 public:
  ScopedLogCapture();
  ~ScopedLogCapture();
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;
  RecordingLogSink& sink() { return *sink_; }

 private:
  std::shared_ptr<RecordingLogSink> sink_;
  std::shared_ptr<LogSink> prev_;
  LogLevel prev_level_;
};

}  // namespace zuv::base
