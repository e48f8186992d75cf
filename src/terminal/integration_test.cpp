/*
 * Exercises the integration against real files in temporary folders, with XDG_CACHE_HOME pointing
 * there so that the user's own cache stays untouched. The tests cover the rewritten launch and its
 * file modes, the launches that must pass through unchanged, the keep-or-replace choice of
 * writeIntegration, and the folders it refuses. The last two look at the script itself, first as
 * text and then by running it in bash.
 */
#include "terminal/integration.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "base/tempdir.h"

namespace zuv::terminal {
namespace {

// Declared after the TempDir in each test, so the variable is unset before the folder goes away.
struct EnvCache {
  explicit EnvCache(const std::string& dir) { setenv("XDG_CACHE_HOME", dir.c_str(), 1); }
  ~EnvCache() { unsetenv("XDG_CACHE_HOME"); }
};

TEST(IntegrationTest, BashGetsRcfile) {
  base::TempDir dir("zuv-integ");
  EnvCache env(dir.path());
  auto [shell, args] = IntegrateShell("/usr/local/bin/bash", {});
  EXPECT_EQ(shell, "/usr/local/bin/bash");
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[0], "--rcfile");
  EXPECT_TRUE(args[1].ends_with("zuv/shell-integration/bash-integration.sh"));
  struct stat st;
  ASSERT_EQ(::stat((dir.path() + "/zuv/shell-integration").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(args[1].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(IntegrationTest, OthersUnchangedAndNothingWritten) {
  base::TempDir dir("zuv-integ");
  EnvCache env(dir.path());
  struct Case {
    std::string shell;
    std::vector<std::string> args;
  };
  // "/opt/bashful" shows that the whole base name must match, not just its start.
  const Case cases[] = {{"/bin/bash", {"-l"}}, {"/usr/bin/zsh", {}}, {"/bin/sh", {}}, {"/opt/bashful", {}}};
  for (const Case& c : cases) {
    auto [shell, args] = IntegrateShell(c.shell, c.args);
    EXPECT_EQ(shell, c.shell);
    EXPECT_EQ(args, c.args);
  }
  struct stat st;
  // Not even the "zuv" folder exists, since the shell and arguments are checked before anything is
  // created.
  EXPECT_NE(::stat((dir.path() + "/zuv").c_str(), &st), 0);
}

TEST(IntegrationTest, IdenticalFileKeptEditedReplaced) {
  base::TempDir dir("zuv-integ");
  std::string folder = dir.path() + "/zuv/shell-integration";
  auto p = writeIntegration(folder, "s.sh", "abc");
  ASSERT_TRUE(p.ok());
  // A time of 1000 seconds after the epoch serves as a tell-tale: a rewrite would bring the
  // current time, so finding 1000 later proves the file was left alone.
  struct timespec old[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p->c_str(), old, 0), 0);
  ASSERT_TRUE(writeIntegration(folder, "s.sh", "abc").ok());
  struct stat st;
  ASSERT_EQ(::stat(p->c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000);
  std::ofstream(*p) << "edited";
  ASSERT_TRUE(writeIntegration(folder, "s.sh", "abc").ok());
  std::ifstream in(*p);
  std::string got((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(got, "abc");
}

TEST(IntegrationTest, UnsafeFolderGetsNoIntegration) {
  base::TempDir dir("zuv-integ");
  EnvCache env(dir.path());
  std::string folder = dir.path() + "/zuv/shell-integration";
  ASSERT_TRUE(writeIntegration(folder, "x", "y").ok());
  // 0770 & 022 is 020, the group write bit, which is enough for a refusal.
  ASSERT_EQ(::chmod(folder.c_str(), 0770), 0);
  auto [s1, a1] = IntegrateShell("/bin/bash", {});
  EXPECT_TRUE(a1.empty());
  // A link in place of the folder.
  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  // The link's target is a folder of this user with mode 0700, so the refusal can come only from
  // the link itself.
  std::string real = dir.path() + "/elsewhere";
  ASSERT_EQ(::rename(folder.c_str(), real.c_str()), 0);
  ASSERT_EQ(::symlink(real.c_str(), folder.c_str()), 0);
  auto [s2, a2] = IntegrateShell("/bin/bash", {});
  EXPECT_TRUE(a2.empty());
}

TEST(IntegrationTest, ScriptShape) {
  std::string_view s = BashIntegrationScript();
  EXPECT_TRUE(s.starts_with("# zuv bash shell integration, loaded with --rcfile in place of ~/.bashrc.\n"));
  EXPECT_NE(s.find("PROMPT_COMMAND+=(__zuv_prompt_mark)"), std::string_view::npos);
  EXPECT_TRUE(s.ends_with("\n"));
}

TEST(IntegrationTest, BashAcceptsTheScript) {
  if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no bash";
  base::TempDir dir("zuv-integ");
  std::string script = dir.WriteFile("s.sh", BashIntegrationScript());
  // HOME is the temporary folder, which keeps the user's own .bashrc out of the result. Calling
  // the mark function twice must still leave one mark in PS1 and one in PS0.
  std::string cmd = "HOME=" + dir.path() + " PS1='$ ' /bin/bash -c '. " + script +
                    "; PS1=\"$ \"; __zuv_prompt_mark; __zuv_prompt_mark; printf %s \"$PS1|$PS0|$PROMPT_COMMAND\"'";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[512] = {};
  size_t n = fread(buf, 1, sizeof buf - 1, p);
  pclose(p);
  EXPECT_EQ(std::string(buf, n), "\\[\\e]133;A\\a\\]$ |\\e]133;C\\a|__zuv_prompt_mark");
}

}  // namespace
}  // namespace zuv::terminal
