/*
 * Exercises the workspace in three layers: path expansion, the folder list in memory, and the file
 * it is saved to and loaded from. Tests that depend on the home or working folder set both through
 * a scoped guard, as the two belong to the whole process. The rest work on absolute paths in a
 * temporary folder. The last test forks a child to make a save fail part way without limiting the
 * test process itself.
 */
#include "workspace/workspace.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/tempdir.h"

namespace zuv::workspace {
namespace {

// A file that cannot be opened reads as "", so a comparison with expected text fails instead of
// the helper.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs the body with HOME (and the working folder) set, restoring both afterwards.
struct Env {
  std::string oldHome, oldCwd;
  Env(const std::string& home, const std::string& cwd = "") {
    if (const char* h = getenv("HOME")) oldHome = h;
    // The working folder is noted before it is changed, or the destructor would have nothing to
    // return to. An empty cwd leaves it as it is.
    oldCwd = std::filesystem::current_path().string();
    setenv("HOME", home.c_str(), 1);
    if (!cwd.empty()) std::filesystem::current_path(cwd);
  }
  ~Env() {
    setenv("HOME", oldHome.c_str(), 1);
    std::filesystem::current_path(oldCwd);
  }
};

TEST(ExpandPath, OnlyTheOwnHomeShorthand) {
  // This home need not exist, because expansion works on the text alone.
  Env env("/home/u");
  struct Case {
    std::string in, want;
  } cases[] = {
      {"~", "/home/u"},        {"~/", "/home/u"},      {"~/a/../b", "/home/u/b"},
      {"~foo", "~foo"},        {"a/~/b", "a/~/b"},     {"/x/~", "/x/~"},
      {"", ""},                {"~x/y", "~x/y"},
  };
  // Only "~" alone or followed by "/" is replaced: "~foo" would name another user's home in a
  // shell, and here it stays a plain name.
  for (const auto& c : cases) EXPECT_EQ(ExpandPath(c.in), c.want) << c.in;
}

TEST(Workspace, AddAndRemoveResolveToOnePath) {
  base::TempDir tmp("zuv-ws");
  Env env("/home/u", tmp.path());
  Workspace ws;
  ws.AddFolder("/x/y/");
  ws.AddFolder("/x/y");
  // The guard made the temporary folder the current one, so "./src" lands beneath it.
  ws.AddFolder("./src");
  ws.AddFolder("~/p");
  EXPECT_EQ(ws.Paths(), (std::vector<std::string>{"/x/y", tmp.path() + "/src", "/home/u/p"}));
  EXPECT_EQ(ws.Primary(), "/x/y");

  ws.RemoveFolder("/nowhere");
  EXPECT_EQ(ws.Folders.size(), 3u);
  // "/x/z/../y/" cleans to "/x/y", the path stored earlier. Removal goes through the same
  // resolution as adding, so the spelling need not match.
  ws.RemoveFolder("/x/z/../y/");
  EXPECT_EQ(ws.Paths(), (std::vector<std::string>{tmp.path() + "/src", "/home/u/p"}));

  auto paths = ws.Paths();
  paths.clear();  // a copy
  EXPECT_EQ(ws.Folders.size(), 2u);
  EXPECT_EQ(Workspace{}.Primary(), "");
}

TEST(Workspace, AddFoldersKeepsOrderAndFirstOccurrences) {
  base::TempDir tmp("zuv-ws");
  Env env("/home/u", tmp.path());
  std::filesystem::create_directories(tmp.Join("repo/.git"));
  Workspace ws;
  ws.AddFolder("/a");
  // Eight paths add four folders: "/b/" and "/b" are one, "./repo" and its absolute form meet, and
  // both "/a" and "/b/../a" are the folder already present.
  ws.AddFolders({"/b/", "/a", "./repo", "/b", "~/p", "/a/nested", tmp.Join("repo"), "/b/../a"});
  EXPECT_EQ(ws.Paths(), (std::vector<std::string>{"/a", "/b", tmp.Join("repo"), "/home/u/p", "/a/nested"}));
  // Repo detection has to work through the list form as well; index 2 is "repo", whose ".git"
  // folder was made above.
  EXPECT_TRUE(ws.Folders[2].IsRepo);
  EXPECT_FALSE(ws.Folders[1].IsRepo);
  // The folders met one at a time give the same list.
  Workspace one;
  for (const auto& p : {"/a", "/b/", "/a", "./repo", "/b", "~/p", "/a/nested"}) one.AddFolder(p);
  EXPECT_EQ(one.Paths(), ws.Paths());
}

TEST(WorkspaceFile, ManyFoldersLoadInFileOrderWithoutRepeats) {
  base::TempDir tmp("zuv-ws");
  std::string text = "{\"folders\": [";
  const int n = 3000;
  // The index wraps at 1500, so the second half of the file repeats the first half name for name.
  for (int i = 0; i < n; i++) text += (i ? "," : "") + std::string("{\"path\": \"d") + std::to_string(i % (n / 2)) + "\"}";
  text += "]}";
  auto ws = LoadFile(tmp.WriteFile("many.zuv", text));
  ASSERT_TRUE(ws.ok()) << ws.error().message();
  ASSERT_EQ(ws->Folders.size(), size_t{n / 2});
  // The names are relative in the file, so each must come back joined to the file's folder, in the
  // order first met.
  for (int i = 0; i < n / 2; i++) EXPECT_EQ(ws->Folders[i].Path, tmp.Join("d" + std::to_string(i)));
}

TEST(Workspace, FolderForFileTakesTheLongestPrefix) {
  Workspace ws;
  // Filling Folders directly skips the disk checks, so these paths need not exist. "/w2" is there
  // to catch a match on the bare text "/w".
  ws.Folders = {{"/w", false}, {"/w/lib", false}, {"/w2", false}};
  struct Case {
    std::string path, want;
  } cases[] = {
      {"/w/lib/x.c", "/w/lib"}, {"/w/y.c", "/w"}, {"/w", ""},
      {"/other/z.c", ""},       {"/w2/a", "/w2"}, {"/w/lib", "/w"},
  };
  for (const auto& c : cases) {
    // A folder is not inside itself: "/w/lib" falls to "/w", and "/w" falls to nothing, shown as
    // "" here.
    auto f = ws.FolderForFile(c.path);
    EXPECT_EQ(f ? f->Path : "", c.want) << c.path;
  }
}

TEST(Workspace, GitFolderOnlyCountsAsDirectory) {
  base::TempDir tmp("zuv-ws");
  std::filesystem::create_directories(tmp.Join("repo/.git"));
  // A linked work tree has a ".git" file that points elsewhere, and it must not count as a repo.
  tmp.WriteFile("linked/.git", "gitdir: /elsewhere\n");
  std::filesystem::create_directories(tmp.Join("plain"));
  Workspace ws;
  ws.AddFolder(tmp.Join("repo"));
  ws.AddFolder(tmp.Join("linked"));
  ws.AddFolder(tmp.Join("plain"));
  // A missing folder still joins the list, with IsRepo false.
  ws.AddFolder(tmp.Join("missing"));
  ASSERT_EQ(ws.Folders.size(), 4u);
  EXPECT_TRUE(ws.Folders[0].IsRepo);
  EXPECT_FALSE(ws.Folders[1].IsRepo);
  EXPECT_FALSE(ws.Folders[2].IsRepo);
  EXPECT_FALSE(ws.Folders[3].IsRepo);
}

// Where a folder led when it joined is kept, whatever it becomes: a grant of the
// workspace reaches that, not where a later link points.
TEST(Workspace, AFolderKeepsWhereItLedWhenAdded) {
  base::TempDir tmp("zuv-ws");
  std::filesystem::create_directories(tmp.Join("real"));
  std::filesystem::create_directories(tmp.Join("sub"));
  std::filesystem::create_directories(tmp.Join("away"));
  std::filesystem::create_directory_symlink(tmp.Join("real"), tmp.Join("link"));
  // The temporary folder may itself lie behind a link. Real holds resolved paths, so the expected
  // values start from the resolved root, while Path keeps the spelling given.
  const std::string root = std::filesystem::canonical(tmp.path()).string();
  Workspace ws;
  ws.AddFolders({tmp.Join("link"), tmp.Join("sub")});
  ws.AddFolder(tmp.Join("missing"));
  // The folder is swapped for a link to "away" after it joined; Real must go on naming the old
  // "sub".
  std::filesystem::remove(tmp.Join("sub"));
  std::filesystem::create_directory_symlink(tmp.Join("away"), tmp.Join("sub"));
  ASSERT_EQ(ws.Folders.size(), 3u);
  EXPECT_EQ(ws.Folders[0].Path, tmp.Join("link"));
  EXPECT_EQ(ws.Folders[0].Real, root + "/real");
  EXPECT_EQ(ws.Folders[1].Real, root + "/sub");
  EXPECT_EQ(ws.Folders[2].Real, "");
}

TEST(WorkspaceFile, EncodesRelativePathsAndTheNullForm) {
  // The last folder is marked as a repo to show that the mark does not reach the file: only paths
  // are written.
  std::vector<Folder> folders = {{"/w", false}, {"/lib", false}, {"/abs", false}, {"/w/sub/deeper", true}};
  EXPECT_EQ(EncodeFile(folders, "/w"),
            "{\n"
            "  \"folders\": [\n"
            "    {\n"
            "      \"path\": \".\"\n"
            "    },\n"
            "    {\n"
            "      \"path\": \"../lib\"\n"
            "    },\n"
            "    {\n"
            "      \"path\": \"../abs\"\n"
            "    },\n"
            "    {\n"
            "      \"path\": \"sub/deeper\"\n"
            "    }\n"
            "  ]\n"
            "}\n");
  // No folders gives null, not [], and the loader accepts it back.
  EXPECT_EQ(EncodeFile({}, "/w"), "{\n  \"folders\": null\n}\n");
  // A relative file folder cannot relate to absolute folders: they are written whole.
  EXPECT_EQ(EncodeFile({{"/abs", false}}, "."), "{\n  \"folders\": [\n    {\n      \"path\": \"/abs\"\n    }\n  ]\n}\n");
}

TEST(WorkspaceFile, LoadsRelativeToItsFolderAndSavesBack) {
  base::TempDir tmp("zuv-ws");
  std::string w = tmp.Join("w"), lib = tmp.Join("lib"), abs = tmp.Join("abs");
  // The keys "FOLDERS" and "Path" must match whatever their case. Of five entries, ".", "" and
  // "../w/" all resolve to "w", so three folders remain.
  std::string file = tmp.WriteFile("w/p.zuv",
                                   "{\"FOLDERS\": [{\"path\": \".\"}, {\"Path\": \"../lib\"}, {\"path\": \"" + abs +
                                       "\"}, {\"path\": \"\"}, {\"path\": \"../w/\"}], \"settings\": {\"x\": 1}}");
  auto ws = LoadFile(file);
  ASSERT_TRUE(ws.ok()) << ws.error().message();
  EXPECT_EQ(ws->Paths(), (std::vector<std::string>{w, lib, abs}));
  EXPECT_EQ(ws->FilePath, file);

  // An Error converts to true when something went wrong, so success is the false case.
  ASSERT_FALSE(ws->SaveFile(file));
  EXPECT_EQ(ReadAll(file), EncodeFile(ws->Folders, w));
  // Only known fields are written back, so a save drops "settings" from the file.
  EXPECT_EQ(ReadAll(file).find("settings"), std::string::npos);
  auto again = LoadFile(file);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->Paths(), ws->Paths());
}

TEST(WorkspaceFile, NoFoldersAndRelativeFileNames) {
  base::TempDir tmp("zuv-ws");
  Env env("/home/u", tmp.path());
  // A null list, a missing key and a null document all load as a workspace without folders, not as
  // errors.
  for (const char* text : {"{\"folders\": null}", "{}", "null"}) {
    tmp.WriteFile("e.zuv", text);
    auto ws = LoadFile("e.zuv");
    ASSERT_TRUE(ws.ok()) << text;
    EXPECT_TRUE(ws->Folders.empty()) << text;
    EXPECT_EQ(ws->FilePath, tmp.Join("e.zuv"));
  }
  // In a file named relative to the working folder, "~" still means home.
  tmp.WriteFile("h.zuv", "{\"folders\": [{\"path\": \"~/src\"}, {\"path\": \"sub\"}]}");
  auto ws = LoadFile("h.zuv");
  ASSERT_TRUE(ws.ok());
  EXPECT_EQ(ws->Paths(), (std::vector<std::string>{"/home/u/src", tmp.Join("sub")}));
}

TEST(WorkspaceFile, ReadAndDecodeErrorsGiveNoWorkspace) {
  base::TempDir tmp("zuv-ws");
  EXPECT_FALSE(LoadFile(tmp.Join("missing.zuv")).ok());
  // In turn: text cut short, an object in place of the list, a number in place of a path, and a
  // list at the top level.
  for (const char* text : {"{", "{\"folders\": {}}", "{\"folders\": [{\"path\": 3}]}", "[1]"}) {
    std::string f = tmp.WriteFile("bad.zuv", text);
    EXPECT_FALSE(LoadFile(f).ok()) << text;
  }
}

TEST(WorkspaceFile, SaveKeepsModeAndCreatesReadableFiles) {
  base::TempDir tmp("zuv-ws");
  Workspace ws;
  ws.AddFolder(tmp.path());
  std::string fresh = tmp.Join("new.zuv");
  ASSERT_FALSE(ws.SaveFile(fresh));
  struct stat st {};
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(ReadAll(fresh), "{\n  \"folders\": [\n    {\n      \"path\": \".\"\n    }\n  ]\n}\n");

  // Saving replaces the file instead of writing into it, so the narrower mode has to be carried
  // over to the new one.
  ASSERT_EQ(chmod(fresh.c_str(), 0600), 0);
  ASSERT_FALSE(ws.SaveFile(fresh));
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(ws.FilePath.empty());  // the caller records it
}

TEST(WorkspaceFile, SaveCutShortLeavesTheOldFile) {
  base::TempDir tmp("zuv-ws");
  std::string file = tmp.Join("p.zuv");
  Workspace old;
  old.AddFolder(tmp.Join("a"));
  ASSERT_FALSE(old.SaveFile(file));
  std::string before = ReadAll(file);

  Workspace big;
  // Two hundred entries make the text far longer than the 64 bytes the child may write.
  for (int i = 0; i < 200; ++i) big.AddFolder(tmp.Join("folder-" + std::to_string(i)));
  // The child may write only 64 bytes per file: the save fails part way through.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that
    // SaveFile can return.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim {64, 64};
    setrlimit(RLIMIT_FSIZE, &lim);
    // _exit runs no destructors or exit handlers, so the child leaves the parent's temporary
    // folder and test state alone. Status 1 stands for the expected error.
    _exit(big.SaveFile(file) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A child killed by a signal would prove nothing about the returned error, so a normal exit is
  // required first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(ReadAll(file), before);
  auto ws = LoadFile(file);
  ASSERT_TRUE(ws.ok());
  // The old file must still load, not merely look unchanged.
  EXPECT_EQ(ws->Paths(), old.Paths());
}

}  // namespace
}  // namespace zuv::workspace
