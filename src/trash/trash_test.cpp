/*
 * Runs MoveContext against small scripts that play gio, and once against the installed gio. PATH
 * is pointed at a temporary folder so that the script is what the lookup finds. Each script logs
 * its arguments before acting, which lets a test tell whether gio started and exactly what it was
 * given.
 */
#include "trash/trash.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/tempdir.h"
#include "base/testing/env.h"

namespace zuv::trash {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string readFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A folder whose "bin" is the whole search path, holding a stand-in gio that logs its
// arguments and then runs `body`.
struct StandIn {
  // log and path are initialised from dir, so it must stay the first member.
  base::TempDir dir{"zuv-trash"};
  std::string log = dir.Join("gio.log");
  testing::ScopedEnv path{"PATH", dir.Join("bin").c_str()};
  explicit StandIn(const std::string& body) {
    fs::create_directories(dir.Join("bin"));
    // The log line comes before the body, so a script that fails or hangs still leaves its trace.
    EXPECT_TRUE(testing::WriteScript(dir.Join("bin/gio"), "echo \"$@\" >> '" + log + "'\n" + body));
  }
  bool started() const { return fs::exists(log); }
};

TEST(Trash, MissingPathFailsBeforeGioStarts) {
  StandIn gio("exit 0");
  const std::string missing = gio.dir.Join("nope.txt");
  base::Error err = MoveContext(base::Context::Background(), missing);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "trash " + missing + ": lstat " + missing + ": no such file or directory");
  EXPECT_FALSE(gio.started());
}

TEST(Trash, GioFailuresCarryItsExplanationOrTheExitStatus) {
  struct Case {
    std::string body, tail;
  } cases[] = {
      {"echo boom; exit 1", ": boom"},
      {"echo '  boom  ' >&2; exit 1", ": boom"},
      {"exit 1", "exit status 1"},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case keeps the log to one run.
    StandIn gio(c.body);
    const std::string file = gio.dir.WriteFile("a.txt", "x");
    base::Error err = MoveContext(base::Context::Background(), file);
    ASSERT_TRUE(err) << c.body;
    EXPECT_TRUE(endsWith(err.message(), c.tail)) << err.message();
    EXPECT_EQ(err.message().rfind("trash " + file + ": ", 0), 0u) << err.message();
    // echo joins the arguments with spaces, so this one line shows the "--" before the path and
    // that gio ran exactly once.
    EXPECT_EQ(readFile(gio.log), "trash -- " + file + "\n");
  }
}

TEST(Trash, WithoutGioTheReasonIsNamed) {
  base::TempDir dir("zuv-trash");
  // The "empty" folder is never created, so the lookup has nowhere to find gio.
  testing::ScopedEnv path("PATH", dir.Join("empty").c_str());
  const std::string file = dir.WriteFile("a.txt", "x");
  base::Error err = MoveContext(base::Context::Background(), file);
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("system Trash requires gio (GLib): "), std::string::npos) << err.message();
  EXPECT_TRUE(fs::exists(file));
}

TEST(Trash, HangingGioIsCutOffAndCancelledCallsStartNothing) {
  StandIn gio("exec /bin/sleep 30");
  const std::string file = gio.dir.WriteFile("a.txt", "x");
  auto t0 = std::chrono::steady_clock::now();
  base::Error err = MoveContext(base::Context::Background(), file, 100ms);
  ASSERT_TRUE(err);
  EXPECT_TRUE(endsWith(err.message(), "context deadline exceeded")) << err.message();
  // 10s lies well above the 100ms limit and well below the 30s sleep: a slow machine passes, but
  // waiting for the script to finish does not.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);

  // The first run wrote the log, which would make started() true below.
  fs::remove(gio.log);
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  cancel();
  err = MoveContext(ctx, file);
  // The context is checked before the path, and its error comes back without the "trash" prefix.
  EXPECT_EQ(err, base::ErrCanceled());
  EXPECT_FALSE(gio.started());
}

TEST(Trash, InvalidPaths) {
  // The length 3 keeps the bytes from the NUL onward; without it the string would end after "a".
  for (const std::string& p : {std::string(), std::string("a\0b", 3)}) {
    base::Error err = MoveContext(base::Context::Background(), p);
    ASSERT_TRUE(err);
    EXPECT_TRUE(endsWith(err.message(), ": invalid argument")) << err.message();
  }
}

// The real gio, with the desktop's trash inside a temporary home.
TEST(Trash, RealGioMovesANameBeginningWithADash) {
  base::TempDir dir("zuv-trash");
  testing::ScopedEnv home("HOME", dir.Join("home").c_str());
  // gio keeps the home trash under XDG_DATA_HOME, so both variables point into the temporary
  // folder and the user's own trash is left alone.
  testing::ScopedEnv data("XDG_DATA_HOME", dir.Join("home/.local/share").c_str());
  fs::create_directories(dir.Join("home/.local/share"));
  const std::string file = dir.WriteFile("home/-a.txt", "hello");
  base::Error err = MoveContext(base::Context::Background(), file);
  ASSERT_FALSE(err) << err.message();
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(readFile(dir.Join("home/.local/share/Trash/files/-a.txt")), "hello");
}

}  // namespace
}  // namespace zuv::trash
