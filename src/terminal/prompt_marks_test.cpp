#include "terminal/prompt_marks.h"

#include <gtest/gtest.h>

namespace zuv::terminal {
namespace {

TEST(PromptMarksTest, Marks) {
  struct Case {
    const char* payload;
    bool marker;
  };
  const Case cases[] = {{"A", true},   {"A;redraw=0", false}, {"A;k=v;redraw=0", false}, {"AB", true},
                        {"", true},    {"C", false},          {"D", false},              {"B", true}};
  for (const Case& c : cases) {
    auto t = xterm::New(xterm::WithCols(20), xterm::WithRows(5));
    PromptMarks pm(*t);
    t->Write("\e]133;A\a");  // a marker to start from
    ASSERT_TRUE(pm.promptMarker());
    t->Write(std::string("\e]133;") + c.payload + "\a");
    EXPECT_EQ(pm.promptMarker() != nullptr, c.marker) << c.payload;
  }
}

TEST(PromptMarksTest, NoMarkOnAlternateScreen) {
  auto t = xterm::New(xterm::WithCols(20), xterm::WithRows(5));
  PromptMarks pm(*t);
  t->Write("\e[?1049h\e]133;A\a");
  EXPECT_FALSE(pm.promptMarker());
}

std::string row(xterm::Terminal& t, int y) { return t.NormalBuffer()->Lines->Get(y)->TranslateToString(true); }

TEST(PromptMarksTest, Blanking) {
  auto t = xterm::New(xterm::WithCols(20), xterm::WithRows(24));
  PromptMarks pm(*t);
  // Prompt at column 0 of row 10, cursor on row 11.
  t->Write("\e[11;1H\e]133;A\a$ " + std::string(25, 'x'));
  ASSERT_TRUE(t->NormalBuffer()->Lines->Get(11)->IsWrapped);
  pm.clearPromptForRedraw(24);
  EXPECT_EQ(row(*t, 10), "");
  EXPECT_EQ(row(*t, 11), "");
  EXPECT_FALSE(t->NormalBuffer()->Lines->Get(11)->IsWrapped);
  EXPECT_FALSE(pm.promptMarker());

  // Prompt at column 5: the first five cells stay.
  t->Write("\e[11;1Hhello\e]133;A\a$ cmd");
  pm.clearPromptForRedraw(24);
  EXPECT_EQ(row(*t, 10), "hello");

  // After the command-start mark nothing is blanked.
  t->Write("\e[11;1H\e[2K\e]133;A\a$ ls\e]133;C\a");
  pm.clearPromptForRedraw(24);
  EXPECT_EQ(row(*t, 10), "$ ls");

  // Thirty rows below the prompt on 24 rows: nothing, and the marker is dropped.
  auto u = xterm::New(xterm::WithCols(20), xterm::WithRows(24), xterm::WithScrollback(100));
  PromptMarks pu(*u);
  u->Write("\e]133;A\a$ x");
  for (int i = 0; i < 30; ++i) u->Write("\r\nout");
  pu.clearPromptForRedraw(24);
  EXPECT_EQ(row(*u, 0), "$ x");
  EXPECT_FALSE(pu.promptMarker());
}

}  // namespace
}  // namespace zuv::terminal
