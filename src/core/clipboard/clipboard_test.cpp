/*
 * Runs the bridge and RunHelper against shell scripts that act as the clipboard programs, so real
 * processes, pipes and signals are exercised without a desktop. The bridge tests first build a
 * FakeHelpers, which points PATH at its own folder and clears both display variables; a test then
 * installs scripts and sets the variables it needs. What ran is judged mostly from files the
 * scripts leave behind. The environment is process-wide, so these tests must not run in parallel
 * threads of one process.
 */
#include "core/clipboard/clipboard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/tempdir.h"
#include "base/text.h"
#include "core/clipboard/helper.h"

namespace zuv::clipboard {
namespace {

using ::testing::Optional;

// A file that cannot be opened also reads as "", which is how an absent log comes to mean that no
// helper ran.
std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Fake clipboard helpers in a temporary folder that becomes the whole PATH. Each one
// appends its name and arguments to "log", stores its input in "<name>.in" and prints
// the content of "paste" when asked for output.
class FakeHelpers {
 public:
  FakeHelpers() {
    setenv("PATH", bin().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("DISPLAY");
  }
  std::string bin() const { return dir_.Join("bin"); }
  std::string Join(std::string_view rel) const { return dir_.Join(rel); }

  // Installs a helper; body runs after the logging (default: store input or paste).
  void Install(const std::string& name, const std::string& body = "") {
    // Script bodies name tools such as /bin/cat in full because PATH holds nothing but the fakes.
    std::string script = "#!/bin/sh\necho \"" + name + " $*\" >> " + dir_.Join("log") + "\n";
    if (!body.empty()) {
      script += body + "\n";
    } else {
      // The arguments tell a paste from a copy: -o is xclip's, --output xsel's and --no-newline
      // wl-paste's; anything else is a copy and stores its input.
      script += "case \"$*\" in *-o*|*--output*|*--no-newline*) /bin/cat " + dir_.Join("paste") +
                " ;; *) /bin/cat > " + dir_.Join(name + ".in") + " ;; esac\n";
    }
    std::string p = dir_.WriteFile("bin/" + name, script);
    ::chmod(p.c_str(), 0755);
  }
  // Leaves only "ran" in the log, and can sit in a folder that the constructor does not put on
  // PATH.
  void InstallAt(const std::string& rel, const std::string& name) {
    std::string p = dir_.WriteFile(rel + "/" + name, "#!/bin/sh\necho ran >> " + dir_.Join("log") + "\n");
    ::chmod(p.c_str(), 0755);
  }
  void SetPaste(std::string_view text) const { dir_.WriteFile("paste", text); }
  std::string Log() const { return Slurp(dir_.Join("log")); }

 private:
  base::TempDir dir_;
};

TEST(ClipboardTest, WithoutDisplayOnlyTheTerminalGetsTheText) {
  FakeHelpers fake;
  // All helpers are installed, so the empty log must come from the missing display variables and
  // not from missing programs.
  for (auto n : {"wl-copy", "wl-paste", "xclip", "xsel"}) fake.Install(n);
  Bridge b;
  std::vector<std::string> writes;
  b.SetOSCWriter([&](std::string_view s) { writes.emplace_back(s); });
  b.Set("abc");
  EXPECT_THAT(writes, ::testing::ElementsAre("\x1b]52;c;YWJj\x07"));
  EXPECT_EQ(b.Get(), "abc");
  EXPECT_EQ(fake.Log(), "") << "no helper runs";
}

TEST(ClipboardTest, HelperChoice) {
  struct Case {
    std::string name;
    std::vector<std::string> installed;
    const char* wayland;
    const char* display;
    std::optional<std::string> copy, paste;  // the expected helper and arguments
  };
  const std::vector<Case> cases = {
      {"wayland", {"wl-copy", "wl-paste", "xclip"}, "wayland-0", ":0", "wl-copy", "wl-paste --no-newline"},
      {"wayland without its helper falls to X11",
       {"xclip", "xsel"},
       "wayland-0",
       ":0",
       "xclip -selection clipboard",
       "xclip -selection clipboard -o"},
      {"wayland without helper or display",
       {"xclip", "xsel"},
       "wayland-0",
       nullptr,
       std::nullopt,
       std::nullopt},
      {"empty wayland variable",
       {"wl-copy", "wl-paste", "xsel"},
       "",
       ":0",
       "xsel --clipboard --input",
       "xsel --clipboard --output"},
      {"xclip before xsel",
       {"xclip", "xsel"},
       nullptr,
       ":1",
       "xclip -selection clipboard",
       "xclip -selection clipboard -o"},
      {"xsel", {"xsel"}, nullptr, ":1", "xsel --clipboard --input", "xsel --clipboard --output"},
      {"no display", {"xclip", "xsel"}, nullptr, nullptr, std::nullopt, std::nullopt},
      {"nothing installed", {}, "w", ":0", std::nullopt, std::nullopt},
  };
  auto text = [](const std::optional<Program>& p) -> std::optional<std::string> {
    if (!p) return std::nullopt;
    // Drops the temporary folder: a path ending in /bin/xclip with its arguments becomes "xclip
    // -selection clipboard".
    std::string s = p->Path.substr(p->Path.rfind('/') + 1);
    for (const auto& a : p->Args) s += " " + a;
    return s;
  };
  for (const auto& c : cases) {
    // A new set per case clears both variables, so a null entry stays unset while "" is set but
    // empty.
    FakeHelpers fake;
    for (const auto& n : c.installed) fake.Install(n);
    if (c.wayland) setenv("WAYLAND_DISPLAY", c.wayland, 1);
    if (c.display) setenv("DISPLAY", c.display, 1);
    EXPECT_EQ(text(FindCopyCmd()), c.copy) << c.name;
    EXPECT_EQ(text(FindPasteCmd()), c.paste) << c.name;
    if (auto p = FindCopyCmd()) {
      EXPECT_EQ(p->Path.rfind(fake.bin(), 0), 0u) << "an absolute path from PATH";
    }
  }
}

TEST(ClipboardTest, CopyAndPasteThroughTheHelper) {
  FakeHelpers fake;
  fake.Install("xclip");
  setenv("DISPLAY", ":0", 1);
  Bridge b;
  std::vector<std::string> writes;
  b.SetOSCWriter([&](std::string_view s) { writes.emplace_back(s); });
  std::string big(1 << 20, 'z');  // more than a pipe holds
  // A byte that is not valid UTF-8 here shows that the text passes through unchanged.
  big[7] = '\xff';
  b.Set(big);
  EXPECT_EQ(Slurp(fake.Join("xclip.in")), big);
  ASSERT_EQ(writes.size(), 1u) << "both channels on every write";
  EXPECT_EQ(writes[0], "\x1b]52;c;" + base::Base64Encode(big) + "\x07");

  fake.SetPaste("from desktop\n");
  EXPECT_EQ(b.Get(), "from desktop\n") << "output is not trimmed";
  fake.SetPaste("");
  EXPECT_EQ(b.Get(), big) << "an empty desktop clipboard gives the held text";

  b.Set("");
  EXPECT_EQ(writes.back(), "\x1b]52;c;\x07");
  // The file held the big text from the first Set, so finding it empty proves a second run.
  EXPECT_TRUE(Exists(fake.Join("xclip.in")));
  EXPECT_EQ(Slurp(fake.Join("xclip.in")), "") << "the helper ran with empty input";
}

TEST(ClipboardTest, FailingPasteHelperGivesTheHeldText) {
  FakeHelpers fake;
  // The exit status alone must discard "partial"; the same script also fails the copy in Set,
  // which goes unnoticed.
  fake.Install("xsel", "/bin/echo partial; exit 3");
  setenv("DISPLAY", ":0", 1);
  Bridge b;
  b.Set("held");
  EXPECT_EQ(b.Get(), "held");
}

TEST(ClipboardTest, HangingPasteHelperIsKilledWithItsGroup) {
  FakeHelpers fake;
  std::string pidFile = fake.Join("child.pid");
  // The shell starts a child of its own and records its pid, so killing only the shell would leave
  // the sleep running.
  fake.Install("xclip", "/bin/sleep 30 & echo $! > " + pidFile + "; /bin/echo early; wait");
  setenv("DISPLAY", ":0", 1);
  Bridge b;
  b.Set("held");
  // Set has already run the same hanging script up to the limit, so timing starts after it.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(b.Get(), "held");
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(1000));
  EXPECT_LT(took, std::chrono::seconds(3));
  // The helper's own child went with it (it may linger as a zombie of init). The kill
  // is delivered asynchronously, so give it a moment to land.
  pid_t child = std::stoi(Slurp(pidFile));
  std::string proc = "/proc/" + std::to_string(child) + "/stat";
  char state = 0;
  for (int i = 0; i < 500; i++) {
    std::string stat = Slurp(proc);
    // The state letter follows the last ')' and a space, as in "12 (sleep) S 1"; searching from
    // the end copes with a ')' in the name. An empty read means the process is gone.
    state = stat.empty() ? 'X' : stat[stat.rfind(')') + 2];
    if (state == 'X' || state == 'Z') break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(state == 'X' || state == 'Z') << "the helper's child still runs: " << state;
}

TEST(ClipboardTest, DisabledSystemUsesOnlyTheHeldText) {
  // With helpers, paste text and display variable all in place, only the disabled flag can keep
  // the desktop out.
  FakeHelpers fake;
  fake.Install("wl-copy");
  fake.Install("wl-paste");
  fake.SetPaste("desktop");
  setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  Bridge b;
  int writes = 0;
  b.SetOSCWriter([&](std::string_view) { writes++; });
  b.DisableSystem();
  EXPECT_FALSE(b.SystemEnabled());
  b.Set("mine");
  EXPECT_EQ(b.Get(), "mine");
  EXPECT_EQ(writes, 0);
  EXPECT_EQ(fake.Log(), "");
}

TEST(ClipboardTest, RelativePathEntriesAreNeverUsed) {
  FakeHelpers fake;
  fake.InstallAt("rel", "xclip");
  ASSERT_EQ(::chdir(fake.Join("").c_str()), 0);
  // From this working directory "rel" leads to the installed xclip; the empty entry and "." mean
  // the directory itself. The absolute entry holds no helper, so nothing may be found.
  setenv("PATH", ("rel::.:" + fake.bin()).c_str(), 1);
  setenv("DISPLAY", ":0", 1);
  EXPECT_FALSE(FindCopyCmd().has_value());
  Bridge b;
  b.Set("x");
  EXPECT_EQ(b.Get(), "x");
  EXPECT_EQ(fake.Log(), "");
}

TEST(ClipboardTest, RunHelperReportsFailures) {
  base::TempDir dir;
  auto script = [&](const std::string& name, const std::string& body) {
    std::string p = dir.WriteFile(name, "#!/bin/sh\n" + body + "\n");
    ::chmod(p.c_str(), 0755);
    return Program{p, {}};
  };
  using std::chrono::milliseconds;
  EXPECT_THAT(RunHelper(script("ok", "/bin/cat"), "in\n", true, milliseconds(2000), milliseconds(100)),
              Optional(std::string("in\n")));
  EXPECT_EQ(RunHelper(script("bad", "exit 1"), std::nullopt, true, milliseconds(2000), milliseconds(100)),
            std::nullopt);
  EXPECT_EQ(
      RunHelper(Program{dir.Join("missing"), {}}, std::nullopt, true, milliseconds(2000), milliseconds(100)),
      std::nullopt);
  // Quits without reading a large input: no SIGPIPE for us.
  EXPECT_THAT(RunHelper(script("quit", "exit 0"), std::string(4 << 20, 'a'), false, milliseconds(2000),
                        milliseconds(100)),
              Optional(std::string()));
  // Ends while a background child still holds its output open.
  auto start = std::chrono::steady_clock::now();
  // The shell exits at once, but the sleep keeps the pipe open past the 100 ms grace, so even the
  // printed x is given up.
  EXPECT_EQ(RunHelper(script("bg", "/bin/sleep 5 & echo x"), std::nullopt, true, milliseconds(2000),
                      milliseconds(100)),
            std::nullopt);
  // Well under the child's five seconds, so the wait ended with the grace and not with the sleep.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

}  // namespace
}  // namespace zuv::clipboard
