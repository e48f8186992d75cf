// Runs the screen tables of testdata/screens: each case writes its input into an
// emulator and compares rows, cursor, attributes and replies. Format, one per line:
//   == <name>            starts a case
//   size <C>x<R>         (default 10x4)      scrollback <N> (default 10)
//   input <escaped>      one write each; \e \r \n \t \\ \xNN
//   row <text>           expected rows from the top, trailing blanks trimmed; rows
//                        not listed must be empty
//   cursor <X> <Y>       expected cursor
//   attr <r> <s> <e> <fg> <bg> <flags>   all non-default runs, when any is given
//   noattrs              no cell carries a non-default attribute
//   reply <escaped>      the replies, concatenated; none given means none sent
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "xterm/dump.h"
#include "xterm/terminal.h"

namespace zuv::xterm {
namespace {

struct ScreenCase {
  std::string file, name;
  int cols = 10, rows = 4, scrollback = 10;
  std::vector<std::string> inputs;
  std::vector<std::string> wantRows;
  std::string wantCursor;
  std::string wantAttrs;
  bool hasAttrs = false;
  std::string wantReplies;
};

std::vector<ScreenCase> load() {
  std::vector<ScreenCase> cases;
  std::vector<std::filesystem::path> files;
  for (auto& e : std::filesystem::directory_iterator(std::string(ZUV_TESTDATA_DIR) + "/screens"))
    files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (auto& path : files) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      auto word = line.substr(0, line.find(' '));
      std::string rest = line.size() > word.size() ? line.substr(word.size() + 1) : "";
      if (word == "==") {
        cases.push_back({});
        cases.back().file = path.filename();
        cases.back().name = rest;
        continue;
      }
      if (cases.empty()) continue;
      ScreenCase& c = cases.back();
      if (word == "size") {
        sscanf(rest.c_str(), "%dx%d", &c.cols, &c.rows);
      } else if (word == "scrollback") {
        c.scrollback = std::stoi(rest);
      } else if (word == "input") {
        c.inputs.push_back(UnescapeBytes(rest));
      } else if (word == "row") {
        c.wantRows.push_back(UnescapeBytes(rest));
      } else if (word == "cursor") {
        c.wantCursor = "cursor " + rest;
      } else if (word == "attr") {
        std::istringstream f(rest);
        std::string a, b2, cc, d, e2, g;
        f >> a >> b2 >> cc >> d >> e2 >> g;
        c.wantAttrs += a + "\t" + b2 + "\t" + cc + "\t" + d + "\t" + e2 + "\t" + g + "\n";
        c.hasAttrs = true;
      } else if (word == "noattrs") {
        c.hasAttrs = true;
      } else if (word == "reply") {
        c.wantReplies += UnescapeBytes(rest);
      } else {
        ADD_FAILURE() << path << ": unknown line " << line;
      }
    }
  }
  return cases;
}

TEST(ScreensTest, Tables) {
  auto cases = load();
  ASSERT_FALSE(cases.empty());
  for (const ScreenCase& c : cases) {
    SCOPED_TRACE(c.file + ": " + c.name);
    auto t = New(WithCols(c.cols), WithRows(c.rows), WithScrollback(c.scrollback));
    std::string replies;
    auto sub = t->OnData([&](std::string_view d) { replies += d; });
    for (const std::string& in : c.inputs) t->Write(in);
    std::string want;
    for (int r = 0; r < c.rows; ++r) {
      want += r < static_cast<int>(c.wantRows.size()) ? c.wantRows[static_cast<size_t>(r)] : "";
      want += '\n';
    }
    std::string got = DumpScreen(*t);
    if (!c.wantCursor.empty()) {
      want += c.wantCursor + "\n";
    } else {
      got = got.substr(0, got.rfind("cursor "));
    }
    EXPECT_EQ(got, want);
    if (c.hasAttrs) {
      EXPECT_EQ(DumpAttributes(*t), c.wantAttrs);
    }
    EXPECT_EQ(EscapeBytes(replies), EscapeBytes(c.wantReplies));
  }
}

}  // namespace
}  // namespace zuv::xterm
