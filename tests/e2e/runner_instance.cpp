#include "runner_instance.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "runner_text.h"

namespace e2e {

using namespace std::chrono_literals;

namespace {

// One private tmux server: its own socket and configuration, never the user's.
class Tmux {
 public:
  Tmux(const fs::path& tmp, const Env& env, const std::string& extra) : tmp_(tmp), env_(env) {
    WriteFile(tmp / "tmux.conf",
              "set -g default-terminal xterm-256color\n"
              "set -g status off\n" +
                  extra);
  }
  ~Tmux() { Run({"kill-server"}); }

  std::pair<int, std::string> Run(std::vector<std::string> args) {
    args.insert(args.begin(),
                {"tmux", "-S", (tmp_ / "tmux.sock").string(), "-f", (tmp_ / "tmux.conf").string()});
    const fs::path out = tmp_ / "tmux.out";
    fs::remove(out);
    auto code = RunFor({args, &env_, tmp_, out}, kWaitLimit);
    return {code.value_or(-1), ReadFile(out)};
  }

  // The pane's text (with its SGR sequences when asked), or nothing when the server is gone.
  std::optional<std::string> Screen(bool colours = false) {
    auto [code, out] = colours ? Run({"capture-pane", "-p", "-e"}) : Run({"capture-pane", "-p"});
    if (code != 0) return std::nullopt;
    return out;
  }

 private:
  fs::path tmp_;
  const Env& env_;
};

// Where the instance's command server keeps its token.
fs::path TokenFile(const Instance& in) {
  return fs::path(in.Environment->Get("XDG_RUNTIME_DIR")) / "zuv" /
         ("listen-" + std::to_string(in.ListenPort) + ".token");
}

// A captured pane as plain text with the foreground colour of each byte ("" for the
// default), read from its SGR sequences; other sequences are skipped.
struct ColouredText {
  std::string text;
  std::vector<std::string> fg;
};

ColouredText ReadColours(const std::string& s) {
  ColouredText out;
  std::string fg;
  for (size_t i = 0; i < s.size();) {
    if (s[i] != '\x1b') {
      out.text += s[i++];
      out.fg.push_back(fg);
      continue;
    }
    if (i + 1 < s.size() && s[i + 1] == ']') {  // OSC: up to BEL or ST
      size_t end = s.find_first_of("\a\x1b", i + 2);
      i = end == std::string::npos ? s.size() : end + (s[end] == '\a' ? 1 : 2);
      continue;
    }
    if (i + 1 >= s.size() || s[i + 1] != '[') {
      i += 2;
      continue;
    }
    size_t end = i + 2;
    while (end < s.size() && !(s[end] >= 0x40 && s[end] <= 0x7e)) end++;
    if (end >= s.size()) break;
    if (s[end] == 'm') {
      std::vector<std::string> p = Split(s.substr(i + 2, end - i - 2), ';');
      if (p.empty()) p.push_back("");
      for (size_t k = 0; k < p.size(); k++) {
        const std::string& v = p[k];
        if (v.empty() || v == "0" || v == "39") {
          fg.clear();
        } else if (v.size() == 2 && (v[0] == '3' || v[0] == '9') && v[1] >= '0' && v[1] <= '7') {
          fg = v;
        } else if (v == "38" || v == "48") {
          const size_t n = k + 1 < p.size() && p[k + 1] == "2" ? 4 : 2;
          if (v == "38") {
            fg = v;
            for (size_t m = 1; m <= n && k + m < p.size(); m++) fg += ";" + p[k + m];
          }
          k += n;
        }
      }
    }
    i = end + 1;
  }
  return out;
}

// Polls until `ready` holds or `limit` passes.
template <typename F>
bool Poll(std::chrono::seconds limit, F ready) {
  for (auto end = Clock::now() + limit;; std::this_thread::sleep_for(50ms)) {
    if (ready()) return true;
    if (Clock::now() >= end || Interrupted()) return false;
  }
}

class Steps {
 public:
  Steps(const Instance& in, Tmux& tmux, Outcome& o) : in_(in), tmux_(tmux), o_(o) {}
  Steps(const Steps&) = delete;
  Steps& operator=(const Steps&) = delete;
  // Before the quit: the sanitizers' leak check at the exit of the test build starts a
  // thread of its own.
  void LiftTasksLimit() {
    if (!group_.empty()) (void)WriteFile(group_ / "pids.max", "max");
  }
  // The instance has ended by now: its group goes, once what it started has gone too.
  ~Steps() {
    if (group_.empty()) return;
    (void)WriteFile(group_ / "pids.max", "max");
    auto gone = [&] { return ::rmdir(group_.c_str()) == 0 || errno == ENOENT; };
    if (Poll(kWaitLimit, gone)) return;
    // An instance that did not end: what is left in its group ends, so no group stays.
    for (const auto& line : SplitLines(ReadFile(group_ / "cgroup.procs")))
      if (const pid_t pid = static_cast<pid_t>(std::atol(line.c_str())); pid > 0) ::kill(pid, SIGKILL);
    Poll(std::chrono::seconds(10), gone);
  }

