// The whole program headless: process start, window built, one-line file opened, the
// script's "quit", shutdown and exit, timed from outside.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

void BM_ExecQuitOneLineFile(benchmark::State& state) {
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / "zuv-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const fs::path dir = tmpl;
  fs::create_directories(dir / "config");
  std::ofstream(dir / "file.txt") << "first line\n";
  for (auto _ : state) {
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      setenv("ZUV_CONFIG_DIR", (dir / "config").c_str(), 1);
      setenv("HOME", dir.c_str(), 1);
      execl(ZUV_BINARY, ZUV_BINARY, "--exec", "quit", "file.txt", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("zuv --exec quit did not exit 0");
      break;
    }
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_ExecQuitOneLineFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
