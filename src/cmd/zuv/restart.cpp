#include "cmd/zuv/restart.h"

#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include "base/filepath.h"
#include "base/oserror.h"
#include "base/process.h"

extern char** environ;

namespace zuv::cmd::zuv {
namespace {

base::Result<std::string> selfExe() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n < 0) return base::PathError("readlink", "/proc/self/exe", errno);
  return base::Abs(std::string(buf, static_cast<size_t>(n)));
}

}  // namespace

base::Result<std::string> absoluteLauncher(const std::string& arg0) {
  // A relative search-path entry is never used: the restart would run whatever sits
  // in the current folder under that name.
  auto found = base::LookPath(arg0);
  if (!found.ok()) return found.error();
  return base::Abs(*found);
}

base::Result<RestartTarget> captureRestartTarget(const std::string& arg0) {
  RestartTarget t;
  auto launcher = absoluteLauncher(arg0);
  if (launcher.ok()) {
    t.launcher = *launcher;
  } else {
    auto self = selfExe();
    if (!self.ok()) return self.error();
    t.launcher = *self;
  }
  if (auto copy = base::LookPath("zuv"); copy.ok()) {
    if (auto abs = base::Abs(*copy); abs.ok()) t.pathCopy = *abs;
  }
  return t;
}

base::Result<std::string> RestartTarget::path(InstallKind kind) const {
  std::string chosen = (kind == 1 || kind == 2) && !pathCopy.empty() ? pathCopy : launcher;
  char buf[PATH_MAX];
  if (!realpath(chosen.c_str(), buf)) return base::PathError("lstat", chosen, errno);
  return std::string(buf);
}

std::pair<int, base::Error> RestartTarget::restart(InstallKind kind, const std::vector<std::string>& args) const {
  auto exe = path(kind);
  if (!exe.ok()) return {1, exe.error()};
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Job control blocked the stop and the continue in this thread; the new image starts
  // as a program started from the shell would.
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  execve(exe->c_str(), argv.data(), environ);
  return {1, base::PathError("fork/exec", *exe, errno)};
}

}  // namespace zuv::cmd::zuv
