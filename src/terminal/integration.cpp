/*
 * Prepares a bash start-up script on disk and rewrites a plain bash launch so that it loads that
 * script. IntegrateShell decides from the shell's base name and arguments whether to act, picks a
 * cache folder from the environment and hands the embedded script to writeIntegration. That
 * function makes the folder, checks it, compares the present file and, if it differs, replaces it
 * through a temporary file and a rename. An error at any of these stages leaves the launch as it
 * was, so the shell still starts, just without marks.
 */
#include "terminal/integration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "base/file.h"
#include "base/oserror.h"

namespace zuv::terminal {

namespace {

// The mark function looks for its marks in PS1 and PS0 before adding them, because PROMPT_COMMAND
// runs it before each prompt and they would otherwise pile up. In PS1 the mark sits between \[ and
// \] so that bash leaves it out of the prompt's width.
constexpr std::string_view kScript =
    "# zuv bash shell integration, loaded with --rcfile in place of ~/.bashrc.\n"
    "if [ -r ~/.bashrc ]; then\n"
    "\t. ~/.bashrc\n"
    "fi\n"
    "__zuv_prompt_mark() {\n"
    "\tif [[ $PS1 != *'\\e]133;A\\a'* ]]; then\n"
    "\t\tPS1='\\[\\e]133;A\\a\\]'$PS1\n"
    "\tfi\n"
    "\tif [[ ${PS0-} != *'\\e]133;C\\a'* ]]; then\n"
    "\t\tPS0=${PS0-}'\\e]133;C\\a'\n"
    "\tfi\n"
    "}\n"
    "# Without PS0 (bash < 4.4) nothing would end the prompt mark when a command\n"
    "# starts, and a resize would blank the command's output.\n"
    "if ((BASH_VERSINFO[0] > 4 || (BASH_VERSINFO[0] == 4 && BASH_VERSINFO[1] >= 4))); then\n"
    "\t# Runs last, so prompts that PROMPT_COMMAND rebuilds keep their mark.\n"
    "\tif [[ $(declare -p PROMPT_COMMAND 2>/dev/null) == 'declare -a'* ]]; then\n"
    "\t\tPROMPT_COMMAND+=(__zuv_prompt_mark)\n"
    "\telse\n"
    "\t\tPROMPT_COMMAND=${PROMPT_COMMAND:+$PROMPT_COMMAND$'\\n'}__zuv_prompt_mark\n"
    "\tfi\n"
    "fi\n";

// Parents come first: with only "/a" present, "/a/b/c" recurses to make "/a/b" and then itself. An
// existing entry of any type ends the recursion.
base::Error mkdirAll(const std::string& path) {
  if (path.empty()) return {};
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return {};
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (base::Error e = mkdirAll(path.substr(0, slash))) return e;
  }
  // EEXIST is fine: another process may have made the folder since the stat above.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return base::PathError("mkdir", path, errno);
  return {};
}

// A folder others could write to could have the script swapped after the check.
base::Error checkPrivateFolder(const std::string& folder) {
  struct stat st;
  // lstat looks at a link itself, so a link to a folder fails the S_ISDIR test.
  if (::lstat(folder.c_str(), &st) != 0) return base::PathError("lstat", folder, errno);
  if (!S_ISDIR(st.st_mode)) return base::Error::New("shell integration: " + folder + " is not a folder");
  if (st.st_uid != ::getuid()) return base::Error::New("shell integration: " + folder + " belongs to another user");
  if (st.st_mode & 022) return base::Error::New("shell integration: " + folder + " is writable by others");
  return {};
}

}  // namespace

std::string_view BashIntegrationScript() { return kScript; }

base::Result<std::string> writeIntegration(const std::string& folder, const std::string& name,
                                           std::string_view content) {
  if (base::Error e = mkdirAll(folder)) return e;
  if (base::Error e = checkPrivateFolder(folder)) return e;
  std::string path = folder + "/" + name;
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::ostringstream s;
      s << in.rdbuf();
      if (s.str() == content) return path;
    }
  }
  std::random_device rd;
  std::string tmp = path + "." + std::to_string(rd());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return base::PathError("open", tmp, errno);
  // Unlinks the temporary file on each return below; after a successful rename that name is gone
  // and the unlink does nothing.
  struct Remove {
    std::string p;
    ~Remove() { ::unlink(p.c_str()); }
  } remove{tmp};
  if (auto err = base::WriteAll(fd, content)) {
    ::close(fd);
    return base::PathError("write", tmp, base::Errno(err));
  }
  if (::close(fd) != 0) return base::PathError("close", tmp, errno);
  if (::rename(tmp.c_str(), path.c_str()) != 0) return base::LinkError("rename", tmp, path, errno);
  return path;
}

std::pair<std::string, std::vector<std::string>> IntegrateShell(std::string shell, std::vector<std::string> args) {
  if (shell.empty()) {
    const char* env = std::getenv("SHELL");
    shell = env && *env ? env : "/bin/sh";
  }
  std::string_view base = shell;
  if (size_t slash = base.find_last_of('/'); slash != std::string_view::npos) base.remove_prefix(slash + 1);
  if (!args.empty() || base != "bash") return {shell, args};
  std::string cache;
  if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x) {
    // A relative cache path ends the attempt; HOME is not tried instead.
    if (x[0] != '/') return {shell, args};
    cache = x;
  } else if (const char* h = std::getenv("HOME"); h && *h) {
    cache = std::string(h) + "/.cache";
  } else {
    return {shell, args};
  }
  auto path = writeIntegration(cache + "/zuv/shell-integration", "bash-integration.sh", kScript);
  if (!path.ok()) return {shell, args};
  return {shell, {"--rcfile", *path}};
}

}  // namespace zuv::terminal
