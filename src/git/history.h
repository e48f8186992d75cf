// Commit history in anchored pages, one commit's message, time, files and patch, the
// blame of one line and relative times.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "git/status.h"
#include "scm/scm.h"

namespace zuv::git {

struct LogEntry {
  std::string Hash;  // abbreviated id (%h)
  std::string Ref;   // full id (%H)
  std::string Message;
  friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

struct LogPage {
  std::vector<LogEntry> Entries;
  bool HasMore = false;
};

struct BlameInfo {
  std::string Author;
  std::chrono::system_clock::time_point Time{};  // the epoch when git gave none
  long UTCOffset = 0;  // seconds east of UTC of the local zone at Time (localtime_r)
};

// Parses "log -z --pretty=format:%H%x00%h%x00%s" output read with limit + 1.
LogPage ParseLogZ(std::string_view out, int limit);

// Up to limit commits reachable from the full id `anchor`, after skipping `skip`.
base::Result<LogPage> LogPageContext(const base::Context& ctx, const std::string& dir, const std::string& anchor,
                                     int skip, int limit);
base::Result<std::string> CommitMessageContext(const base::Context& ctx, const std::string& dir,
                                               const std::string& commit);
base::Result<scm::Time> CommitAuthoredAtContext(const base::Context& ctx, const std::string& dir,
                                                const std::string& commit);
base::Result<std::vector<FileStatus>> CommitFilesContext(const base::Context& ctx, const std::string& dir,
                                                         const std::string& commit);
std::vector<FileStatus> ParseNameStatusZ(std::string_view out);
base::Result<std::string> CommitFileDiffContext(const base::Context& ctx, const std::string& dir,
                                                const std::string& commit, const std::string& path,
                                                const std::string& oldPath);

// Parses "git blame --porcelain" output of one line; nothing for an uncommitted line.
std::optional<BlameInfo> ParseBlamePorcelain(std::string_view out);
std::optional<BlameInfo> BlameLine(const base::Context& ctx, const std::string& dir, const std::string& file,
                                   int line);
std::optional<BlameInfo> BlameLineContents(const base::Context& ctx, const std::string& dir,
                                           const std::string& file, int line, const std::string& contents);

// RFC 3339 date-time with its own offset ("Z" or "+02:00").
std::optional<scm::Time> ParseRFC3339(std::string_view s);

// "just now", "1 minute ago", "%d hours ago", …, measured back from `now`.
std::string FormatRelativeTime(std::chrono::system_clock::time_point t, std::chrono::system_clock::time_point now);

}  // namespace zuv::git
