// The whole program headless: process start, window built, one-line file opened, the
// script's "quit", shutdown and exit, timed from outside; with 0 or 10 trivial approved
// plugins, so the difference is what loading plugins adds to start-up.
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
  std::string reg = "[";
  for (int i = 0; i < state.range(0); ++i) {
    std::string name = "p" + std::to_string(i);
    fs::create_directories(dir / "config" / "plugins" / name);
    std::ofstream(dir / "config" / "plugins" / name / "plugin.zuv.json")
        << R"({"name": ")" << name << R"(", "version": "1", "entry": "main.lua", "permissions": {}})";
    std::ofstream(dir / "config" / "plugins" / name / "main.lua") << "local zuv = require('zuv')\n";
    reg += std::string(i ? "," : "") + R"({"name": ")" + name +
           R"(", "version": "1", "enabled": true, "grantsVersion": 2, "permissions": {}})";
  }
  std::ofstream(dir / "config" / "plugins.zuv.json") << reg << "]";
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
BENCHMARK(BM_ExecQuitOneLineFile)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
