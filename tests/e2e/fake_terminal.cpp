// A terminal between tmux and an instance, for cases about how zuv reads a terminal's
// answers: zuv runs on a pseudo-terminal of its own, whose output goes to tmux and
// whose input comes from it, except that the fake terminal answers zuv's start-up query
// itself (tmux never sees it).
//
//   zuv_e2e_terminal answers-in-pieces -- PROGRAM ARGS...
//
// answers-in-pieces: the answers of a terminal that names itself xterm 379, cut where
// an Escape key would time out: "ESC P", then ">|XTerm(379) ESC \ ESC [?62", then
// ";22c", 100 ms apart. Keys typed meanwhile wait behind the answers, as a terminal
// sends them after its answer.
//
// Exits with the program's status.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::string_view kQuery = "\x1b[?u\x1b[>q\x1b[c";
const std::vector<std::string> kPieces = {"\x1bP", ">|XTerm(379)\x1b\\\x1b[?62", ";22c"};
constexpr auto kGap = 100ms;

bool WriteAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    s.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

int Usage() {
  std::fprintf(stderr, "usage: zuv_e2e_terminal answers-in-pieces -- PROGRAM ARGS...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || std::string_view(argv[1]) != "answers-in-pieces" || std::string_view(argv[2]) != "--")
    return Usage();
  winsize ws{};
  if (ioctl(0, TIOCGWINSZ, &ws) != 0) ws = {30, 100, 0, 0};
  int master = -1;
  pid_t child = forkpty(&master, nullptr, nullptr, &ws);
  if (child < 0) {
    std::perror("forkpty");
    return 2;
  }
  if (child == 0) {
    execvp(argv[3], argv + 3);
    std::perror(argv[3]);
    _exit(127);
  }
  // tmux's pane passes every byte on.
  termios saved{};
  bool raw = tcgetattr(0, &saved) == 0;
  if (raw) {
    termios t = saved;
    cfmakeraw(&t);
    tcsetattr(0, TCSANOW, &t);
  }

  std::string out;      // the program's output not yet passed on (a part of the query)
  std::string typed;    // keys held back behind the answers
  bool answered = false;
  size_t next = 0;      // the next piece of the answer
  Clock::time_point due{};
  for (;;) {
    int wait = -1;
    if (answered && next < kPieces.size())
      wait = static_cast<int>(std::max<int64_t>(
          0, std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count()));
    pollfd fds[2] = {{master, POLLIN, 0}, {0, POLLIN, 0}};
    int r = poll(fds, 2, wait);
    if (r < 0 && errno != EINTR) break;
    if (answered && next < kPieces.size() && Clock::now() >= due) {
      WriteAll(master, kPieces[next++]);
      due = Clock::now() + kGap;
      if (next == kPieces.size()) {
        WriteAll(master, typed);
        typed.clear();
      }
    }
    if (r <= 0) continue;
    if (fds[1].revents & POLLIN) {
      char buf[4096];
      ssize_t n = read(0, buf, sizeof buf);
      if (n > 0) {
        if (answered && next == kPieces.size())
          WriteAll(master, std::string_view(buf, static_cast<size_t>(n)));
        else
          typed.append(buf, static_cast<size_t>(n));
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;  // the program closed its terminal
      out.append(buf, static_cast<size_t>(n));
      if (!answered) {
        size_t at = out.find(kQuery);
        if (at != std::string::npos) {
          answered = true;
          out.erase(at, kQuery.size());
          due = Clock::now();
        }
      }
      // Keep back what may be the start of the query.
      size_t keep = 0;
      if (!answered)
        for (size_t k = std::min(out.size(), kQuery.size() - 1); k > 0; --k)
          if (kQuery.substr(0, k) == std::string_view(out).substr(out.size() - k)) {
            keep = k;
            break;
          }
      WriteAll(1, std::string_view(out).substr(0, out.size() - keep));
      out.erase(0, out.size() - keep);
    }
  }
  WriteAll(1, out);
  if (raw) tcsetattr(0, TCSANOW, &saved);
  int st = 0;
  while (waitpid(child, &st, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  return 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
}
