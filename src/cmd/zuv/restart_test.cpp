/*
 * Tests which executable a restart would pick and what a failed exec reports, with small scripts
 * in a temporary folder standing for installed programs. No exec here may succeed, since it would
 * replace the test process. The capture test changes PATH and the working folder, which belong to
 * the whole process, and puts both back.
 */
#include "cmd/zuv/restart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "base/tempdir.h"

namespace zuv::cmd::zuv {
namespace {

class PathEnv {
 public:
  explicit PathEnv(const std::string& value) {
    // Copied before setenv runs, because that call may invalidate the pointer getenv returned.
    if (const char* p = getenv("PATH")) old_ = p;
    setenv("PATH", value.c_str(), 1);
  }
  ~PathEnv() { setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

std::string Executable(const base::TempDir& dir, const std::string& rel) {
  std::string p = dir.WriteFile(rel, "#!/bin/sh\nexit 0\n");
  chmod(p.c_str(), 0755);
  return p;
}

TEST(RestartTarget, ChoosesByInstallKind) {
  base::TempDir dir("zuvrestart");
  std::string real = Executable(dir, "opt/zuv-1.0");
  std::string copy = Executable(dir, "bin/zuv");
  std::string link = dir.Join("launcher");
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);

  // The launcher is a link to real, so getting real back shows that links are resolved. Kinds 1
  // and 2 prefer the copy; 0 and 3 use the launcher.
  RestartTarget t{link, copy};
  struct Case {
    InstallKind kind;
    std::string want;
  } cases[] = {{0, real}, {1, copy}, {2, copy}, {3, real}};
  for (const auto& c : cases) {
    auto got = t.path(c.kind);
    ASSERT_TRUE(got.ok()) << c.kind;
    EXPECT_EQ(*got, c.want) << c.kind;
  }
  // Without a search-path copy every kind runs the launcher.
  RestartTarget bare{link, ""};
  EXPECT_EQ(*bare.path(1), real);
  RestartTarget gone{dir.Join("missing"), ""};
  EXPECT_FALSE(gone.path(0).ok());
}

TEST(RestartTarget, CaptureUsesOnlyAbsoluteSearchPathEntries) {
  base::TempDir dir("zuvrestart");
  std::string abs_copy = Executable(dir, "abs/zuv");
  Executable(dir, "rel/zuv");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // Makes the entry "rel" lead to a folder that does hold a zuv, so passing it over is a real
  // choice.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  {
    // Only through the relative entry: not taken; the running program stands in.
    PathEnv env("rel");
    auto t = captureRestartTarget("zuv");
    ASSERT_TRUE(t.ok()) << t.error().message();
    // The expected launcher is this test binary, found the same way as the fallback finds it.
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    EXPECT_EQ(t->launcher, std::string(self, static_cast<size_t>(n)));
    EXPECT_EQ(t->pathCopy, "");
  }
  {
    // The relative entry comes first, yet the absolute one must supply both paths.
    PathEnv env("rel:" + dir.Join("abs"));
    auto t = captureRestartTarget("zuv");
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t->launcher, abs_copy);
    EXPECT_EQ(t->pathCopy, abs_copy);
    // A name with a slash stands as it is, made absolute.
    auto rel = captureRestartTarget("rel/zuv");
    ASSERT_TRUE(rel.ok());
    EXPECT_EQ(rel->launcher, dir.Join("rel/zuv"));
  }
  ASSERT_EQ(chdir(cwd), 0);
}

TEST(RestartTarget, FailedExecReportsStatusOne) {
  base::TempDir dir("zuvrestart");
  std::string plain = dir.WriteFile("zuv", "not a program\n");
  // Without an execute bit execve fails and restart returns; path still succeeds, because the file
  // exists.
  chmod(plain.c_str(), 0644);
  RestartTarget t{plain, ""};
  auto [code, err] = t.restart(0, {plain});
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(err);
  EXPECT_NE(err.message().find(plain), std::string::npos) << err.message();
}

}  // namespace
}  // namespace zuv::cmd::zuv