  // False with the failure reported when the step fails.
  bool Do(const std::string& line) {
    auto [kind, rest] = Cut(line);
    if (kind == "wait-screen") return WaitScreen(Unescape(rest));
    if (kind == "wait-colour") return WaitColour(Words(rest));
    if (kind == "wait-socket") return WaitSocket();
    if (kind == "keys") {
      auto args = Words(rest);
      args.insert(args.begin(), "send-keys");
      return tmux_.Run(args).first == 0;
    }
    if (kind == "run") return RunPeer(Words(rest));
    if (kind == "signal") return Signal(rest);
    if (kind == "stty") return Stty(Words(rest));
    if (kind == "resize") {
      auto args = Words(rest);
      if (args.size() != 2) {
        Fail("resize takes the columns and the rows");
        return false;
      }
      return tmux_.Run({"resize-window", "-x", args[0], "-y", args[1]}).first == 0;
    }
    if (kind == "post") return Post(rest);
    if (kind == "tasks-limit") return TasksLimit(rest);
    Fail("unknown step");
    return false;
  }

 private:
  bool WaitScreen(const std::string& want) {
    return Poll(kWaitLimit, [&] {
      if (auto screen = tmux_.Screen()) o_.Screen = *screen;
      return o_.Screen.find(want) != std::string::npos;
    });
  }

  bool WaitColour(const std::vector<std::string>& words) {
    if (words.size() != 2) {
      Fail("wait-colour takes two words");
      return false;
    }
    return Poll(kPeerLimit, [&] {
      auto screen = tmux_.Screen(true);
      if (!screen) return false;
      ColouredText c = ReadColours(*screen);
      o_.Screen = c.text;
      const size_t a = c.text.find(words[0]), b = c.text.find(words[1]);
      return a != std::string::npos && b != std::string::npos && c.fg[a] != c.fg[b];
    });
  }

  bool WaitSocket() {
    const fs::path dir = fs::path(in_.Environment->Get("TMPDIR")) / ("zuv-" + std::to_string(getuid()));
    return Poll(kWaitLimit, [&] {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".sock") return true;
      return false;
    });
  }

  // The pane runs a shell that waits for the instance: its first child, or the first
  // child of the fake terminal there.
  pid_t InstancePid() {
    const std::string pane = Trim(tmux_.Run({"display-message", "-p", "#{pane_pid}"}).second);
    auto firstChild = [](const std::string& pid) {
      return std::to_string(std::atol(ReadFile("/proc/" + pid + "/task/" + pid + "/children").c_str()));
    };
    std::string pid = firstChild(pane);
    if (!in_.Terminal.empty()) pid = firstChild(pid);
    return static_cast<pid_t>(std::atol(pid.c_str()));
  }

