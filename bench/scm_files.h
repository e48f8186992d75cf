// The source-control benchmarks' repository: 200 files of 500 lines in ten folders,
// and the same files with three lines edited each.
#pragma once

#include <fmt/format.h>

#include <memory>
#include <string>

#include "git/test_repo.h"

namespace zuv::bench {

inline std::string scmFileText(int file, bool edited) {
  std::string s;
  for (int i = 0; i < 500; ++i) {
    const bool changed = edited && (i == 50 || i == 250 || i == 450);
    s += fmt::format("{} line {} of file {}\n", changed ? "edited" : "plain", i, file);
  }
  return s;
}

// Writes every file, plain or edited, into the repository's working tree.
inline void writeScmFiles(const git::testing::Repo& repo, bool edited) {
  for (int f = 0; f < 200; ++f) repo.Write(fmt::format("d{}/f{}.txt", f / 20, f), scmFileText(f, edited));
}

// One repository per benchmark program: the files committed plain, then edited.
inline git::testing::Repo& scmEditedTree() {
  static std::unique_ptr<git::testing::Repo> repo = [] {
    auto r = std::make_unique<git::testing::Repo>();
    writeScmFiles(*r, false);
    r->Commit("files");
    writeScmFiles(*r, true);
    return r;
  }();
  return *repo;
}

}  // namespace zuv::bench
