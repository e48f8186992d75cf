/*
 * Works out where configuration files live, finds them and creates missing ones. An override
 * directory, when set, replaces the whole search list; otherwise the directory beside the
 * executable comes before the one under the user's home. Lookups walk the list in order, so that
 * order is the precedence.
 */
#include "config/paths.h"

#include <errno.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "config/fileio.h"

namespace zuv::config {

namespace {

std::string& OverrideDir() {
  static std::string dir;
  return dir;
}

// Optional, because a directory set to empty stands for an unknown executable directory, which
// differs from none being set.
std::optional<std::string>& ExeDirForTesting() {
  static std::optional<std::string> dir;
  return dir;
}

std::string Join(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

// mkdir -p with mode 0755; failures surface when the file is opened.
void MakeDirs(const std::string& dir) {
  if (dir.empty()) return;
  std::string cur;
  size_t i = 0;
  // For "/a/b" the prefixes are "" (skipped), "/a" and "/a/b"; for one that exists mkdir just
  // fails, which is ignored.
  while (i <= dir.size()) {
    size_t j = dir.find('/', i);
    if (j == std::string::npos) j = dir.size();
    cur = dir.substr(0, j);
    if (!cur.empty()) mkdir(cur.c_str(), 0755);
    i = j + 1;
  }
}

}  // namespace

// lstat does not follow links, so a dangling symlink counts as present and EnsureConfigFile leaves
// it alone.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void SetConfigDirOverride(std::string dir) { OverrideDir() = std::move(dir); }
const std::string& ConfigDirOverride() { return OverrideDir(); }

void SetExecutableDirForTesting(std::string dir) { ExeDirForTesting() = std::move(dir); }

std::string ExecutableDir() {
  if (ExeDirForTesting()) return *ExeDirForTesting();
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return "";
  return exe.parent_path().string();
}

std::string HomeDir() {
  if (const char* h = getenv("HOME"); h && *h) return h;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when there is no fixed limit, hence the fallback size. ERANGE below doubles
  // the buffer, which pw_dir points into until it is copied on return.
  std::string buf(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  for (int tries = 0; tries < 8; ++tries) {
    struct passwd pw;
    struct passwd* res = nullptr;
    int rc = getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &res);
    if (rc == ERANGE) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (rc == 0 && res && res->pw_dir && *res->pw_dir) return res->pw_dir;
    break;
  }
  return "";
}

std::string UserConfigDir() {
  if (!OverrideDir().empty()) return OverrideDir();
  std::string home = HomeDir();
  if (home.empty()) return "";
  return Join(Join(home, ".config"), "zuv");
}

std::vector<std::string> ConfigPaths() {
  if (!OverrideDir().empty()) return {OverrideDir()};
  std::vector<std::string> out;
  if (std::string exe = ExecutableDir(); !exe.empty()) out.push_back(Join(exe, "config"));
  if (std::string user = UserConfigDir(); !user.empty()) out.push_back(user);
  return out;
}

base::Result<FoundFile> FindFirst(const std::vector<std::string>& paths, std::string_view name) {
  base::Error first;
  for (const auto& dir : paths) {
    std::string p = Join(dir, name);
    auto data = ReadFile(p);
    if (data.ok()) return FoundFile{std::move(p), std::move(*data)};
    // An unreadable file does not end the search: a readable one further on still wins, and the
    // first such error is returned only when none does.
    if (!first && Exists(p)) first = data.error();
  }
  if (first) return first;
  return OsError("open", name, ENOENT);
}

base::Result<std::string> ReadFirst(const std::vector<std::string>& paths, std::string_view name) {
  auto found = FindFirst(paths, name);
  if (!found.ok()) return OsError("open", name, ENOENT);
  return std::move(found->data);
}

base::Result<std::string> ConfigFilePath(std::string_view name) {
  for (const auto& dir : ConfigPaths()) {
    std::string p = Join(dir, name);
    // A file present in any search directory is chosen, even an unreadable one; only a new file
    // goes to the user's directory.
    if (Exists(p)) return p;
  }
  std::string dir = UserConfigDir();
  if (dir.empty()) return base::Error::New("config: cannot determine home directory");
  MakeDirs(dir);
  return Join(dir, name);
}

base::Error EnsureConfigFile(const std::string& path, std::string_view content) {
  if (Exists(path)) return {};
  MakeDirs(std::filesystem::path(path).parent_path().string());
  return WriteFileAtomic(path, content);
}

}  // namespace zuv::config
