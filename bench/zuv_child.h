// The zuv program run as a child of a benchmark: in dir, with its configuration in
// dir/config, HOME at dir and the standard streams on the null device. The environment
// variable ZUV_BENCH_BINARY names another build to run, for a before-and-after pair.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zuv::bench {

// A fresh folder under the temporary one, with an empty config folder; none, and the
// benchmark skipped, on failure.
inline std::optional<std::filesystem::path> MakeChildDir(benchmark::State& state) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "zuv-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    state.SkipWithError("mkdtemp failed");
    return std::nullopt;
  }
  std::filesystem::create_directories(std::filesystem::path(tmpl) / "config");
  return std::filesystem::path(tmpl);
}

struct ChildExit {
  bool ok = false;  // exited with status 0
  struct rusage usage {};
};

// Starts zuv with args in dir and the extra environment; the child's pid, or -1.
// inChild runs in the child just before the program starts (a resource limit, say).
inline pid_t SpawnZuv(const std::filesystem::path& dir, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& env = {},
                      void (*inChild)() = nullptr) {
  const char* other = std::getenv("ZUV_BENCH_BINARY");
  const std::string binary = other && *other ? other : ZUV_BINARY;
  std::vector<char*> argv{const_cast<char*>(binary.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string config = (dir / "config").string();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    setenv("ZUV_CONFIG_DIR", config.c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    if (inChild) inChild();
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

inline ChildExit WaitZuv(pid_t pid) {
  ChildExit out;
  int status = 0;
  if (pid > 0 && wait4(pid, &status, 0, &out.usage) == pid)
    out.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return out;
}

inline ChildExit RunZuv(const std::filesystem::path& dir, const std::vector<std::string>& args) {
  return WaitZuv(SpawnZuv(dir, args));
}

}  // namespace zuv::bench
