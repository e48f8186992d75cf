/*
 * Checks the glob matcher with pattern and path pairs, then the whole lookup through real
 * ".editorconfig" files written to a temporary folder. The lookup tests write the rule files, load
 * the rules for a document path and compare the resulting fields. Their expectations rest on three
 * orders: a nearer file beats a farther one, a later section an earlier one, and a later value an
 * earlier one in the same section. Other cases feed oversized, endless or badly formed input and
 * check that the valid rules around it still apply.
 */
#include "config/editorconfig.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include "base/tempdir.h"

namespace zuv::config {
namespace {

// Rows that look alike differ by one rule. "{a\\,b,c}.l" reaches the matcher with an escaped
// comma, so its choices are "a,b" and "c", and "a.l" fails. "file{1..3}.txt" takes 1 to 3 but not
// "01", because a leading zero is no match. "*.{js}" offers a single choice, so its braces are
// literal text and "a.js" fails.
TEST(EditorConfigGlob, Matches) {
  struct Case {
    const char* pattern;
    const char* path;
    bool want;
  } cases[] = {
      // A pattern without "/" applies in every folder; one with "/" is anchored.
      {"*.py", "a.py", true},
      {"*.py", "sub/dir/a.py", true},
      {"*.py", "a.pyc", false},
      {"lib/*.js", "lib/a.js", true},
      {"lib/*.js", "src/lib/a.js", false},
      {"/lib/*.js", "lib/a.js", true},
      {"/top/of/path", "top/of/path", true},
      {"/top/of/path", "a/top/of/path", false},
      {"*", "any/file", true},
      // Stars and question marks.
      {"a*e.c", "ace.c", true},
      {"a*e.c", "abcde.c", true},
      {"a*e.c", "ae.c", true},
      {"a*e.c", "a/e.c", false},
      {"som?.c", "some.c", true},
      {"som?.c", "som.c", false},
      {"som?.c", "som/.c", false},
      {"a**z.c", "a/z.c", true},
      {"a**z.c", "amnz.c", true},
      {"a**z.c", "am/nz.c", true},
      {"a**z.c", "a/mn/z.c", true},
      {"b/**z.c", "b/z.c", true},
      {"b/**z.c", "b/mn/z.c", true},
      {"d/**/z.c", "d/z.c", true},
      {"d/**/z.c", "d/mn/z.c", true},
      {"d/**/z.c", "d/mnz.c", false},
      // Brackets.
      {"[ab].a", "a.a", true},
      {"[ab].a", "c.a", false},
      {"[!abc].c", "d.c", true},
      {"[!abc].c", "a.c", false},
      {"[d-g].c", "f.c", true},
      {"[d-g].c", "h.c", false},
      {"[-ab].f", "-.f", true},
      {"[].c", "[].c", true},
      {"[].c", "a.c", false},
      {"[a/b]c", "[a/b]c", true},
      {"[a/b]c", "ac", false},
      {"ab[e/]cd.i", "ab[e/]cd.i", true},
      {"[abc", "[abc", true},
      // The first "]" closes a class, even after a backslash.
      {"[\\]ab].g", "\\ab].g", true},
      {"[\\]ab].g", "].g", false},
      // Braces.
      {"*.{js,ts}", "a.js", true},
      {"*.{js,ts}", "lib/a.ts", true},
      {"*.{js,ts}", "a.jsx", false},
      {"*.{js}", "a.js", false},
      {"*.{js}", "a.{js}", true},
      {"{single}.b", "{single}.b", true},
      {"{}.c", "{}.c", true},
      {"a{b,c,}.d", "a.d", true},
      {"a{b,c,}.d", "ac.d", true},
      {"{.f", "{.f", true},
      {"{word,{also},this}.g", "word.g", true},
      {"{word,{also},this}.g", "{also}.g", true},
      {"{word,{also},this}.g", "also.g", false},
      {"{},b}.h", "{},b}.h", true},
      {"{{,b,c{d}.i", "{{,b,c{d}.i", true},
      {"{a,{b,c}}.k", "c.k", true},
      {"{a\\,b,c}.l", "a,b.l", true},
      {"{a\\,b,c}.l", "a.l", false},
      {"{aardvark..antelope}", "{aardvark..antelope}", true},
      // Numeric ranges.
      {"file{1..3}.txt", "file1.txt", true},
      {"file{1..3}.txt", "file3.txt", true},
      {"file{1..3}.txt", "file0.txt", false},
      {"file{1..3}.txt", "file4.txt", false},
      {"file{1..3}.txt", "file01.txt", false},
      {"file{3..1}.txt", "file2.txt", false},
      {"{3..120}", "3", true},
      {"{3..120}", "120", true},
      {"{3..120}", "121", false},
      {"{3..120}", "060", false},
      {"{3..120}", "5a", false},
      {"n{-1..1}", "n-1", true},
      {"n{-1..1}", "n0", true},
      {"n{-1..1}", "n-2", false},
      {"{a,{1..3}}x", "ax", true},
      {"{a,{1..3}}x", "2x", true},
      {"{a,{1..3}}x", "5x", false},
      {"{1..2}{5..6}", "15", true},
      {"{1..2}{5..6}", "25", true},
      {"{1..2}{5..6}", "35", false},
      // Escapes and literals.
      {"\\*.l", "*.l", true},
      {"\\*.l", "a.l", false},
      {"a.b", "axb", false},
      {"windows\\separator", "windowsseparator", true},
      {"windows\\separator", "windows/separator", false},
      {"trailing\\", "trailing\\", true},
      {"(a|b)+", "(a|b)+", true},
      {"\xE4\xB8\xAD\xE6\x96\x87.txt", "\xE4\xB8\xAD\xE6\x96\x87.txt", true},
      {"[z-a]", "q", false},  // does not compile
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a failure; the streamed pattern
  // and path tell which row it was.
  for (const auto& c : cases)
    EXPECT_EQ(MatchEditorConfigGlob(c.pattern, c.path), c.want) << c.pattern << " vs " << c.path;
}

// Holds brace handling to a bounded cost and to 64 levels of nesting, while unmatched braces
// remain ordinary characters.
TEST(EditorConfigGlob, HostileBracesStayCheap) {
  auto start = std::chrono::steady_clock::now();
  std::string open(60000, '{');
  EXPECT_FALSE(MatchEditorConfigGlob(open, "a"));
  std::string shorter(300, '{');
  // Taken literally, the pattern has 60000 braces before the "a" and the path has 300, so they
  // cannot be equal.
  EXPECT_FALSE(MatchEditorConfigGlob(open + "a", shorter + "a"));
  EXPECT_TRUE(MatchEditorConfigGlob(shorter + "a", shorter + "a")) << "unmatched braces are literal";
  std::string nested = std::string(5000, '{') + "a" + std::string(5000, '}');
  EXPECT_FALSE(MatchEditorConfigGlob(nested, "a")) << "nesting past the limit matches nothing";
  std::string ok = "a";
  // Each pass adds one level: "{x,a}", then "{x,{x,a}}". After 64 passes the "a" sits 64 levels
  // deep and must still be reachable.
  for (int i = 0; i < 64; ++i) ok = "{x," + ok + "}";
  EXPECT_TRUE(MatchEditorConfigGlob(ok, "a")) << "64 levels are fine";
  // The path "x" is a choice of the outermost braces, so this miss shows that one level too many
  // rejects the whole pattern and not just its deepest branch.
  EXPECT_FALSE(MatchEditorConfigGlob("{x," + ok + "}", "x")) << "65 levels are past the limit";
  EXPECT_FALSE(MatchEditorConfigGlob(std::string(60000, '['), "a"));
  // A steady clock is unaffected by changes to the system time. The wide margin is there to catch
  // runaway growth, not to measure speed.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// GoogleTest builds a new fixture for each test, so rule files written by one test are not in the
// folder of the next. The document paths given to Load are never created; the rules depend on the
// path alone.
class EditorConfigTest : public ::testing::Test {
 protected:
  EditorConfig Load(const std::string& rel) { return LoadEditorConfig(tmp_.Join(rel)); }
  base::TempDir tmp_;
};

// For proj/sub/deep/a.py the size 2 comes from proj/sub and replaces the 4 from proj, while the
// style and the final newline rule come from proj. The walk ends there, so the 8 and "tab" at the
// top are not seen.
TEST_F(EditorConfigTest, NearestFileWinsAndRootStopsTheWalk) {
  tmp_.WriteFile(".editorconfig", "[*]\nindent_size = 8\nindent_style = tab\n");
  tmp_.WriteFile(
      "proj/.editorconfig",
      "root = true\n\n[*]\nindent_style = Space\nindent_size = 4\n[*.py]\ninsert_final_newline = true\n");
  tmp_.WriteFile("proj/sub/.editorconfig", "[*.py]\nindent_size = 2\n");
  // The folder "deep" does not exist, and the lookup still has to climb from it to the rule files
  // above.
  EditorConfig ec = Load("proj/sub/deep/a.py");
  EXPECT_EQ(ec.IndentStyle, "space");
  EXPECT_EQ(ec.IndentSize, 2);
  EXPECT_TRUE(ec.InsertFinalNewline);
  EXPECT_TRUE(ec.InsertFinalNewlineSet);
  // The Set flag tells "no rule given" from "a rule that says false"; the value field alone is
  // false in both cases.
  EXPECT_FALSE(ec.TrimTrailingWhitespaceSet);

  // The "[*.py]" sections do not match a text file, which leaves the 4 from the "[*]" section in
  // proj.
  EditorConfig txt = Load("proj/sub/a.txt");
  EXPECT_EQ(txt.IndentSize, 4);
  EXPECT_FALSE(txt.InsertFinalNewlineSet);

  // This path does not pass through proj, so the root marker there has no effect on it and the top
  // file applies.
  EditorConfig outside = Load("other/a.txt");
  EXPECT_EQ(outside.IndentSize, 8);
  EXPECT_EQ(outside.IndentStyle, "tab");
}

// The root marker counts only ahead of the first section. Here it stands inside "[*.c]", so the
// walk goes on and the parent supplies the size 3.
TEST_F(EditorConfigTest, RootAfterASectionDoesNotCount) {
  tmp_.WriteFile(".editorconfig", "[*]\nindent_size = 3\n");
  tmp_.WriteFile("p/.editorconfig", "[*.c]\nroot = true\nindent_style = tab\n");
  EditorConfig ec = Load("p/a.c");
  EXPECT_EQ(ec.IndentSize, 3);
  EXPECT_EQ(ec.IndentStyle, "tab");
}

// Editors elsewhere save a byte order mark; it must hide neither the first section nor
// the root marker.
TEST_F(EditorConfigTest, LeadingByteOrderMarkIsDropped) {
  const std::string bom = "\xEF\xBB\xBF";
  tmp_.WriteFile(".editorconfig", "[*]\nindent_size = 8\nindent_style = tab\n");
  // The mark precedes the root line in p and a section header in q, so each kind of first line is
  // checked by itself. In q there is no root marker, which is why "tab" still arrives from the
  // parent.
  tmp_.WriteFile("p/.editorconfig", bom + "root = true\n[*]\nindent_size = 2\n");
  tmp_.WriteFile("q/.editorconfig", bom + "[*]\nindent_size = 3\n");
  EditorConfig p = Load("p/a.c");
  EXPECT_EQ(p.IndentSize, 2);
  EXPECT_EQ(p.IndentStyle, "") << "the parent's rules stop at the root marker";
  EXPECT_EQ(Load("q/a.c").IndentSize, 3);
  EXPECT_EQ(Load("q/a.c").IndentStyle, "tab");
}

TEST_F(EditorConfigTest, AnchoredPatternsAreRelativeToTheirFile) {
  tmp_.WriteFile(".editorconfig", "root=true\n[lib/*.js]\nindent_size=2\n[*.js]\nindent_style=space\n");
  EXPECT_EQ(Load("lib/a.js").IndentSize, 2);
  EXPECT_EQ(Load("src/lib/a.js").IndentSize, 0);
  EXPECT_EQ(Load("src/lib/a.js").IndentStyle, "space");
}

// Each body is placed in a "[*]" section. The expected values follow the field order of
// EditorConfig: style, size, trim, trim set, newline, newline set. A value such as "yes" marks the
// rule as set but leaves it false.
TEST_F(EditorConfigTest, Properties) {
  struct Case {
    std::string body;
    EditorConfig want;
  } cases[] = {
      {"indent_size = tab", {}},
      {"indent_size: 2", {"", 2, false, false, false, false}},
      {"indent_size = 0", {}},
      {"indent_size = -4", {}},
      {"indent_size = +4", {"", 4, false, false, false, false}},
      {"indent_size = 4\nindent_size = x", {}},  // the later value replaces the earlier one
      {"Indent_Style = TAB", {"tab", 0, false, false, false, false}},
      {"indent_style = unset", {"unset", 0, false, false, false, false}},
      {"indent_style = tab", {"tab", 0, false, false, false, false}},
      {"insert_final_newline = TRUE", {"", 0, false, false, true, true}},
      {"insert_final_newline = yes", {"", 0, false, false, false, true}},
      {"trim_trailing_whitespace=true", {"", 0, true, true, false, false}},
      {"trim_trailing_whitespace = false ; no comment here", {"", 0, false, true, false, false}},
      {"# indent_size = 4\n; indent_size = 4", {}},
      {"indent_size", {}},
      {"tab_width = 4\nend_of_line = lf", {}},
      {"indent_style = " + std::string(1000, 'x'), {std::string(1000, 'x'), 0, false, false, false, false}},
  };
  for (const auto& c : cases) {
    // A new folder for each row keeps the rules of one row out of the next.
    base::TempDir tmp;
    // The first two lines end in CR LF, so a row passes only if the carriage return is not taken
    // as part of the section header. The root line keeps files above the temporary folder out of
    // the result.
    tmp.WriteFile(".editorconfig", std::string("root = true\r\n[*]\r\n") + c.body + "\n");
    EditorConfig got = LoadEditorConfig(tmp.Join("f.txt"));
    EXPECT_EQ(got.IndentStyle, c.want.IndentStyle) << c.body;
    EXPECT_EQ(got.IndentSize, c.want.IndentSize) << c.body;
    EXPECT_EQ(got.TrimTrailingWhitespace, c.want.TrimTrailingWhitespace) << c.body;
    EXPECT_EQ(got.TrimTrailingWhitespaceSet, c.want.TrimTrailingWhitespaceSet) << c.body;
    EXPECT_EQ(got.InsertFinalNewline, c.want.InsertFinalNewline) << c.body;
    EXPECT_EQ(got.InsertFinalNewlineSet, c.want.InsertFinalNewlineSet) << c.body;
  }
}

// Position decides, not how narrow a pattern is: "[*]" comes last and so overrides the closer
// match "[*.go]".
TEST_F(EditorConfigTest, LaterSectionsOverrideEarlierOnes) {
  tmp_.WriteFile(".editorconfig", "root=true\n[*.go]\nindent_style=tab\n[*]\nindent_style=space\n");
  EXPECT_EQ(Load("a.go").IndentStyle, "space");
}

TEST_F(EditorConfigTest, HostileSectionLineAndLongLines) {
  // Neither later size may replace the 2. The 9 belongs to a header of 60000 braces that does not
  // match a.txt, and the 7 follows the overlong line, past which nothing is applied.
  tmp_.WriteFile(".editorconfig", "root=true\n[*]\nindent_size=2\n[" + std::string(60000, '{') +
                                      "]\nindent_size=9\n[*.txt]\nindent_style=tab\n" +
                                      std::string(70000, ' ') + "x\n[*]\nindent_size=7\n");
  EditorConfig ec = Load("a.txt");
  EXPECT_EQ(ec.IndentSize, 2);
  EXPECT_EQ(ec.IndentStyle, "tab") << "sections before an overlong line still apply";
}

// Bytes this process has read so far, from /proc/self/io.
int64_t BytesRead() {
  // Returns -1 when the counter cannot be opened or parsed, and the test then leaves out its check
  // on the amount read.
  std::FILE* f = std::fopen("/proc/self/io", "r");
  if (!f) return -1;
  long long rchar = -1;
  if (std::fscanf(f, "rchar: %lld", &rchar) != 1) rchar = -1;
  std::fclose(f);
  return rchar;
}

// A planted ".editorconfig" that is a FIFO, a link to an endless device or one endless
// line is skipped like an unreadable file: no hang, and no more read than one line's
// limit. The root file above still applies.
TEST_F(EditorConfigTest, HostileFilesAreIgnoredWithoutReadingThem) {
  tmp_.WriteFile(".editorconfig", "root = true\n[*]\nindent_size = 3\n");
  // The folder has to be made first, because mkfifo, symlink and open do not create missing
  // parents.
  ASSERT_EQ(mkdir(tmp_.Join("p").c_str(), 0700), 0);
  std::string planted = tmp_.Join("p/.editorconfig");
  struct Case {
    const char* name;
    std::function<int()> make;
  } cases[] = {
      {"fifo", [&] { return mkfifo(planted.c_str(), 0600); }},
      {"link to /dev/zero", [&] { return symlink("/dev/zero", planted.c_str()); }},
      {"link to /dev/urandom", [&] { return symlink("/dev/urandom", planted.c_str()); }},
      {"100 MiB without a line feed",
       [&] {
         // Sparse: a hundred MiB of zero bytes that cost no disk.
         int fd = open(planted.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
         if (fd < 0) return -1;
         // 100 << 20 is 104857600 bytes. The hole reads back as zeros, so no line feed ever ends
         // the first line.
         int r = ftruncate(fd, 100 << 20);
         close(fd);
         return r;
       }},
  };
  for (const auto& c : cases) {
    // The entry of the previous row must go first: mkfifo and symlink fail on an existing name,
    // and open would follow a leftover link to the device. On the first row there is nothing to
    // remove, so the result is ignored.
    unlink(planted.c_str());
    ASSERT_EQ(c.make(), 0) << c.name;
    int64_t before = BytesRead();
    EditorConfig ec = Load("p/a.txt");
    int64_t read = BytesRead() - before;
    // The 3 comes from the file above, so the walk continued past the planted entry.
    EXPECT_EQ(ec.IndentSize, 3) << c.name;
    if (before >= 0) {
      // The limit is 262144 bytes, far below the 100 MiB file, yet with room for the root file and
      // for reading the counter itself.
      EXPECT_LT(read, 4 * 64 * 1024) << c.name;
    }
  }
}

// No root marker stops the walk here, so the test also relies on there being no rule file in the
// folders above the temporary one.
TEST_F(EditorConfigTest, NoFilesChangeNothing) {
  EditorConfig ec = Load("a/b/c.txt");
  EXPECT_EQ(ec.IndentSize, 0);
  EXPECT_TRUE(ec.IndentStyle.empty());
}

}  // namespace
}  // namespace zuv::config
