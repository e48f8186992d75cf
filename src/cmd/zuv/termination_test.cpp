// SIGTERM and SIGHUP against the program's own handlers: a save under way finishes
// before the process ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/tempdir.h"
#include "base/testing/testing.h"
#include "cmd/zuv/crash.h"
#include "core/buffer/buffer.h"
#include "core/buffer/save_copies.h"
#include "core/buffer/testing_buffer_test.h"

namespace zuv::cmd::zuv {
namespace {

using buffer::SaveStep;

// A line with a five-digit number and a three-letter word is 38 bytes, so 60000 lines make about
// 2.2 MiB and 90000 about 3.2 MiB.
std::string Lines(const char* word, int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += std::string(word) + " line " + std::to_string(i) + " of a file of a few MiB\n";
  return s;
}

TEST(Termination, ASignalDuringASaveWaitsForTheSaveToEnd) {
  const std::string oldText = Lines("old", 60000), newText = Lines("new", 90000);
  // Rows without a link signal at the temporary-file steps; linked rows signal at the copy and
  // in-place steps.
  struct Case {
    int sig;
    bool linked;  // a second name makes the save write in place
    SaveStep at;
  };
  const Case cases[] = {
      {SIGTERM, false, SaveStep::TempWriting},
      {SIGHUP, false, SaveStep::TempWritten},
      {SIGHUP, true, SaveStep::CopyWriting},
      {SIGTERM, true, SaveStep::Writing},
      {SIGHUP, true, SaveStep::Written},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) + " at step " + std::to_string(static_cast<int>(c.at)));
    base::TempDir dir("zuvterm");
    const std::string p = dir.WriteFile("f", oldText);
    if (c.linked) {
      // Both names must read as the new text afterwards, which holds only if the save kept the
      // shared file instead of replacing one name.
      ASSERT_EQ(::link(p.c_str(), dir.Join("g").c_str()), 0);
    }
    buffer::Buffer b;
    ASSERT_FALSE(b.LoadFile(p));
    b.SetText(newText);
    // The new text already ends in a newline, so the saved file must equal it exactly.
    b.InsertFinalNewline = true;
    auto run = buffer::testing::SignalDuringSave(c.at, c.sig, [&] {
      // As the program's start-up installs them.
      installCrashHandlers("test", dir.Join("crash.log"));
      if (b.SaveFile(p)) ::_exit(3);
    });
    // Without this, a signal that was never sent at the chosen step would leave the later checks
    // proving nothing.
    ASSERT_TRUE(run.reached);
    ASSERT_TRUE(WIFSIGNALED(run.status)) << "exit " << WEXITSTATUS(run.status) << " (3: the save failed)";
    EXPECT_EQ(WTERMSIG(run.status), c.sig);
    // Compared inside EXPECT_TRUE, so a mismatch does not print megabytes of text.
    EXPECT_TRUE(::zuv::testing::ReadFile(p) == newText);
    if (c.linked) {
      EXPECT_TRUE(::zuv::testing::ReadFile(dir.Join("g")) == newText);
    }
    const std::vector<std::string> names = c.linked ? std::vector<std::string>{"f", "g"} : std::vector<std::string>{"f"};
    // The exact listing also fails on a leftover temporary file, a save copy or a crash.log.
    EXPECT_EQ(buffer::testing::Entries(dir.path()), names);
    EXPECT_THAT(buffer::InterruptedSaveCopies(p), ::testing::IsEmpty());
  }
}

TEST(Termination, ASignalDuringARestoreWaitsForIt) {
  base::TempDir dir("zuvterm");
  const std::string oldText = Lines("old", 60000);
  // The target holds a truncated save and the copy beside it the full earlier text.
  const std::string p = dir.WriteFile("f", "cut"), copy = dir.WriteFile(".f.zuv-5.bak", oldText);
  auto run = buffer::testing::SignalDuringSave(SaveStep::Writing, SIGTERM, [&] {
    installCrashHandlers("test", dir.Join("crash.log"));
    if (buffer::RestoreSaveCopy(copy, p)) ::_exit(3);
  });
  ASSERT_TRUE(run.reached);
  ASSERT_TRUE(WIFSIGNALED(run.status)) << "exit " << WEXITSTATUS(run.status) << " (3: the restore failed)";
  EXPECT_EQ(WTERMSIG(run.status), SIGTERM);
  EXPECT_TRUE(::zuv::testing::ReadFile(p) == oldText);
  // A finished restore removes the copy, so only the target remains.
  EXPECT_EQ(buffer::testing::Entries(dir.path()), std::vector<std::string>{"f"});
}

}  // namespace
}  // namespace zuv::cmd::zuv