  // "tasks-limit": the instance may start no further thread or process (a pids group
  // whose limit is below what it runs, so threads that end free nothing either);
  // "tasks-limit off" lifts that. Where no such group can be made (no pids controller,
  // or not ours to write), the case is skipped.
  bool TasksLimit(const std::string& rest) {
    if (rest == "off") {
      if (group_.empty() || !WriteFile(group_ / "pids.max", "max")) {
        Fail("no tasks limit to lift");
        return false;
      }
      return true;
    }
    if (!rest.empty()) {
      Fail("tasks-limit takes nothing or \"off\"");
      return false;
    }
    if (group_.empty()) {
      const std::string name = "zuv-e2e-" + std::to_string(getpid());
      for (const char* root : {"/sys/fs/cgroup/pids", "/sys/fs/cgroup"}) {
        const fs::path g = fs::path(root) / name;
        if (::mkdir(g.c_str(), 0700) != 0 && errno != EEXIST) continue;
        if (fs::exists(g / "pids.max")) {
          group_ = g;
          break;
        }
        ::rmdir(g.c_str());
      }
      if (group_.empty()) {
        o_.Skipped = "no pids control group can be made here";
        return false;
      }
    }
    const pid_t pid = InstancePid();
    if (pid <= 0 || !WriteFile(group_ / "cgroup.procs", std::to_string(pid))) {
      Fail("the instance could not join the tasks group");
      return false;
    }
    // One: the main thread never ends while the instance runs.
    if (!WriteFile(group_ / "pids.max", "1")) {
      Fail("the tasks limit could not be set");
      return false;
    }
    return true;
  }

  bool Signal(const std::string& name) {
    static const std::pair<const char*, int> kSignals[] = {
        {"TSTP", SIGTSTP}, {"STOP", SIGSTOP}, {"CONT", SIGCONT}, {"TERM", SIGTERM}, {"HUP", SIGHUP}};
    for (const auto& [n, sig] : kSignals) {
      if (name != n) continue;
      const pid_t pid = InstancePid();
      if (pid <= 0 || kill(pid, sig) != 0) {
        Fail("no instance to signal");
        return false;
      }
      return true;
    }
    Fail("unknown signal " + name);
    return false;
  }

  bool Stty(std::vector<std::string> args) {
    const std::string tty = Trim(tmux_.Run({"display-message", "-p", "#{pane_tty}"}).second);
    args.insert(args.begin(), {"stty", "-F", tty});
    return RunFor({args, in_.Environment, in_.Tmp, in_.Tmp / "stty.out"}, kWaitLimit) == 0;
  }

  bool RunPeer(std::vector<std::string> args) {
    const std::string n = std::to_string(o_.Peers.size() + 1);
    const fs::path out = in_.Tmp / ("peer-" + n + ".out"), err = in_.Tmp / ("peer-" + n + ".err");
    std::vector<std::string> words;
    words.swap(args);
    for (auto& w : words) {
      if (w.size() < 2 || w[0] != '@') {
        args.push_back(std::move(w));
        continue;
      }
      for (auto& line : SplitLines(ReadFile(in_.Work / w.substr(1))))
        if (!line.empty()) args.push_back(std::move(line));
    }
    args.insert(args.begin(), in_.Zuv.string());
    auto code = RunFor({args, in_.Environment, in_.Work, out, err, Group::Session}, kPeerLimit);
    o_.Peers.push_back({code.value_or(-1), ReadFile(out), ReadFile(err)});
    if (!code) Fail("peer " + n + " ran longer than " + std::to_string(kPeerLimit.count()) + " s and was killed");
    return code.has_value();
  }

