/*
 * Lists the files below one or more root folders. For each root, listDirFiles tries rg, then git,
 * then its own walk, and takes the first answer; an empty answer counts, and only a missing one
 * moves on. Paths stay relative to the root until a File is built, and visiblePath filters them
 * whichever way they were found. Cancellation is checked between steps and turns the whole result
 * into an empty list.
 */
#include "workspace/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <unordered_set>
#include <utility>

#include "base/exec.h"
#include "base/filepath.h"
#include "git/guard.h"

namespace zuv::workspace {
namespace {

// Runs one listing program in dir; none when it could not run, failed or was cancelled.
// rg's exit status 1 means "nothing found", which is an answer.
std::optional<std::vector<std::string>> fileCommand(const base::Context& ctx, const std::string& dir,
                                                    const std::string& name, std::vector<std::string> args) {
  if (ctx.Done()) return std::nullopt;
  base::Command cmd;
  cmd.Program = name;
  cmd.Args = std::move(args);
  cmd.Dir = dir;
  cmd.Ctx = ctx;
  cmd.OwnGroup = true;  // rg's worker threads and git's helpers go with it
  cmd.WaitDelay = std::chrono::seconds(1);
  base::RunResult r = base::Run(cmd);
  // A run cut short by cancelling may have left part of a list in its output, so this comes before
  // the status and the output are looked at.
  if (ctx.Done()) return std::nullopt;
  if (r.Err) {
    const base::ExitError* e = r.Exit();
    if (!(name == "rg" && e && e->ExitCode == 1)) return std::nullopt;
  }
  std::string_view out = r.Output;
  // NUL ends each name rather than separating them, so the last one goes before splitting:
  // "a\0b\0" gives "a" and "b". Empty output still yields one empty name, which visiblePath
  // refuses and the ignored set skips.
  if (!out.empty() && out.back() == '\0') out.remove_suffix(1);
  std::vector<std::string> names;
  for (;;) {
    size_t nul = out.find('\0');
    names.emplace_back(out.substr(0, nul));
    if (nul == std::string_view::npos) break;
    out.remove_prefix(nul + 1);
  }
  return names;
}

// Reading the index would otherwise run whatever program the folder's own git
// configuration names as its file-system monitor or hook.
std::vector<std::string> gitArgs(std::initializer_list<const char*> rest) {
  // The settings go in front of `rest` because git takes its global options before the subcommand.
  std::vector<std::string> a = git::ReadSettings();
  a.insert(a.end(), rest.begin(), rest.end());
  return a;
}

std::vector<File> visibleFiles(const base::Context& ctx, const std::string& root, const std::string& prefix,
                               const std::vector<std::string>& names, FileVisibility vis) {
  std::vector<File> out;
  out.reserve(names.size());
  for (const auto& n : names) {
    if (ctx.Done()) return {};
    // git's list has no switch for hidden names, so this filter is what drops a tracked ".env"
    // when git did the listing.
    if (!visiblePath(n, vis)) continue;
    out.push_back({prefix + n, base::Join(root, n)});
  }
  if (ctx.Done()) return {};
  return out;
}

std::vector<File> listDirFiles(const base::Context& ctx, const std::string& root, const std::string& prefix,
                               FileVisibility vis) {
  // NUL-ended names survive a newline inside a file name. The glob keeps rg out of ".git" when
  // --hidden would let it in, sparing a listing that visiblePath would throw away.
  std::vector<std::string> rg{"--files", "--null", "--glob", "!.git"};
  if (vis.ShowHidden) rg.push_back("--hidden");
  if (vis.ShowGitIgnored) rg.push_back("--no-ignore-vcs");
  if (auto names = fileCommand(ctx, root, "rg", std::move(rg))) return visibleFiles(ctx, root, prefix, *names, vis);

  // --cached gives tracked files and --others untracked ones, which include ignored files until
  // --exclude-standard is added. A file in a merge conflict has several index entries;
  // --deduplicate makes them one name.
  auto git = gitArgs({"ls-files", "-z", "--cached", "--others", "--deduplicate"});
  if (!vis.ShowGitIgnored) git.push_back("--exclude-standard");
  if (auto names = fileCommand(ctx, root, "git", std::move(git))) return visibleFiles(ctx, root, prefix, *names, vis);

  // A cancelled context gets here too, since fileCommand then gives none; the walk's first check
  // returns an empty list.
  return listFilesWalkDir(ctx, root, prefix, vis);
}

enum class Kind { Dir, File, Link, Other };

Kind kindOf(mode_t m) {
  if (S_ISDIR(m)) return Kind::Dir;
  if (S_ISREG(m)) return Kind::File;
  if (S_ISLNK(m)) return Kind::Link;
  return Kind::Other;
}

struct Entry {
  std::string rel;  // "" for the root
  Kind kind;
};

// A folder's entries in byte order of their names; none when it cannot be read.
std::vector<Entry> readFolder(const std::string& abs, const std::string& rel) {
  std::vector<Entry> out;
  DIR* d = opendir(abs.c_str());
  if (!d) return out;
  int fd = dirfd(d);
  while (dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    Kind k;
    switch (e->d_type) {
      case DT_DIR: k = Kind::Dir; break;
      case DT_REG: k = Kind::File; break;
      case DT_LNK: k = Kind::Link; break;
      // Some file systems leave the type out of the directory entry. The entry is then asked for
      // its own type, without following it, so a link still comes out as Link.
      case DT_UNKNOWN: {
        struct stat st;
        if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // unreadable: skipped
        k = kindOf(st.st_mode);
        break;
      }
      default: k = Kind::Other;
    }
    out.push_back({rel.empty() ? std::string(name) : rel + "/" + std::string(name), k});
  }
  closedir(d);
  // readdir promises no order. All entries share the prefix `rel`, so comparing whole paths
  // compares the names, byte by byte: "B" comes before "a".
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.rel < b.rel; });
  return out;
}

