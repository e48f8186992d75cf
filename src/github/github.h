// Pull requests and clones through the GitHub command-line program `gh`: each call is
// one or two runs of gh with the program's own environment. No state is kept.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace zuv::github {

struct PRFile {
  std::string Path;
  std::string Status;  // "A" added or copied, "D" deleted, "R" renamed, "M" otherwise
  friend bool operator==(const PRFile&, const PRFile&) = default;
};

struct PRInfo {
  std::string Owner;
  std::string Repo;
  int Number = 0;
  std::string Title;
  std::string Body;
  std::string BaseSHA;
  std::string HeadSHA;
  std::vector<PRFile> Files;
};

struct PRURL {
  std::string Owner;
  std::string Repo;
  int Number = 0;
};

// The executable "gh" is on the search path.
bool IsGHInstalled();

// ".../owner/repo/pull/N[/more][?query][#fragment]"; N is 1 to INT_MAX.
base::Result<PRURL> ParsePRURL(std::string_view url);

base::Error CloneRepo(const std::string& repository, const std::string& destination);
// The same under ctx: gh and the git it starts run detached from the terminal in a
// process group of their own, which gets SIGTERM when ctx ends.
base::Error CloneRepoContext(const base::Context& ctx, const std::string& repository, const std::string& destination);
base::Result<PRInfo> FetchPRInfo(const std::string& owner, const std::string& repo, int number);
base::Result<std::string> FetchPRDiff(const std::string& owner, const std::string& repo, int number);
// The same under ctx: gh runs in a process group of its own, killed when ctx ends.
base::Result<PRInfo> FetchPRInfoContext(const base::Context& ctx, const std::string& owner, const std::string& repo,
                                        int number);
base::Result<std::string> FetchPRDiffContext(const base::Context& ctx, const std::string& owner,
                                             const std::string& repo, int number);
base::Result<std::string> FetchFileContent(const std::string& owner, const std::string& repo,
                                           const std::string& path, const std::string& ref);
// The same under ctx: gh runs in a process group of its own, killed when ctx ends.
base::Result<std::string> FetchFileContentContext(const base::Context& ctx, const std::string& owner,
                                                  const std::string& repo, const std::string& path,
                                                  const std::string& ref);

// The API endpoint of one file at a ref, every path segment percent-encoded.
base::Result<std::string> ContentsEndpoint(const std::string& owner, const std::string& repo,
                                           const std::string& path, const std::string& ref);

// One patch per destination path; sections without a name or a body are left out.
std::map<std::string, std::string> SplitMultiFileDiff(std::string_view diff);

// A double-quoted diff path with C escapes decoded ("" when malformed); other text as is.
std::string UnquoteDiffPath(std::string_view s);
// The new path named by the text after "diff --git ".
std::string DiffDestinationPath(std::string_view header);

}  // namespace zuv::github
