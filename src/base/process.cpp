/*
 * Resolves a program name to an executable path, either directly when it holds a slash or by
 * trying the PATH entries in order.
 */
#include "base/process.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zuv::base {

static bool IsExecutable(const std::string& p) {
  struct stat st;
  if (stat(p.c_str(), &st) != 0) return false;
  // Directories usually carry the execute bit too, so the file type is checked as well.
  return S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
}

Result<std::string> LookPathIn(std::string_view name, std::string_view path_list) {
  std::string n(name);
  if (n.empty()) return Errorf("exec: {}: executable file not found in $PATH", "\"\"");
  if (n.find('/') != std::string::npos) {
    if (IsExecutable(n)) return n;
    return Errorf("exec: \"{}\": not an executable file", n);
  }
  size_t start = 0;
  // Each pass moves start past the next colon. For "/bin" end is 4, start becomes 5 and the loop
  // stops.
  while (start <= path_list.size()) {
    size_t end = path_list.find(':', start);
    if (end == std::string_view::npos) end = path_list.size();
    std::string_view dir = path_list.substr(start, end - start);
    if (!dir.empty() && dir[0] == '/') {
      std::string cand = std::string(dir) + "/" + n;
      if (IsExecutable(cand)) return cand;
    }
    start = end + 1;
  }
  return Errorf("exec: \"{}\": executable file not found in $PATH", n);
}

Result<std::string> LookPath(std::string_view name) {
  const char* p = getenv("PATH");
  // An unset PATH acts as an empty list; names with a slash still resolve.
  return LookPathIn(name, p ? p : "");
}

}  // namespace zuv::base
