#include "core/diff/unified.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <random>
#include <sstream>

#include "base/process.h"
#include "base/tempdir.h"

extern char** environ;

namespace zuv::diff {
namespace {

using Text = std::vector<std::string>;
using K = LineKind;

Text Numbered(int n) {
  Text t;
  for (int i = 1; i <= n; ++i) t.push_back("l" + std::to_string(i));
  return t;
}

TEST(Generate, Examples) {
  EXPECT_EQ(Generate(Text{"a", "b"}, Text{"a", "b"}, "p"), "");
  EXPECT_EQ(Generate(Text{}, Text{}, "p"), "");
  EXPECT_EQ(Generate(Text{}, Text{"a", "b"}, "n"), "--- a/n\n+++ b/n\n@@ -1,0 +1,2 @@\n+a\n+b\n");
  EXPECT_EQ(Generate(Text{"a", "b"}, Text{}, "n"), "--- a/n\n+++ b/n\n@@ -1,2 +1,0 @@\n-a\n-b\n");
  EXPECT_EQ(Generate(Text{"x", "a"}, Text{"y", "a", "z"}, "f"),
            "--- a/f\n+++ b/f\n@@ -1,2 +1,3 @@\n-x\n+y\n a\n+z\n");
}

TEST(Generate, ContextAroundOneChange) {
  Text a = Numbered(30), b = a;
  b[9] = "changed";
  EXPECT_EQ(Generate(a, b, "f"),
            "--- a/f\n+++ b/f\n@@ -7,7 +7,7 @@\n l7\n l8\n l9\n-l10\n+changed\n l11\n l12\n l13\n");
}

TEST(Generate, HunksMergeAtFiveUnchangedLinesAndSplitAtSix) {
  Text a = Numbered(30);
  Text b5 = a, b6 = a;
  b5[9] = "x", b5[15] = "y";  // lines 11..15 unchanged between them
  b6[9] = "x", b6[16] = "y";  // lines 11..16 unchanged
  EXPECT_EQ(Generate(a, b5, "f"),
            "--- a/f\n+++ b/f\n"
            "@@ -7,13 +7,13 @@\n l7\n l8\n l9\n-l10\n+x\n l11\n l12\n l13\n l14\n l15\n-l16\n+y\n l17\n "
            "l18\n l19\n");
  std::string two = Generate(a, b6, "f");
  EXPECT_EQ(two,
            "--- a/f\n+++ b/f\n"
            "@@ -7,7 +7,7 @@\n l7\n l8\n l9\n-l10\n+x\n l11\n l12\n l13\n"
            "@@ -14,7 +14,7 @@\n l14\n l15\n l16\n-l17\n+y\n l18\n l19\n l20\n");
}

TEST(Generate, Cancelled) {
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  cancel();
  auto text = GenerateContext(ctx, Text{"a"}, Text{"b"}, "f");
  ASSERT_FALSE(text.ok());
  EXPECT_TRUE(text.error().Is(base::ErrCanceled()));
}

std::string Rows(const Hunk& h) {
  std::string out;
  for (const DiffLine& r : h.Lines) {
    auto side = [](const SideLine& s) {
      return s.Kind == K::Empty ? std::string("_") : std::to_string(s.Num) + ":" + s.Text;
    };
    out += side(r.Left) + "|" + side(r.Right) + ";";
  }
  return out;
}

TEST(Parse, TableOfCases) {
  struct Case {
    std::string text;
    std::vector<std::string> hunks;  // Rows() of each hunk
  };
  const Case cases[] = {
      // Two removed and three added lines between context lines give three rows.
      {"@@ -1,4 +1,5 @@\n a\n-b\n-c\n+x\n+y\n+z\n d\n", {"1:a|1:a;2:b|2:x;3:c|3:y;_|4:z;4:d|5:d;"}},
      // A section title after the header; numbering starts at the header's starts.
      {"@@ -12,2 +14,2 @@ int main()\n ctx\n-old\n+new\n", {"12:ctx|14:ctx;13:old|15:new;"}},
      // Ranges without counts.
      {"@@ -5 +5 @@\n-a\n+b\n", {"5:a|5:b;"}},
      // Preamble, file headers and a no-newline note between removed and added lines.
      {"diff --git a/f b/f\nindex 1..2 100644\n--- a/f\n+++ b/f\n@@ -1,1 +1,1 @@\n-a\n\\ No newline at end "
       "of "
       "file\n+b\n",
       {"1:a|1:b;"}},
      // Lines that read as file headers are removed and added lines while the counts last.
      {"--- a/f\n+++ b/f\n@@ -1,2 +1,2 @@\n--- x\n+++ y\n a\n", {"1:-- x|1:++ y;2:a|2:a;"}},
      {"@@ -5 +5 @@\n--- x\n+++ y\n", {"5:-- x|5:++ y;"}},
      {"@@ -1,3 +1,1 @@\n--- \n--- a\n-b\n+c\n", {"1:-- |1:c;2:-- a|_;3:b|_;"}},
      // Once the counts are used up they are file headers again.
      {"@@ -1 +1 @@\n-a\n+b\n--- a/g\n+++ b/g\n@@ -3 +3 @@\n-c\n+d\n", {"1:a|1:b;", "3:c|3:d;"}},
      // Lines after a hunk whose counts are used up belong to no hunk: a mail signature.
      {"--- a/f\n+++ b/f\n@@ -1,2 +1,2 @@\n a\n-b\n+c\n-- \n2.43.0\n", {"1:a|1:a;2:b|2:c;"}},
      {"@@ -1,0 +1 @@\n+a\n-x\n y\n+z\n", {"_|1:a;"}},
      // Counts that cannot be read do not end the hunk.
      {"@@ -1,x +1,y @@\n a\n-b\n", {"1:a|1:a;2:b|_;"}},
      // An empty line inside a hunk is an empty context line; a CR stays with its line.
      {"@@ -1,2 +1,2 @@\n\n-a\r\n+b\r\n", {"1:|1:;2:a\r|2:b\r;"}},
      // No trailing newline.
      {"@@ -1 +1 @@\n-a\n+b", {"1:a|1:b;"}},
      // Not a diff.
      {"hello\nworld\n", {}},
      {"", {}},
      // An unreadable header starts at zero.
      {"@@ x y @@\n a\n", {"0:a|0:a;"}},
      // A hostile start does not overflow.
      {"@@ -2147483647,2 +2147483647,2 @@\n a\n b\n",
       {"2147483647:a|2147483647:a;2147483647:b|2147483647:b;"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FileDiff fd = Parse(c.text);
    std::vector<std::string> got;
    for (const Hunk& h : fd.Hunks) got.push_back(Rows(h));
    EXPECT_EQ(got, c.hunks);
  }
}

TEST(Parse, KeepsHeaderAndCountsStats) {
  FileDiff fd = Parse("@@ -12,3 +14,4 @@ section\n a\n-b\n+c\n+d\n");
  ASSERT_EQ(fd.Hunks.size(), 1u);
  EXPECT_EQ(fd.Hunks[0].Header, "@@ -12,3 +14,4 @@ section");
  EXPECT_EQ(fd.Stats(), std::make_pair(2, 1));
}

TEST(Parse, StatsStopAtTheEndOfTheCounts) {
  FileDiff fd = Parse("--- a/f\n+++ b/f\n@@ -1,2 +1,2 @@\n a\n-b\n+c\n-- \n2.43.0\n");
  ASSERT_EQ(fd.Hunks.size(), 1u);
  EXPECT_EQ(fd.Hunks[0].Lines.size(), 2u);
  EXPECT_EQ(fd.Stats(), std::make_pair(1, 1));
}

TEST(Parse, HunkHeader) {
  struct Case {
    std::string line;
    int old_start, new_start;
  };
  const Case cases[] = {
      {"@@ -12,3 +14,4 @@", 12, 14},
      {"@@ -5 +5 @@", 5, 5},
      {"@@", 0, 0},
      {"@@ -1,2", 0, 0},
      {"@@ x +3 @@", 0, 3},
      {"@@ -a,1 +2 @@", 0, 2},
      {"@@\t-7,1\t+8,1 @@", 7, 8},
      {"@@ -99999999999 +1 @@", 0, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parseHunkHeader(c.line), std::make_pair(c.old_start, c.new_start)) << c.line;
  EXPECT_EQ(hunkRangeStart("+4,2", '-'), 0);
  EXPECT_EQ(hunkRangeCount("-4", '-'), 1);
  EXPECT_EQ(hunkRangeCount("-4,0", '-'), 0);
  EXPECT_EQ(hunkRangeCount("-4,9", '-'), 9);
}

// Random texts drawn from a small pool of lines, including lines that look like diff
// syntax, so that hunks are many and unchanged runs of every length occur.
Text RandomText(std::mt19937& rng) {
  static const char* const pool[] = {"a",       "b",       "c",    "",     " ",   "-- x", "++ y",
                                     "--- a/f", "+++ b/f", "@@ z", "\\ q", "d e", "f\tg"};
  Text t(std::uniform_int_distribution<int>(0, 40)(rng));
  for (auto& line : t) {
    if (rng() % 4 == 0) {
      // A random printable line.
      line.resize(rng() % 12);
      for (char& ch : line) ch = static_cast<char>(' ' + rng() % 95);
    } else {
      line = pool[rng() % std::size(pool)];
    }
  }
  return t;
}

std::string Joined(const Text& t) {
  std::string s;
  for (const auto& line : t) s += line + "\n";
  return s;
}

// Applies parsed hunks to `a` by their left-side line numbers.
Text Apply(const Text& a, const FileDiff& fd) {
  Text out;
  size_t next = 0;  // 0-based index of the next old line not yet copied
  for (const Hunk& h : fd.Hunks) {
    size_t first = a.size();
    for (const DiffLine& r : h.Lines)
      if (r.Left.Kind != K::Empty) first = std::min(first, static_cast<size_t>(r.Left.Num - 1));
    if (first == a.size()) first = next;  // only additions: the old text is empty
    while (next < first) out.push_back(a[next++]);
    for (const DiffLine& r : h.Lines) {
      if (r.Left.Kind != K::Empty) {
        EXPECT_EQ(a.at(next), r.Left.Text);
        ++next;
      }
      if (r.Right.Kind != K::Empty) out.push_back(r.Right.Text);
    }
  }
  while (next < a.size()) out.push_back(a[next++]);
  return out;
}

TEST(RoundTrip, ParseGivesBackTheNewText) {
  std::mt19937 rng(11);
  for (int iter = 0; iter < 1000; ++iter) {
    Text a = RandomText(rng), b = RandomText(rng);
    std::string text = Generate(a, b, "f");
    ASSERT_EQ(Apply(a, Parse(text)), b) << text;
  }
}

// The hunks made without the text are the ones the text reads back as, also where the
// lines look like diff syntax.
TEST(RoundTrip, HunksMadeDirectlyAreThoseOfTheText) {
  std::mt19937 rng(17);
  for (int iter = 0; iter < 1000; ++iter) {
    Text a = RandomText(rng), b = RandomText(rng);
    auto av = ViewsOf(a), bv = ViewsOf(b);
    const FileDiff read = Parse(Generate(a, b, "f"));
    const FileDiff made = Hunks(LineViews(av), LineViews(bv));
    ASSERT_EQ(made.Hunks.size(), read.Hunks.size()) << Generate(a, b, "f");
    for (size_t h = 0; h < read.Hunks.size(); ++h) {
      EXPECT_EQ(made.Hunks[h].Header, read.Hunks[h].Header);
      ASSERT_EQ(made.Hunks[h].Lines, read.Hunks[h].Lines) << Generate(a, b, "f");
    }
  }
  Text a = {"a", "b"}, b = {"a", "c"};
  auto av = ViewsOf(a), bv = ViewsOf(b);
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  auto matches = computeMatchesContext(ctx, LineViews(av), LineViews(bv));
  ASSERT_TRUE(matches.ok());
  cancel();
  EXPECT_FALSE(HunksContext(ctx, *matches, LineViews(av), LineViews(bv)).ok());
}

int RunPatch(const std::string& patch, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(patch.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, patch.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(RoundTrip, ThePatchProgramTurnsOldIntoNew) {
  auto patch = base::LookPath("patch");
  ASSERT_TRUE(patch.ok()) << "the patch program is needed: " << patch.error().message();
  base::TempDir dir;
  std::mt19937 rng(5);
  for (int iter = 0; iter < 150; ++iter) {
    Text a = RandomText(rng), b = RandomText(rng);
    std::string text = Generate(a, b, "f");
    if (text.empty()) continue;
    dir.WriteFile("old", Joined(a));
    dir.WriteFile("p.diff", text);
    std::remove(dir.Join("new").c_str());
    int rc = RunPatch(*patch, {"--batch", "--quiet", "--force", "--fuzz=0", "--no-backup-if-mismatch",
                               "--output=" + dir.Join("new"), dir.Join("old"), dir.Join("p.diff")});
    ASSERT_EQ(rc, 0) << text;
    ASSERT_EQ(ReadAll(dir.Join("new")), Joined(b)) << text;
  }
}

}  // namespace
}  // namespace zuv::diff
