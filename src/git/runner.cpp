#include "git/runner.h"

#include <fmt/format.h>

#include <condition_variable>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>

#include "base/text.h"
#include "git/guard.h"

namespace zuv::git {

namespace {
constexpr std::chrono::milliseconds kWaitDelay{1000};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
}  // namespace

namespace {

base::Command prepared(const base::Context& ctx, int sig, std::vector<std::string> settings,
                       std::vector<std::string> args) {
  base::Command c;
  c.Program = "git";
  c.Args = std::move(settings);
  c.Args.insert(c.Args.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  c.Ctx = ctx;
  c.CancelSignal = sig;
  c.OwnGroup = true;
  c.WaitDelay = kWaitDelay;
  return c;
}

// Opening a downloaded folder must not run its code: its configuration may name a
// monitor, hooks, filter drivers or a transport, and reads need none of them. A read
// whose drivers cannot be learnt does not run.
base::Command read(const base::Context& ctx, int sig, std::vector<std::string> args,
                   const base::Result<std::vector<ConfigEntry>>* given = nullptr) {
  std::vector<std::string> settings = ReadSettings();
  base::Error refused;
  size_t sub = SubcommandIndex(args);
  if (sub < args.size() && ReadConvertsFiles(args[sub])) {
    std::vector<std::string> globals(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(sub));
    auto entries = given ? *given : ReadConfig(ctx, "git", std::move(globals), "", {});
    auto filters = entries.ok() ? FilterDriverSettings(*entries) : base::Result<std::vector<std::string>>(entries.error());
    if (filters.ok()) {
      settings.insert(settings.end(), filters->begin(), filters->end());
    } else {
      refused = filters.error();
    }
  }
  base::Command c = prepared(ctx, sig, std::move(settings), std::move(args));
  c.Refused = refused;
  return c;
}

}  // namespace

base::Command GitCommandWithSignal(const base::Context& ctx, int sig, std::vector<std::string> args) {
  return read(ctx, sig, std::move(args));
}

base::Command GitCommandContext(const base::Context& ctx, std::vector<std::string> args) {
  return GitCommandWithSignal(ctx, SIGKILL, std::move(args));
}

base::Command GitCommandWithConfig(const base::Context& ctx, const base::Result<std::vector<ConfigEntry>>& config,
                                   std::vector<std::string> args) {
  return read(ctx, SIGKILL, std::move(args), &config);
}

base::Command GitMutationCommandContext(const base::Context& ctx, std::vector<std::string> args) {
  // Staging, unstaging and discarding are the user's own: their filters and hooks run
  // as in a terminal, but no file-system monitor starts.
  return prepared(ctx, SIGTERM, {"-c", "core.fsmonitor=false"}, std::move(args));
}

base::Command PlainCommand(std::string program, std::vector<std::string> args) {
  base::Command c;
  c.Program = std::move(program);
  c.Args = std::move(args);
  return c;
}

base::Command PlainReadCommand(std::vector<std::string> args) {
  base::Command r = read(base::Context::Background(), SIGKILL, std::move(args));
  base::Command c = PlainCommand("git", std::move(r.Args));
  c.Refused = std::move(r.Refused);
  return c;
}

base::Error ReadError(const base::Context& ctx, const base::RunResult& r) {
  if (!r.Err) return {};
  if (ctx.Done()) return ctx.Err();
  return r.Err;
}

base::Error MutationError(const base::RunResult& r) {
  if (!r.Err) return {};
  return base::Error::WithCause(fmt::format("{}: {}", r.Err.message(), TrimSpace(r.Output)), r.Err);
}

base::Error CheckRevisionArg(std::string_view what, std::string_view value) {
  if (!value.empty() && value[0] == '-')
    return base::Errorf("git: {} {} must not start with \"-\"", what, base::Quote(value));
  return {};
}

namespace {

struct sharedRun {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  bool ownEnd = false;  // the run ended with its caller's context
  size_t waiting = 0;
  base::Result<std::string> result = std::string();
};

// Never destroyed: a detached worker may still read while the process exits.
std::mutex& sharedMu() {
  static auto* mu = new std::mutex();
  return *mu;
}
std::map<std::string, std::shared_ptr<sharedRun>>& sharedRuns() {
  static auto* runs = new std::map<std::string, std::shared_ptr<sharedRun>>();
  return *runs;
}

}  // namespace

base::Result<std::string> SharedRead(const base::Context& ctx, const std::string& key,
                                     const std::function<base::Result<std::string>()>& run) {
  std::shared_ptr<sharedRun> s;
  bool lead = false;
  {
    std::lock_guard lock(sharedMu());
    auto& slot = sharedRuns()[key];
    if (!slot) {
      slot = std::make_shared<sharedRun>();
      lead = true;
    }
    s = slot;
  }
  if (lead) {
    // Published however the run ends, so that no caller waits on a run that is gone.
    struct publish {
      const base::Context& ctx;
      const std::string& key;
      sharedRun& s;
      base::Result<std::string> r = base::Error::New("shared read ended without an answer");
      ~publish() {
        {
          std::lock_guard lock(sharedMu());
          sharedRuns().erase(key);
        }
        {
          std::lock_guard lock(s.mu);
          s.result = r;
          s.ownEnd = !r.ok() && ctx.Done();
          s.done = true;
        }
        s.cv.notify_all();
      }
    } p{ctx, key, *s};
    p.r = run();
    return p.r;
  }
  {
    std::unique_lock lock(s->mu);
    ++s->waiting;
    // The context has no descriptor to wait on; look at it every 20 ms.
    while (!s->done && !ctx.Done()) s->cv.wait_for(lock, std::chrono::milliseconds(20));
    --s->waiting;
    if (!s->done) return ctx.Err();
    if (!s->ownEnd) return s->result;
  }
  if (ctx.Done()) return ctx.Err();
  return run();
}

size_t SharedReadWaitingForTesting(const std::string& key) {
  std::shared_ptr<sharedRun> s;
  {
    std::lock_guard lock(sharedMu());
    auto it = sharedRuns().find(key);
    if (it == sharedRuns().end()) return 0;
    s = it->second;
  }
  std::lock_guard lock(s->mu);
  return s->waiting;
}

base::Result<std::string> RepoRootWithErrorContext(const base::Context& ctx, const std::string& dir) {
  return SharedRead(ctx, "show-toplevel\n" + dir, [&]() -> base::Result<std::string> {
    base::Command c = GitCommandContext(ctx, {"-C", dir, "rev-parse", "--show-toplevel"});
    c.EnvAdd = {"LC_ALL=C"};
    base::RunResult r = base::Run(c);
    if (r.Err) return ReadError(ctx, r);
    std::string root = TrimSpace(r.Output);
    if (root.empty()) return base::Error::New("git returned an empty repository root");
    return root;
  });
}

std::string RepoRootContext(const base::Context& ctx, const std::string& dir) {
  auto r = RepoRootWithErrorContext(ctx, dir);
  return r.ok() ? *r : std::string();
}

std::string RepoRoot(const std::string& dir) { return RepoRootContext(base::Context::Background(), dir); }

std::string TrimSpace(std::string_view s) { return std::string(base::TrimASCIISpace(s)); }

std::string RedactURLUserInfo(std::string_view s) {
  // Wherever "://" starts an authority, drop everything up to the last "@" before the
  // end of that authority.
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    size_t p = s.find("://", i);
    if (p == std::string_view::npos) break;
    size_t start = p + 3;
    size_t end = start;
    while (end < s.size() && s[end] != '/' && s[end] != '?' && s[end] != '#' && !IsSpace(s[end]) &&
           s[end] != '\'' && s[end] != '"' && s[end] != '<' && s[end] != '>')
      ++end;
    size_t at = s.substr(start, end - start).rfind('@');
    out.append(s.substr(i, start - i));
    if (at != std::string_view::npos) {
      i = start + at + 1;
    } else {
      i = start;
    }
  }
  out.append(s.substr(i));
  return out;
}

}  // namespace zuv::git