std::string lastElement(const std::string& rel) {
  size_t slash = rel.rfind('/');
  return slash == std::string::npos ? rel : rel.substr(slash + 1);
}

}  // namespace

bool visiblePath(std::string_view rel, FileVisibility vis) {
  if (rel.empty()) return false;
  for (;;) {
    size_t slash = rel.find('/');
    std::string_view seg = rel.substr(0, slash);
    // Tested before the hidden switch, so showing hidden files does not reveal it. The whole
    // segment is compared, so ".github" is not caught here.
    if (seg == ".git") return false;
    if (!vis.ShowHidden && !seg.empty() && seg.front() == '.') return false;
    if (slash == std::string_view::npos) return true;
    rel.remove_prefix(slash + 1);
  }
}

std::vector<File> listFilesWalkDir(const base::Context& ctx, const std::string& root, const std::string& prefix,
                                   FileVisibility vis, size_t limit) {
  if (ctx.Done()) return {};
  std::unordered_set<std::string> ignored;
  if (!vis.ShowGitIgnored) {
    auto names = fileCommand(ctx, root, "git",
                             gitArgs({"ls-files", "-z", "--others", "--ignored", "--exclude-standard", "--directory"}));
    if (names) {
      for (const auto& n : *names) {
        if (ctx.Done()) return {};
        // With --directory git names a wholly ignored folder once, as "build/", instead of listing
        // its files. Clean brings that to the form of Entry::rel, so the walk can skip the folder
        // without entering it.
        if (!n.empty()) ignored.insert(base::Clean(n));
      }
    }
  }

  std::vector<File> out;
  // Sibling entries are pushed last-first, so the stack hands them back in byte order and
  // a folder's contents come before its next sibling.
  std::vector<Entry> stack{{"", Kind::Dir}};
  while (!stack.empty()) {
    if (ctx.Done()) return {};
    Entry e = std::move(stack.back());
    stack.pop_back();
    std::string abs = e.rel.empty() ? root : base::Join(root, e.rel);
    if (e.kind == Kind::Dir) {
      // The root is exempt from the filters, so a root that is itself called "node_modules" is
      // still listed.
      if (!e.rel.empty()) {
        std::string name = lastElement(e.rel);
        // These two are skipped by name, so they stay out even when git could not supply an
        // ignored set.
        if (!vis.ShowGitIgnored && (name == "node_modules" || name == "__pycache__")) continue;
        if (!visiblePath(e.rel, vis) || ignored.count(e.rel)) continue;
      }
      std::vector<Entry> children = readFolder(abs, e.rel);
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(std::move(*it));
      continue;
    }
    if (!visiblePath(e.rel, vis) || ignored.count(e.rel)) continue;
    if (e.kind == Kind::Other) continue;
    if (e.kind == Kind::Link) {
      struct stat st;
      // stat follows the link, so a broken link or one to a folder is dropped. Not entering linked
      // folders also keeps the walk from circling.
      if (stat(abs.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    }
    out.push_back({prefix + e.rel, std::move(abs)});
    if (out.size() >= limit) break;
  }
  if (ctx.Done()) return {};
  return out;
}

std::vector<File> ListFiles(const base::Context& ctx, const std::vector<std::string>& roots, FileVisibility vis) {
  std::vector<File> out;
  for (const auto& root : roots) {
    if (ctx.Done()) return {};
    // With roots /x/proj and /y/lib the prefixes are "proj/" and "lib/"; a single root gets none.
    std::string prefix = roots.size() >= 2 ? base::Base(root) + "/" : "";
    auto files = listDirFiles(ctx, root, prefix, vis);
    if (out.empty())
      out = std::move(files);
    else
      out.insert(out.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
  }
  if (ctx.Done()) return {};
  return out;
}

}  // namespace zuv::workspace
