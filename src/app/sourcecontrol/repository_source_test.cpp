/*
 * Checks how a repositorySource finds its repository, how it reports cancellation and missing
 * capabilities, and what RepositoryState puts into one. The fakes count discoveries and baseline
 * reads, so the tests can tell which path ran as well as what came back. The last test drives a
 * real panel and state without starting a scan.
 */
#include "app/sourcecontrol/repository_source.h"

#include <gtest/gtest.h>

#include "app/sourcecontrol/changes_panel.h"
#include "app/sourcecontrol/repository_state.h"

namespace zuv::app {
namespace {

// A repository with no optional capability, or with baseline reading.
struct BareRepo : scm::Repository {
  base::Result<std::vector<scm::Change>> Changes(const base::Context&) const override { return std::vector<scm::Change>{}; }
  base::Error ReadIdentity(const base::Context&, scm::Identity&) const override { return {}; }
  base::Result<std::string> Revision(const base::Context&) const override { return std::string(); }
  std::string Root() const override { return "/r"; }
};
struct BaselineRepo : BareRepo, scm::BaselineReader {
  // Mutable because ReadBaseline is const; the same holds for the provider's counter.
  mutable int reads = 0;
  base::Result<scm::Baseline> ReadBaseline(const base::Context&, const std::string& path) const override {
    ++reads;
    return scm::Baseline{"base of " + path, true, false, false};
  }
};

struct CountingProvider : scm::Provider {
  // Held as a member, so every Discover returns the same object and a test can inspect its read
  // count.
  std::shared_ptr<scm::Repository> repo = std::make_shared<BaselineRepo>();
  mutable int discovers = 0;
  base::Result<std::shared_ptr<scm::Repository>> Discover(const base::Context&, const std::string&) const override {
    ++discovers;
    return repo;
  }
};

TEST(RepositorySource, AKnownRepositoryNeverAsksTheProvider) {
  auto provider = std::make_shared<CountingProvider>();
  repositorySource withRepo{std::make_shared<BaselineRepo>(), provider, "/r"};
  auto b = withRepo.readBaseline(base::Context::Background(), "a.txt");
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b->Content, "base of a.txt");
  EXPECT_EQ(provider->discovers, 0);

  // With no repository set, both calls below have to go through the provider.
  repositorySource onlyProvider{nullptr, provider, "/r"};
  ASSERT_TRUE(onlyProvider.readBaseline(base::Context::Background(), "a.txt").ok());
  ASSERT_TRUE(onlyProvider.resolve(base::Context::Background()).ok());
  // One discovery from readBaseline and one from resolve: the found repository is not stored back
  // into the source, so each operation discovers again.
  EXPECT_EQ(provider->discovers, 2);
}

TEST(RepositorySource, ACancelledContextRunsNothing) {
  auto provider = std::make_shared<CountingProvider>();
  // This is the object Discover would return, so its counter covers both sources in the loop.
  auto repo = std::static_pointer_cast<BaselineRepo>(provider->repo);
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  cancel();
  // The first source would have to discover, the second could read at once; resolve's opening
  // check stops both, leaving both counters at 0.
  for (const repositorySource& src : {repositorySource{nullptr, provider, "/r"}, repositorySource{repo, nullptr, "/r"}}) {
    auto b = src.readBaseline(ctx, "a.txt");
    ASSERT_FALSE(b.ok());
    EXPECT_TRUE(b.error().Is(base::ErrCanceled()));
  }
  EXPECT_EQ(provider->discovers, 0);
  EXPECT_EQ(repo->reads, 0);
}

TEST(RepositorySource, MissingCapabilitiesAreUnsupported) {
  const auto bg = base::Context::Background();
  // Here resolve succeeds and the cast to each reader interface fails.
  repositorySource bare{std::make_shared<BareRepo>(), nullptr, "/r"};
  EXPECT_TRUE(bare.readBaseline(bg, "a").error().Is(scm::ErrUnsupported()));
  EXPECT_TRUE(bare.readChange(bg, scm::Change{}).error().Is(scm::ErrUnsupported()));
  EXPECT_TRUE(bare.revisionReader(bg).error().Is(scm::ErrUnsupported()));
  // Here resolve itself fails, having neither a repository nor a provider; it gives the same error
  // as a failed cast.
  repositorySource nothing{nullptr, nullptr, "/r"};
  EXPECT_TRUE(nothing.resolve(bg).error().Is(scm::ErrUnsupported()));
  EXPECT_EQ(nothing.resolve(bg).error().message(), "unsupported operation");
}

TEST(RepositorySource, TheStateGivesThePanelsRepositoryUntilItCloses) {
  auto provider = std::make_shared<CountingProvider>();
  auto panel = std::make_shared<ChangesPanel>(provider);
  auto state = NewRepositoryState(panel, {"/r"});
  auto cached = std::make_shared<BareRepo>();
  // Written straight into the map, standing in for what HandleStatus stores after a scan. The
  // panel has no groups yet, so this entry is the one returned.
  state->repositories["/r"] = cached;
  EXPECT_EQ(state->repositorySource("/r").repository, cached);
  auto fromPanel = std::make_shared<BareRepo>();
  // Now the panel and the map hold different repositories for "/r", and the panel's is expected to
  // win.
  panel->applyWorkingTree({changesGroup{fromPanel, "/r", "r", {}}});
  auto src = state->repositorySource("/r");
  EXPECT_EQ(src.repository, fromPanel);
  EXPECT_EQ(src.provider, provider);
  EXPECT_EQ(src.root, "/r");
  state->Close();
  src = state->repositorySource("/r");
  // Close leaves the map entry in place, so the empty result comes from the closed check.
  EXPECT_FALSE(src.repository || src.provider);
  EXPECT_TRUE(src.resolve(base::Context::Background()).error().Is(scm::ErrUnsupported()));
}

}  // namespace
}  // namespace zuv::app
