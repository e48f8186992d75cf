#include "git/guard.h"

#include <fmt/format.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "base/exec.h"
#include "base/filepath.h"
#include "base/text.h"
#include "base/timer.h"
#include "git/plugin_args.h"
#include "git/plugin_remotes.h"
#include "git/plugin_run.h"

namespace zuv::git {

namespace {

// Global options of git whose value is the next argument.
constexpr std::array<std::string_view, 8> kGlobalsWithValue = {
    "-C", "-c", "--git-dir", "--work-tree", "--namespace", "--super-prefix", "--config-env", "--attr-source"};

// Reads that never look at working-tree files, so no filter driver can run in them.
constexpr std::array<std::string_view, 11> kReadsWithoutFiles = {
    "rev-parse", "symbolic-ref", "show-ref", "rev-list", "ls-tree", "ls-files", "cat-file", "log", "show",
    "check-ignore", "remote"};

// Settings of every plugin run that no entry of the configuration can bring back:
// command-line settings come last. Editors, pagers, ssh and the git:// proxy are set
// through the environment, which wins over the configuration.
// Submodules are not entered (their own configuration would apply there), redirects
// are not followed to other hosts, and grep does not fall back to files outside git.
constexpr std::array<std::string_view, 22> kPluginSettings = {
    "core.fsmonitor=false",       "core.hooksPath=/dev/null",     "protocol.allow=never",
    "protocol.ext.allow=never",   "protocol.file.allow=never",    "credential.helper=",
    "core.askPass=",              "core.alternateRefsCommand=",   "interactive.diffFilter=",
    "init.templateDir=",          "gpg.program=gpg",              "gpg.openpgp.program=gpg",
    "gpg.x509.program=gpgsm",     "gpg.ssh.program=ssh-keygen",   "gpg.ssh.defaultKeyCommand=",
    "submodule.recurse=false",    "fetch.recurseSubmodules=false", "push.recurseSubmodules=no",
    "diff.submodule=short",       "status.submoduleSummary=false", "http.followRedirects=false",
    "grep.fallbackToNoIndex=false"};

// The transports a plugin's git reaches hosts over.
constexpr std::array<std::string_view, 4> kNetworkProtocols = {"https", "http", "ssh", "git"};

// A merge driver replaced by git's own three-way merge of the same files.
constexpr std::string_view kMergeFile = "git merge-file -L ours -L base -L theirs --marker-size=%L %A %O %B";

template <size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// "section.sub.var" split; sub is empty (and found false) for "section.var".
struct keyParts {
  std::string_view section, sub, var;
  bool hasSub = false;
};
keyParts splitKey(std::string_view key) {
  keyParts k;
  size_t first = key.find('.'), last = key.rfind('.');
  if (first == std::string_view::npos) return k;
  k.section = key.substr(0, first);
  k.var = key.substr(last + 1);
  if (last != first) {
    k.sub = key.substr(first + 1, last - first - 1);
    k.hasSub = true;
  }
  return k;
}

// Adds "-c key=value"; a subsection holding "=" would be split there by git.
base::Error addSetting(std::set<std::string>& out, std::string_view section, std::string_view sub,
                       std::string_view var, std::string_view value) {
  if (sub.find('=') != std::string_view::npos)
    return base::Errorf("git: the configuration names {} {}, which cannot be turned off", section, base::Quote(sub));
  out.insert(fmt::format("{}.{}.{}={}", section, sub, var, value));
  return {};
}

std::vector<std::string> asArgs(const std::set<std::string>& settings) {
  std::vector<std::string> out;
  out.reserve(settings.size() * 2);
  for (const auto& s : settings) {
    out.push_back("-c");
    out.push_back(s);
  }
  return out;
}

base::Error neutraliseFilter(std::set<std::string>& out, std::string_view name) {
  for (std::string_view var : {"clean", "smudge", "process"})
    if (auto e = addSetting(out, "filter", name, var, "")) return e;
  return addSetting(out, "filter", name, "required", "false");
}

std::string shellQuote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// format-patch writes where format.outputDirectory says when it is not told.
base::Error checkConfiguredOutput(const pluginargs::Plan& plan, const std::vector<ConfigEntry>& entries,
                                  const std::string& cwd, const PluginGrants& grants) {
  if (plan.command != "format-patch" || !plan.cwdWrite) return {};
  for (const ConfigEntry& e : entries)
    if (e.Key == "format.outputdirectory" && e.HasValue)
      if (auto err = grants.Write(pluginrun::Resolve(cwd, e.Value))) return err;
  return {};
}

}  // namespace

std::vector<ConfigEntry> ParseConfigList(std::string_view out) {
  std::vector<ConfigEntry> entries;
  while (!out.empty()) {
    size_t nul = out.find('\0');
    std::string_view rec = out.substr(0, nul);
    ConfigEntry e;
    size_t nl = rec.find('\n');
    e.Key = std::string(rec.substr(0, nl));
    if (nl != std::string_view::npos) {
      e.Value = std::string(rec.substr(nl + 1));
      e.HasValue = true;
    }
    if (!e.Key.empty()) entries.push_back(std::move(e));
    if (nul == std::string_view::npos) break;
    out.remove_prefix(nul + 1);
  }
  return entries;
}

size_t SubcommandIndex(const std::vector<std::string>& args) {
  size_t i = 0;
  while (i < args.size() && !args[i].empty() && args[i][0] == '-') {
    const std::string& a = args[i];
    // git turns these into the "help" and "version" commands.
    if (a == "-h" || a == "--help" || a == "-v" || a == "--version") return i;
    i += contains(kGlobalsWithValue, a) ? 2 : 1;
  }
  return std::min(i, args.size());
}

base::Result<std::vector<ConfigEntry>> ReadConfig(const base::Context& ctx, const std::string& program,
                                                  std::vector<std::string> globals, const std::string& dir,
                                                  std::vector<std::string> env) {
  base::Command c;
  c.Program = program;
  c.Args = std::move(globals);
  c.Args.insert(c.Args.end(), {"config", "-z", "--list"});
  c.EnvAdd = std::move(env);
  c.Dir = dir;
  c.Ctx = ctx;
  c.OwnGroup = true;
  c.WaitDelay = std::chrono::seconds(1);
  base::RunResult r = base::Run(c);
  if (r.Err) return r.Err;
  return ParseConfigList(r.Output);
}

namespace {

struct prefetchedConfig {
  std::mutex mu;
  std::condition_variable answered;
  std::optional<base::Result<std::vector<ConfigEntry>>> answer;
  base::CancelHandle stop;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

std::mutex prefetchMu;

std::map<std::string, std::shared_ptr<prefetchedConfig>>& prefetches() {
  // Never destroyed: a read may still be answering while the process exits.
  static auto* const m = new std::map<std::string, std::shared_ptr<prefetchedConfig>>();
  return *m;
}

}  // namespace

void PrefetchConfig(const std::string& dir, const std::string& program) {
  auto p = std::make_shared<prefetchedConfig>();
  auto [ctx, stop] = base::WithCancel(base::Context::Background());
  p->stop = std::move(stop);
  {
    // In place before the read starts, so no taker finds it missing meanwhile.
    std::lock_guard lock(prefetchMu);
    prefetches()[dir] = p;
  }
  auto t = base::TryStartThread([p, ctx = ctx, dir, program] {
    auto got = ReadConfig(ctx, program, {"-C", dir}, "", {});
    std::lock_guard lock(p->mu);
    p->answer = std::move(got);
    p->answered.notify_all();
  });
  if (t.ok()) {
    t->detach();  // it holds what it answers into; the taker waits on that
    return;
  }
  {
    std::lock_guard lock(prefetchMu);
    if (auto it = prefetches().find(dir); it != prefetches().end() && it->second == p) prefetches().erase(it);
  }
  // A taker that came meanwhile gets why.
  std::lock_guard lock(p->mu);
  p->answer = base::Result<std::vector<ConfigEntry>>(t.error());
  p->answered.notify_all();
}

std::optional<base::Result<std::vector<ConfigEntry>>> TakePrefetchedConfig(const base::Context& ctx,
                                                                            const std::string& dir,
                                                                            std::chrono::nanoseconds maxAge) {
  std::shared_ptr<prefetchedConfig> p;
  {
    std::lock_guard lock(prefetchMu);
    auto it = prefetches().find(dir);
    if (it == prefetches().end()) return std::nullopt;
    p = std::move(it->second);
    prefetches().erase(it);
  }
  if (std::chrono::steady_clock::now() - p->started >= maxAge) {
    p->stop.Cancel();
    return std::nullopt;
  }
  std::unique_lock lock(p->mu);
  while (!p->answer) {
    if (ctx.Done()) p->stop.Cancel();  // the read ends at once, with its error
    p->answered.wait_for(lock, std::chrono::milliseconds(5));
  }
  return std::move(*p->answer);
}

const std::vector<std::string>& ReadSettings() {
  // Never destroyed: a detached worker may still start git while the process exits.
  static const std::vector<std::string>* const settings = new std::vector<std::string>([] {
    std::vector<std::string> s = {"core.fsmonitor=false", "core.hooksPath=/dev/null", "log.showSignature=false",
                                  "protocol.allow=never"};
    // A protocol's own setting wins over protocol.allow, and the configuration may hold one.
    for (const char* p : {"file", "git", "ssh", "http", "https", "ext", "ftp", "ftps"})
      s.push_back(fmt::format("protocol.{}.allow=never", p));
    std::vector<std::string> args;
    for (auto& kv : s) {
      args.push_back("-c");
      args.push_back(std::move(kv));
    }
    return args;
  }());
  return *settings;
}

bool ReadConvertsFiles(std::string_view subcommand) { return !contains(kReadsWithoutFiles, subcommand); }

base::Result<std::vector<std::string>> FilterDriverSettings(const std::vector<ConfigEntry>& entries) {
  std::set<std::string> out;
  for (const ConfigEntry& e : entries) {
    keyParts k = splitKey(e.Key);
    if (k.section == "filter" && k.hasSub)
      if (auto err = neutraliseFilter(out, k.sub)) return err;
  }
  return asArgs(out);
}

base::Error CheckPluginArgs(const std::vector<std::string>& args) {
  auto plan = pluginargs::Parse(args);
  return plan.ok() ? base::Error{} : plan.error();
}

std::vector<std::string> PluginEnv() {
  std::vector<std::string> env = {
      "GIT_CONFIG_NOSYSTEM=1", "GIT_EDITOR=true",        "GIT_SEQUENCE_EDITOR=true",
      "GIT_PAGER=cat",         "GIT_TERMINAL_PROMPT=0",  "GIT_ASKPASS",
      "SSH_ASKPASS"};
  // These win over core.sshCommand and core.gitProxy; the user's own values stay.
  if (!getenv("GIT_SSH_COMMAND")) {
    const char* ssh = getenv("GIT_SSH");
    env.push_back("GIT_SSH_COMMAND=" + (ssh && *ssh ? shellQuote(ssh) : std::string("ssh")));
  }
  if (!getenv("GIT_PROXY_COMMAND")) env.push_back("GIT_PROXY_COMMAND=");
  return env;
}

namespace {

// A run as the grants were asked about it: what it does, where, and the configuration
// it reads (its submodules' included).
struct checkedRun {
  pluginargs::Plan plan;
  std::string cwd;
  pluginrun::Repository repo;
  std::vector<ConfigEntry> entries;
};

base::Result<checkedRun> checkRun(const base::Context& ctx, const std::string& program,
                                  const std::vector<std::string>& args, const std::vector<std::string>& env,
                                  const std::string& dir, const PluginGrants* grants) {
  auto plan = pluginargs::Parse(args);
  if (!plan.ok()) return plan.error();
  checkedRun run;
  run.plan = std::move(*plan);
  std::vector<std::string> globals(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(run.plan.sub));
  if (grants) {
    auto where = pluginrun::WorkingFolder(dir, run.plan.chdirs);
    if (!where.ok()) return where.error();
    run.cwd = *where;
    // Nothing runs in a folder the plugin may not read, not even the look for a
    // repository; init and clone work where they are told.
    if (run.plan.repository)
      if (auto err = grants->Read(run.cwd)) return err;
  }
  if (run.plan.repository) {
    auto found = pluginrun::Discover(ctx, program, globals, dir, env);
    if (!found.ok()) return base::Error::Wrap("git: find the repository", found.error());
    run.repo = std::move(*found);
  }
  if (grants)
    if (auto err = pluginrun::CheckFiles(run.plan, run.cwd, run.repo, *grants)) return err;
  if (run.plan.resumesRebase)
    if (auto err = pluginrun::CheckRebaseList(run.repo)) return err;
  auto entries = ReadConfig(ctx, program, globals, dir, env);
  if (!entries.ok()) return base::Error::Wrap("git: read configuration", entries.error());
  run.entries = std::move(*entries);
  if (grants) {
    if (auto err = pluginremotes::Check(run.plan, run.entries, run.repo.commonDir, *grants, run.cwd)) return err;
    if (auto err = checkConfiguredOutput(run.plan, run.entries, run.cwd, *grants)) return err;
  }
  if (run.plan.submodules && !run.repo.top.empty()) {
    auto nested = pluginrun::SubmoduleConfigs(ctx, program, globals, dir, env, run.repo.top, grants);
    if (!nested.ok()) return nested.error();
    run.entries.insert(run.entries.end(), nested->begin(), nested->end());
  }
  return run;
}

}  // namespace

base::Error CheckRunInGrants(const base::Context& ctx, const std::string& program,
                             const std::vector<std::string>& args, const std::string& dir,
                             const PluginGrants& grants, std::vector<std::string>* trees) {
  auto run = checkRun(ctx, program, args, {}, dir, &grants);
  if (!run.ok()) return run.error();
  if (trees) *trees = pluginrun::WrittenTrees(run->plan, run->cwd, run->repo);
  return {};
}

base::Result<PluginRun> PreparePluginRun(const base::Context& ctx, const std::string& program,
                                         const std::vector<std::string>& args, std::vector<std::string> env,
                                         const std::string& dir, const PluginGrants* grants) {
  std::vector<std::string> fixed = PluginEnv();
  env.insert(env.end(), fixed.begin(), fixed.end());
  auto checked = checkRun(ctx, program, args, env, dir, grants);
  if (!checked.ok()) return checked.error();
  pluginargs::Plan& plan = checked->plan;
  const std::string& cwd = checked->cwd;
  const pluginrun::Repository& repo = checked->repo;
  const std::vector<ConfigEntry>& entries = checked->entries;
  // A git folder not named .git may hold a configuration the plugin wrote, including
  // files it may not read: git config shows none of them.
  bool planted = repo.found() && (pluginrun::Owner(repo.gitDir) == repo.gitDir ||
                                  pluginrun::Owner(repo.commonDir) == repo.commonDir);
  if (plan.command == "config" && planted) plan.insert.push_back("--no-includes");

  std::set<std::string> settings;
  for (std::string_view s : kPluginSettings) settings.insert(std::string(s));
  // Only a run that reaches remotes (a partial clone's reads fetch what they lack)
  // gets transports, and then only these.
  bool reach = plan.network || pluginremotes::HasPromisor(entries);
  for (std::string_view p : kNetworkProtocols) settings.insert(fmt::format("protocol.{}.allow={}", p, reach ? "always" : "never"));
  for (const ConfigEntry& e : entries) {
    keyParts k = splitKey(e.Key);
    if (!k.hasSub) continue;
    base::Error err;
    if (k.section == "filter") {
      err = neutraliseFilter(settings, k.sub);
    } else if (k.section == "diff" && k.var == "textconv") {
      // Converting by copying shows the file as it is.
      err = addSetting(settings, "diff", k.sub, "textconv", "cat");
    } else if (k.section == "merge" && k.var == "driver") {
      err = addSetting(settings, "merge", k.sub, "driver", kMergeFile);
    } else if (k.section == "tar" && k.var == "command") {
      err = addSetting(settings, "tar", k.sub, "command", "");
    } else if (k.section == "trailer" && (k.var == "cmd" || k.var == "command")) {
      err = addSetting(settings, "trailer", k.sub, k.var, "");
    } else if (k.section == "submodule" && k.var == "update" && startsWith(e.Value, "!")) {
      err = addSetting(settings, "submodule", k.sub, "update", "checkout");
    } else if (k.section == "protocol" && k.var == "allow" && !contains(kNetworkProtocols, k.sub)) {
      // A transport's own setting wins over protocol.allow.
      err = addSetting(settings, "protocol", k.sub, "allow", "never");
    }
    if (err) return err;
  }

  PluginRun run;
  run.Args = asArgs(settings);
  size_t at = run.Args.size() + plan.sub + 1;
  run.Args.insert(run.Args.end(), args.begin(), args.end());
  if (plan.sub < args.size())
    run.Args.insert(run.Args.begin() + static_cast<std::ptrdiff_t>(at), plan.insert.begin(), plan.insert.end());
  if (grants) {
    // The repository found now is the one the run finds: git looks no higher. A ":"
    // would split the folder in two.
    std::string found = repo.top.empty() ? (repo.found() ? pluginrun::Owner(repo.gitDir) : cwd) : repo.top;
    std::string ceiling = base::Dir(found);
    if (ceiling.find(':') == std::string::npos) env.push_back("GIT_CEILING_DIRECTORIES=" + ceiling);
  }
  if (grants) run.Trees = pluginrun::WrittenTrees(plan, cwd, repo);
  // A reading run leaves the index as it is.
  if (!plan.write) env.push_back("GIT_OPTIONAL_LOCKS=0");
  run.Env = std::move(env);
  return run;
}

}  // namespace zuv::git
