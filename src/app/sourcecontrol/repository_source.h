// What a background reader carries instead of a live repository: the repository when
// it is known, else the provider that finds it, and the root. The operations resolve
// the repository inside the reader's context and check for the capability they need.
#pragma once

#include <memory>
#include <string>

#include "base/context.h"
#include "scm/scm.h"

namespace zuv::app {

struct repositorySource {
  std::shared_ptr<scm::Repository> repository;  // may be null
  std::shared_ptr<scm::Provider> provider;      // finds the repository of root when null
  std::string root;

  base::Result<std::shared_ptr<scm::Repository>> resolve(const base::Context& ctx) const;
  base::Result<scm::Baseline> readBaseline(const base::Context& ctx, const std::string& path) const;
  base::Result<scm::ChangeDiff> readChange(const base::Context& ctx, const scm::Change& change) const;
  // The repository's commit reader, kept alive with the repository.
  base::Result<std::shared_ptr<scm::RevisionReader>> revisionReader(const base::Context& ctx) const;
};

}  // namespace zuv::app
