// Temporary repositories for the git tests and benchmarks: real git with a temporary
// HOME, no system configuration and a fixed author and committer.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/exec.h"
#include "base/tempdir.h"

namespace zuv::git {

// The context of the calls the tests never cancel.
inline const base::Context kBg = base::Context::Background();

}  // namespace zuv::git

namespace zuv::git::testing {

inline void IsolateGit(const std::string& home) {
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  setenv("GIT_AUTHOR_NAME", "Test Author", 1);
  setenv("GIT_AUTHOR_EMAIL", "author@example.com", 1);
  setenv("GIT_COMMITTER_NAME", "Test Committer", 1);
  setenv("GIT_COMMITTER_EMAIL", "committer@example.com", 1);
  setenv("GIT_AUTHOR_DATE", "2024-01-02T03:04:05+00:00", 1);
  setenv("GIT_COMMITTER_DATE", "2024-01-02T03:04:05+00:00", 1);
  unsetenv("GIT_DIR");
  unsetenv("GIT_WORK_TREE");
  unsetenv("GIT_INDEX_FILE");
}

class Repo {
 public:
  Repo() : home_("zuv-git-home"), dir_("zuv-git-repo") {
    IsolateGit(home_.path());
    root = dir_.path();
    Git({"init", "-q", "-b", "main"});
  }
  // Runs git in the repository; throws with git's output when it fails.
  std::string Git(std::vector<std::string> args) const {
    base::Command c;
    c.Program = "git";
    c.Args = {"-C", root};
    c.Args.insert(c.Args.end(), args.begin(), args.end());
    c.Mode = base::Capture::Combined;
    base::RunResult r = base::Run(c);
    if (r.Err) throw std::runtime_error("git failed: " + r.Err.message() + ": " + r.Output);
    return r.Output;
  }
  std::string Write(const std::string& rel, const std::string& content) const { return dir_.WriteFile(rel, content); }
  void Commit(const std::string& msg = "c") const {
    Git({"add", "-A"});
    Git({"commit", "-q", "-m", msg});
  }
  std::string Join(const std::string& rel) const { return dir_.Join(rel); }
  std::string home() const { return home_.path(); }

  std::string root;

 private:
  base::TempDir home_;
  base::TempDir dir_;
};

}  // namespace zuv::git::testing
