/*
 * Finds the places a plugin's git run would read or write and refuses the run when one lies
 * outside the plugin's file grants. WorkingFolder gives the folder after each -C and Discover asks
 * git itself for the repository; CheckFiles and WrittenTrees take both results. Places are
 * compared as text, so they go through Resolve first, which follows links even where the end of
 * the path does not exist yet. CheckRebaseList and SubmoduleConfigs cover what git picks up by
 * itself: commands in a rebase list and the configuration of nested submodules.
 */
#include "git/plugin_run.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "base/exec.h"
#include "base/file.h"
#include "base/filepath.h"
#include "base/text.h"
#include "git/runner.h"

namespace zuv::git::pluginrun {
namespace {

// Submodules are made safe this deep and this many; past either the run is refused.
constexpr int kMaxSubmoduleDepth = 8;
constexpr size_t kMaxSubmodules = 256;

// Fails when an element is missing or the links loop, and then leaves out untouched. Given a null
// buffer, realpath allocates the result, so it is freed here.
bool realPath(const std::string& p, std::string& out) {
  char* r = ::realpath(p.c_str(), nullptr);
  if (!r) return false;
  out = r;
  ::free(r);
  return true;
}

// Both paths must be resolved already, as this compares text. The byte after the prefix must be a
// slash, so "/a/bc" is not under "/a/b"; "/" ends in that slash itself and needs its own case.
bool under(std::string_view path, std::string_view root) {
  if (root == "/") return !path.empty() && path[0] == '/';
  return path.size() >= root.size() && path.compare(0, root.size(), root) == 0 &&
         (path.size() == root.size() || path[root.size()] == '/');
}

// Follows links; a path that does not exist counts as no folder.
bool isDir(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The path itself is asked for first, and tree adds the question for what lies below it. The first
// refusal is returned.
base::Error check(const PluginGrants& g, const std::string& path, bool write, bool tree) {
  if (auto err = write ? g.Write(path) : g.Read(path)) return err;
  if (tree) return write ? g.WriteTree(path) : g.ReadTree(path);
  return {};
}

// The settings go before args because git takes its global options only ahead of the command name,
// and args may begin with such options too.
base::Command helperRun(const base::Context& ctx, const std::string& program, std::vector<std::string> args,
                        const std::string& dir, std::vector<std::string> env) {
  base::Command c;
  c.Program = program;
  c.Args = ReadSettings();
  c.Args.insert(c.Args.end(), args.begin(), args.end());
  c.EnvAdd = std::move(env);
  c.Dir = dir;
  c.Ctx = ctx;
  c.OwnGroup = true;
  c.WaitDelay = std::chrono::seconds(1);
  return c;
}

// Empty when the failure was not an exit of the program, so a search in the text then simply finds
// nothing.
std::string stderrOf(const base::Error& err) {
  const auto* exit = err.As<base::ExitError>();
  return exit ? exit->Stderr : std::string();
}

}  // namespace

std::string Resolve(const std::string& dir, std::string_view path) {
  std::string abs = !path.empty() && path[0] == '/' ? std::string(path) : dir + "/" + std::string(path);
  // Split off elements from the end, as written, until what is left exists: a ".."
  // after a link must climb from where the link leads. A link whose target is missing
  // is followed by hand, as a write through it would create the target.
  for (int hops = 0; hops < 40; ++hops) {
    std::string head = abs, real;
    std::vector<std::string> tail;
    bool followed = false;
    for (;;) {
      while (head.size() > 1 && head.back() == '/') head.pop_back();
      if (realPath(head, real)) break;
      struct stat st;
      char target[4096];
      ssize_t n = -1;
      if (::lstat(head.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        n = ::readlink(head.c_str(), target, sizeof target - 1);
      size_t slash = head.rfind('/');
      // A relative target counts from the link's own folder: /w/l leading to "../x" with "f" split
      // off becomes /w/../x/f. The new path then goes through the whole search again, as it may
      // hold further links.
      if (n > 0) {
        std::string to(target, static_cast<size_t>(n));
        abs = to[0] == '/' ? to : head.substr(0, slash) + "/" + to;
        for (auto it = tail.rbegin(); it != tail.rend(); ++it) abs += "/" + *it;
        followed = true;
        break;
      }
      if (slash == std::string::npos || head.size() <= 1) return base::Clean(abs);
      tail.push_back(head.substr(slash + 1));
      head = slash == 0 ? "/" : head.substr(0, slash);
    }
    if (followed) continue;
    // The tail was gathered from the end, so it is put back in reverse.
    for (auto it = tail.rbegin(); it != tail.rend(); ++it) real += "/" + *it;
    return base::Clean(real);
  }
  // Links that lead to each other, as a to b to a, end here after 40 hops instead of running
  // forever; the path is then only cleaned as text.
  return base::Clean(abs);
}

// "/w/p/.git/modules/s" gives "/w/p", and "/.git" gives "/". A path without such an element, like
// the bare "/srv/p.git", comes back whole. Case is ignored because some file systems take ".GIT"
// for the same folder.
std::string Owner(const std::string& gitDir) {
  size_t start = 0;
  while (start <= gitDir.size()) {
    size_t slash = gitDir.find('/', start);
    if (slash == std::string::npos) slash = gitDir.size();
    if (base::EqualFoldASCII(std::string_view(gitDir).substr(start, slash - start), ".git"))
      return start <= 1 ? "/" : gitDir.substr(0, start - 1);
    start = slash + 1;
  }
  return gitDir;
}

base::Result<std::string> WorkingFolder(const std::string& dir, const std::vector<std::string>& chdirs) {
  std::string at = dir;
  if (at.empty() || at[0] != '/') {
    auto abs = base::Abs(at.empty() ? "." : at);
    if (!abs.ok()) return base::Error::Wrap("git: the folder of the run", abs.error());
    at = *abs;
  }
  // Each -C counts from the one before, as in git: "a" then "../b" from /w gives /w/b when a is a
  // plain folder, but climbs from the target when a is a link.
  for (const auto& c : chdirs) at = Resolve(at, c);
  // Resolves the links of the starting folder when there was no -C at all.
  return Resolve(at, ".");
}

base::Result<Repository> Discover(const base::Context& ctx, const std::string& program,
                                  const std::vector<std::string>& globals, const std::string& dir,
                                  std::vector<std::string> env) {
  // The failure below is recognised by git's English words, so the language is fixed.
  env.push_back("LC_ALL=C");
  std::vector<std::string> ask = globals;
  ask.insert(ask.end(), {"rev-parse", "--path-format=absolute", "--git-dir", "--git-common-dir", "--show-toplevel"});
  base::RunResult r = base::Run(helperRun(ctx, program, ask, dir, env));
  bool bare = false;
  // Without a work tree --show-toplevel fails the whole command, so the other two questions are
  // asked again without it.
  if (r.Err && stderrOf(r.Err).find("must be run in a work tree") != std::string::npos) {
    // A bare repository, or a folder inside a git folder: it has no working tree.
    ask.pop_back();
    r = base::Run(helperRun(ctx, program, ask, dir, env));
    bare = true;
  }
  // Must come before the look at r.Err, or a cancelled run would pass for a folder without a
  // repository.
  if (ctx.Done()) return ctx.Err();
  Repository repo;
  if (r.Err) return repo;
  std::vector<std::string> lines;
  for (size_t start = 0; start < r.Output.size();) {
    size_t nl = r.Output.find('\n', start);
    if (nl == std::string::npos) nl = r.Output.size();
    lines.push_back(r.Output.substr(start, nl - start));
    start = nl + 1;
  }
  // A path holding a line break would be read as another place: none is taken.
  if (lines.size() != (bare ? 2u : 3u)) return base::Error::New("git: the repository's path holds a line break");
  repo.gitDir = Resolve("/", lines[0]);
  repo.commonDir = Resolve("/", lines[1]);
  if (!bare) repo.top = Resolve("/", lines[2]);
  return repo;
}

// Nil only when every step passes; the first refusal ends the check. Paths are resolved against
// cwd, which must be the folder after each -C.
base::Error CheckFiles(const pluginargs::Plan& plan, const std::string& cwd, const Repository& repo,
                       const PluginGrants& grants) {
  if (plan.repository)
    if (auto err = check(grants, cwd, false, false)) return err;
  if (plan.cwdWrite)
    if (auto err = check(grants, cwd, true, true)) return err;
  for (const auto& p : plan.paths)
    if (auto err = check(grants, Resolve(cwd, p.path), p.write, p.tree)) return err;
  if (repo.found()) {
    // Every run reads its repository, a writing one writes it too.
    std::vector<std::string> places = {Owner(repo.gitDir), Owner(repo.commonDir)};
    // The work tree can lie far from its git folder: a linked one keeps its git folder under the
    // main repository's .git, so Owner leads to the main folder and not to this one.
    if (!repo.top.empty()) places.push_back(repo.top);
    for (const auto& place : places) {
      if (auto err = check(grants, place, false, true)) return err;
      if (plan.write)
        if (auto err = check(grants, place, true, true)) return err;
    }
  } else if (plan.workArea) {
    if (auto err = check(grants, cwd, true, true)) return err;
  }
  // git diff compares two files instead when either lies outside the repository.
  bool files = plan.noIndex || !repo.found() || repo.top.empty();
  // One path outside is enough to switch git to comparing plain files, so then all of the paths
  // are checked, not just that one.
  for (const auto& p : plan.comparedFiles)
    if (!under(Resolve(cwd, p.path), repo.top)) files = true;
  if (files) {
    for (const auto& p : plan.comparedFiles) {
      // Standard input and the empty side of a comparison are no files a grant could cover.
      if (p.path == "-" || p.path == "/dev/null") continue;
      std::string path = Resolve(cwd, p.path);
      if (auto err = check(grants, path, false, isDir(path))) return err;
    }
  }
  return {};
}

std::vector<std::string> WrittenTrees(const pluginargs::Plan& plan, const std::string& cwd,
                                      const Repository& repo) {
  // These write the repository only (init its new git folder), never a working file.
  static constexpr std::string_view kRepositoryOnly[] = {
      "add",   "branch", "commit", "commit-tree", "fetch", "gc",           "init",      "mktree",
      "notes", "push",   "reflog", "remote",      "tag",   "update-index", "update-ref"};
  std::vector<std::string> out;
  if (!plan.write || std::find(std::begin(kRepositoryOnly), std::end(kRepositoryOnly), plan.command) !=
                         std::end(kRepositoryOnly))
    return out;
  // Keeps the first of equal folders, as cwd is often the top of the work tree as well.
  auto add = [&](std::string dir) {
    if (std::find(out.begin(), out.end(), dir) == out.end()) out.push_back(std::move(dir));
  };
  if (!repo.top.empty()) add(repo.top);
  if (plan.cwdWrite || (plan.workArea && !repo.found())) add(cwd);
  // Only paths written as whole trees are listed; a single written file adds no folder.
  for (const auto& p : plan.paths)
    if (p.write && p.tree) add(Resolve(cwd, p.path));
  return out;
}

// Without a list there is no rebase to go on with, so the answer is nil. The list is looked for in
// gitDir, not commonDir, because each work tree has a rebase of its own.
base::Error CheckRebaseList(const Repository& repo) {
  if (!repo.found()) return {};
  auto list = base::ReadRegularFile(base::Join(repo.gitDir, "rebase-merge/git-rebase-todo"));
  if (!list.ok()) return {};
  std::string_view rest = *list;
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    auto fields = base::Fields(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    // Only the first word is the command, so "pick 1a2b exec" passes while "x make" is refused.
    if (!fields.empty() && (fields[0] == "x" || fields[0] == "exec"))
      return base::Error::New("git: the rebase under way would run a command its list names");
  }
  return {};
}

// Walks the submodules with a stack, listing one repository's index at a time and putting each
// checked-out submodule back on the stack. With grants null the git folders are not checked.
base::Result<std::vector<ConfigEntry>> SubmoduleConfigs(const base::Context& ctx, const std::string& program,
                                                        const std::vector<std::string>& globals,
                                                        const std::string& dir, const std::vector<std::string>& env,
                                                        const std::string& top, const PluginGrants* grants) {
  struct level {
    std::vector<std::string> globals;
    std::string dir, top;
    int depth = 0;
  };
  std::vector<ConfigEntry> out;
  std::vector<level> todo = {{globals, dir, top, 0}};
  size_t seen = 0;
  while (!todo.empty()) {
    level at = std::move(todo.back());
    todo.pop_back();
    std::vector<std::string> ask = at.globals;
    // --full-name gives paths from the top even when dir is below it, so they can be joined to
    // at.top; -z leaves unusual names unquoted.
    ask.insert(ask.end(), {"ls-files", "--stage", "-z", "--full-name"});
    base::RunResult r = base::Run(helperRun(ctx, program, ask, at.dir, env));
    if (ctx.Done()) return ctx.Err();
    if (r.Err) continue;
    // A conflicted submodule is listed once per stage; the set makes it count once.
    std::set<std::string> paths;
    std::string_view rest = r.Output;
    while (!rest.empty()) {
      size_t nul = rest.find('\0');
      std::string_view rec = rest.substr(0, nul);
      rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
      size_t tab = rec.find('\t');
      // Mode 160000 marks a submodule: "160000 <id> 0", a tab and "libs/x" yields "libs/x".
      if (rec.substr(0, 7) == "160000 " && tab != std::string_view::npos) paths.insert(std::string(rec.substr(tab + 1)));
    }
    for (const auto& rel : paths) {
      std::string sub = base::Join(at.top, rel);
      std::string dotGit = base::Join(sub, ".git");
      struct stat st;
      if (::lstat(dotGit.c_str(), &st) != 0) continue;  // not checked out: git does not look inside
      // The count runs over the whole walk, not per repository: the 257th checked-out submodule is
      // refused, as is one at depth 9 with the top repository at 0.
      if (++seen > kMaxSubmodules || at.depth + 1 > kMaxSubmoduleDepth)
        return base::Errorf("git: {} holds submodules too many or too deep to make safe", base::Quote(top));
      if (grants) {
        // A submodule's git folder may be anywhere its .git file says.
        std::string gitDir = dotGit;
        // A relative folder counts from the submodule: "gitdir: ../.git/modules/x" in /w/x leads
        // to /w/.git/modules/x, whose owner is /w.
        if (S_ISREG(st.st_mode)) {
          auto text = base::ReadRegularFile(dotGit, 4096);
          if (text.ok() && text->substr(0, 8) == "gitdir: ")
            gitDir = Resolve(sub, TrimSpace(std::string_view(*text).substr(8)));
        }
        // Asked before ReadConfig, so that git does not open a folder the grants leave out.
        if (auto err = grants->Read(Owner(Resolve("/", gitDir)))) return err;
      }
      auto cfg = ReadConfig(ctx, program, {"-C", sub}, "", env);
      if (!cfg.ok()) return base::Error::Wrap("git: read the configuration of submodule " + base::Quote(rel), cfg.error());
      out.insert(out.end(), cfg->begin(), cfg->end());
      // The caller's globals are not passed on: a --git-dir among them would lead back to the
      // outer repository.
      todo.push_back({{"-C", sub}, "", sub, at.depth + 1});
    }
  }
  return out;
}

}  // namespace zuv::git::pluginrun
