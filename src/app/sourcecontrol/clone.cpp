/*
 * Turns a typed repository address into a clone that runs as a repository task. CloneRepository
 * takes the address from a dialog, lets cloneSource work out source, folder name and tool, and
 * passes the result by value to the folder picker's callback. That callback enters CloneInto,
 * which checks the destination before it hands opClone's operation to RunRepoTask. The callbacks
 * keep a plain pointer to the App, so it must outlive them.
 */
#include "app/sourcecontrol/clone.h"

#include <re2/re2.h>
#include <sys/stat.h>

#include <cerrno>

#include "app/shell/app.h"
#include "app/sourcecontrol/repo_task.h"
#include "base/filepath.h"
#include "git/commit.h"
#include "git/runner.h"
#include "github/github.h"
#include "i18n/i18n.h"
#include "workspace/workspace.h"

namespace zuv::app {

namespace {

constexpr const char* kGitHubWeb = "https://github.com/";

// Needs exactly one slash with text on both sides, and a letter or digit at the start:
// "owner/repo/extra" and "-owner/repo" both fail and go to git as typed.
bool shortForm(std::string_view s) {
  static const RE2 re("^[A-Za-z0-9][A-Za-z0-9_.-]*/[A-Za-z0-9_.-]+$");
  return RE2::FullMatch(s, re);
}

RepoOp opClone(const CloneSource& src, const std::string& dest) {
  return {"clone", [src, dest](const base::Context& ctx, const std::string&) {
            return src.UseGH ? github::CloneRepoContext(ctx, src.Source, dest)
                             : git::CloneContext(ctx, src.Source, dest);
          },
          {"clone", "--", src.UseGH ? kGitHubWeb + src.Source : src.Source, dest}};
}

}  // namespace

CloneSource cloneSource(std::string_view input, bool ghAvailable) {
  const std::string in = git::TrimSpace(input);
  const bool isShort = shortForm(in);
  CloneSource out;
  out.UseGH = isShort && ghAvailable;
  out.Source = isShort && !ghAvailable ? kGitHubWeb + in : in;
  std::string_view name = out.Source;
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  if (name.size() >= 4 && name.substr(name.size() - 4) == ".git") name.remove_suffix(4);
  // "host:/" has shrunk to "host:" by now, so the cut leaves an empty name, which CloneRepository
  // refuses.
  if (size_t cut = name.find_last_of("/:"); cut != std::string_view::npos) name.remove_prefix(cut + 1);
  out.Name = std::string(name);
  return out;
}

void CloneRepository(App& app) {
  App* a = &app;
  app.ShowInputDialogEx(i18n::TextString("clone.cloneRepository"), i18n::TextString("clone.uRLOrOwnerRepo"), "", i18n::TextString("general.next"),
                        [a](const std::string& typed) {
                          if (git::TrimSpace(typed).empty()) return;
                          CloneSource src = cloneSource(typed, github::IsGHInstalled());
                          if (src.Name.empty()) {
                            a->StatusError(i18n::Format("status.cannotTellTheFolderNameFrom", {{"input", typed}}));
                            return;
                          }
                          a->ShowFolderPicker(i18n::TextString("clone.cloneInto"), i18n::TextString("clone.clone"), "",
                                              [a, src](const std::string& chosen) { CloneInto(*a, src, chosen); });
                        });
}

void CloneInto(App& app, const CloneSource& src, const std::string& chosen) {
  auto parent = base::Abs(workspace::ExpandPath(chosen));
  if (!parent.ok()) {
    app.StatusError(i18n::Format("status.error", {{"error", parent.error().message()}}));
    return;
  }
  const std::string dest = base::Join(*parent, src.Name);
  // Anything but "does not exist" stops here, also a failing question: git would
  // otherwise clone into a folder that is already someone's.
  struct stat st;
  // lstat does not follow links, so a dangling symlink at dest also counts as taken. errno is read
  // only after lstat has failed.
  if (::lstat(dest.c_str(), &st) == 0 || errno != ENOENT) {
    app.StatusError(i18n::Format("status.pathAlreadyExists", {{"dest", dest}}));
    return;
  }
  RepoTask task;
  task.Progress = i18n::Format("clone.cloning", {{"name", src.Name}});
  task.Done = i18n::Format("clone.cloned", {{"name", src.Name}});
  task.Dirs = {*parent};
  task.Ops = {opClone(src, dest)};
  App* a = &app;
  task.OnDone = [a, dest] {
    if (a->viewHooks.openFolderPath) a->viewHooks.openFolderPath(dest);
  };
  RunRepoTask(app, std::move(task));
}

}  // namespace zuv::app
