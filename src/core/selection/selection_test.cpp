#include "core/selection/selection.h"

#include <gtest/gtest.h>

#include "core/buffer/line.h"

namespace zuv::selection {
namespace {

Selection From(int line, int col) {
  Selection s;
  s.Start(line, col);
  return s;
}

TEST(Selection, StartClearAndRange) {
  Selection s = From(2, 5);
  EXPECT_TRUE(s.Active);
  s.Clear();
  EXPECT_FALSE(s.Active);
  EXPECT_EQ(s.Anchor, (Position{2, 5}));  // clearing keeps the anchor
  s = From(2, 5);
  EXPECT_EQ(s.Range(1, 9), std::make_pair(Position{1, 9}, Position{2, 5}));
  EXPECT_EQ(s.Range(2, 7), std::make_pair(Position{2, 5}, Position{2, 7}));
  EXPECT_EQ(s.Range(2, 5), std::make_pair(Position{2, 5}, Position{2, 5}));
}

TEST(Selection, Contains) {
  struct Case {
    Selection sel;
    int cur_line, cur_col;
    int line, col;
    bool want;
  };
  const Case cases[] = {
      {Selection{}, 3, 3, 0, 0, false},  // inactive, anchor (0,0)
      {From(0, 2), 0, 5, 0, 2, true},    // start inclusive
      {From(0, 2), 0, 5, 0, 4, true},
      {From(0, 2), 0, 5, 0, 5, false},  // end exclusive
      {From(0, 2), 0, 5, 0, 1, false},
      {From(0, 5), 0, 2, 0, 3, true},  // caret before the anchor
      {From(0, 5), 0, 2, 0, 5, false},
      {From(1, 4), 1, 4, 1, 4, false},   // empty selection
      {From(1, 4), 3, 2, 2, 100, true},  // a middle line whole
      {From(1, 4), 3, 2, 1, 100, true},
      {From(1, 4), 3, 2, 3, 1, true},
      {From(1, 4), 3, 2, 3, 2, false},
      {From(1, 4), 3, 2, 0, 5, false},
      {From(1, 4), 3, 2, 4, 0, false},
      // A negative column asks about the whole line: the end line is not included.
      {From(0, 3), 1, 2, 0, -1, true},
      {From(0, 3), 1, 2, 1, -1, false},
      {From(1, 2), 0, 3, 0, -1, true},
      {From(0, 3), 0, 8, 0, -1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.sel.Contains(c.line, c.col, c.cur_line, c.cur_col), c.want)
        << "anchor " << c.sel.Anchor.Line << ":" << c.sel.Anchor.Col << " caret " << c.cur_line << ":"
        << c.cur_col << " at " << c.line << ":" << c.col;
  }
}

TEST(Selection, Text) {
  const std::vector<std::string> lines = {"héllo wörld", "middle", "tail end", ""};
  struct Case {
    Selection sel;
    int cur_line, cur_col;
    std::string want;
  };
  const Case cases[] = {
      {Selection{}, 0, 5, ""},
      {From(0, 1), 0, 5, "éllo"},    // columns count code points
      {From(0, 5), 0, 1, "éllo"},    // caret before the anchor
      {From(0, 6), 0, 99, "wörld"},  // an end past the line stops at its end
      {From(0, 20), 0, 30, ""},      // both ends past the line
      {From(0, 6), 2, 4, "wörld\nmiddle\ntail"},
      {From(2, 4), 0, 6, "wörld\nmiddle\ntail"},
      {From(1, 3), 2, 0, "dle\n"},
      {From(2, 8), 3, 0, "\n"},
      {From(0, 0), 4, 0, ""},  // an end on no line
      {From(-1, 0), 1, 0, ""},
      {From(1, 2), 1, 2, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.sel.Text(lines, c.cur_line, c.cur_col), c.want)
        << "anchor " << c.sel.Anchor.Line << ":" << c.sel.Anchor.Col << " caret " << c.cur_line << ":"
        << c.cur_col;
  }
  const std::vector<std::string_view> views(lines.begin(), lines.end());
  EXPECT_EQ(From(0, 6).Text(views, 2, 4), "wörld\nmiddle\ntail");
  const buffer::LineList buffer_lines{"héllo wörld", "middle", "tail end"};
  EXPECT_EQ(From(0, 6).Text(buffer_lines, 2, 4), "wörld\nmiddle\ntail");
  EXPECT_EQ(From(0, 6).Text(buffer_lines, 3, 0), "");
  // An invalid byte counts as one code point and is never split.
  const std::vector<std::string> bad = {
      "a\xff\xfe"
      "b"};
  EXPECT_EQ(From(0, 1).Text(bad, 0, 3), "\xff\xfe");
}

}  // namespace
}  // namespace zuv::selection
