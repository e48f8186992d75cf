// Starting the scripted fake server from the tests.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/tempdir.h"

namespace zuv::lsp::testing {

// A folder with a script, the server's message log and its start count.
struct FakeServer {
  base::TempDir dir{"zuvlsp"};
  std::string script, log, count;

  explicit FakeServer(const std::string& rules) {
    script = dir.WriteFile("script.txt", rules);
    log = dir.Join("log.txt");
    count = dir.Join("count.txt");
  }
  std::vector<std::string> Command() const { return {ZUV_LSP_FAKE_SERVER, script, log, count}; }

  // Every message the server received so far, one body per entry.
  std::vector<std::string> Messages() const {
    std::ifstream in(log);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // Waits until a received message holds `needle`; returns it or "".
  std::string WaitFor(const std::string& needle, std::chrono::milliseconds limit = std::chrono::seconds(60)) const {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      for (const auto& m : Messages())
        if (m.find(needle) != std::string::npos) return m;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
  }
  int Starts() const {
    std::ifstream in(count);
    int n = 0;
    in >> n;
    return n;
  }
};

// True while a process of that id exists (a zombie counts).
inline bool Alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

inline bool WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return cond();
}

}  // namespace zuv::lsp::testing
