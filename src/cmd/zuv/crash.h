// The crash report: "crash.log" replaced whole, a line on standard error, exit 1. It
// covers an exception escaping the UI loop (caught on the main thread), an exception
// escaping any other thread (the terminate handler) and the fatal signals (the tui
// crash hook, after the terminal is restored).
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace zuv::cmd::zuv {

// RFC 3339 with seconds and the zone offset, formatted without locale or time-zone
// locks: "2026-12-14T05:31:07+01:00".
std::string formatRFC3339(time_t t, long offset_seconds);

// "zuv crash report — <time>\nVersion: <version>\n\n".
std::string crashHeader(std::string_view time, std::string_view version);

// Replaces the file (mode 0600, never through a link); a failure is ignored.
void writeCrashLog(const std::string& path, std::string_view content);

// The stack of the calling thread, one frame a line.
std::string currentStack();

// Fixes what the report needs (version, crash-log path, zone offset) and loads the
// unwinder now, then installs the signal hook and the terminate handler.
void installCrashHandlers(const std::string& version, const std::string& crash_log_path);

// The report for a failure caught on the main thread after the screen was restored:
// writes the log, prints the notice and the message; returns the exit status (1).
int reportCrash(std::string_view what, std::string_view stack);

}  // namespace zuv::cmd::zuv
