#include "git/revision.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "git/fake_git_test.h"
#include "git/test_repo.h"

namespace zuv::git {
namespace {

TEST(Revision, UnbornAndBornHEAD) {
  testing::Repo repo;
  auto id = RevisionIdentityContext(kBg, repo.root);
  ASSERT_TRUE(id.ok()) << id.error().message();
  EXPECT_EQ(*id, "");
  EXPECT_EQ(*RevisionObjectIDContext(kBg, repo.root), "");
  EXPECT_EQ(HeadSHA(repo.root), "");
  repo.Write("a", "a\n");
  repo.Commit();
  auto born = RevisionObjectIDContext(kBg, repo.root);
  ASSERT_TRUE(born.ok());
  EXPECT_TRUE(IsFullObjectID(*born));
  EXPECT_EQ(HeadSHA(repo.root), *born);
}

TEST(Revision, DamagedRepositoryJoinsBothFailures) {
  testing::FakeBin bin;
  bin.Install("git",
              "case \" $* \" in *' rev-parse '*) echo 'fatal: bad HEAD' >&2; exit 128;; "
              "*' symbolic-ref '*) echo 'fatal: ref HEAD is not a symbolic ref' >&2; exit 1;; esac");
  auto id = RevisionIdentityContext(kBg, "/r");
  ASSERT_FALSE(id.ok());
  EXPECT_EQ(id.error().message(), "exit status 128\nverify unborn HEAD: exit status 1");
}

TEST(Revision, InvalidObjectIDs) {
  EXPECT_TRUE(IsFullObjectID(std::string(64, 'a')));
  EXPECT_TRUE(IsFullObjectID(std::string(40, '0')));
  std::string upper = std::string(39, 'a') + "A";
  EXPECT_FALSE(IsFullObjectID(upper));
  EXPECT_FALSE(IsFullObjectID(std::string(39, 'a')));
  testing::FakeBin bin;
  bin.Install("git", "echo " + upper);
  EXPECT_EQ(RevisionObjectIDContext(kBg, "/r").error().message(),
            "git returned an invalid full object ID \"" + upper + "\"");
}

TEST(Revision, RemoteToHTTPS) {
  struct Case {
    std::string in, want;
  };
  for (const Case& c : std::vector<Case>{{"git@HOST:OWNER/REPO.git", "https://HOST/OWNER/REPO"},
                                         {"ssh://git@HOST:2222/OWNER/REPO.git", "https://HOST/OWNER/REPO"},
                                         {"git://HOST/OWNER/REPO.git", "https://HOST/OWNER/REPO"},
                                         {"https://USER@HOST/OWNER/REPO.git", "https://HOST/OWNER/REPO"},
                                         {"http://HOST:8080/OWNER/REPO", "https://HOST:8080/OWNER/REPO"},
                                         {"/srv/repos/REPO.git", "/srv/repos/REPO"},
                                         {"USER@HOST:OWNER/REPO.git", "USER@HOST:OWNER/REPO"},
                                         {"  https://u:p@h/o/r?x=1#f \n", "https://h/o/r?x=1#f"},
                                         {"file:///srv/r.git", "file:///srv/r"}}) {
    EXPECT_EQ(RemoteToHTTPS(c.in), c.want) << c.in;
  }
}

TEST(Revision, Permalink) {
  testing::Repo repo;
  std::string file = repo.Write("docs/read me.md", "x\n");
  repo.Write("a#b", "y\n");
  repo.Commit();
  EXPECT_EQ(Permalink(repo.root, file, 0), "");  // no origin
  repo.Git({"remote", "add", "upstream", "git@h:o/r.git"});
  EXPECT_EQ(Permalink(repo.root, file, 0), "");
  repo.Git({"remote", "add", "origin", "git@h:o/r.git"});
  std::string sha = HeadSHA(repo.root);
  EXPECT_EQ(Permalink(repo.root, file, 0), "https://h/o/r/blob/" + sha + "/docs/read%20me.md#L1");
  EXPECT_EQ(Permalink(repo.root, repo.Join("a#b"), 41), "https://h/o/r/blob/" + sha + "/a%23b#L42");
}

}  // namespace
}  // namespace zuv::git
