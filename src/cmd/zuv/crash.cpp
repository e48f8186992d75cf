/*
 * Builds the crash report and sends it to the log file and standard error along two routes. A
 * fatal signal goes through onCrashSignal, which works with stack buffers and the fixed globals;
 * an exception goes through reportCrash, called directly or from onTerminate, where std::string
 * may be used. Both share the same helpers for time, header, log and notice, so the reports look
 * alike. installCrashHandlers has to run first: it fills the globals, and while the log path is
 * empty no log is opened.
 */
#include "cmd/zuv/crash.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unwind.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "tui/signals.h"

namespace zuv::cmd::zuv {
namespace {

// Fixed at start-up: the signal path reads them and allocates nothing.
char g_version[64];
char g_log_path[4096];
// Seconds east of UTC, read once at install because localtime_r may take the C library's time-zone
// lock, which a signal handler must not wait on.
long g_offset = 0;

// Appends to a fixed buffer; the signal path builds its text with these.
struct Buf {
  char data[512];
  size_t len = 0;
  void add(std::string_view s) {
    // Text that doesn't fit is cut instead of overrunning the buffer: with len at 500, adding 20
    // bytes stores 12.
    size_t n = std::min(s.size(), sizeof data - len);
    std::memcpy(data + len, s.data(), n);
    len += n;
  }
  // Digits come out lowest first, so they are collected in tmp and added in reverse. The sign
  // isn't counted in width: 7 gives 07 and -5 gives -05 at width 2.
  void num(long v, int width) {
    char tmp[24];
    int i = 0;
    bool neg = v < 0;
    // Negating as unsigned keeps the most negative long from overflowing.
    unsigned long u = neg ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    do {
      tmp[i++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u && i < 20);
    while (i < width) tmp[i++] = '0';
    if (neg) add("-");
    while (i > 0) add(std::string_view(&tmp[--i], 1));
  }
  std::string_view view() const { return {data, len}; }
};

void writeAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    s.remove_prefix(static_cast<size_t>(n));
  }
}

int openLog(const char* path) {
  if (!path[0]) return -1;
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  // The mode given to open applies only to a file it creates; a log that already exists, say with
  // 0644, is narrowed here.
  if (fd >= 0) (void)fchmod(fd, 0600);
  return fd;
}

void formatTime(Buf& b, time_t t, long offset) {
  // Days to civil date (proleptic Gregorian), as in the well-known algorithm.
  long long secs = static_cast<long long>(t) + offset;
  long long days = secs / 86400;
  long long rem = secs % 86400;
  // Division rounds toward zero, so a time before 1970 can leave a negative remainder; -1 becomes
  // day -1 and second 86399, which is 1969-12-31T23:59:59.
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  // Counts from 0000-03-01, so a leap day is the last of its year. Day 0 gives z 719468, era 4,
  // yoe 369, doy 306 and mp 10, hence 1 January, and the year goes from 1969 to 1970 because
  // January and February close the March-based year.
  long long z = days + 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long y = yoe + era * 400;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  long long d = doy - (153 * mp + 2) / 5 + 1;
  long long m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  b.num(static_cast<long>(y), 4);
  b.add("-");
  b.num(static_cast<long>(m), 2);
  b.add("-");
  b.num(static_cast<long>(d), 2);
  b.add("T");
  b.num(static_cast<long>(rem / 3600), 2);
  b.add(":");
  b.num(static_cast<long>(rem / 60 % 60), 2);
  b.add(":");
  b.num(static_cast<long>(rem % 60), 2);
  if (offset == 0) {
    b.add("Z");
    return;
  }
  long a = offset < 0 ? -offset : offset;
  b.add(offset < 0 ? "-" : "+");
  b.num(a / 3600, 2);
  b.add(":");
  b.num(a / 60 % 60, 2);
}

void headerInto(Buf& b, std::string_view time, std::string_view version) {
  b.add("zuv crash report \xE2\x80\x94 ");
  b.add(time);
  b.add("\nVersion: ");
  b.add(version);
  b.add("\n\n");
}

const char* signalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV: segmentation violation";
    case SIGBUS: return "SIGBUS: bus error";
    case SIGFPE: return "SIGFPE: floating-point exception";
    case SIGILL: return "SIGILL: illegal instruction";
    case SIGABRT: return "SIGABRT: abort";
  }
  return "fatal signal";
}

void notice(int fd) {
  Buf b;
  b.add("zuv crashed. Crash log saved to ");
  b.add(g_log_path);
  b.add("\n");
  writeAll(fd, b.view());
}

