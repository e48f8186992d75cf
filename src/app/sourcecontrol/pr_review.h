// Pull-request review through gh: the address dialog, the fetch on a worker (ended by
// the window's shutdown), the group it adds to the Changes panel, and the pull
// request's own tab with its description and every file's diff.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "base/error.h"
#include "github/github.h"

namespace zuv::ui {
struct ChangesGroup;
}

namespace zuv::app {

class App;

struct PrFetchResult {
  std::string URL;  // as typed
  std::optional<github::PRInfo> Info;
  std::map<std::string, std::string> Diffs;  // destination path → patch
  base::Error Err;
};

// "GitHub CLI (gh) is required. Install from https://cli.github.com"
std::string ghRequiredMessage();
// pr.openDiff: the address dialog, or the error when gh is missing.
void OpenPullRequestDialog(App& app);
// Parses the address and fetches the pull request in the background.
void FetchAndOpenPR(App& app, const std::string& url);
void ApplyPrFetch(App& app, const PrFetchResult& r);
// The Changes panel's OnOpenPRDetail: the pull request's tab, opened or focused.
void OpenPRDetail(App& app, const ui::ChangesGroup& group);
// pr.close: every pull-request group removed, without asking.
void ClosePRGroups(App& app);
// The payload row and the panel's two pull-request callbacks.
void registerPRReview(App& app);

}  // namespace zuv::app
