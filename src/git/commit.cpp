#include "git/commit.h"

#include <fmt/format.h>
#include <signal.h>

#include "base/exec.h"
#include "git/revision.h"
#include "git/runner.h"

namespace zuv::git {

namespace {

base::RunResult Combined(std::vector<std::string> args) {
  base::Command c = PlainCommand("git", std::move(args));
  c.Mode = base::Capture::Combined;
  return base::Run(c);
}

// Network commands: git and ssh would otherwise open /dev/tty, which the full-screen
// program holds, and the call could hang on a prompt nobody sees. Credential stores and
// a running key agent still work.
base::Error Network(const base::Context& ctx, std::vector<std::string> args) {
  base::Command c = PlainCommand("git", std::move(args));
  c.Mode = base::Capture::Combined;
  c.EnvAdd = {"GIT_TERMINAL_PROMPT=0"};
  c.Detach = true;
  c.OwnGroup = true;
  c.Ctx = ctx;
  c.CancelSignal = SIGTERM;
  base::RunResult r = base::Run(c);
  if (!r.Err) return {};
  if (ctx.Done()) return ctx.Err();
  return base::Error::WithCause(
      RedactURLUserInfo(fmt::format("{}: {}", r.Err.message(), TrimSpace(r.Output))), r.Err);
}

}  // namespace

base::Error Commit(const std::string& dir, const std::string& message) {
  base::Command probe = PlainCommand("git", {"-C", dir, "diff", "--cached", "--quiet"});
  probe.Mode = base::Capture::Status;
  if (!base::Run(probe).Err) {
    if (auto e = MutationError(Combined({"-C", dir, "add", "-A"}))) return e;
  }
  return MutationError(Combined({"-C", dir, "commit", "-m", message}));
}

base::Error Pull(const std::string& dir) { return PullContext(base::Context::Background(), dir); }

base::Error PullContext(const base::Context& ctx, const std::string& dir) {
  return Network(ctx, {"-C", dir, "pull"});
}

bool HasUpstream(const std::string& dir) {
  base::Command c = PlainReadCommand({"-C", dir, "rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{u}"});
  c.Mode = base::Capture::Status;
  return !base::Run(c).Err;
}

base::Error Push(const std::string& dir) { return PushContext(base::Context::Background(), dir); }

base::Error PushContext(const base::Context& ctx, const std::string& dir) {
  std::vector<std::string> args = {"-C", dir, "push"};
  if (!HasUpstream(dir)) {
    std::string branch = BranchName(dir);
    if (!branch.empty()) args.insert(args.end(), {"--set-upstream", "origin", branch});
  }
  return Network(ctx, std::move(args));
}

base::Error Clone(const std::string& url, const std::string& destination) {
  return CloneContext(base::Context::Background(), url, destination);
}

base::Error CloneContext(const base::Context& ctx, const std::string& url, const std::string& destination) {
  return Network(ctx, {"clone", "--", url, destination});
}

base::Error CheckoutNewBranch(const std::string& dir, const std::string& name) {
  if (auto e = CheckRevisionArg("branch name", name)) return e;
  return MutationError(Combined({"-C", dir, "checkout", "-b", name}));
}

base::Result<std::string> BranchNameContext(const base::Context& ctx, const std::string& dir) {
  return SharedRead(ctx, "abbrev-ref\n" + dir, [&]() -> base::Result<std::string> {
    base::RunResult r = base::Run(GitCommandContext(ctx, {"-C", dir, "rev-parse", "--abbrev-ref", "HEAD"}));
    if (!r.Err) return TrimSpace(r.Output);
    if (ctx.Done()) return ctx.Err();
    auto id = RevisionIdentityContext(ctx, dir);
    if (!id.ok() || !id->empty()) return r.Err;
    base::RunResult sym = base::Run(GitCommandContext(ctx, {"-C", dir, "symbolic-ref", "--short", "-q", "HEAD"}));
    if (sym.Err) return ReadError(ctx, sym);
    return TrimSpace(sym.Output);
  });
}

std::string BranchName(const std::string& dir) {
  auto r = BranchNameContext(base::Context::Background(), dir);
  return r.ok() ? *r : std::string();
}

}  // namespace zuv::git