// The return addresses of the calling thread's frames, this one first. The unwinder is
// called directly: the C library's backtrace loads its shared copy on first use, which a
// signal handler must not do, and which cost every start a millisecond done ahead.
struct unwound {
  void** frames;
  int max;
  int n;
};

_Unwind_Reason_Code addFrame(struct _Unwind_Context* ctx, void* arg) {
  auto* u = static_cast<unwound*>(arg);
  const _Unwind_Ptr ip = _Unwind_GetIP(ctx);
  // A result other than _URC_NO_REASON ends the walk, so this check keeps the count within the
  // caller's array.
  if (ip == 0 || u->n >= u->max) return _URC_END_OF_STACK;
  u->frames[u->n++] = reinterpret_cast<void*>(ip);
  return _URC_NO_REASON;
}

int stackFrames(void** frames, int max) {
  unwound u{frames, max, 0};
  _Unwind_Backtrace(addFrame, &u);
  return u.n;
}

// Async-signal-safe apart from the unwinder's reads of the frame tables.
void onCrashSignal(int sig) {
  Buf time;
  formatTime(time, ::time(nullptr), g_offset);
  Buf head;
  headerInto(head, time.view(), g_version);
  Buf msg;
  msg.add("zuv crashed: signal ");
  msg.add(signalName(sig));
  msg.add("\n\n");
  void* frames[64];
  // Taken once and written to both outputs. backtrace_symbols_fd writes straight to the
  // descriptor, whereas backtrace_symbols, used by currentStack, allocates.
  int n = stackFrames(frames, 64);
  int fd = openLog(g_log_path);
  if (fd >= 0) {
    writeAll(fd, head.view());
    writeAll(fd, msg.view());
    backtrace_symbols_fd(frames, n, fd);
    ::close(fd);
  }
  notice(STDERR_FILENO);
  writeAll(STDERR_FILENO, msg.view());
  backtrace_symbols_fd(frames, n, STDERR_FILENO);
}

void onTerminate() {
  // Stays as it is when there is no current exception or it isn't derived from std::exception.
  std::string what = "uncaught exception";
  if (auto e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      what = ex.what();
    } catch (...) {
    }
  }
  // Comes before the report, which would otherwise be printed while the terminal is still in the
  // UI's modes.
  tui::RestoreTerminalsNow();
  reportCrash(what, currentStack());
  // A terminate handler must not return; _exit ends the process without running destructors or
  // atexit handlers.
  _exit(1);
}

}  // namespace

std::string formatRFC3339(time_t t, long offset_seconds) {
  Buf b;
  formatTime(b, t, offset_seconds);
  return std::string(b.view());
}

std::string crashHeader(std::string_view time, std::string_view version) {
  Buf b;
  headerInto(b, time, version);
  return std::string(b.view());
}

void writeCrashLog(const std::string& path, std::string_view content) {
  int fd = openLog(path.c_str());
  if (fd < 0) return;
  writeAll(fd, content);
  ::close(fd);
}

std::string currentStack() {
  void* frames[64];
  int n = stackFrames(frames, 64);
  std::string out;
  if (char** names = backtrace_symbols(frames, n)) {
    for (int i = 0; i < n; ++i) {
      out += names[i];
      out += '\n';
    }
    // The names sit in the same allocated block as the array, so one free releases them all.
    free(names);
  }
  return out;
}

void installCrashHandlers(const std::string& version, const std::string& crash_log_path) {
  std::snprintf(g_version, sizeof g_version, "%s", version.c_str());
  std::snprintf(g_log_path, sizeof g_log_path, "%s", crash_log_path.c_str());
  time_t now = ::time(nullptr);
  struct tm lt{};
  if (localtime_r(&now, &lt)) g_offset = lt.tm_gmtoff;
  // Both handlers are set last, so they can't run before the globals are filled.
  std::set_terminate(onTerminate);
  tui::SetCrashHook(onCrashSignal);
}

int reportCrash(std::string_view what, std::string_view stack) {
  std::string msg = "zuv crashed: " + std::string(what) + "\n\n" + std::string(stack);
  time_t now = ::time(nullptr);
  writeCrashLog(g_log_path, crashHeader(formatRFC3339(now, g_offset), g_version) + msg);
  notice(STDERR_FILENO);
  writeAll(STDERR_FILENO, msg);
  writeAll(STDERR_FILENO, "\n");
  return 1;
}

}  // namespace zuv::cmd::zuv
