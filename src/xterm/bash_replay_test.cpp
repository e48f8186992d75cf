// Replays what bash wrote while keys were typed at its prompt (testdata/bash, recorded
// from bash --norc with PS1="$ " and LANG=C.UTF-8): "<name>.typed" up to the last key
// before Enter, "<name>.ran" from Enter to the next prompt. Readline moves the cursor by
// its own count of cells, so the emulator only shows the line bash holds (and runs) when
// both count every character alike.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "xterm/terminal.h"

namespace zuv::xterm {
namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(ZUV_TESTDATA_DIR) + "/bash/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Screen row y with the blanks and spaces at its end dropped (readline pads a row whose
// last cell a wide character does not fit).
std::string row(const Terminal& t, int y) {
  std::string r = t.Buffer()->Lines->Get(t.Buffer()->YBase + y)->TranslateToString(true);
  while (!r.empty() && r.back() == ' ') r.pop_back();
  return r;
}

TEST(BashReplay, TheScreenShowsTheLineBashRuns) {
  struct Case {
    const char* name;
    int cols, rows;
    std::vector<std::string> shown;  // the rows of the prompt and the line bash holds
    int cursorX, cursorY;
  };
  const Case cases[] = {
      // "echo 😀😀 ab", Left four times, Z.
      {"emoji", 40, 6, {"$ echo \xF0\x9F\x98\x80Z\xF0\x9F\x98\x80 ab"}, 10, 0},
      // "echo 中文字 ab", Left five times, Z, then Ctrl+L: bash's own redraw.
      {"cjk", 40, 6, {"$ echo \xE4\xB8\xADZ\xE6\x96\x87\xE5\xAD\x97 ab"}, 10, 0},
      // A line wider than 20 columns whose emoji does not fit the first row's last cell;
      // Left seven times back over the wrap, Z, Backspace, Y.
      {"wrap",
       20,
       6,
       {"$ echo ab\xF0\x9F\x98\x80\xE4\xB8\xADY\xF0\x9F\x98\x80\xE5\xAD\x97x",
        "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xE4\xB8\xAD\xE6\x96\x87"},
       14,
       0},
      // "echo co", a soft hyphen, "op ab", Left six times, Z.
      {"softhyphen", 40, 6, {"$ echo coZ\xC2\xADop ab"}, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = New(WithCols(c.cols), WithRows(c.rows));
    t->Write(fixture(std::string(c.name) + ".typed"));
    const int n = static_cast<int>(c.shown.size());
    for (int y = 0; y < n; ++y) EXPECT_EQ(row(*t, y), c.shown[y]) << "row " << y;
    EXPECT_EQ(t->CursorX(), c.cursorX);
    EXPECT_EQ(t->CursorY(), c.cursorY);
    // echo prints the line bash held on the row after it.
    t->Write(fixture(std::string(c.name) + ".ran"));
    std::string line;
    for (const std::string& r : c.shown) line += r;
    EXPECT_EQ("$ echo " + row(*t, n), line);
  }
}

}  // namespace
}  // namespace zuv::xterm
