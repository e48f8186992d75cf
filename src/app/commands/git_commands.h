// The source-control command family: the Changes panel's file and folder actions and
// the repository tasks, in the order the palette's built-in list gives them.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zuv::app {

class App;
struct RepoOp;

std::vector<RepoOp> pullOps();
std::vector<RepoOp> pushOps();
std::vector<RepoOp> syncOps();
// A repository task's command: its texts translated now, the folders given or, when
// none are, the Changes panel's folders when it runs.
std::function<void()> repoTaskCommand(App& app, std::string_view progressKey, std::string_view doneKey,
                                      std::vector<RepoOp> (*ops)(), std::vector<std::string> dirs = {});

void registerGitCommands(App& app);
// pr.openDiff and pr.close.
void registerPRCommands(App& app);

// Status and history of every repository read again (the panel's own read without a state).
void RefreshChanges(App& app);
// Every changed file of the repository groups, staged ones first, each path once.
std::vector<std::string> changedFilePaths(App& app);
// Opens the changed file step places after the active one, wrapping at both ends.
void changesNavFile(App& app, int step);
void ExpandAllChangesFiles(App& app);
void CollapseAllChangesFiles(App& app);
// Copies a web link to the active file's cursor line at HEAD.
void CopyPermalink(App& app);

}  // namespace zuv::app
