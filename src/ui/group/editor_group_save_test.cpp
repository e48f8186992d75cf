/*
 * Covers saving in two layers. First comes the question whether two paths name the same
 * destination, asked of an in-memory folder table and of real links on disk. Then Save and SaveAs
 * run on a group with files in a temporary folder, and the tests read those files back to see what
 * was written. Along with the result they check what must not change on failure: the path, the
 * save rules and the destination's text.
 */
#include <errno.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "base/oserror.h"
#include "base/tempdir.h"
#include "ui/group/editor_group.h"
#include "ui/group/testing_group_test.h"

namespace zuv::ui {
namespace {

using testing::NewGroup;

// Returns the content with its line endings; a file that cannot be opened reads as empty.
std::string readFile(const std::string& p) {
  std::ifstream f(p);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A folder /ci whose lookups ignore letter case, beside a case-sensitive /cs.
class FakeFS : public SaveFS {
 public:
  // Folder paths with their entries as spelled on disk. The entry under /digits has no letters, so
  // it cannot show whether case matters there.
  std::map<std::string, std::vector<std::string>> dirs = {
      {"/ci", {"Readme.md", "src"}},
      {"/cs", {"Readme.md", "src"}},
      {"/digits", {"123"}},
  };
  static std::string lower(std::string s) {
    // The cast is needed because tolower is undefined for negative char values.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  // A listed folder is found by its own path; otherwise the last element is looked up in its
  // parent. The identity is built from the stored entry, so "/ci/README.md" and "/ci/Readme.md"
  // give the same one, while "/cs/README.md" is not found at all.
  base::Result<FileIdentity> find(const std::string& path) {
    if (dirs.count(path)) return FileIdentity{1, std::hash<std::string>()(path)};
    const auto slash = path.find_last_of('/');
    const std::string dir = path.substr(0, slash), name = path.substr(slash + 1);
    auto it = dirs.find(dir);
    if (it == dirs.end()) return base::PathError("stat", path, ENOENT);
    for (const auto& n : it->second) {
      if (n == name || (dir == "/ci" && lower(n) == lower(name))) {
        return FileIdentity{1, std::hash<std::string>()(dir + "/" + lower(n))};
      }
    }
    return base::PathError("stat", path, ENOENT);
  }
  base::Result<std::string> RealPath(const std::string& path) override {
    auto id = find(path);
    if (!id) return id.error();
    // Keeps the spelling it was asked for, so two spellings of one file differ here and have to be
    // matched by other means.
    return path;
  }
  // Both lookups agree, as this table has no links.
  base::Result<FileIdentity> Stat(const std::string& path) override { return find(path); }
  base::Result<FileIdentity> Lstat(const std::string& path) override { return find(path); }
  base::Result<std::vector<std::string>> ListDir(const std::string& dir) override {
    auto it = dirs.find(dir);
    if (it == dirs.end()) return base::PathError("open", dir, ENOENT);
    return it->second;
  }
};

TEST(SaveTargetTest, CaseOnlyDifferencesFollowTheFolder) {
  FakeFS fs;
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      {"/ci/Readme.md", "/ci/README.md", true},
      {"/cs/Readme.md", "/cs/README.md", false},
      {"/ci/Readme.md", "/ci/Other.md", false},
      {"/ci/Readme.md", "/cs/Readme.md", false},
      {"/ci/Readme.md", "/nowhere/x", false},
  };
  // A pair that differs must still come back without an error, even when the folder does not
  // exist.
  for (const auto& c : cases) {
    auto [same, err] = sameSaveTarget(fs, c.a, c.b);
    EXPECT_FALSE(err) << err.message();
    EXPECT_EQ(same, c.same) << c.a << " vs " << c.b;
  }
  // With nothing to test the case on, the result is an error and not a guess.
  auto [ci, err] = caseInsensitiveDir(fs, "/digits");
  EXPECT_FALSE(ci);
  EXPECT_EQ(err.message(), "no entry reveals case sensitivity in /digits");
}

TEST(SaveTargetTest, LinksAndMissingPaths) {
  base::TempDir dir;
  const auto b = dir.WriteFile("b.txt", "b");
  const auto a = dir.Join("a.txt");
  ASSERT_EQ(::symlink(b.c_str(), a.c_str()), 0);
  auto fs = RealSaveFS();
  EXPECT_TRUE(sameSaveTarget(*fs, a, b).first) << "a link and its target";
  const auto dangling = dir.Join("dangling");
  // The link exists but its target does not, so what a save would hit cannot be settled. That is
  // reported as an error, unlike a path that simply does not exist.
  ASSERT_EQ(::symlink(dir.Join("gone").c_str(), dangling.c_str()), 0);
  auto [same, err] = sameSaveTarget(*fs, b, dangling);
  EXPECT_FALSE(same);
  ASSERT_TRUE(err);
  // A prefix check, since the rest of the message comes from the system.
  EXPECT_EQ(err.message().rfind("unresolved symlink " + dangling + ": ", 0), 0u) << err.message();
  // A path with no parent folder, or one below a regular file, cannot be the existing file and
  // counts as different without an error.
  EXPECT_EQ(sameSaveTarget(*fs, b, dir.Join("no/such/file")), (std::pair<bool, base::Error>{false, {}}));
  EXPECT_EQ(sameSaveTarget(*fs, b, b + "/under-a-file"), (std::pair<bool, base::Error>{false, {}}));
}

// A group with its own folder and a list of the reported errors. The error callback keeps a
// pointer to this object, so it must stay where it was created.
struct Saving {
  base::TempDir dir;
  std::shared_ptr<EditorGroupWidget> g = NewGroup();
  std::vector<std::string> errors;
  Saving() {
    g->OnError = [this](const std::string& m) { errors.push_back(m); };
    g->InsertFinalNewline = true;
  }
  // Writes the file, opens it and returns its tab. The reference holds until the tab list changes,
  // so a test has to finish with it before opening another file.
  editorTab& open(const std::string& name, const std::string& text) {
    EXPECT_FALSE(g->OpenFile(dir.WriteFile(name, text)));
    g->CommitActiveTab();
    return g->tabs[static_cast<size_t>(g->active)];
  }
};

TEST(EditorGroupSaveTest, UntitledNeedsSaveAs) {
  Saving s;
  s.g->NewFileFromText("hello");
  EXPECT_FALSE(s.g->Save());
  // Refusing an untitled document is no failure to report; the false result alone tells the caller
  // to ask for a path.
  EXPECT_TRUE(s.errors.empty());
  // Set while the document has no file, to see that path-bound state moves along to the chosen
  // one.
  s.g->Editor->SetBookmark(0, U'*', 1);
  const auto target = s.dir.Join("hello.txt");
  ASSERT_TRUE(s.g->SaveAs(target));
  EXPECT_EQ(readFile(target), "hello\n");
  const auto& t = s.g->tabs[0];
  EXPECT_FALSE(t.Virtual);
  EXPECT_EQ(t.FilePath, target);
  EXPECT_EQ(s.g->bookmarkSyncPath, target);
}

TEST(EditorGroupSaveTest, TrimmingIsOneUndoStep) {
  Saving s;
  s.g->TrimTrailingWhitespace = true;
  auto& t = s.open("t.txt", "a  \nb\t\n");
  const auto depth = t.Undo->UndoDepth();
  ASSERT_TRUE(s.g->Save());
  EXPECT_EQ(readFile(t.FilePath), "a\nb\n");
  // Two lines were trimmed, yet both changes are in one command and one undo takes them back.
  EXPECT_EQ(t.Undo->UndoDepth(), depth + 1);
  EXPECT_FALSE(t.Buf->Dirty);
  ASSERT_TRUE(s.g->Save());
  EXPECT_EQ(t.Undo->UndoDepth(), depth + 1) << "clean text needs no cleanup";
}

TEST(EditorGroupSaveTest, SaveAsOntoAnOpenFile) {
  Saving s;
  s.open("b.txt", "old b\n");
  auto& b = s.g->tabs[static_cast<size_t>(s.g->active)];
  // Marks the tab as changed without touching its text, so the file comparison below still expects
  // the old content.
  b.Buf->Dirty = true;
  s.open("a.txt", "new a\n");
  const auto target = s.dir.Join("b.txt");
  EXPECT_FALSE(s.g->SaveAs(target));
  EXPECT_EQ(s.errors.back(), "Cannot save as b.txt: already open with unsaved changes; save or close that tab first");
  // The refusal comes before anything is written.
  EXPECT_EQ(readFile(target), "old b\n");

  s.g->tabs[0].Buf->Dirty = false;
  s.g->SwitchTab(0);
  s.g->TogglePinTab();  // b pinned, a at 1
  s.g->SwitchTab(1);
  // The destination's tab is pinned at index 0 and the active one is at 1. Removing it has to
  // lower both the pinned count and the active index to 0.
  ASSERT_TRUE(s.g->SaveAs(target));
  EXPECT_EQ(s.g->TabCount(), 1) << "the clean tab of the destination is gone";
  EXPECT_EQ(s.g->active, 0);
  EXPECT_EQ(s.g->pinnedCount, 0);
  EXPECT_EQ(s.g->ActiveFilePath(), target);
  EXPECT_EQ(readFile(target), "new a\n");
}

TEST(EditorGroupSaveTest, FailedSaveAsRestoresTheRules) {
  Saving s;
  s.g->InsertFinalNewline = false;
  // This folder asks for a final newline while the group does not, so rules left behind by the
  // failed save would be visible.
  s.dir.WriteFile("strict/.editorconfig", "root = true\n[*]\ninsert_final_newline = true\n");
  auto& t = s.open("a.txt", "x");
  ASSERT_FALSE(t.Buf->InsertFinalNewline);
  std::filesystem::create_directories(s.dir.Join("strict/a.txt"));  // a folder: the write fails
  EXPECT_FALSE(s.g->SaveAs(s.dir.Join("strict/a.txt")));
  EXPECT_FALSE(t.Buf->InsertFinalNewline) << "the failed destination's rules do not stay";
  EXPECT_EQ(s.errors.size(), 1u);
  // The tab takes the new path only after a successful write.
  EXPECT_EQ(t.FilePath, s.dir.Join("a.txt"));
}

TEST(EditorGroupSaveTest, MovePathStateMovesFoldersByWholeElements) {
  auto g = NewGroup();
  // One path inside the folder, one in a sibling that shares the prefix, and the folder itself:
  // the first and last move, the sibling stays.
  for (const char* p : {"/w/src/a.txt", "/w/src2/b.txt", "/w/src"}) g->bookmarksByPath[p] = std::make_shared<BookmarkMap>();
  g->bookmarkSyncPath = "/w/src/a.txt";
  g->movePathState("/w/src", "/w/lib");
  std::vector<std::string> keys;
  for (const auto& [k, v] : g->bookmarksByPath) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"/w/lib", "/w/lib/a.txt", "/w/src2/b.txt"}));
  EXPECT_EQ(g->bookmarkSyncPath, "/w/lib/a.txt");
}

}  // namespace
}  // namespace zuv::ui
