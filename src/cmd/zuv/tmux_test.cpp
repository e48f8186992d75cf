// The program in a real terminal: tmux runs the built zuv in a private server; the
// test types through send-keys and reads the screen with capture-pane.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/tempdir.h"

namespace zuv::cmd::zuv {
namespace {

using namespace std::chrono_literals;

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

std::string ReadAll(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class Tmux {
 public:
  explicit Tmux(const base::TempDir& dir) : dir_(dir) {
    mkdir(dir.Join("config").c_str(), 0755);
    mkdir(dir.Join("home").c_str(), 0755);
    // The server, and every program it starts, sees only these.
    prefix_ = "env -u DISPLAY -u WAYLAND_DISPLAY -u TMUX ZUV_CONFIG_DIR=" + Quote(dir.Join("config")) +
              " HOME=" + Quote(dir.Join("home")) + " TERM=xterm-256color tmux -S " + Quote(dir.Join("sock")) +
              " -f /dev/null ";
  }
  ~Tmux() { Run("kill-server"); }

  // Starts `command` in `cwd` on a fresh server. A shell waits for it, writes its exit
  // status to the file "status" (tmux does not always learn a dead pane's status) and
  // lingers 2 s, so the terminal modes it left can be read before the pane dies (a dead
  // pane reports none).
  bool Start(const std::string& cwd, const std::string& command, int w = 100, int h = 30) {
    return Run("new-session -d -x " + std::to_string(w) + " -y " + std::to_string(h) + " -c " + Quote(cwd) + " " +
               Quote("sh -c " + Quote(command + "; s=$?; echo $s > " + Quote(dir_.Join("status")) + "; sleep 2; exit $s")) + " \\; set-option -s set-clipboard on \\; set-option -g remain-on-exit on")
        .second == 0;
  }

  std::pair<std::string, int> Run(const std::string& args) {
    std::string cmd = prefix_ + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {"", -1};
    std::string out;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    int status = pclose(p);
    return {out, status};
  }

  std::string Screen() { return Run("capture-pane -p").first; }
  std::string Format(const std::string& f) {
    std::string out = Run("display-message -p " + Quote(f)).first;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // Polls the screen until `want` shows, up to 10 s; returns the last screen.
  std::string WaitFor(const std::string& want) {
    std::string screen;
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
      screen = Screen();
      if (screen.find(want) != std::string::npos) return screen;
      std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "never showed " << Quote(want) << ":\n" << screen;
    return screen;
  }
  std::string WaitForFormat(const std::string& f, const std::string& want) {
    std::string got;
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
      got = Format(f);
      if (got == want) return got;
      std::this_thread::sleep_for(50ms);
    }
    return got;
  }

 private:
  const base::TempDir& dir_;
  std::string prefix_;
};

bool HaveTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

std::vector<std::string> Rows(const std::string& screen) {
  std::vector<std::string> rows;
  std::stringstream ss(screen);
  for (std::string line; std::getline(ss, line);) rows.push_back(line);
  return rows;
}

TEST(Tmux, EditSaveCopyResizeQuit) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  base::TempDir dir("zuvtmux");
  std::string work = dir.Join("work");
  std::string file = dir.WriteFile("work/file.txt", "first line\n");
  Tmux t(dir);
  ASSERT_TRUE(t.Start(work, std::string(ZUV_PROGRAM) + " file.txt"));

  std::string screen = t.WaitFor("Ln 1, Col 1");
  auto rows = Rows(screen);
  ASSERT_FALSE(rows.empty());
  EXPECT_NE(rows[0].find("File"), std::string::npos) << screen;
  EXPECT_NE(rows[0].find("Help"), std::string::npos) << screen;
  EXPECT_NE(screen.find("file.txt"), std::string::npos) << screen;
  EXPECT_NE(screen.find("first line"), std::string::npos) << screen;

  t.Run("send-keys -l 'Hello '");
  t.WaitFor("Hello first line");
  t.WaitFor("Ln 1, Col 7");

  t.Run("send-keys C-s");
  for (int i = 0; i < 200 && ReadAll(file) != "Hello first line\n"; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(ReadAll(file), "Hello first line\n");

  // The copy reaches tmux as OSC 52 through the screen's device.
  t.Run("send-keys C-a");
  t.Run("send-keys C-c");
  std::string buffer;
  for (int i = 0; i < 200; ++i) {
    auto [out, status] = t.Run("show-buffer");
    if (status == 0 && out.find("Hello first line") != std::string::npos) {
      buffer = out;
      break;
    }
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_NE(buffer.find("Hello first line"), std::string::npos) << buffer;

  t.Run("resize-window -x 80 -y 24");
  for (int i = 0; i < 200; ++i) {
    rows = Rows(t.Screen());
    if (rows.size() == 24 && rows[23].find("UTF-8") != std::string::npos) break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(rows.size(), 24u);
  EXPECT_NE(rows[23].find("UTF-8"), std::string::npos) << t.Screen();

  t.Run("send-keys C-q");
  // The main screen is back with a visible cursor.
  EXPECT_EQ(t.WaitForFormat("#{alternate_on} #{cursor_flag}", "0 1"), "0 1");
  std::string status;
  for (int i = 0; i < 200 && status.empty(); ++i) {
    status = ReadAll(dir.Join("status"));
    if (status.empty()) std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(status, "0\n") << t.Screen();
  EXPECT_EQ(t.WaitForFormat("#{pane_dead}", "1"), "1");
}

TEST(Tmux, PipedTextAndFolder) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  base::TempDir dir("zuvtmux");
  std::string work = dir.Join("work");
  dir.WriteFile("work/a.txt", "a\n");
  {
    Tmux t(dir);
    ASSERT_TRUE(t.Start(work, "echo piped text | " + std::string(ZUV_PROGRAM)));
    std::string screen = t.WaitFor("piped text");
    EXPECT_NE(screen.find("untitled"), std::string::npos) << screen;
    t.Run("send-keys C-q");
    t.Run("send-keys C-q");
    EXPECT_EQ(t.WaitForFormat("#{pane_dead}", "1"), "1");
  }
  {
    Tmux t(dir);
    ASSERT_TRUE(t.Start(work, ZUV_PROGRAM));
    t.WaitFor("Explore");
    t.Run("send-keys C-q");
    EXPECT_EQ(t.WaitForFormat("#{pane_dead}", "1"), "1");
  }
}

}  // namespace
}  // namespace zuv::cmd::zuv