  bool Post(const std::string& rest) {
    if (in_.ListenPort == 0) {
      Fail("post needs --listen among the instance's arguments");
      return false;
    }
    Request req;
    std::string query;
    std::optional<std::string> token;
    bool useToken = true;
    size_t at = 0;
    for (std::string w;;) {
      const size_t before = at;
      if (!NextWord(rest, at, w)) break;
      std::string value;
      if (w == "--no-token") {
        useToken = false;
      } else if (w[0] == '?') {
        query = w;
      } else if (w.rfind("--", 0) == 0 && NextWord(rest, at, value)) {
        if (w == "--token")
          token = value;
        else if (w == "--method")
          req.Method = value;
        else if (w == "--path")
          req.Path = value;
        else if (w == "--header") {
          auto colon = value.find(':');
          if (colon == std::string::npos) {
            Fail("a header is \"Name: value\"");
            return false;
          }
          req.Headers.emplace_back(value.substr(0, colon), Trim(value.substr(colon + 1)));
        } else {
          at = before;
          break;
        }
      } else {
        at = before;
        break;
      }
    }
    while (at < rest.size() && rest[at] == ' ') at++;
    req.Path += query;
    req.Body = Unescape(rest.substr(at));
    if (useToken && !token) {
      const fs::path file = TokenFile(in_);
      if (!Poll(kWaitLimit, [&] { return fs::exists(file); })) {
        Fail("no token file " + file.string());
        return false;
      }
      token = Trim(ReadFile(file));
    }
    if (useToken) req.Headers.emplace_back("Authorization", "Bearer " + *token);
    o_.Replies.push_back(Send(in_.ListenPort, req));
    return true;
  }

  static std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
  }

  const Instance& in_;
  Tmux& tmux_;
  Outcome& o_;
  fs::path group_;  // the instance's pids group, once a step made it
};

}  // namespace

Outcome RunInstance(const Instance& in) {
  Outcome o;
  o.Instance = true;
  o.Status = -1;
  Tmux tmux(in.Tmp, *in.Environment, in.TmuxConf);
  const fs::path status = in.Tmp / "status";
  // The wrapper keeps the status, since tmux does not always learn a dead pane's.
  std::vector<std::string> start{"new-session",
                                 "-d",
                                 "-x",
                                 "100",
                                 "-y",
                                 "30",
                                 "-c",
                                 in.Work.string(),
                                 "sh",
                                 "-c",
                                 "s=$1; shift; \"$@\"; echo $? >\"$s.part\"; mv \"$s.part\" \"$s\"",
                                 "sh",
                                 status.string()};
  if (!in.Terminal.empty()) {
    const fs::path fake = fs::read_symlink("/proc/self/exe").parent_path() / "zuv_e2e_terminal";
    start.insert(start.end(), {fake.string(), in.Terminal, "--"});
  }
  start.push_back(in.Zuv.string());
  start.insert(start.end(), in.Args.begin(), in.Args.end());
  if (auto [code, out] = tmux.Run(start); code != 0) {
    Fail("tmux did not start: " + out);
    return o;
  }

  Steps steps(in, tmux, o);
  const auto end = Clock::now() + kRunLimit;
  for (const std::string& line : in.Steps) {
    if (line.empty() || line[0] == '#') continue;
    if (Clock::now() > end) {
      Fail("the steps ran longer than " + std::to_string(kRunLimit.count()) + " s; stopped before: " + line);
      break;
    }
    if (!steps.Do(line)) {
      if (!o.Skipped.empty()) break;
      Fail("step failed: " + line + (o.Screen.empty() ? "" : "\n--- screen ---\n" + o.Screen));
      break;
    }
  }
  // The screen the checks read: a frame reaches tmux in pieces, and tmux may answer a
  // capture between two of them, so the pane the last step matched can still be half
  // drawn (the status row already new, the rows above it not yet). After steps that all
  // passed, the pane is captured until the screen checks hold, or the wait runs out and
  // the checks report the last capture.
  if (Failures() == 0 && o.Skipped.empty()) {
    Poll(kWaitLimit, [&] {
      if (auto screen = tmux.Screen()) o.Screen = *screen;
      return ScreenMeets(in.Expect, o.Screen);
    });
  } else if (auto screen = tmux.Screen()) {
    o.Screen = *screen;
  }

  steps.LiftTasksLimit();
  if (!fs::exists(status)) tmux.Run({"send-keys", "C-q"});
  if (Poll(kWaitLimit, [&] { return fs::exists(status); }))
    o.Status = std::atoi(ReadFile(status).c_str());
  else
    Fail("the instance did not end within " + std::to_string(kWaitLimit.count()) + " s of Ctrl+Q");
  if (in.ListenPort != 0) {
    const fs::path token = TokenFile(in);
    if (fs::exists(token)) Fail("the token file outlived the instance: " + token.string());
  }
  return o;
}

}  // namespace e2e
