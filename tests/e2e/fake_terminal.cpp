// A terminal between tmux and an instance, for cases about how zuv reads a terminal's
// answers: zuv runs on a pseudo-terminal of its own, whose output goes to tmux and
// whose input comes from it, except that the fake terminal answers zuv's start-up query
// itself (tmux never sees it).
//
//   zuv_e2e_terminal answers-in-pieces|answers-huge|background-answered|background-changes|background-huge
//                    -- PROGRAM ARGS...
//
// answers-in-pieces: the answers of a terminal that names itself xterm 379, cut where
// an Escape key would time out: "ESC P", then ">|XTerm(379) ESC \ ESC [?62", then
// ";22c", 100 ms apart. Keys typed meanwhile wait behind the answers, as a terminal
// sends them after its answer.
//
// answers-huge: as answers-in-pieces, but the terminal's name is 6,000 characters long
// and the answers come at once.
//
// background-answered: a terminal without background erase or repeating (the program
// gets TERM=screen-256color) that answers the query for its background colour at once
// with the default theme's, "rgb:1f1f/1f1f/1f1f", and so every time it is asked; the
// start-up query goes to tmux, which answers it. What the program writes after the
// first input that follows the answer is kept in "terminal.out" in the working folder.
//
// background-changes: as background-answered, but every question after the first is
// answered "rgb:ffff/ffff/ffff", as by a multiplexer attached from a light terminal.
//
// background-huge: as background-answered, but every answer is a colour 16,000
// characters long, as from a broken or hostile terminal.
//
// Resizes of this terminal are passed on to the program's.
//
// Exits with the program's status.
#include <fcntl.h>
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

constexpr std::string_view kStartQuery = "\x1b[?u\x1b[>q\x1b[c";
const std::vector<std::string> kStartPieces = {"\x1bP", ">|XTerm(379)\x1b\\\x1b[?62", ";22c"};
constexpr std::string_view kBackgroundQuery = "\x1b]11;?\x1b\\";
const std::vector<std::string> kBackgroundPieces = {"\x1b]11;rgb:1f1f/1f1f/1f1f\x1b\\"};
constexpr std::string_view kLightBackground = "\x1b]11;rgb:ffff/ffff/ffff\x1b\\";
volatile sig_atomic_t resized = 0;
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
  std::fprintf(stderr,
               "usage: zuv_e2e_terminal answers-in-pieces|answers-huge|background-answered|background-changes|background-huge -- "
               "PROGRAM ARGS...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  const bool changes = mode == "background-changes";
  const bool huge = mode == "background-huge";
  const bool hugeName = mode == "answers-huge";
  if (argc < 4 ||
      (mode != "answers-in-pieces" && mode != "background-answered" && !changes && !huge && !hugeName) ||
      std::string_view(argv[2]) != "--")
    return Usage();
  const bool background = mode != "answers-in-pieces" && !hugeName;
  const std::string_view query = background ? kBackgroundQuery : kStartQuery;
  const std::vector<std::string> hugePieces = {"\x1bP>|" + std::string(6000, 'X') + "\x1b\\\x1b[?62;22c"};
  const std::vector<std::string>& pieces = background ? kBackgroundPieces : hugeName ? hugePieces : kStartPieces;
  winsize ws{};
  if (ioctl(0, TIOCGWINSZ, &ws) != 0) ws = {30, 100, 0, 0};
  int master = -1;
  pid_t child = forkpty(&master, nullptr, nullptr, &ws);
  if (child < 0) {
    std::perror("forkpty");
    return 2;
  }
  if (child == 0) {
    if (background) setenv("TERM", "screen-256color", 1);
    execvp(argv[3], argv + 3);
    std::perror(argv[3]);
    _exit(127);
  }
  // SIGWINCH is taken only while waiting, so none is missed between a check and the wait.
  sigset_t winch, waiting;
  sigemptyset(&winch);
  sigaddset(&winch, SIGWINCH);
  sigprocmask(SIG_BLOCK, &winch, &waiting);
  sigdelset(&waiting, SIGWINCH);
  struct sigaction sa {};
  sa.sa_handler = [](int) { resized = 1; };
  sigaction(SIGWINCH, &sa, nullptr);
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
  int log = -1;         // what the program wrote after the first key, when kept
  size_t next = 0;      // the next piece of the answer
  Clock::time_point due{};
  for (;;) {
    int wait = -1;
    if (answered && next < pieces.size())
      wait = static_cast<int>(std::max<int64_t>(
          0, std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count()));
    pollfd fds[2] = {{master, POLLIN, 0}, {0, POLLIN, 0}};
    timespec ts{wait / 1000, (wait % 1000) * 1000000L};
    int r = ppoll(fds, 2, wait < 0 ? nullptr : &ts, &waiting);
    if (r < 0 && errno != EINTR) break;
    if (resized) {
      resized = 0;
      if (ioctl(0, TIOCGWINSZ, &ws) == 0) ioctl(master, TIOCSWINSZ, &ws);
    }
    if (answered && next < pieces.size() && Clock::now() >= due) {
      WriteAll(master, pieces[next++]);
      due = Clock::now() + kGap;
      if (next == pieces.size()) {
        WriteAll(master, typed);
        typed.clear();
      }
    }
    if (r <= 0) continue;
    if (fds[1].revents & POLLIN) {
      char buf[4096];
      ssize_t n = read(0, buf, sizeof buf);
      if (n > 0) {
        // Keys wait behind an answer being sent; a terminal asked for its background
        // has nothing to send before the question.
        if (answered ? next == pieces.size() : background) {
          WriteAll(master, std::string_view(buf, static_cast<size_t>(n)));
          if (background && log < 0) log = open("terminal.out", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        } else
          typed.append(buf, static_cast<size_t>(n));
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;  // the program closed its terminal
      out.append(buf, static_cast<size_t>(n));
      if (background) {
        // Every question is answered at once.
        for (size_t at; (at = out.find(query)) != std::string::npos;) {
          out.erase(at, query.size());
          if (huge)
            WriteAll(master, "\x1b]11;rgb:" + std::string(16000, 'f') + "\x1b\\");
          else
            WriteAll(master, changes && answered ? kLightBackground : std::string_view(kBackgroundPieces[0]));
          answered = true;
          next = pieces.size();
        }
      } else if (!answered) {
        size_t at = out.find(query);
        if (at != std::string::npos) {
          answered = true;
          out.erase(at, query.size());
          due = Clock::now();
        }
      }
      // Keep back what may be the start of the query.
      size_t keep = 0;
      if (!answered || background)
        for (size_t k = std::min(out.size(), query.size() - 1); k > 0; --k)
          if (query.substr(0, k) == std::string_view(out).substr(out.size() - k)) {
            keep = k;
            break;
          }
      WriteAll(1, std::string_view(out).substr(0, out.size() - keep));
      if (log >= 0) WriteAll(log, std::string_view(out).substr(0, out.size() - keep));
      out.erase(0, out.size() - keep);
    }
  }
  WriteAll(1, out);
  if (log >= 0) {
    WriteAll(log, out);
    close(log);
  }
  if (raw) tcsetattr(0, TCSANOW, &saved);
  int st = 0;
  while (waitpid(child, &st, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  return 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
}
