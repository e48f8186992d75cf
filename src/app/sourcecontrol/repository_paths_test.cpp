/*
 * Checks the path helpers both on a real temporary folder and with scripted functions in place of
 * the file system. The real folder shows how links and missing folders resolve. The scripted
 * functions count their calls and change their answers midway, which reproduces races that could
 * not be timed reliably on disk. Their counts therefore depend on how often the resolver asks, and
 * a change to its order of calls may need new numbers here.
 */
#include "app/sourcecontrol/repository_paths.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/oserror.h"
#include "base/tempdir.h"

namespace zuv::app {
namespace {

// Covers the root itself, a sibling that shares its prefix, ".." elements that stay inside or lead
// out, empty paths on either side, and "/" as the root of everything.
TEST(RepositoryPaths, PathWithin) {
  struct {
    const char *root, *path;
    bool within;
  } cases[] = {
      {"/a/b", "/a/b", true},  {"/a/b", "/a/b/c", true}, {"/a/b", "/a/bc", false}, {"/a/b", "/a", false},
      {"/a/b/", "/a/b/c/../d", true}, {"/a/b", "/a/b/../c", false}, {"", "/a", false}, {"/a", "", false},
      {"/", "/anything", true},
  };
  for (const auto& c : cases) EXPECT_EQ(pathWithin(c.root, c.path), c.within) << c.root << " " << c.path;
}

TEST(RepositoryPaths, CleanAbsolutePath) {
  EXPECT_EQ(cleanAbsolutePath(""), "");
  EXPECT_EQ(cleanAbsolutePath("/a//b/./c/../d/"), "/a/b/d");
  EXPECT_EQ(cleanAbsolutePath("rel"), std::filesystem::current_path().string() + "/rel");
}

TEST(RepositoryPaths, UnsavedFileResolvesUnderTheRealFolder) {
  base::TempDir tmp("zuv-paths");
  std::string real = tmp.Join("real");
  std::filesystem::create_directories(real);
  std::string link = tmp.Join("ws");
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  // The temporary folder may itself lie below a link, so expectations build on its resolved form
  // and not on the raw path.
  auto realResolved = resolveRepositoryPathIdentity(real);
  ASSERT_TRUE(realResolved.ok());
  auto r = resolveRepositoryPathIdentity(link + "/new/dir/file.txt");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, *realResolved + "/new/dir/file.txt");
  // An existing path resolves directly.
  std::string f = tmp.WriteFile("real/x.txt", "x");
  EXPECT_EQ(*resolveRepositoryPathIdentity(link + "/x.txt"), *realResolved + "/x.txt");
  // The discovery folder of the unsaved file is its nearest existing ancestor.
  EXPECT_EQ(*repositoryDiscoveryDirectory(link + "/new/dir/file.txt"), *realResolved);
  // Below a file nothing can be made: the status error comes back as it is.
  auto notDir = repositoryDiscoveryDirectory(f + "/inside.txt");
  // The parent here is a regular file, so the lookup gives ENOTDIR and not ENOENT; the resolver
  // returns it without climbing.
  ASSERT_FALSE(notDir.ok());
  EXPECT_EQ(base::Errno(notDir.error()), ENOTDIR);
}

// Carries the errno as a real failure would; without it the resolver would not take the path for
// missing and would stop there.
base::Error notExist(const std::string& p) { return base::PathError("lstat", p, ENOENT); }

TEST(RepositoryPaths, ATargetThatMovesBetweenEvaluationsFails) {
  int calls = 0;
  // Each call gives a new target, /x/0 and then /x/1, so the two evaluations never agree.
  auto flaky = [&](const std::string& p) -> base::Result<std::string> { return p + "/" + std::to_string(calls++); };
  auto r = stableSymlinkIdentityWith("/x", flaky);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "repository path changed while resolving");
  // The status function says that the path exists, so the resolver passes the error on instead of
  // looking for an ancestor.
  auto viaResolve = resolveRepositoryPathIdentityWith("/x", [](const std::string&) { return base::Error{}; }, flaky);
  ASSERT_FALSE(viaResolve.ok());
  EXPECT_EQ(viaResolve.error().message(), "repository path changed while resolving");
}

TEST(RepositoryPaths, APathThatKeepsAppearingGivesUpAfterEightAttempts) {
  // The file never resolves, but each attempt's second look finds it there.
  int looks = 0;
  // Looks at the file alternate: the even ones, from 0, find it missing and send the resolver to
  // /ws, the odd ones find it there and start the next attempt.
  auto status = [&](const std::string& p) -> base::Error {
    if (p != "/ws/new.txt") return {};
    return (looks++ % 2 == 0) ? notExist(p) : base::Error{};
  };
  auto evaluate = [](const std::string& p) -> base::Result<std::string> {
    if (p == "/ws/new.txt") return notExist(p);
    return p;
  };
  auto r = resolveRepositoryPathIdentityWith("/ws/new.txt", status, evaluate);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "repository path identity is transiently unstable after 8 attempts for /ws/new.txt");
  EXPECT_TRUE(r.error().Is(ErrPathIdentityUnstable()));
  // Two looks in each of the eight attempts.
  EXPECT_EQ(looks, 16);
}

// The first two evaluations of /ws agree on /real. After /ws/a is found still missing, the third
// and fourth agree on /elsewhere: stable in themselves, but different from the first pair, which
// is what has to be noticed.
TEST(RepositoryPaths, AnAncestorThatChangesWhileResolvingFails) {
  int ancestorCalls = 0;
  auto status = [](const std::string& p) -> base::Error { return p == "/ws" ? base::Error{} : notExist(p); };
  auto evaluate = [&](const std::string& p) -> base::Result<std::string> {
    if (p != "/ws") return notExist(p);
    return std::string(++ancestorCalls > 2 ? "/elsewhere" : "/real");
  };
  auto r = resolveRepositoryPathIdentityWith("/ws/a/b.txt", status, evaluate);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "repository path ancestor changed while resolving");
}

}  // namespace
}  // namespace zuv::app
