// Processes of the end-to-end runner: starting programs with a whole environment,
// waiting with deadlines, and leaving nothing behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The runner's limits only guard against hangs: each is many times what a case takes on
// a quiet machine, since CI builds and tests beside other work.
inline constexpr std::chrono::seconds kRunLimit{240};   // zuv, setup, verify, all steps
inline constexpr std::chrono::seconds kWaitLimit{60};   // one screen, socket or file waited for
inline constexpr std::chrono::seconds kPeerLimit{120};  // a second zuv, a grammar's colours

// The runner's own environment with changes.
class Env {
 public:
  Env();
  void Set(const std::string& name, const std::string& value) { vars_[name] = value; }
  void Unset(const std::string& name) { vars_.erase(name); }
  std::string Get(const std::string& name) const;
  std::vector<std::string> Block() const;

 private:
  std::map<std::string, std::string> vars_;
};

enum class Group {
  Same,     // the runner's process group
  Own,      // a process group of its own
  Session,  // setsid(): no controlling terminal
};

struct Spawn {
  Spawn(std::vector<std::string> argv, const Env* env, fs::path dir, fs::path out = {}, fs::path err = {},
        Group grp = Group::Same)
      : Argv(std::move(argv)),
        Environment(env),
        Dir(std::move(dir)),
        Out(std::move(out)),
        Err(std::move(err)),
        Grp(grp) {}

  std::vector<std::string> Argv;  // Argv[0] is looked up on the runner's PATH unless it holds "/"
  const Env* Environment;         // null: the runner's own
  fs::path Dir;
  fs::path Out;  // standard output, and standard error unless Err is set; empty: the null device
  fs::path Err;
  Group Grp = Group::Same;
  long long FileSizeLimit = 0;  // bytes a file the program writes may reach (RLIMIT_FSIZE); 0: none
};

// Standard input is the null device. -1 when the program cannot start.
pid_t Start(const Spawn& s);
// The exit code of `pid` (128 + the signal when killed), or nothing when it still runs
// at `deadline` or the runner was interrupted.
std::optional<int> WaitUntil(pid_t pid, Clock::time_point deadline);
// Runs in a group of its own (or a session) to its end, or kills the group after `limit`
// and gives nothing.
std::optional<int> RunFor(Spawn s, std::chrono::seconds limit);

// The runner adopts every orphaned descendant (the tmux server, jobs a script left in
// the background), so KillDescendants can find them; SIGINT, SIGTERM and SIGHUP make
// Interrupted true instead of ending the runner before it cleans up.
void BecomeReaper();
bool Interrupted();
// Kills and reaps every process still below the runner.
void KillDescendants();

}  // namespace e2e
