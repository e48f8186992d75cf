/*
 * Drives the explorer's file commands through real dialogs on files in a temporary folder, and
 * tests revealing with shell scripts placed on PATH under the names of the desktop programs. Ops
 * gathers what a command leaves behind: completion calls, invalidated paths and the results that
 * workers post. A posted result runs only when the test calls deliver(), so background work
 * finishes at a known point on the test's thread. A test starts an operation, answers its dialog,
 * delivers a result where one is posted, and then compares the disk, the notification and the
 * counters.
 */
#include "app/commands/file_operations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/commands/testing_commands_test.h"
#include "base/tempdir.h"
#include "base/testing/env.h"
#include "core/clipboard/clipboard.h"
#include "ui/panels/explorer.h"
#include "widgets/tree.h"
#include "workspace/fileops.h"

namespace zuv::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A path that cannot be opened reads as an empty string, the same as an empty file, so a test that
// cares about the difference has to check fs::exists as well.
std::string read(const std::string& p) {
  std::ifstream f(p);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Waits for a file a detached program writes.
std::string waitFor(const std::string& p) {
  // Polls for up to 500 rounds of 10 ms, about 5 s. The file exists as soon as the shell opens its
  // redirection, before the lines are in it, hence the further 20 ms. After a timeout the read
  // gives an empty string and the caller's comparison fails.
  for (int i = 0; i < 500 && !fs::exists(p); i++) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(20ms);
  return read(p);
}

// The hooks set in the constructor capture this, so the fixture has to stay where it was built;
// the mutex member already rules out copying and moving.
struct Ops : testing::EditorWindow {
  base::TempDir dir{"zuv-fileops"};
  // Goes up once for each run of a callback from counter(), which is how the tests tell a
  // completed operation from a refused or failed one.
  int done = 0;
  // Kept in call order, since the rename test compares the old and the new path as a sequence.
  std::vector<std::string> invalidated;
  // Background results wait here for deliver(), as they wait for the loop.
  std::mutex mu;
  std::vector<std::function<void()>> queued;
  Ops() {
    clipboard::DisableSystem();
    app.invalidateRepositoryPath = [this](const std::string& p, RepositoryResource r) {
      EXPECT_EQ(r, RepositoryResourceStatus);
      invalidated.push_back(p);
    };
    // A worker may call this while the test thread polls in deliver(), so the queue is only
    // touched under the lock. The empty error reports that the result was accepted.
    app.tasks.post = [this](std::function<void()> f) {
      std::lock_guard<std::mutex> lock(mu);
      queued.push_back(std::move(f));
      return base::Error();
    };
  }
  // Runs the next result on this thread once a worker posted it.
  bool deliver() {
    // Looks up to 2000 times, 5 ms apart, so about 10 s at least. It runs one result per call,
    // oldest first, and returns false when none arrived.
    for (int i = 0; i < 2000; i++) {
      std::function<void()> f;
      {
        std::lock_guard<std::mutex> lock(mu);
        if (!queued.empty()) {
          f = std::move(queued.front());
          queued.erase(queued.begin());
        }
      }
      // Runs after the lock is released: a result that posts another one would otherwise lock the
      // same non-recursive mutex twice.
      if (f) {
        f();
        return true;
      }
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  std::function<void()> counter() {
    return [this] { done++; };
  }
  std::string shown() { return app.Status.Notification; }
  // An explorer over the workspace folders, with the hooks the built window sets.
  void explorerOverTheWorkspace() {
    // The roots are read once here, so the workspace folders have to be added before this call.
    // Later changes reach the explorer through SetExplorerRoots.
    app.Explorer = ui::NewNavigationPanel({}, "", app.Workspace.Paths());
    app.workspaceHooks.Folders = [this] { return app.Workspace.Paths(); };
    app.workspaceHooks.ExplorerRootCount = [this] { return app.Explorer->Roots.size(); };
    app.workspaceHooks.SetExplorerRoots = [this](const std::vector<std::string>& r) { app.Explorer->SetRoots(r); };
  }
};

TEST(FileOperations, NewFileOpensItAndRefusesWhatExists) {
  Ops w;
  const std::string f = w.dir.WriteFile("proj/old.txt", "keep");
  // The target is a file, so the typed name is resolved against its folder: "sub/x.txt" beside
  // proj/old.txt becomes proj/sub/x.txt, and the missing folder "sub" is created on the way.
  w.app.FileOpNewFile(f, w.counter());
  EXPECT_EQ(w.dialog()->Title, "New File");
  w.submit("sub/x.txt");
  const std::string made = w.dir.Join("proj/sub/x.txt");
  EXPECT_EQ(read(made), "");
  EXPECT_EQ(w.done, 1);
  EXPECT_EQ(w.invalidated, std::vector<std::string>{made});
  EXPECT_EQ(w.group().ActiveFilePath(), made);

  // The typed text names the entry; nothing changes and nothing reloads.
  w.app.FileOpNewFile(w.dir.Join("proj"), w.counter());
  w.submit("old.txt");
  EXPECT_EQ(w.shown(), "old.txt already exists");
  EXPECT_EQ(read(f), "keep");
  EXPECT_EQ(w.done, 1);

  // Without a target there is no folder to create in, so no dialog opens.
  w.app.FileOpNewFile("", w.counter());
  EXPECT_EQ(w.dialogs(), 0u);
}

TEST(FileOperations, NewFolderCountsAnExistingOneAndReportsAFile) {
  Ops w;
  w.dir.WriteFile("proj/file", "");
  w.app.FileOpNewFolder(w.dir.Join("proj"), w.counter());
  w.submit("a/b");
  EXPECT_TRUE(fs::is_directory(w.dir.Join("proj/a/b")));
  // Asking again for a folder that is already there counts as success: the callback runs a second
  // time and done reaches 2.
  w.app.FileOpNewFolder(w.dir.Join("proj"), w.counter());
  w.submit("a/b");
  EXPECT_EQ(w.done, 2);
  w.app.FileOpNewFolder(w.dir.Join("proj"), w.counter());
  w.submit("file");
  EXPECT_EQ(w.shown(), "Error: mkdir " + w.dir.Join("proj/file") + ": not a directory");
  EXPECT_EQ(w.done, 2);
}

TEST(FileOperations, RenameMovesOpenTabsAndRefusesAnOccupiedName) {
  Ops w;
  const std::string inner = w.dir.WriteFile("proj/src/main.c", "int x;");
  w.dir.WriteFile("proj/other.txt", "");
  // The file is opened before its parent folder is renamed, to show that a tab below a renamed
  // folder follows to the new path.
  ASSERT_FALSE(w.group().OpenFile(inner));
  w.app.FileOpRename(w.dir.Join("proj/src"), w.counter());
  EXPECT_EQ(w.inputText(), "src");
  w.submit("lib");
  EXPECT_EQ(w.group().ActiveFilePath(), w.dir.Join("proj/lib/main.c"));
  EXPECT_EQ(read(w.dir.Join("proj/lib/main.c")), "int x;");
  EXPECT_EQ(w.done, 1);
  // Both paths are invalidated, the old one first, because the entry vanishes from one and appears
  // at the other.
  EXPECT_EQ(w.invalidated, (std::vector<std::string>{w.dir.Join("proj/src"), w.dir.Join("proj/lib")}));

  w.app.FileOpRename(w.dir.Join("proj/lib"), w.counter());
  w.submit("other.txt");
  EXPECT_EQ(w.shown(), "other.txt already exists");
  w.app.FileOpRename(w.dir.Join("proj/lib"), w.counter());
  w.submit("lib");  // unchanged: nothing happens
  EXPECT_TRUE(fs::is_directory(w.dir.Join("proj/lib")));
  EXPECT_EQ(w.done, 1);
}

TEST(FileOperations, DeleteAsksThenTrashesOrRemoves) {
  Ops w;
  const std::string f = w.dir.WriteFile("proj/a.txt", "x");
  std::vector<std::string> trashed;
  base::Error trashErr;
  // Passed in place of the real trash. It only records the path, so a.txt stays on disk and can be
  // asked about again, and it reads trashErr by reference, so the test can turn later calls into
  // failures.
  auto trash = [&](const base::Context&, const std::string& p) {
    trashed.push_back(p);
    return trashErr;
  };

  w.app.Settings.Explorer.UseTrash = true;
  w.app.confirmFileDelete(f, w.counter(), trash);
  EXPECT_EQ(w.message(), "Move a.txt to Trash?");
  EXPECT_EQ(w.buttons(), (std::vector<std::string>{"&No", "&Yes"}));
  w.press("No");
  EXPECT_EQ(w.dialogs(), 0u);
  EXPECT_TRUE(trashed.empty());

  w.app.confirmFileDelete(f, w.counter(), trash);
  w.press("Yes");
  // The trash call reports back through the task queue; until its result is delivered there is
  // neither a notification nor a completion call.
  ASSERT_TRUE(w.deliver());
  EXPECT_EQ(trashed, std::vector<std::string>{f});
  EXPECT_EQ(w.shown(), "Moved a.txt to Trash");
  EXPECT_EQ(w.done, 1);

  trashErr = base::Error::New("no gio");
  w.app.confirmFileDelete(f, w.counter(), trash);
  w.press("Yes");
  ASSERT_TRUE(w.deliver());
  EXPECT_EQ(w.shown(), "Could not move a.txt to Trash: no gio");
  EXPECT_EQ(w.done, 1);

  // With the trash switched off the folder is removed, contents included, and the outcome is there
  // right after the button press, without deliver().
  w.app.Settings.Explorer.UseTrash = false;
  w.dir.WriteFile("proj/dir/deep/b.txt", "");
  w.app.confirmFileDelete(w.dir.Join("proj/dir"), w.counter(), trash);
  EXPECT_EQ(w.message(), "Permanently delete dir? This cannot be undone.");
  w.press("Yes");
  EXPECT_FALSE(fs::exists(w.dir.Join("proj/dir")));
  EXPECT_EQ(w.shown(), "Permanently deleted dir");
  EXPECT_EQ(w.done, 2);
  // Two calls in all, the successful one and the failing one: the permanent delete did not go
  // through the trash function.
  EXPECT_EQ(trashed.size(), 2u);
}

// A workspace root is a whole project: the question names its full path and what is in
// it, points to the command that only takes it out of the workspace, and Enter keeps
// it. Once deleted, the workspace and the explorer no longer list it.
TEST(FileOperations, DeletingAWorkspaceRootAsksWithItsPathAndSize) {
  Ops w;
  const std::string a = w.dir.Join("a"), b = w.dir.Join("b"), nested = w.dir.Join("a/sub");
  w.dir.WriteFile("a/x.txt", "");
  w.dir.WriteFile("a/sub/y.txt", "");
  fs::create_directories(b);
  // The third root lies inside the first, so deleting "a" has to take two roots off the list.
  for (const auto& f : {a, b, nested}) w.app.Workspace.AddFolder(f);
  w.explorerOverTheWorkspace();
  std::vector<std::string> trashed;
  auto trash = [&](const base::Context&, const std::string& p) {
    trashed.push_back(p);
    // Removes the tree for real, unlike a recording stub, so the folder is gone from disk when the
    // result is handled.
    return workspace::RemoveTree(p);
  };

  w.app.Settings.Explorer.UseTrash = true;
  w.app.confirmFileDelete(a, w.counter(), trash);
  EXPECT_EQ(w.message(), "Move the workspace folder " + a +
                             " with 3 entries to Trash? \"Explorer: Remove Folder from Workspace\" takes it out "
                             "of the workspace and leaves the disk alone.");
  EXPECT_EQ(w.buttons(), (std::vector<std::string>{"&No", "&Yes"}));
  // Enter presses the default button, which is No here, so the folder is kept.
  w.key(widgets::testing::Key(tui::KeyEnter));
  EXPECT_EQ(w.dialogs(), 0u);
  EXPECT_TRUE(trashed.empty());

  w.app.confirmFileDelete(a, w.counter(), trash);
  w.press("Yes");
  ASSERT_TRUE(w.deliver());
  EXPECT_EQ(trashed, std::vector<std::string>{a});
  EXPECT_EQ(w.shown(), "Moved a to Trash");
  // The root and the root inside it went with the folder.
  EXPECT_EQ(w.app.Workspace.Paths(), std::vector<std::string>{b});
  EXPECT_EQ(w.app.Explorer->Roots, std::vector<std::string>{b});

  w.app.Settings.Explorer.UseTrash = false;
  // A single file checks the singular wording, "1 entry".
  w.dir.WriteFile("b/only.txt", "");
  w.app.confirmFileDelete(b, w.counter(), trash);
  EXPECT_EQ(w.message(), "Permanently delete the workspace folder " + b +
                             " with 1 entry? This cannot be undone. \"Explorer: Remove Folder from Workspace\" "
                             "takes it out of the workspace and leaves the disk alone.");
  w.press("No");
  EXPECT_TRUE(fs::exists(b));
}

TEST(FileOperations, PathsWithoutATargetWarnAndRemovingARootLeavesTheDisk) {
  Ops w;
  for (auto op : {&App::FileOpCopyAbsolutePath, &App::FileOpCopyRelativePath, &App::FileOpReveal}) {
    // Clears the message of the previous round, so each command has to produce its own warning.
    w.app.Status.DismissNotification();
    (w.app.*op)("");
    EXPECT_EQ(w.shown(), "No file selected");
  }
  w.app.FileOpCopyAbsolutePath(w.dir.Join("a b.txt"));
  EXPECT_EQ(clipboard::Get(), w.dir.Join("a b.txt"));
  EXPECT_EQ(w.shown(), "Absolute path copied to clipboard");

  const std::string a = w.dir.WriteFile("a/x.txt", ""), b = w.dir.Join("b");
  fs::create_directories(b);
  w.app.Workspace.AddFolder(w.dir.Join("a"));
  w.app.Workspace.AddFolder(b);
  w.explorerOverTheWorkspace();
  w.app.FileOpRemoveRoot(w.dir.Join("a"));
  EXPECT_EQ(w.app.Workspace.Paths(), std::vector<std::string>{b});
  EXPECT_EQ(w.app.Explorer->Roots, std::vector<std::string>{b});
  // Taking a root out of the workspace changes the two lists only; the file below it is still on
  // disk.
  EXPECT_TRUE(fs::exists(a));
}

// Stand-in desktop programs on a search path of their own.
struct Desktop {
  base::TempDir dir{"zuv-reveal"};
  // Declared after dir because its value is built from it. PATH holds this one folder, so programs
  // installed on the machine are not found by name.
  zuv::testing::ScopedEnv path{"PATH", dir.Join("bin").c_str()};
  Desktop() { fs::create_directories(dir.Join("bin")); }
  // The script writes its arguments to the log, one per line, before the body runs, so even a
  // program that fails or hangs leaves a log. The body can use shell builtins or absolute paths
  // only, as PATH holds nothing else.
  void program(const std::string& name, const std::string& body) {
    ASSERT_TRUE(zuv::testing::WriteScript(dir.Join("bin/" + name),
                                     "for a in \"$@\"; do echo \"$a\"; done > '" + dir.Join(name + ".log") + "'\n" + body));
  }
  std::string log(const std::string& name) { return dir.Join(name + ".log"); }
};

TEST(Reveal, TheBusGetsTheItemWithItsCommaEscaped) {
  Desktop d;
  d.program("dbus-send", "exit 0");
  d.program("xdg-open", "exit 0");
  const std::string f = d.dir.WriteFile("w/a,b.txt", "");
  ASSERT_FALSE(revealInFileManager(f));
  EXPECT_EQ(read(d.log("dbus-send")), "--session\n--dest=org.freedesktop.FileManager1\n--type=method_call\n"
                                      "/org/freedesktop/FileManager1\norg.freedesktop.FileManager1.ShowItems\n"
                                      "array:string:file://" +
                                          d.dir.Join("w/a%2Cb.txt") + "\nstring:\n");
  // No log means that xdg-open was not started: the fallback is skipped once the bus call
  // succeeds.
  EXPECT_FALSE(fs::exists(d.log("xdg-open")));
}

TEST(Reveal, AFailingOrHangingBusFallsBackToTheFolder) {
  // One bus program fails at once, the other would run for 30 s. It names /bin/sleep in full
  // because of the narrowed PATH.
  for (const char* bus : {"exit 1", "exec /bin/sleep 30"}) {
    Desktop d;
    d.program("dbus-send", bus);
    d.program("xdg-open", "exit 0");
    const std::string f = d.dir.WriteFile("w/a.txt", "");
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_FALSE(revealInFileManager(f, 200ms)) << bus;
    // Staying below 10 s is possible only if the 200 ms limit ended the wait for the 30 s sleep.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
    // The opener is started without waiting, so its log may appear after the call returned. It is
    // given the folder "w", not the file.
    EXPECT_EQ(waitFor(d.log("xdg-open")), d.dir.Join("w") + "\n") << bus;
  }
}

TEST(Reveal, WithNeitherProgramItSaysSo) {
  Desktop d;
  Ops w;
  // The bin folder is empty, so both the bus call and the fallback fail to start, and the command
  // reports it.
  w.app.FileOpReveal(d.dir.WriteFile("a.txt", ""));
  EXPECT_EQ(w.shown(), "Could not reveal in file manager");
}

}  // namespace
}  // namespace zuv::app
