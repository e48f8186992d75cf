// For tests of the views built over change groups: repositories that only name their
// root, with and without staging, and row ids joined as the panel joins them.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scm/scm.h"

namespace zuv::app::testing {

struct RootOnlyRepo : scm::Repository {
  explicit RootOnlyRepo(std::string root = "/r") : root(std::move(root)) {}
  base::Result<std::vector<scm::Change>> Changes(const base::Context&) const override { return std::vector<scm::Change>{}; }
  base::Error ReadIdentity(const base::Context&, scm::Identity&) const override { return {}; }
  base::Result<std::string> Revision(const base::Context&) const override { return std::string(); }
  std::string Root() const override { return root; }
  std::string root;
};

struct RootOnlyStagingRepo : RootOnlyRepo, scm::Staging {
  using RootOnlyRepo::RootOnlyRepo;
  base::Error Stage(const base::Context&, const std::vector<std::string>&) const override { return {}; }
  base::Error Unstage(const base::Context&, const std::vector<std::string>&) const override { return {}; }
};

inline std::string rowID(std::initializer_list<std::string_view> parts) {
  std::string s;
  bool first = true;
  for (auto p : parts) {
    if (!first) s += '\0';
    first = false;
    s += p;
  }
  return s;
}

}  // namespace zuv::app::testing
