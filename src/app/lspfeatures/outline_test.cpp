/*
 * Checks the local outlines by printing symbol trees as indented text and comparing that with
 * expected text. Markdown cases go through markdownSymbols or directly through headingTree; Go
 * cases come from sample files on disk and from a table of short sources. Since print also asserts
 * on ranges, every outline comparison checks those too.
 */
#include "app/lspfeatures/outline.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace zuv::app {
namespace {

// One line per symbol: depth, kind, name and position, as the testdata holds them.
void print(const std::vector<lsp::DocumentSymbol>& list, int depth, std::string& out) {
  for (const auto& s : list) {
    out += std::string(static_cast<size_t>(2 * depth), ' ') + std::to_string(s.Kind) + " " + s.Name + " " +
           std::to_string(s.Range.Start.Line) + ":" + std::to_string(s.Range.Start.Character) + "\n";
    // Runs for each symbol at every depth: both ranges must agree and be empty.
    EXPECT_EQ(s.Range, s.SelectionRange) << s.Name;
    EXPECT_EQ(s.Range.Start, s.Range.End) << s.Name;
    print(s.Children, depth + 1, out);
  }
}

std::string outline(const std::vector<lsp::DocumentSymbol>& list) {
  std::string out;
  print(list, 0, out);
  return out;
}

std::string readFile(const std::filesystem::path& p) {
  // Binary mode keeps the bytes as stored, which matters because Go columns are counted in bytes.
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(MarkdownOutline, HeadingsNestByLevelOutsideFences) {
  const std::vector<std::string> lines = {
      "# A",          "text",       "### B",   "```sh",   "# not a heading", "~~~",   "# still inside",
      "```",          "## C",       "   # D",  "#title",  "####### seven",    "#",     "#\tTab",
      "~~~",          "# fenced",   "~~~",     "Setext",  "======",           "## E ", "##  "};
  // D is indented by three spaces but is still reported at column 0.
  EXPECT_EQ(outline(markdownSymbols(lines)),
            "15 A 0:0\n"
            "  15 B 2:0\n"
            "  15 C 8:0\n"
            "15 D 9:0\n"
            "  15 E 19:0\n");
}

TEST(MarkdownOutline, SkippedLevelsStillNest) {
  // B at level 3 and C at level 2 both become direct children of A, although B skips a level.
  const std::vector<mdHeading> h = {{1, "A", 0}, {3, "B", 1}, {2, "C", 2}, {1, "D", 3}};
  auto [tree, next] = headingTree(h, 0, 0);
  // All four headings were taken, so the index is one past the end.
  EXPECT_EQ(next, 4u);
  EXPECT_EQ(outline(tree), "15 A 0:0\n  15 B 1:0\n  15 C 2:0\n15 D 3:0\n");
}

TEST(LocalOutline, DocumentKinds) {
  struct Case {
    const char* path;
    const char* language;
    bool markdown, go;
  } cases[] = {
      {"/w/README.md", "", true, false},    {"/w/notes.MARKDOWN", "", true, false},
      {"/w/x.txt", "Markdown", true, false}, {"/w/main.go", "", false, true},
      {"/w/x", "GO", false, true},           {"/w.md/x", "", false, false},
      {"/w/x.go.txt", "", false, false},     {"/w/go", "", false, false},
  };
  // The table covers a match by language alone, a dot in a directory name, an inner ".go" that is
  // not the extension, and a file named "go" without a dot.
  for (const auto& c : cases) {
    EXPECT_EQ(isMarkdown(c.path, c.language), c.markdown) << c.path;
    EXPECT_EQ(isGoFile(c.path, c.language), c.go) << c.path;
  }
}

// Each testdata/go/NAME.go beside NAME.outline, the outline go/parser and go/ast give
// by the same rules; "#" lines say where this reader deliberately differs.
TEST(GoOutline, AgreesWithTheSampleOutlines) {
  int files = 0;
  // The macro must expand to a string literal, because "/go" is joined to it at compile time.
  for (const auto& e : std::filesystem::directory_iterator(ZUV_TESTDATA_DIR "/go")) {
    if (e.path().extension() != ".go") continue;
    ++files;
    std::string want;
    std::istringstream in(readFile(std::filesystem::path(e.path()).replace_extension(".outline")));
    // getline strips the line ending, so it is put back to match what print writes.
    for (std::string line; std::getline(in, line);)
      if (line.empty() || line[0] != '#') want += line + "\n";
    EXPECT_EQ(outline(goSymbols(readFile(e.path()))), want) << e.path();
  }
  // Keeps the test from passing when the directory holds few or no samples.
  EXPECT_GE(files, 25);
}

TEST(GoOutline, NamesKindsAndPositions) {
  struct Case {
    const char* what;
    const char* src;
    const char* want;
  } cases[] = {
      {"a syntax error in one function", "package p\nfunc A() { x := := }\nfunc B() {}\n",
       "12 A 1:5\n12 B 2:5\n"},
      {"a pointer receiver of a generic type", "package p\nfunc (t *T[K]) Name() {}\n", "6 (*T).Name 1:15\n"},
      {"the blank variable", "package p\nvar _ = 1\nvar _, x = 1, 2\n", "13 x 2:7\n"},
      {"a blank field and an embedded pointer from another package",
       "package p\ntype S struct {\n\t_ int\n\t*pkg.Type\n}\n", "23 S 1:5\n  8 _ 2:1\n  8 *pkg.Type 3:1\n"},
      {"an interface with a type union", "package p\ntype I interface {\n\t~int | string\n\tM()\n\tio.Reader\n}\n",
       "11 I 1:5\n  6 M 3:1\n  6 io.Reader 4:1\n"},
      {"no package clause", "func A() {}\n", ""},
      {"byte columns after a multi-byte name", "package p\nvar é, b = 1, 2\n", "13 é 1:4\n13 b 1:8\n"},
      {"a line directive with a column", "package p\n/*line f.go:7:3*/var v int\n", "13 v 6:6\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(outline(goSymbols(c.src)), c.want) << c.what;
}

}  // namespace
}  // namespace zuv::app
