#include "core/clipboard/helper.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace zuv::clipboard {

namespace {

using Clock = std::chrono::steady_clock;

struct OwnedFd {
  int fd = -1;
  OwnedFd() = default;
  explicit OwnedFd(int f) : fd(f) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

struct SpawnAttr {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnAttr() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnAttr() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

int Millis(Clock::duration d) {
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
  return ms < 0 ? 0 : static_cast<int>(std::min<int64_t>(ms, 10));
}

}  // namespace

std::optional<std::string> RunHelper(const Program& prog, std::optional<std::string_view> input, bool capture,
                                     std::chrono::milliseconds limit, std::chrono::milliseconds grace) {
  // The input goes through a socket so that a helper which quits early gives us EPIPE
  // from send(MSG_NOSIGNAL) instead of a SIGPIPE.
  OwnedFd inOurs, inChild, outOurs, outChild;
  if (input) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return std::nullopt;
    inOurs.fd = sv[0];
    inChild.fd = sv[1];
    ::shutdown(inOurs.fd, SHUT_RD);
  }
  if (capture) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return std::nullopt;
    outOurs.fd = p[0];
    outChild.fd = p[1];
  }

  SpawnAttr sa;
  if (input) {
    posix_spawn_file_actions_adddup2(&sa.actions, inChild.fd, 0);
  } else {
    posix_spawn_file_actions_addopen(&sa.actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (capture) {
    posix_spawn_file_actions_adddup2(&sa.actions, outChild.fd, 1);
  } else {
    posix_spawn_file_actions_addopen(&sa.actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&sa.actions, 2, "/dev/null", O_WRONLY, 0);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU})
    sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&sa.attr, &none);
  posix_spawnattr_setsigdefault(&sa.attr, &defaults);
  posix_spawnattr_setpgroup(&sa.attr, 0);
  posix_spawnattr_setflags(&sa.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(prog.Path.c_str()));
  for (const auto& a : prog.Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (::posix_spawn(&pid, prog.Path.c_str(), &sa.actions, &sa.attr, argv.data(), environ) != 0)
    return std::nullopt;
  inChild.Close();
  outChild.Close();
  if (inOurs.fd >= 0) ::fcntl(inOurs.fd, F_SETFL, ::fcntl(inOurs.fd, F_GETFL) | O_NONBLOCK);
  if (outOurs.fd >= 0) ::fcntl(outOurs.fd, F_SETFL, ::fcntl(outOurs.fd, F_GETFL) | O_NONBLOCK);

  std::string_view pending = input.value_or(std::string_view());
  if (inOurs.fd >= 0 && pending.empty()) inOurs.Close();
  std::string out;
  const Clock::time_point deadline = Clock::now() + limit;
  std::optional<Clock::time_point> closeBy;  // set once the program has ended
  bool killed = false, exited = false;
  int status = 0;

  for (;;) {
    if (!exited) {
      pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == pid || (r < 0 && errno != EINTR)) {
        exited = true;
        closeBy = Clock::now() + grace;
        inOurs.Close();
      }
    }
    Clock::time_point now = Clock::now();
    if (!exited && now >= deadline) {
      ::kill(-pid, SIGKILL);
      killed = true;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      exited = true;
      closeBy = Clock::now() + grace;
      inOurs.Close();
      continue;
    }
    if (exited && (outOurs.fd < 0 || now >= *closeBy)) break;

    pollfd fds[2];
    int n = 0;
    if (inOurs.fd >= 0) fds[n++] = {inOurs.fd, POLLOUT, 0};
    if (outOurs.fd >= 0) fds[n++] = {outOurs.fd, POLLIN, 0};
    Clock::time_point until = exited ? *closeBy : deadline;
    int r = ::poll(fds, static_cast<nfds_t>(n), Millis(until - now));
    if (r < 0 && errno != EINTR) break;
    for (int i = 0; i < n && r > 0; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == inOurs.fd) {
        ssize_t w = ::send(inOurs.fd, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) pending.remove_prefix(static_cast<size_t>(w));
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || pending.empty()) inOurs.Close();
      } else {
        char buf[16384];
        ssize_t k = ::read(outOurs.fd, buf, sizeof buf);
        if (k > 0) {
          out.append(buf, static_cast<size_t>(k));
        } else if (k == 0 || (errno != EAGAIN && errno != EINTR)) {
          outOurs.Close();
        }
      }
    }
  }
  bool outputClosed = outOurs.fd < 0;
  if (killed || !outputClosed || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

}  // namespace zuv::clipboard
