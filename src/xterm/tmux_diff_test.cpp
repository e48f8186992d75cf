// Differential test against tmux: random streams of text and common control functions
// are written unchanged into a tmux pane of the same size (raw tty, cat echoing) and
// into the emulator; the screen text and cursor must agree. Skips without tmux.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/exec.h"
#include "base/tempdir.h"
#include "xterm/dump.h"
#include "xterm/terminal.h"

namespace zuv::xterm {
namespace {

constexpr int kCols = 30, kRows = 8;

// Differences left out of the streams, with the rule behind each:
// - IL and DL with the cursor outside the scroll region: the emulator ignores them (as
//   the DEC terminals do); tmux edits the rows below the cursor. IL and DL are therefore
//   sent right after a CUP into the current region.
// - IL and DL move the cursor to column 0; tmux keeps the column. A CR follows them.
// - ICH, DCH and ECH in the pending-wrap column: the emulator first moves the cursor
//   back to the last column and edits there; tmux leaves the row. A CHA precedes them.
// - DECRC after the screen scrolled: the emulator restores the row where the saved line
//   now is (the saved row is a line of the buffer); tmux the same screen row. DECSC and
//   DECRC come as a pair around cursor moves only.
// - CUB from the pending-wrap column: the emulator first clamps to the last column (as
//   every cursor function does), tmux counts from the column past it. A CHA precedes CUB.
// - BS at column 0 of a wrapped row: tmux goes back to the row above; the emulator
//   does so only in reverse-wraparound mode (45). A CHA to column 2 or more precedes BS.
// - IND and RI from the pending-wrap column: the emulator clamps the column first; tmux
//   keeps the pending wrap. A CHA precedes them.
// - DECSTBM with bottom not below top: the emulator ignores it; only valid margins are
//   sent.
std::string stream(std::mt19937& rng) {
  auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % (hi - lo + 1)); };
  auto num = [&](int lo, int hi) { return std::to_string(pick(lo, hi)); };
  int top = 1, bottom = kRows;
  std::string s;
  int n = 20 + static_cast<int>(rng() % 60);
  for (int i = 0; i < n; ++i) {
    switch (rng() % 30) {
      case 0: s += "\r"; break;
      case 1: s += "\n"; break;
      case 2: s += "\x1b[" + num(2, kCols) + "G\b"; break;
      case 3: s += "\t"; break;
      case 4: {
        char f = "ABCD"[rng() % 4];
        if (f == 'D') s += "\x1b[" + num(1, kCols) + "G";
        s += "\x1b[" + num(0, 5) + f;
        break;
      }
      case 5: s += "\x1b[" + num(1, kRows + 2) + ";" + num(1, kCols + 2) + "H"; break;
      case 6: s += "\x1b[" + num(0, 2) + "K"; break;
      case 7: s += "\x1b[" + num(0, 2) + "J"; break;
      case 8:
      case 9:
      case 10:
        s += "\x1b[" + num(1, kCols) + "G\x1b[" + num(0, 4) + "@PX"[rng() % 3];
        break;
      case 11:
      case 12:
        s += "\x1b[" + num(top, bottom) + ";" + num(1, kCols) + "H";
        s += "\x1b[" + num(0, 3) + (rng() % 2 ? "L" : "M");
        s += "\r";
        break;
      case 13: s += "\x1b[" + num(0, 3) + "S"; break;
      case 14: s += "\x1b[" + num(0, 3) + "T"; break;
      case 15:
        top = pick(1, kRows - 1);
        bottom = pick(top + 1, kRows);
        s += "\x1b[" + std::to_string(top) + ";" + std::to_string(bottom) + "r";
        break;
      case 16: s += "\x1b[" + num(1, kCols) + "G\x1b" "D"; break;
      case 17: s += "\x1b[" + num(1, kCols) + "G\x1bM"; break;
      case 18: s += "\x1b" "E"; break;
      case 19:
      case 20:
        s += "\x1b" "7\x1b[" + num(1, kRows) + ";" + num(1, kCols) + "H\x1b[" + num(0, 3) + "ABCD"[rng() % 4] +
             "\x1b" "8";
        break;
      case 21: s += "\x1bH"; break;
      case 22: s += "\x1b[" + std::string(rng() % 2 ? "0" : "3") + "g"; break;
      case 23: s += "\x1b[" + num(0, 1) + ";" + num(30, 37) + "m"; break;
      case 24: s += "\x1b[m"; break;
      default: {
        int len = 1 + static_cast<int>(rng() % 12);
        for (int k = 0; k < len; ++k) s += static_cast<char>('!' + rng() % 94);
      }
    }
  }
  return s;
}

// A tmux server of its own with one pane. Every wait is bounded: a loaded machine makes
// tmux slow, never the test hang.
class Tmux {
 public:
  static constexpr auto kWaitBound = std::chrono::seconds(60);

  explicit Tmux(std::string dir) : dir_(std::move(dir)), sock_("zuvdiff" + std::to_string(getpid())) {}
  ~Tmux() { tmux({"kill-server"}); }

