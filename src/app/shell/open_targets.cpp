/*
 * Turns command-line arguments into the workspace, folders, files and pull request URLs a window
 * starts with, and opens the files in an editor group. parseOpenArgs sorts the arguments by what
 * exists on disk at that moment, and resolveArgs adds the workspace file or falls back to the
 * current directory. The file targets then become a job that is cut to a cap and can be worked off
 * in slices, collecting errors instead of stopping at one. Lines and columns count from 1, and 0
 * means none was given.
 */
#include "app/shell/open_targets.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/filepath.h"
#include "config/paths.h"
#include "github/github.h"
#include "i18n/i18n.h"
#include "ui/group/editor_group.h"

namespace zuv::app {

namespace {

// Options whose value is the next argument (when there is one).
bool takesValue(std::string_view a) {
  return a == "--workspace" || a == "--config" || a == "--exec" || a == "--exec-split-on" || a == "--plugin" ||
         a == "--size";
}

// A decimal integer above 0, with an optional leading "+" and leading zeros.
bool positiveNumber(std::string_view s, int64_t& out) {
  // from_chars accepts no leading plus, so one is dropped here. "+-5" then parses as -5 and is
  // refused for not being above 0.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be used up, so "12a" fails, as does a number too large for 64 bits. On
  // failure out is left untouched.
  if (ec != std::errc() || end != s.data() + s.size() || v <= 0) return false;
  out = v;
  return true;
}

// Empty when no absolute path can be made; parseOpenArgs then keeps the argument as it was typed.
std::string absolute(const std::string& p) {
  auto a = base::Abs(workspace::ExpandPath(p));
  return a ? *a : std::string();
}

}  // namespace

bool isPRURL(std::string_view text) {
  return text.find("github.com/") != std::string_view::npos && text.find("/pull/") != std::string_view::npos;
}

LineColArg splitLineCol(std::string_view text) {
  LineColArg none{std::string(text), 0, 0, false};
  std::string_view t = text;
  while (!t.empty() && t.back() == ':') t.remove_suffix(1);
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t colon = t.find(':', start);
    parts.push_back(t.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (parts.size() < 2) return none;
  std::vector<int64_t> nums;  // from the end
  while (nums.size() < 2 && parts.size() > nums.size()) {
    int64_t v = 0;
    if (!positiveNumber(parts[parts.size() - 1 - nums.size()], v)) break;
    nums.push_back(v);
  }
  if (nums.empty()) return none;
  std::string path;
  for (size_t i = 0; i + nums.size() < parts.size(); ++i) {
    if (i > 0) path += ':';
    path += parts[i];
  }
  if (path.empty()) return none;
  if (nums.size() == 1) return {path, nums[0], 0, true};
  return {path, nums[1], nums[0], true};
}

// A position counts only if the path before it exists and is not a directory. Otherwise the whole
// argument comes back unsplit.
LineColArg resolveLineColArg(std::string_view arg) {
  auto r = splitLineCol(arg);
  if (!r.Found) return r;
  auto abs = base::Abs(workspace::ExpandPath(r.Path));
  struct stat st {};
  if (!abs || ::stat(abs->c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return LineColArg{std::string(arg), 0, 0, false};
  r.Path = *abs;
  return r;
}

OpenArgs parseOpenArgs(const std::vector<std::string>& args) {
  OpenArgs out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (takesValue(a) && i + 1 < args.size()) {
      if (a == "--workspace") out.WorkspaceFile = args[i + 1];
      if (a == "--config") out.ConfigFile = args[i + 1];
      // Steps over the value of every such option, used here or not, so that it is not taken for a
      // path.
      ++i;
      continue;
    }
    if (a == "--new-window" || a == "--debug" || a == "--listen" || a == "-") continue;
    if (a == "--welcome") {
      out.Welcome = true;
      continue;
    }
    if (isPRURL(a)) {
      if (github::ParsePRURL(a).ok()) out.PRURLs.push_back(a);
      continue;
    }
    std::string abs = absolute(a);
    if (abs.empty()) {
      out.Files.push_back({a, 0, 0});
      continue;
    }
    struct stat st {};
    if (::stat(abs.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode))
        out.Folders.push_back(abs);
      else
        out.Files.push_back({abs, 0, 0});
      continue;
    }
    // Only a path that does not exist may carry a position, so a file whose name ends
    // in ":12" still opens as itself.
    auto lc = resolveLineColArg(a);
    if (lc.Found)
      out.Files.push_back({lc.Path, lc.Line, lc.Col});
    else
      out.Files.push_back({abs, 0, 0});
  }
  return out;
}

ResolvedArgs resolveArgs(const std::vector<std::string>& args, bool showOnHome) {
  OpenArgs parsed = parseOpenArgs(args);
  ResolvedArgs out;
  out.Files = parsed.Files;
  out.ConfigFile = parsed.ConfigFile;
  out.PRURLs = parsed.PRURLs;
  if (!parsed.WorkspaceFile.empty()) {
    // A workspace that loads settles the folders, and the function returns early. If it fails, the
    // error is kept and the folders are worked out as if no workspace had been given.
    auto ws = workspace::LoadFile(parsed.WorkspaceFile);
    if (ws) {
      out.Workspace = std::move(*ws);
      out.Workspace.AddFolders(parsed.Folders);
      return out;
    }
    out.WorkspaceError = ws.error();
  }
  std::vector<std::string> folders = parsed.Folders;
  if (folders.empty() && parsed.Files.empty() && parsed.PRURLs.empty() && !parsed.Welcome) {
    std::string cwd;
    if (auto c = base::Abs(".")) cwd = *c;
    std::string home = config::HomeDir();
    // Both sides are cleaned, so a trailing slash does not hide that they are the same directory.
    bool atHome = showOnHome && !home.empty() && base::Clean(cwd) == base::Clean(home);
    if (!atHome) folders.push_back(cwd);
  }
  out.Workspace.AddFolders(folders);
  return out;
}

size_t maxOpenFiles() {
#ifdef ZUV_TEST_OPEN_LIMIT
  static const size_t limit = [] {
    const char* v = std::getenv("ZUV_TEST_MAX_OPEN_FILES");
    size_t n = 0;
    if (v) std::from_chars(v, v + std::strlen(v), n);
    // An unset, unreadable or zero value and one above the built-in cap all give the built-in cap,
    // so the variable can only lower it.
    return n >= 1 && n <= kMaxOpenFiles ? n : kMaxOpenFiles;
  }();
  return limit;
#else
  return kMaxOpenFiles;
#endif
}

// Keeps the first targets and counts the rest: 10 targets with a cap of 4 keep 4 and leave out 6.
FileOpenJob newFileOpenJob(std::vector<FileTarget> targets, size_t cap) {
  FileOpenJob job;
  if (targets.size() > cap) {
    job.LeftOut = targets.size() - cap;
    targets.resize(cap);
  }
  job.Targets = std::move(targets);
  return job;
}

// Opens up to count more targets, going on from job.Next, so repeated calls work through the whole
// job. Tabs are reserved for all targets on the first slice.
void openFileSlice(ui::EditorGroupWidget& group, FileOpenJob& job, size_t count) {
  if (job.Next == 0) group.ReserveTabs(job.Targets.size());
  group.BeginOpenBatch();
  // Clamped by what remains, so a large count cannot overflow: at 4 of 10 with a count of 20, end
  // is 10.
  for (size_t end = job.Next + std::min(count, job.Targets.size() - job.Next); job.Next < end; job.Next++) {
    const FileTarget& t = job.Targets[job.Next];
    auto err = group.OpenFile(t.Path);
    if (group.ActiveFilePath() == t.Path) group.CommitActiveTab();
    if (err) {
      // A failed file is recorded and passed over; Next still advances, so it is not tried again.
      job.Errs.push_back(err);
      continue;
    }
    job.Opened.push_back(t);
    if (t.Line > 0) group.PlaceCursor(t.Line, t.Col);
  }
  group.EndOpenBatch();
}

std::string leftOutMessage(size_t leftOut, size_t cap) {
  if (leftOut == 0) return "";
  return i18n::Format(leftOut == 1 ? "status.fileLeftOut" : "status.filesLeftOut",
                      {{"count", std::to_string(leftOut)}, {"max", std::to_string(cap)}});
}

base::Error fileOpenError(const FileOpenJob& job) {
  std::vector<base::Error> errs = job.Errs;
  // Something left out means the targets were cut to the cap.
  if (job.LeftOut > 0) errs.push_back(base::Error::New(leftOutMessage(job.LeftOut, job.Targets.size())));
  return base::Error::Join(std::move(errs));
}

OpenedTargets openFileTargets(ui::EditorGroupWidget& group, const std::vector<FileTarget>& targets) {
  FileOpenJob job = newFileOpenJob(targets);
  openFileSlice(group, job, job.Targets.size());
  // Braced initializers run left to right, so Opened is moved out first; fileOpenError reads only
  // the other fields.
  return {std::move(job.Opened), fileOpenError(job), job.LeftOut};
}

}  // namespace zuv::app
