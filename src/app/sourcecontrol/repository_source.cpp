/*
 * Turns a repositorySource into a live repository and runs one read on it. Reads go through
 * capability, which calls resolve and then casts to the reader interface, so a failure in either
 * step returns before the read starts. RepositoryState::repositorySource fills such a value from
 * the state's provider, its repository map and the panel.
 */
#include "app/sourcecontrol/repository_source.h"

#include "app/sourcecontrol/changes_panel.h"
#include "app/sourcecontrol/repository_state.h"

namespace zuv::app {

namespace {

// The capability of a resolved repository, or "unsupported operation".
template <class Cap>
base::Result<std::shared_ptr<Cap>> capability(const repositorySource& src, const base::Context& ctx) {
  auto repo = src.resolve(ctx);
  if (!repo.ok()) return repo.error();
  // The cast pointer shares ownership, so the reader keeps the repository alive after repo goes
  // out of scope.
  auto cap = std::dynamic_pointer_cast<Cap>(*repo);
  if (!cap) return scm::ErrUnsupported();
  return cap;
}

}  // namespace

base::Result<std::shared_ptr<scm::Repository>> repositorySource::resolve(const base::Context& ctx) const {
  if (ctx.Done()) return ctx.Err();
  std::shared_ptr<scm::Repository> repo = repository;
  if (!repo) {
    if (!provider) return scm::ErrUnsupported();
    auto found = provider->Discover(ctx, root);
    if (!found.ok()) return found.error();
    repo = *found;
  }
  // A read cancelled during discovery reports the cancellation.
  if (ctx.Done()) return ctx.Err();
  return repo;
}

base::Result<scm::Baseline> repositorySource::readBaseline(const base::Context& ctx, const std::string& path) const {
  auto reader = capability<scm::BaselineReader>(*this, ctx);
  if (!reader.ok()) return reader.error();
  auto r = (*reader)->ReadBaseline(ctx, path);
  // Cancellation wins over whatever the reader returned, even a finished baseline.
  if (ctx.Done()) return ctx.Err();
  return r;
}

base::Result<scm::ChangeDiff> repositorySource::readChange(const base::Context& ctx, const scm::Change& change) const {
  auto reader = capability<scm::ChangeReader>(*this, ctx);
  if (!reader.ok()) return reader.error();
  auto r = (*reader)->ReadChange(ctx, change);
  if (ctx.Done()) return ctx.Err();
  return r;
}

base::Result<std::shared_ptr<scm::RevisionReader>> repositorySource::revisionReader(const base::Context& ctx) const {
  return capability<scm::RevisionReader>(*this, ctx);
}

app::repositorySource RepositoryState::repositorySource(const std::string& dir) const {
  // Inside this method the bare name means the method itself, so the type needs app::.
  app::repositorySource src;
  src.root = dir;
  // With only root set, resolve answers ErrUnsupported after Close.
  if (closed) return src;
  src.provider = provider;
  auto it = repositories.find(dir);
  if (it != repositories.end()) src.repository = it->second;
  // The panel's repository, when it has one, replaces the map's.
  if (changes)
    if (auto r = changes->repository(dir)) src.repository = r;
  return src;
}

}  // namespace zuv::app
