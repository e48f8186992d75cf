// A valid `--listen` request while 64 slow clients (a byte a second, reconnecting when
// cut) and one header flood (1,000-byte header lines as fast as the socket takes them,
// reconnecting when cut) are connected to the editor: the time to its answer, timed from
// outside, and how far the editor's memory grew over its resident size before the
// attack. The editor is `zuv --listen --exec "wait …"` on a free port.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "zuv_child.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kSlowClients = 64;
constexpr auto kAnswerGuard = 30s;               // a request unanswered this long counts as this long
constexpr size_t kFloodCap = size_t{512} << 20;  // spares the machine when nothing cuts it

int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

int dial(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool sendAll(int fd, const std::string& s) {
  for (size_t at = 0; at < s.size();) {
    ssize_t n = ::send(fd, s.data() + at, s.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

// A value of /proc/<pid>/status in KiB ("VmRSS", "VmHWM"); -1 when it cannot be read.
long statusKiB(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  return -1;
}

// One valid request; its answer's status line, or empty when none came within the guard.
std::string ask(int port, const std::string& token, const std::string& body = "wait 0") {
  int fd = dial(port);
  if (fd < 0) return "";
  const std::string req =
      "POST /exec HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nAuthorization: Bearer " +
      token + "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  std::string got;
  if (sendAll(fd, req)) {
    const auto until = Clock::now() + kAnswerGuard;
    char buf[4096];
    while (got.find("\r\n") == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      pollfd p{fd, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) != 1) break;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return got.substr(0, got.find("\r\n"));
}

// Quits the editor through its server, else kills it; reaps it either way.
void endZuv(pid_t pid, int port, const std::string& token) {
  if (!token.empty()) ask(port, token, "quit");
  int status = 0;
  for (auto until = Clock::now() + 10s; Clock::now() < until; std::this_thread::sleep_for(20ms))
    if (::waitpid(pid, &status, WNOHANG) == pid) return;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
}

struct Attack {
  explicit Attack(int p) : port(p) {}
  int port;
  std::atomic<bool> done{false};
  std::atomic<size_t> flooded{0};
  std::atomic<long> slowConnected{0};
  std::thread slow, flood;

  void Start() {
    const std::string start = "POST /exec HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    slow = std::thread([this, start] {
      std::vector<int> fds(kSlowClients, -1);
      while (!done) {
        long connected = 0;
        for (int& fd : fds) {
          char b;
          if (fd >= 0 && (::recv(fd, &b, 1, MSG_DONTWAIT) == 0 || !sendAll(fd, "a"))) {
            ::close(fd);
            fd = -1;
          }
          if (fd < 0 && (fd = dial(port)) >= 0) sendAll(fd, start + "X-Slow: ");
          connected += fd >= 0;
        }
        slowConnected = connected;
        std::this_thread::sleep_for(1s);
      }
      for (int fd : fds)
        if (fd >= 0) ::close(fd);
    });
    flood = std::thread([this, start] {
      const std::string line = "X-Flood: " + std::string(989, 'a') + "\r\n";
      std::string batch;
      while (batch.size() < 64 * 1024) batch += line;
      while (!done && flooded < kFloodCap) {
        int fd = dial(port);
        if (fd < 0) {
          std::this_thread::sleep_for(10ms);
          continue;
        }
        timeval tv{0, 200000};  // so that `done` is seen while the server holds the socket full
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        if (sendAll(fd, start)) {
          while (!done && flooded < kFloodCap) {
            ssize_t n = ::send(fd, batch.data(), batch.size(), MSG_NOSIGNAL);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (n <= 0) break;
            flooded += static_cast<size_t>(n);
          }
        }
        ::close(fd);
      }
    });
  }
  ~Attack() {
    done = true;
    if (slow.joinable()) slow.join();
    if (flood.joinable()) flood.join();
  }
};

void BM_ListenUnderSlowClientsAndFlood(benchmark::State& state) {
  const auto made = zuv::bench::MakeChildDir(state);
  if (!made) return;
  const fs::path dir = *made;
  const fs::path rt = dir / "rt";
  ::mkdir(rt.c_str(), 0700);
  const int port = freePort();
  const pid_t pid =
      zuv::bench::SpawnZuv(dir, {"--listen", "--exec", "wait 3600000"},
                           {{"ZUV_LISTEN_PORT", std::to_string(port)}, {"XDG_RUNTIME_DIR", rt}});
  const fs::path tokenFile = rt / "zuv" / ("listen-" + std::to_string(port) + ".token");
  std::string token;
  for (auto until = Clock::now() + 30s; token.empty() && Clock::now() < until;
       std::this_thread::sleep_for(20ms))
    std::getline(std::ifstream(tokenFile), token);
  if (token.empty() || ask(port, token).find(" 200 ") == std::string::npos) {
    state.SkipWithError("the editor did not serve --listen");
    endZuv(pid, port, token);
    fs::remove_all(dir);
    return;
  }
  const long baseKiB = statusKiB(pid, "VmRSS");

  double worstMs = 0;
  long unanswered = 0, slowSeen = kSlowClients;
  {
    Attack attack(port);
    attack.Start();
    std::this_thread::sleep_for(3s);  // every slow client connected, the flood well under way
    for (auto _ : state) {
      const auto t0 = Clock::now();
      const bool ok = ask(port, token).find(" 200 ") != std::string::npos;
      const double s = std::chrono::duration<double>(Clock::now() - t0).count();
      state.SetIterationTime(s);
      worstMs = std::max(worstMs, s * 1000);
      unanswered += !ok;
      slowSeen = std::min(slowSeen, attack.slowConnected.load());
    }
    state.counters["flood_MiB"] = static_cast<double>(attack.flooded.load()) / (1 << 20);
  }
  const long peakKiB = statusKiB(pid, "VmHWM");
  state.counters["answer_worst_ms"] = worstMs;
  state.counters["unanswered"] = static_cast<double>(unanswered);
  state.counters["slow_connected_min"] = static_cast<double>(slowSeen);
  state.counters["rss_growth_MiB"] = static_cast<double>(peakKiB - baseKiB) / 1024;

  endZuv(pid, port, token);
  fs::remove_all(dir);
}
BENCHMARK(BM_ListenUnderSlowClientsAndFlood)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(5);

}  // namespace
