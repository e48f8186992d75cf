#include "scm/scm.h"

#include <gtest/gtest.h>

namespace zuv::scm {
namespace {

TEST(Scm, NotRepositoryJoinedWithTheFailureStillMatches) {
  base::Error gitErr = base::Error::New("fatal: not a git repository (or any of the parent directories): .git");
  base::Error e = base::Error::Join({ErrNotRepository(), gitErr});
  EXPECT_TRUE(e.Is(ErrNotRepository()));
  EXPECT_TRUE(e.Is(gitErr));
  // Joining puts the messages one per line, in the order given, with the shared error first.
  EXPECT_EQ(e.message(),
            "not a source control repository\nfatal: not a git repository (or any of the parent directories): .git");
  // Only the shared value matches, not its text.
  EXPECT_FALSE(base::Error::New("not a source control repository").Is(ErrNotRepository()));
  EXPECT_FALSE(e.Is(ErrUnsupported()));
  EXPECT_EQ(ErrUnsupported().message(), "unsupported operation");
}

// A repository without capabilities: consumers see the missing capability, not a crash.
class Bare : public Repository {
 public:
  base::Result<std::vector<Change>> Changes(const base::Context&) const override { return std::vector<Change>{}; }
  base::Error ReadIdentity(const base::Context&, Identity& out) const override {
    out.Root = "/r";
    return {};
  }
  base::Result<std::string> Revision(const base::Context&) const override { return std::string(); }
  std::string Root() const override { return "/r"; }
};

TEST(Scm, CapabilitiesAreFoundByTypeCheck) {
  std::shared_ptr<Repository> r = std::make_shared<Bare>();
  EXPECT_EQ(dynamic_cast<const Staging*>(r.get()), nullptr);
  // The base class has default bodies for batch reads, yet a repository gains them only by
  // inheriting it.
  EXPECT_EQ(dynamic_cast<const ChangeReader*>(r.get()), nullptr);
  Identity id;
  EXPECT_FALSE(r->ReadIdentity(base::Context::Background(), id));
  EXPECT_EQ(id.Root, "/r");
}

}  // namespace
}  // namespace zuv::scm
