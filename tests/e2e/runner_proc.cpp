#include "runner_proc.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "runner_text.h"

extern char** environ;

namespace e2e {

using namespace std::chrono_literals;

Env::Env() {
  for (char** e = environ; *e; e++) {
    const char* eq = std::strchr(*e, '=');
    if (eq) vars_[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
  }
}

std::string Env::Get(const std::string& name) const {
  auto it = vars_.find(name);
  return it == vars_.end() ? "" : it->second;
}

std::vector<std::string> Env::Block() const {
  std::vector<std::string> out;
  for (const auto& [name, value] : vars_) out.push_back(name + "=" + value);
  return out;
}

namespace {

std::string Which(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  for (const std::string& dir : Split(path ? path : "/usr/bin:/bin", ':')) {
    const std::string p = dir + "/" + name;
    if (!dir.empty() && dir[0] == '/' && access(p.c_str(), X_OK) == 0) return p;
  }
  return name;
}

std::atomic<int> interrupted{0};

void OnSignal(int sig) { interrupted = sig; }

int Code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

pid_t Start(const Spawn& s) {
  // Everything the child needs is made before fork: the runner may have threads (the
  // web server), so the child only makes system calls.
  const std::string program = Which(s.Argv.at(0));
  std::vector<std::string> args = s.Argv, env = s.Environment ? s.Environment->Block() : Env().Block();
  std::vector<char*> av, ev;
  for (auto& a : args) av.push_back(a.data());
  for (auto& e : env) ev.push_back(e.data());
  av.push_back(nullptr);
  ev.push_back(nullptr);
  const std::string out = s.Out.empty() ? "/dev/null" : s.Out.string();
  const std::string err = s.Err.empty() ? out : s.Err.string();
  const std::string dir = s.Dir.string();
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (s.Grp == Group::Own) setpgid(0, 0);
  if (s.Grp == Group::Session) setsid();
  if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
  if (s.FileSizeLimit > 0) {
    struct rlimit lim = {static_cast<rlim_t>(s.FileSizeLimit), static_cast<rlim_t>(s.FileSizeLimit)};
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(127);
  }
  int in = open("/dev/null", O_RDONLY);
  int o = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  int e = err == out ? o : open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (in < 0 || o < 0 || e < 0) _exit(127);
  dup2(in, 0);
  dup2(o, 1);
  dup2(e, 2);
  for (int fd = 3; fd < 1024; fd++) close(fd);
  // The handlers of the runner do not belong to the program.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
  execve(program.c_str(), av.data(), ev.data());
  _exit(127);
}

std::optional<int> WaitUntil(pid_t pid, Clock::time_point deadline) {
  if (pid <= 0) return 127;
  while (true) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return Code(status);
    if (r < 0) return 127;
    if (Clock::now() >= deadline || Interrupted()) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
}

std::optional<int> RunFor(Spawn s, std::chrono::seconds limit) {
  if (s.Grp == Group::Same) s.Grp = Group::Own;
  pid_t pid = Start(s);
  if (pid < 0) return 127;  // never wait for "any child"
  auto code = WaitUntil(pid, Clock::now() + limit);
  if (!code) {
    // The leader is not reaped yet, so the group's id is still ours.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
  }
  return code;
}

void BecomeReaper() {
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

bool Interrupted() { return interrupted != 0; }

namespace {

// Children of the runner that are still there (zombies included).
std::vector<pid_t> Children() {
  std::vector<pid_t> out;
  DIR* d = opendir("/proc");
  if (!d) return out;
  const pid_t self = getpid();
  while (dirent* ent = readdir(d)) {
    const pid_t pid = std::atoi(ent->d_name);
    if (pid <= 0) continue;
    const std::string stat = ReadFile(fs::path("/proc") / ent->d_name / "stat");
    // "pid (name) state ppid …"; the name may hold anything, so read after its last ")".
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 > stat.size()) continue;
    const auto fields = Split(stat.substr(close + 2), ' ');
    if (fields.size() > 1 && std::atoi(fields[1].c_str()) == self) out.push_back(pid);
  }
  closedir(d);
  return out;
}

}  // namespace

void KillDescendants() {
  // An unreaped child keeps its pid, so each kill reaches the process meant; what a
  // killed child leaves behind comes to the runner and is found on the next round.
  for (auto end = Clock::now() + 5s; Clock::now() < end;) {
    int status;
    while (waitpid(-1, &status, WNOHANG) > 0) {
    }
    const auto children = Children();
    if (children.empty()) return;
    for (pid_t pid : children) kill(pid, SIGKILL);
    std::this_thread::sleep_for(10ms);
  }
  Fail("processes of the case outlived it");
}

}  // namespace e2e
