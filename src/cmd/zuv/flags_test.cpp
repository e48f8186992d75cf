/*
 * Checks option parsing against a table of argument lists, then the help and version scan, then
 * the piped-input test on real descriptors. Each row is parsed on its own and compared field by
 * field, so it also proves which fields must keep their defaults. A new field in CliFlags needs
 * its own comparison in the loop, or the table won't notice it.
 */
#include "cmd/zuv/flags.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

#include "base/tempdir.h"
#include "tui/testing/pty.h"

namespace zuv::cmd::zuv {
namespace {

struct FlagCase {
  std::vector<std::string> args;
  CliFlags want;
};

// Starts from the defaults, so a row names only the fields that its arguments change.
CliFlags F(std::function<void(CliFlags&)> set) {
  CliFlags f;
  set(f);
  return f;
}

TEST(ParseFlags, Table) {
  // Option names are compared whole and with case, so "--exec=x" and "--DEBUG" match nothing. A
  // value is taken even if it looks like an option, which is why "--exec --debug" expects a script
  // named "--debug" and no debug mode.
  std::vector<FlagCase> cases = {
      {{"notes.txt", "--welcome", "-h"}, {}},
      // A value-taking option at the end sets only its flags.
      {{"--exec"}, F([](CliFlags& f) { f.noForward = true; })},
      {{"--exec", "--debug"}, F([](CliFlags& f) { f.exec = "--debug"; f.noForward = true; })},
      {{"--size", "100x"}, F([](CliFlags& f) { f.sizeW = 100; f.noForward = true; })},
      {{"--size", "120x40"}, F([](CliFlags& f) { f.sizeW = 120; f.sizeH = 40; f.noForward = true; })},
      {{"--size", "big"}, F([](CliFlags& f) { f.noForward = true; })},
      {{"--workspace", "--debug"}, F([](CliFlags& f) { f.noForward = true; })},
      {{"--workspace"}, F([](CliFlags& f) { f.noForward = true; })},
      // --config and --exec-split-on leave forwarding allowed.
      {{"--config"}, {}},
      {{"--config", "a.json", "f.txt"}, F([](CliFlags& f) { f.configFile = "a.json"; })},
      {{"--exec-split-on", "|"}, F([](CliFlags& f) { f.execSplitOn = "|"; })},
      {{"--exec=x", "--config=y"}, {}},
      {{"--config", "a", "--config", "b"}, F([](CliFlags& f) { f.configFile = "b"; })},
      {{"--size", "10x10", "--size", "30x"}, F([](CliFlags& f) { f.sizeW = 30; f.noForward = true; })},
      {{"-", "--listen", "--new-window"},
       F([](CliFlags& f) { f.stdin = true; f.listen = true; f.noForward = true; })},
      {{"--plugin", "p.lua", "--debug"},
       F([](CliFlags& f) { f.pluginFile = "p.lua"; f.debug = true; f.noForward = true; })},
      {{"--DEBUG", "-debug"}, {}},
  };
  for (const auto& c : cases) {
    // The joined arguments label a failure, since the rows all share the same checks.
    std::string name;
    for (const auto& a : c.args) name += a + " ";
    CliFlags got = parseFlags(c.args);
    EXPECT_EQ(got.configFile, c.want.configFile) << name;
    EXPECT_EQ(got.pluginFile, c.want.pluginFile) << name;
    EXPECT_EQ(got.exec, c.want.exec) << name;
    EXPECT_EQ(got.execSplitOn, c.want.execSplitOn) << name;
    EXPECT_EQ(got.sizeW, c.want.sizeW) << name;
    EXPECT_EQ(got.sizeH, c.want.sizeH) << name;
    EXPECT_EQ(got.debug, c.want.debug) << name;
    EXPECT_EQ(got.listen, c.want.listen) << name;
    EXPECT_EQ(got.stdin, c.want.stdin) << name;
    EXPECT_EQ(got.noForward, c.want.noForward) << name;
  }
}

TEST(ParseFlags, HelpAndVersionScanTakesTheFirst) {
  EXPECT_EQ(scanHelpVersion({"--exec", "x", "--help"}), EarlyExit::kHelp);
  EXPECT_EQ(scanHelpVersion({"-v", "--help"}), EarlyExit::kVersion);
  // Unlike parseFlags, the scan doesn't skip values, so the "-h" after "--config" counts as a
  // request for help.
  EXPECT_EQ(scanHelpVersion({"--config", "-h", "-v"}), EarlyExit::kHelp);
  EXPECT_EQ(scanHelpVersion({"--HELP", "--version=1"}), EarlyExit::kNone);
}

TEST(StdinIsPiped, ByKindOfDescriptor) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // Nothing has been written to the pipe: only the kind of descriptor is examined, so the call
  // can't block on a read.
  EXPECT_TRUE(stdinIsPiped(p[0]));
  close(p[0]);
  close(p[1]);

  base::TempDir dir("zuvstdin");
  int f = open(dir.WriteFile("in.txt", "x").c_str(), O_RDONLY);
  EXPECT_TRUE(stdinIsPiped(f));
  close(f);

  // A character device, so input redirected from here doesn't count as piped text.
  int null = open("/dev/null", O_RDONLY);
  EXPECT_FALSE(stdinIsPiped(null));
  close(null);

  int sv[2];
  // Sockets are neither FIFOs nor regular files, even though they carry a stream as a pipe does.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  EXPECT_FALSE(stdinIsPiped(sv[0]));
  close(sv[0]);
  close(sv[1]);

  tui::testing::Pty pty;
  EXPECT_FALSE(stdinIsPiped(pty.Slave()));
  // fstat fails on an invalid descriptor, and that failure reads as not piped.
  EXPECT_FALSE(stdinIsPiped(-1));
}

}  // namespace
}  // namespace zuv::cmd::zuv
