/*
 * Takes open targets from raw text to open tabs: positions are split off paths, arguments sorted
 * into folders, files and pull requests, a workspace resolved from them, and files opened in an
 * editor group. Apart from the two purely textual tables, the cases use real files, because what
 * exists on disk decides how an argument is read. They rely on the sandbox making its work folder
 * the current one, so relative arguments are expected back as absolute paths below it.
 */
#include "app/shell/open_targets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/shell/testing_shell_test.h"
#include "ui/group/editor_group.h"

namespace zuv::app {
namespace {

TEST(SplitLineCol, Table) {
  struct Case {
    std::string in;
    LineColArg want;
  } cases[] = {
      {"notes.txt:12:5", {"notes.txt", 12, 5, true}},
      {"notes.txt:12", {"notes.txt", 12, 0, true}},
      {"notes.txt:12:", {"notes.txt", 12, 0, true}},
      {"notes.txt:12::", {"notes.txt", 12, 0, true}},
      {"a:b:3:4:5", {"a:b:3", 4, 5, true}},
      {"notes.txt:+07", {"notes.txt", 7, 0, true}},
      {"notes.txt:007:+3", {"notes.txt", 7, 3, true}},
      {"notes.txt:0", {"notes.txt:0", 0, 0, false}},
      {"notes.txt:x", {"notes.txt:x", 0, 0, false}},
      {"notes.txt:-3", {"notes.txt:-3", 0, 0, false}},
      {":7", {":7", 0, 0, false}},
      {"notes.txt", {"notes.txt", 0, 0, false}},
      {"notes.txt:99999999999999999999", {"notes.txt:99999999999999999999", 0, 0, false}},
      {"a:x:5", {"a:x", 5, 0, true}},
      {"", {"", 0, 0, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitLineCol(c.in), c.want) << c.in;
}

// Each refused address differs from the accepted one in a single part, first the path segment and
// then the host.
TEST(IsPRURL, NeedsHostAndPull) {
  EXPECT_TRUE(isPRURL("https://github.com/o/r/pull/3"));
  EXPECT_FALSE(isPRURL("https://github.com/o/r/issues/3"));
  EXPECT_FALSE(isPRURL("https://example.com/o/r/pull/3"));
}

// The literal name is tried before the position: "notes.txt:40:3" exists as a file and keeps its
// colons, while "src/notes.txt:40:3" does not and is split. "dir:12" stays whole because what
// precedes the colon is a folder, not a file. "-" and the address with pull number 0 end up in no
// list, and "10x10" is swallowed as the value of "--size".
TEST(ParseOpenArgs, ExistingPathsBeforePositions) {
  testing::Sandbox sb;
  std::filesystem::create_directories(sb.Work("src"));
  std::filesystem::create_directories(sb.Work("dir"));
  sb.Write("src/notes.txt", "x\n");
  sb.Write("notes.txt:40:3", "literal\n");
  auto a = parseOpenArgs({"--debug", "src/notes.txt:40:3", "notes.txt:40:3", "dir", "dir:12", "missing.txt", "-",
                          "--workspace", "w.zuv", "--config", "c.json", "--size", "10x10", "--welcome",
                          "https://github.com/o/r/pull/7", "https://github.com/o/r/pull/0", "--exec"});
  EXPECT_EQ(a.Folders, std::vector<std::string>{sb.Work("dir")});
  EXPECT_EQ(a.Files, (std::vector<FileTarget>{{sb.Work("src/notes.txt"), 40, 3},
                                              {sb.Work("notes.txt:40:3"), 0, 0},
                                              {sb.Work("dir:12"), 0, 0},
                                              {sb.Work("missing.txt"), 0, 0},
                                              {sb.Work("--exec"), 0, 0}}));
  // The workspace and config files come back as typed, unlike folders and files, which are made
  // absolute.
  EXPECT_EQ(a.WorkspaceFile, "w.zuv");
  EXPECT_EQ(a.ConfigFile, "c.json");
  EXPECT_EQ(a.PRURLs, std::vector<std::string>{"https://github.com/o/r/pull/7"});
  EXPECT_TRUE(a.Welcome);
}

// Naming the current folder as "." gives the same workspace as naming nothing. "--welcome" or a
// file counts as a target, so the current folder is not added.
TEST(ResolveArgs, DefaultFolderAndHome) {
  testing::Sandbox sb;
  auto r = resolveArgs({}, true);
  EXPECT_EQ(r.Workspace.Paths(), std::vector<std::string>{sb.Work()});
  EXPECT_EQ(resolveArgs({"."}, true).Workspace.Paths(), std::vector<std::string>{sb.Work()});
  EXPECT_TRUE(resolveArgs({"--welcome"}, false).Workspace.Folders.empty());
  EXPECT_TRUE(resolveArgs({"notes.txt"}, false).Workspace.Folders.empty());

  // From here the current folder is the home folder, the one place where showOnHome changes the
  // result.
  std::filesystem::current_path(sb.dir.Join("home"));
  EXPECT_TRUE(resolveArgs({}, true).Workspace.Folders.empty());
  EXPECT_EQ(resolveArgs({}, false).Workspace.Paths(), std::vector<std::string>{sb.dir.Join("home")});
}

// "lib" is resolved against the workspace file's folder and need not exist; folders from the
// arguments follow those of the file.
TEST(ResolveArgs, WorkspaceFileGainsFolderArguments) {
  testing::Sandbox sb;
  std::filesystem::create_directories(sb.Work("x"));
  sb.Write("w.zuv", "{\"folders\": [{\"path\": \"lib\"}]}");
  auto r = resolveArgs({"--workspace", "w.zuv", "x"}, false);
  EXPECT_FALSE(r.WorkspaceError);
  EXPECT_EQ(r.Workspace.Paths(), (std::vector<std::string>{sb.Work("lib"), sb.Work("x")}));
  EXPECT_EQ(r.Workspace.FilePath, sb.Work("w.zuv"));

  // An unreadable file is reported and the arguments' folders are used.
  auto bad = resolveArgs({"--workspace", "nothing.zuv", "x"}, false);
  EXPECT_TRUE(bad.WorkspaceError);
  EXPECT_EQ(bad.Workspace.Paths(), std::vector<std::string>{sb.Work("x")});
  // The fallback workspace is not tied to the file that failed to load.
  EXPECT_TRUE(bad.Workspace.FilePath.empty());
}

std::string NumberedLines(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += "line " + std::to_string(i) + "\n";
  return s;
}

// The two FIFOs alternate with good files, which shows that a failure does not stop later targets
// and that errors keep the order of the request.
TEST(OpenFileTargets, PlacesEveryCursorAndJoinsFailures) {
  testing::Sandbox sb;
  std::string a = sb.Write("a.txt", NumberedLines(300)), b = sb.Write("b.txt", "short\nab\n");
  ASSERT_EQ(mkfifo(sb.Work("fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(sb.Work("pipe2").c_str(), 0600), 0);
  auto g = ui::NewEditorGroupWidget(term::SingleBorderSet, 4, true, "");
  auto r = openFileTargets(*g, {{a, 200, 4}, {sb.Work("fifo"), 1, 1}, {b, 9, 9}, {sb.Work("pipe2"), 0, 0}});
  ASSERT_EQ(r.Opened.size(), 2u);
  ASSERT_TRUE(r.Err);
  ASSERT_EQ(r.Err.members().size(), 2u);
  EXPECT_NE(r.Err.members()[0].message().find("fifo"), std::string::npos) << r.Err.message();
  EXPECT_NE(r.Err.members()[1].message().find("pipe2"), std::string::npos) << r.Err.message();

  ASSERT_EQ(g->TabCount(), 2);
  const auto& ta = g->tabs[0];
  EXPECT_EQ(ta.FilePath, a);
  // Targets count from 1 and the cursor from 0, so 200:4 becomes 199 and 3.
  EXPECT_EQ(ta.Cur->Line, 199);
  EXPECT_EQ(ta.Cur->Col, 3);
  EXPECT_FALSE(ta.Preview);
  // The newline that ends "ab" does not start a third line, so the last index is 1.
  const auto& tb = g->tabs[1];
  EXPECT_EQ(tb.Cur->Line, 1);  // clamped to the last line, and to its length
  EXPECT_EQ(tb.Cur->Col, 2);
}

// Column 0 (none given) and column 1 both mean the start of the line; 9 stops at 2, just past the
// end of "ab".
TEST(OpenFileTargets, ColumnClampsToTheLine) {
  testing::Sandbox sb;
  std::string b = sb.Write("b.txt", "short\nab\n");
  auto g = ui::NewEditorGroupWidget(term::SingleBorderSet, 4, true, "");
  for (auto [col, want] : {std::pair{0, 0}, {1, 0}, {2, 1}, {9, 2}}) {
    openFileTargets(*g, {{b, 2, col}});
    EXPECT_EQ(g->activeTab()->Cur->Line, 1);
    EXPECT_EQ(g->activeTab()->Cur->Col, want) << col;
  }
}

}  // namespace
}  // namespace zuv::app
