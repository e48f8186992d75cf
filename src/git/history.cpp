/*
 * Reads commit history, commit details and the blame of one line by running git and parsing what
 * it prints. A request is checked first, then goes through GitCommandContext and base::Run; a
 * failed run becomes ReadError, and good output goes to a parser that works on plain text and can
 * be called without git. NUL-separated output is used for lists, so that file names with spaces or
 * line breaks stay whole. Blame differs in that a failed run gives an empty optional, not an
 * error. Nothing is kept between calls.
 */
#include "git/history.h"

#include <fmt/format.h>

#include <time.h>

#include <charconv>

#include "base/exec.h"
#include "base/text.h"
#include "git/revision.h"
#include "git/runner.h"

namespace zuv::git {

namespace {

// One NUL at the end closes the last field and does not open another, so "a\0b\0" and "a\0b" both
// give {a, b}. Empty input still gives one empty field, which the parsers have to pass over. The
// views point into the text behind s, so it must outlive them.
std::vector<std::string_view> SplitNul(std::string_view s) {
  if (!s.empty() && s.back() == '\0') s.remove_suffix(1);
  std::vector<std::string_view> f;
  size_t i = 0;
  for (;;) {
    size_t j = s.find('\0', i);
    f.push_back(s.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
    if (j == std::string_view::npos) break;
    i = j + 1;
  }
  return f;
}

// Looks at the first n characters only; what follows is left for the caller to check. out is set
// only on success. With n at most 4, as used here, v cannot overflow.
bool Digits(std::string_view s, size_t n, int& out) {
  if (s.size() < n) return false;
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

// With contents null git blames the file as it stands; otherwise the text goes to git's standard
// input, which "--contents -" reads in place of the file.
std::optional<BlameInfo> BlameRun(const base::Context& ctx, const std::string& dir, const std::string& file,
                                  int line, const std::string* contents) {
  std::string range = fmt::format("{},{}", line, line);
  // Blame converts text through a configured driver unless told not to.
  std::vector<std::string> args = {"-C", dir, "blame", "--no-textconv", "-L", range, "--porcelain"};
  if (contents) {
    args.push_back("--contents");
    args.push_back("-");
  }
  // After "--" a file name that starts with a dash is still taken as a path.
  args.push_back("--");
  args.push_back(file);
  base::Command c = GitCommandContext(ctx, std::move(args));
  if (contents) {
    c.In = base::Stdin::Text;
    c.Input = *contents;
  }
  base::RunResult r = base::Run(c);
  if (r.Err) return std::nullopt;
  return ParseBlamePorcelain(r.Output);
}

}  // namespace

base::Result<LogPage> LogPageContext(const base::Context& ctx, const std::string& dir, const std::string& anchor,
                                     int skip, int limit) {
  LogPage page;
  // Answered with an empty page and no git run. This comes before the id check, so an empty anchor
  // is not an error.
  if (anchor.empty() || limit <= 0) return page;
  if (!IsFullObjectID(anchor)) return base::Errorf("invalid full object ID {}", base::Quote(anchor));
  if (skip < 0) skip = 0;
  // Asks for one commit more than the page holds; ParseLogZ cuts it off and reports it as HasMore.
  // Widening to 64 bits keeps limit + 1 from overflowing at INT_MAX. With -z the commits are
  // separated by NUL like their fields, so the output is one flat run, three fields to a commit.
  base::RunResult r = base::Run(GitCommandContext(
      ctx, {"-C", dir, "log", fmt::format("--skip={}", skip), fmt::format("-{}", static_cast<int64_t>(limit) + 1),
            "-z", "--pretty=format:%H%x00%h%x00%s", anchor}));
  if (r.Err) return ReadError(ctx, r);
  return ParseLogZ(r.Output, limit);
}

LogPage ParseLogZ(std::string_view out, int limit) {
  LogPage page;
  if (limit < 0) limit = 0;
  auto fields = SplitNul(out);
  page.Entries.reserve(fields.size() / 3);
  // Takes whole groups of three; empty output gives a single field and so no entry.
  for (size_t i = 0; i + 3 <= fields.size(); i += 3) {
    if (fields[i].empty() || fields[i + 1].empty()) continue;
    // git prints the full id first, while LogEntry starts with the short one, hence the swapped
    // order.
    page.Entries.push_back({std::string(fields[i + 1]), std::string(fields[i]), std::string(fields[i + 2])});
  }
  // With limit 2 and nine fields there are three entries: the third is dropped and HasMore is set.
  if (page.Entries.size() > static_cast<size_t>(limit)) {
    page.HasMore = true;
    page.Entries.resize(static_cast<size_t>(limit));
  }
  return page;
}

base::Result<std::string> CommitMessageContext(const base::Context& ctx, const std::string& dir,
                                               const std::string& commit) {
  // Runs before git, so that a value such as "--output=/tmp/x" gives an error and never reaches
  // git as an option.
  if (auto e = CheckRevisionArg("commit", commit)) return e;
  base::RunResult r = base::Run(GitCommandContext(ctx, {"-C", dir, "show", "-s", "--format=%B", commit}));
  if (r.Err) return ReadError(ctx, r);
  // All trailing line breaks go, while blank lines inside stay: "first\n\nbody\n\n" becomes
  // "first\n\nbody".
  std::string msg = std::move(r.Output);
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r')) msg.pop_back();
  return msg;
}

std::optional<scm::Time> ParseRFC3339(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS[.frac](Z|±HH:MM)
  int y, mo, d, h, mi, sec;
  // Twenty characters are the 19 of date and time plus at least one for the zone, so the fixed
  // positions read below exist.
  if (s.size() < 20 || !Digits(s, 4, y) || s[4] != '-' || !Digits(s.substr(5), 2, mo) || s[7] != '-' ||
      !Digits(s.substr(8), 2, d) || (s[10] != 'T' && s[10] != 't') || !Digits(s.substr(11), 2, h) ||
      s[13] != ':' || !Digits(s.substr(14), 2, mi) || s[16] != ':' || !Digits(s.substr(17), 2, sec))
    return std::nullopt;
  std::string_view rest = s.substr(19);
  int64_t nanos = 0;
  if (!rest.empty() && rest[0] == '.') {
    size_t k = 1;
    // The first digit counts 100,000,000 ns and each further one a tenth of that: ".25" gives
    // 200,000,000 + 50,000,000. After nine digits the scale is 0, so more digits are read without
    // effect.
    int64_t scale = 100000000;
    while (k < rest.size() && rest[k] >= '0' && rest[k] <= '9') {
      nanos += (rest[k] - '0') * scale;
      scale /= 10;
      ++k;
    }
    if (k == 1) return std::nullopt;
    rest.remove_prefix(k);
  }
  int offMin = 0;
  if (rest == "Z" || rest == "z") {
    offMin = 0;
  } else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':') {
    int oh, om;
    if (!Digits(rest.substr(1), 2, oh) || !Digits(rest.substr(4), 2, om) || oh > 23 || om > 59)
      return std::nullopt;
    // "+02:00" gives 120 and "-07:30" gives -450.
    offMin = (oh * 60 + om) * (rest[0] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  using namespace std::chrono;
  year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // ok() refuses days the month lacks, such as 30 February. Second 60 is let through as a leap
  // second and carries into the next minute.
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 60) return std::nullopt;
  scm::Time t;
  // Taking the offset away gives UTC: 05:04:05+02:00 becomes 03:04:05. The fraction is kept in
  // Nanos and is not part of Instant.
  t.Instant = sys_days(ymd) + hours(h) + minutes(mi) + seconds(sec) - minutes(offMin);
  t.Offset = minutes(offMin);
  t.Nanos = nanos;
  return t;
}

base::Result<scm::Time> CommitAuthoredAtContext(const base::Context& ctx, const std::string& dir,
                                                const std::string& commit) {
  if (auto e = CheckRevisionArg("commit", commit)) return e;
  // %aI prints the author date in strict ISO 8601 with its own offset, which ParseRFC3339 reads
  // once the line break is trimmed.
  base::RunResult r = base::Run(GitCommandContext(ctx, {"-C", dir, "show", "-s", "--format=%aI", commit}));
  if (r.Err) return ReadError(ctx, r);
  std::string text = TrimSpace(r.Output);
  auto t = ParseRFC3339(text);
  if (!t) return base::Errorf("parsing time {} as RFC 3339: invalid date-time", base::Quote(text));
  return *t;
}

// A rename or copy has three fields (status, old path, new path), other records have two. The
// similarity score is dropped, so "R090\0o\0n\0" gives status R, path n and old path o. A record
// cut short at the end stops the parse and is not added.
std::vector<FileStatus> ParseNameStatusZ(std::string_view out) {
  auto f = SplitNul(out);
  std::vector<FileStatus> res;
  size_t i = 0;
  while (i < f.size()) {
    // Stepping over one empty field at a time keeps the records after it aligned.
    if (f[i].empty()) {
      ++i;
      continue;
    }
    char c = f[i][0];
    if (c == 'R' || c == 'C') {
      if (i + 2 >= f.size()) break;
      res.push_back({std::string(1, c), std::string(f[i + 2]), std::string(f[i + 1]), false});
      i += 3;
    } else {
      if (i + 1 >= f.size()) break;
      res.push_back({std::string(1, c), std::string(f[i + 1]), "", false});
      i += 2;
    }
  }
  return res;
}

base::Result<std::vector<FileStatus>> CommitFilesContext(const base::Context& ctx, const std::string& dir,
                                                         const std::string& commit) {
  if (auto e = CheckRevisionArg("commit", commit)) return e;
  // First-parent diffs show what a merge brought into the branch it was made on. The empty format
  // leaves out the commit header, so only records are printed.
  base::RunResult r = base::Run(GitCommandContext(ctx, {"-C", dir, "show", "--name-status", "--diff-merges=first-parent",
                                                        "-M", "-C", "--find-copies-harder", "--format=", "-z", commit}));
  if (r.Err) return ReadError(ctx, r);
  return ParseNameStatusZ(r.Output);
}

base::Result<std::string> CommitFileDiffContext(const base::Context& ctx, const std::string& dir,
                                                const std::string& commit, const std::string& path,
                                                const std::string& oldPath) {
  if (auto e = CheckRevisionArg("commit", commit)) return e;
  // Without these a configured external diff or text conversion would rewrite the patch
  // that the views lay over the raw blob contents.
  std::vector<std::string> args = {"-C", dir, "--literal-pathspecs", "show", "--no-ext-diff", "--no-textconv",
                                   "--diff-merges=first-parent", "-M", "-C", "--find-copies-harder", "--format=",
                                   commit, "--"};
  // A rename needs both paths here: given the new one alone, git would show the file as added. The
  // rename and copy options match those of CommitFilesContext, so the paths it lists fit.
  if (!oldPath.empty()) args.push_back(oldPath);
  args.push_back(path);
  base::RunResult r = base::Run(GitCommandContext(ctx, std::move(args)));
  if (r.Err) return ReadError(ctx, r);
  return std::move(r.Output);
}

std::optional<BlameInfo> ParseBlamePorcelain(std::string_view out) {
  // The output starts with the commit id, and git gives a line that is not committed an id of
  // zeros. Empty output has an empty id and ends here too.
  std::string_view id = out.substr(0, out.find(' '));
  if (id.find_first_not_of('0') == std::string_view::npos) return std::nullopt;
  BlameInfo info;
  size_t i = 0;
  while (i < out.size()) {
    size_t j = out.find('\n', i);
    std::string_view line = out.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
    // The space is part of the match and keeps "author-mail" and "author-time" out. The source
    // line itself starts with a tab in this format, so its text cannot pass for a header.
    if (line.substr(0, 7) == "author ") {
      info.Author = std::string(line.substr(7));
    } else if (line.substr(0, 12) == "author-time ") {
      std::string_view v = line.substr(12);
      int64_t secs = 0;
      auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), secs);
      // Seconds that the clock cannot hold are ignored like unparsable ones.
      constexpr int64_t kLimit = int64_t{1} << 33;  // about 272 years either way
      // The whole value has to be a number in range; if not, Time stays at the epoch and the
      // author is still returned.
      if (ec == std::errc() && p == v.data() + v.size() && secs > -kLimit && secs < kLimit) {
        info.Time = std::chrono::system_clock::time_point(std::chrono::seconds(secs));
        time_t tt = static_cast<time_t>(secs);
        struct tm local;
        if (::localtime_r(&tt, &local)) info.UTCOffset = local.tm_gmtoff;
      }
    }
    if (j == std::string_view::npos) break;
    i = j + 1;
  }
  if (info.Author.empty()) return std::nullopt;
  return info;
}

std::optional<BlameInfo> BlameLine(const base::Context& ctx, const std::string& dir, const std::string& file,
                                   int line) {
  return BlameRun(ctx, dir, file, line, nullptr);
}

std::optional<BlameInfo> BlameLineContents(const base::Context& ctx, const std::string& dir,
                                           const std::string& file, int line, const std::string& contents) {
  return BlameRun(ctx, dir, file, line, &contents);
}

// The limits are tested from short to long and amounts are rounded down. A t later than now gives
// a negative d, which ends in the first branch as "just now".
std::string FormatRelativeTime(std::chrono::system_clock::time_point t, std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  auto d = now - t;
  if (d < minutes(1)) return "just now";
  if (d < hours(1)) {
    auto m = duration_cast<minutes>(d).count();
    return m == 1 ? "1 minute ago" : fmt::format("{} minutes ago", m);
  }
  if (d < hours(24)) {
    auto h = duration_cast<hours>(d).count();
    return h == 1 ? "1 hour ago" : fmt::format("{} hours ago", h);
  }
  double hoursF = duration<double, std::ratio<3600>>(d).count();
  if (d < hours(24 * 30)) {
    auto days = static_cast<int64_t>(hoursF / 24);
    return days == 1 ? "1 day ago" : fmt::format("{} days ago", days);
  }
  if (d < hours(24 * 365)) {
    // A month counts as 30 days: 59 days give 1, 60 give 2, and 364 give 12, as a year starts only
    // at 365.
    auto months = static_cast<int64_t>(hoursF / 24 / 30);
    return months <= 1 ? "1 month ago" : fmt::format("{} months ago", months);
  }
  auto years = static_cast<int64_t>(hoursF / 24 / 365);
  return years == 1 ? "1 year ago" : fmt::format("{} years ago", years);
}

}  // namespace zuv::git