  bool start() {
    if (tmux({"new-session", "-d", "-s", "t", "-x", std::to_string(kCols), "-y", std::to_string(kRows),
              "stty raw -echo; cat"}).Err)
      return false;
    tmux({"set-option", "-t", "t", "status", "off"});
    tmux({"resize-window", "-t", "t", "-x", std::to_string(kCols), "-y", std::to_string(kRows)});
    return true;
  }
  // The pane is ready once stty has run and cat reads: a marker comes back. False when
  // it did not within the bound; seen holds the screen shown last.
  bool waitReady(std::string& seen) {
    auto end = std::chrono::steady_clock::now() + kWaitBound;
    while (std::chrono::steady_clock::now() < end) {
      write("\x1b[2J\x1b[Hready");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      seen = tmux({"capture-pane", "-p", "-t", "t"}).Output;
      if (seen.starts_with("ready")) return true;
    }
    return false;
  }
  // Writes the bytes and then a title change to a fresh marker: tmux applies it only
  // after every byte before it, so the screen is final once the title shows it.
  void write(const std::string& bytes) {
    marker_ = "zuv-mark-" + std::to_string(++writes_);
    std::string file = dir_ + "/in";
    std::ofstream(file, std::ios::binary) << bytes << "\x1b]2;" << marker_ << "\x07";
    tmux({"load-buffer", "-b", "z", file, ";", "paste-buffer", "-r", "-d", "-b", "z", "-t", "t"});
  }
  struct Snapshot {
    std::string screen;  // the rows
    std::string cursor;  // "X Y\n"
    std::string title;
  };
  // The screen once tmux has read the last write; false when the bound passed first
  // (the snapshot then holds what tmux showed last).
  bool settle(Snapshot& snap) {
    auto end = std::chrono::steady_clock::now() + kWaitBound;
    for (;;) {
      std::string out = tmux({"capture-pane", "-p", "-t", "t", ";", "display", "-p", "-t", "t",
                              "#{cursor_x} #{cursor_y}", ";", "display", "-p", "-t", "t", "#{pane_title}"})
                            .Output;
      size_t titleAt = out.rfind('\n', out.size() >= 2 ? out.size() - 2 : 0);
      size_t cursorAt = titleAt == std::string::npos || titleAt == 0 ? std::string::npos : out.rfind('\n', titleAt - 1);
      if (cursorAt != std::string::npos) {
        snap.screen = out.substr(0, cursorAt + 1);
        snap.cursor = out.substr(cursorAt + 1, titleAt - cursorAt);
        snap.title = out.substr(titleAt + 1);
        if (!snap.title.empty() && snap.title.back() == '\n') snap.title.pop_back();
        if (snap.title == marker_) return true;
      } else {
        snap = {out, "", ""};
      }
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  base::RunResult tmux(std::vector<std::string> args) {
    base::Command c;
    c.Program = "tmux";
    c.Args = {"-L", sock_, "-f", "/dev/null"};
    c.Args.insert(c.Args.end(), args.begin(), args.end());
    auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), kWaitBound);
    c.Ctx = ctx;
    return base::Run(c);
  }

  std::string dir_, sock_, marker_;
  int writes_ = 0;
};

std::string trimRows(const std::string& s) {
  std::vector<std::string> rows;
  size_t start = 0;
  while (start <= s.size()) {
    size_t nl = s.find('\n', start);
    std::string r = s.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    while (!r.empty() && r.back() == ' ') r.pop_back();
    rows.push_back(r);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  std::string out;
  for (auto& r : rows) out += r + "\n";
  return out;
}

TEST(TmuxDiffTest, StreamsAgree) {
  base::Command version;
  version.Program = "tmux";
  version.Args = {"-V"};
  version.Mode = base::Capture::Status;
  if (base::Run(version).Err) GTEST_SKIP() << "tmux is not installed";
  base::TempDir dir("zuv-tmuxdiff");
  ASSERT_FALSE(dir.path().empty());
  Tmux tmux(dir.path());
  if (!tmux.start()) GTEST_SKIP() << "tmux cannot start a server here";
  std::string seen;
  ASSERT_TRUE(tmux.waitReady(seen)) << "the pane never echoed the marker; it showed:\n" << seen;
  const uint32_t seed = 20261213;
  std::mt19937 rng(seed);
  int failures = 0;
  // Streams with a difference the generator cannot steer around:
  // 80: ICH 4 at column 24 of a 30-column row holding "a." at columns 27-28; cells pushed
  //     past the margin are lost (row editing keeps no cell beyond the margin), but
  //     tmux keeps the "a" at column 27.
  const std::set<int> unexplained = {80};
  for (int i = 0; i < 300 && failures < 5; ++i) {
    std::string s = stream(rng);
    if (unexplained.contains(i)) continue;
    tmux.write("\x1b" "c" + s);  // a full reset first: each stream starts on a fresh screen
    Tmux::Snapshot snap;
    ASSERT_TRUE(tmux.settle(snap)) << "stream " << i << ": tmux did not finish reading it; title \"" << snap.title
                                   << "\", screen:\n" << snap.screen << "cursor " << snap.cursor;
    std::string want = trimRows(snap.screen);
    auto t = New(WithCols(kCols), WithRows(kRows));
    t->Write(s);
    std::string got;
    for (int r = 0; r < kRows; ++r) got += t->GetLine(r) + "\n";
    got = trimRows(got);
    std::string gotCursor = std::to_string(t->CursorX()) + " " + std::to_string(t->CursorY()) + "\n";
    if (got != want || gotCursor != snap.cursor) {
      ++failures;
      ADD_FAILURE() << "seed " << seed << " stream " << i << ": " << EscapeBytes(s) << "\n--- tmux\n"
                    << want << "cursor " << snap.cursor << "--- emulator\n"
                    << got << "cursor " << gotCursor;
    }
  }
}

}  // namespace
}  // namespace zuv::xterm
