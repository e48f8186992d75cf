/*
 * Runs the workspace commands in a test window against real temporary folders and checks the
 * resulting folders, workspace file path, notices and refresh count. Most tests start a command by
 * its ID, fill in the dialog it opens, then read the App's state. The quick open tests also
 * replace the App's task posting with a queue, so that listing results arrive when the test asks
 * for them. Some tests change HOME or PATH for the whole process and put them back before they
 * end.
 */
#include "app/commands/workspace_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <mutex>
#include <thread>

#include "app/commands/palette.h"
#include "app/commands/testing_commands_test.h"
#include "base/file.h"
#include "base/tempdir.h"
#include "ui/panels/selectdialog_widget.h"
#include "widgets/containers.h"
#include "widgets/tree.h"

namespace zuv::app {
namespace {

namespace fs = std::filesystem;

// A window with the workspace commands; counts workspace refreshes.
struct WorkspaceWindow {
  testing::EditorWindow w;
  base::TempDir dir{"zuv-ws"};
  int refreshes = 0;
  WorkspaceWindow() {
    registerWorkspaceCommands(w.app);
    // Refreshes are seen through this hook, so a folder added straight to App.Workspace during
    // setup isn't counted.
    w.app.workspaceHooks.RememberRecentFolders = [this] { ++refreshes; };
  }
  // Creates the folder with any missing parents and returns its absolute path; calling it for an
  // existing folder is harmless.
  std::string folder(const std::string& rel) {
    fs::create_directories(dir.Join(rel));
    return dir.Join(rel);
  }
  std::vector<std::string> paths() { return w.app.Workspace.Paths(); }
  std::string notice() { return w.app.Status.Notification; }
  // The folder picker's path field, or null.
  std::shared_ptr<widgets::InputWidget> pickerField() {
    auto d = w.dialog();
    auto stack = d ? std::dynamic_pointer_cast<widgets::VStackWidget>(d->Content) : nullptr;
    return stack ? std::dynamic_pointer_cast<widgets::InputWidget>(stack->Children.front()) : nullptr;
  }
  // Labels of the rows the picker shows, in order. It relies on the dialog's layout, with the tree
  // as last child of the last row, and checks no pointer, so the picker must be open.
  std::vector<std::string> pickerRows() {
    auto d = w.dialog();
    auto stack = std::dynamic_pointer_cast<widgets::VStackWidget>(d->Content);
    auto row = std::dynamic_pointer_cast<widgets::HStackWidget>(stack->Children.back());
    auto list = std::dynamic_pointer_cast<widgets::TreeWidget>(row->Children.back());
    std::vector<std::string> out;
    for (const auto& n : list->Config.Items) out.push_back(n->Label);
    return out;
  }
};

TEST(WorkspaceCommands, Records) {
  WorkspaceWindow ws;
  const std::vector<std::string> folderWords{"file", "directory", "project"};
  testing::ExpectRecords(ws.w.reg, {
      {"workspace.openFolder", "Open Folder", folderWords, ""},
      {"workspace.addFolder", "Add Folder", folderWords, ""},
      {"workspace.removeFolder", "Remove Folder", folderWords, ""},
      {"workspace.close", "Close Workspace", {"workspace", "folder", "close", "project"}, ""},
      {"welcome.addFavorite", "Welcome: Add Folder to Favorites", {"welcome", "favorite", "bookmark", "folder", "project"}, ""},
      {"welcome.removeFavorite",
       "Welcome: Remove Folder from Favorites",
       {"welcome", "favorite", "bookmark", "folder", "project"}, ""},
      {"workspace.clone", "Git: Clone Repository", {"git", "github", "clone", "repository", "repo", "download"}, ""},
      {"help.welcome", "Help: Welcome", {"welcome", "start", "getting started", "home"}, ""},
      {"workspace.open", "Open Workspace", {"file", "project"}, ""},
      {"workspace.save", "Save Workspace", {"file", "project"}, ""},
  });
  ws.w.run("workspace.clone");  // nothing to clone with yet
  EXPECT_EQ(ws.w.dialogs(), 0u);
}

TEST(WorkspaceCommands, WelcomeHandlers) {
  WorkspaceWindow ws;
  auto& w = ws.w;
  w.tab("/t/a.txt");
  w.run("help.welcome");
  // One tab for the text file and one for the welcome page.
  ASSERT_EQ(w.group().TabCount(), 2);
  EXPECT_EQ(w.group().PluginTabKey(w.group().ActiveTabIndex()), "welcome");
  // Moving back to the text tab makes the next check meaningful: the second run has to bring tab 1
  // forward itself.
  w.group().SwitchTab(0);
  w.run("help.welcome");  // the open page is activated, not opened twice
  EXPECT_EQ(w.group().TabCount(), 2);
  EXPECT_EQ(w.group().ActiveTabIndex(), 1);

  // No folder is open and no favorite is stored, so both commands end in a notice.
  w.run("welcome.addFavorite");
  EXPECT_EQ(w.app.Status.Notification, "No open folder to add to favorites");
  w.run("welcome.removeFavorite");
  EXPECT_EQ(w.app.Status.Notification, "No favorites");
}

TEST(WorkspaceCommands, OpenFolderThroughThePicker) {
  WorkspaceWindow ws;
  std::string proj = ws.folder("proj"), lib = ws.folder("lib");
  ws.folder("proj/Beta");
  ws.folder("proj/alpha");
  ws.folder("proj/.hidden");
  ws.dir.WriteFile("proj/file.txt", "");
  ws.w.app.Workspace.AddFolder(lib);
  ws.w.app.Workspace.FilePath = ws.dir.Join("old.zuv");

  ws.w.run("workspace.openFolder");
  auto field = ws.pickerField();
  ASSERT_TRUE(field);
  EXPECT_EQ(field->Text(), lib);  // the first workspace folder
  field->SetText(proj + "/");
  // Shows the order of the rows: the parent first, then names sorted without regard to case, then
  // hidden folders. file.txt is absent because the picker lists folders.
  EXPECT_EQ(ws.pickerRows(), (std::vector<std::string>{"..", "alpha", "Beta", ".hidden"}));
  field->SetText(proj + "/BE");
  // The text after the last slash filters the rows, again ignoring case: "BE" keeps "Beta", drops
  // "alpha" and ".hidden", and leaves ".." in place.
  EXPECT_EQ(ws.pickerRows(), (std::vector<std::string>{"..", "Beta"}));
  field->SetText("   ");
  ws.w.press("Open");  // white space alone chooses nothing
  EXPECT_EQ(ws.w.dialogs(), 1u);

  field->SetText(proj);
  ws.w.press("Open");
  EXPECT_EQ(ws.w.dialogs(), 0u);
  // lib is gone: opening replaces the folder list and doesn't add to it.
  EXPECT_EQ(ws.paths(), std::vector<std::string>{proj});
  EXPECT_EQ(ws.w.app.Workspace.FilePath, "");

  // The save dialog confirms that old.zuv was forgotten, since it falls back to the default name.
  ws.w.run("workspace.save");
  EXPECT_EQ(ws.w.inputText(), "workspace.zuv");
}

TEST(WorkspaceCommands, OpenFolderOnAFileChangesNothing) {
  WorkspaceWindow ws;
  std::string lib = ws.folder("lib");
  std::string file = ws.dir.WriteFile("f.txt", "");
  ws.w.app.Workspace.AddFolder(lib);
  // Called directly, as the welcome page's hook would, so the folder check is tested apart from
  // the picker.
  openFolderPath(ws.w.app, file);
  EXPECT_EQ(ws.notice(), "Not a directory: " + file);
  EXPECT_EQ(ws.paths(), std::vector<std::string>{lib});
  EXPECT_EQ(ws.refreshes, 0);
}

TEST(WorkspaceCommands, AddFolderKeepsTheWorkspaceFile) {
  WorkspaceWindow ws;
  std::string a = ws.folder("a"), b = ws.folder("b");
  // The folder is written as the relative path "a". It is resolved against the workspace file's
  // own folder, which is why the list below holds the full path of a.
  std::string file = ws.dir.WriteFile("w.zuv", "{\"folders\":[{\"path\":\"a\"}]}");

  ws.w.run("workspace.open");
  ws.w.submit(file);
  EXPECT_EQ(ws.paths(), std::vector<std::string>{a});
  EXPECT_EQ(ws.w.app.Workspace.FilePath, file);
  EXPECT_EQ(ws.refreshes, 1);

  EXPECT_FALSE(ws.w.app.addWorkspaceFolders({a}));  // already there: no refresh, no message
  EXPECT_EQ(ws.refreshes, 1);
  std::string notFolder = ws.dir.Join("w.zuv");
  // A mixed list: the plain file is reported in the returned error, yet b is still added. The pair
  // causes a single refresh, taking the count from 1 to 2.
  base::Error err = ws.w.app.addWorkspaceFolders({notFolder, b});
  EXPECT_EQ(err.message(), "not a directory: " + notFolder);
  EXPECT_EQ(ws.paths(), (std::vector<std::string>{a, b}));
  EXPECT_EQ(ws.w.app.Workspace.FilePath, file);
  EXPECT_EQ(ws.refreshes, 2);

  ws.w.run("workspace.addFolder");
  // The same error by way of the dialog, where showError puts "Error: " in front of it.
  ws.pickerField()->SetText(notFolder);
  ws.w.press("Add");
  EXPECT_EQ(ws.notice(), "Error: not a directory: " + notFolder);
}

TEST(WorkspaceCommands, RemoveAndCloseFolders) {
  WorkspaceWindow ws;
  ws.w.run("workspace.removeFolder");
  EXPECT_EQ(ws.notice(), "No folder open");
  EXPECT_EQ(ws.w.dialogs(), 0u);
  // Cleared so that the next check can tell that closing an empty workspace sets no notice of its
  // own.
  ws.w.app.Status.Notification.clear();
  ws.w.run("workspace.close");
  EXPECT_EQ(ws.notice(), "");
  EXPECT_EQ(ws.refreshes, 0);

  // Two folders with the same last part, so the labels are equal and the ID alone tells them
  // apart.
  std::string one = ws.folder("x/src"), two = ws.folder("y/src");
  ws.w.app.Workspace.AddFolder(one);
  ws.w.app.Workspace.AddFolder(two);
  ws.w.run("workspace.removeFolder");
  EXPECT_EQ(ws.w.selectLabels(), (std::vector<std::string>{"src", "src"}));
  auto sel = ws.w.select();
  ASSERT_TRUE(sel);
  EXPECT_EQ(sel->Config.Items[1].ID, two);
  // Choosing the second row by its ID must leave the first folder, although both are labelled
  // "src".
  sel->Config.OnSelect(two);
  EXPECT_EQ(ws.paths(), std::vector<std::string>{one});

  // Set by hand, without saving, to show that closing forgets the file path along with the
  // folders.
  ws.w.app.Workspace.FilePath = "/w/x.zuv";
  ws.w.run("workspace.close");
  EXPECT_TRUE(ws.paths().empty());
  EXPECT_EQ(ws.w.app.Workspace.FilePath, "");
}

// HOME in a temporary folder for the body of one test.
struct HomeEnv {
  // Member initialisers run before the constructor's body, so the old value is read before HOME is
  // overwritten. It is copied into a string because setenv may invalidate the pointer getenv
  // returned.
  std::string old = getenv("HOME") ? getenv("HOME") : "";
  explicit HomeEnv(const std::string& home) { setenv("HOME", home.c_str(), 1); }
  ~HomeEnv() { setenv("HOME", old.c_str(), 1); }
};

TEST(WorkspaceCommands, SaveAndOpenWorkspaceFiles) {
  WorkspaceWindow ws;
  std::string home = ws.folder("home"), proj = ws.folder("home/proj");
  // Declared after the window, so it is destroyed first and HOME is put back before the temporary
  // folder goes away.
  HomeEnv env(home);
  ws.w.app.Workspace.AddFolder(proj);
  ws.w.run("workspace.save");
  // Typed with "~", which resolve expands through the HOME set above; the notice and FilePath then
  // hold the full path.
  ws.w.submit("~/w.zuv");
  EXPECT_EQ(ws.notice(), "Workspace saved: " + home + "/w.zuv");
  EXPECT_EQ(ws.w.app.Workspace.FilePath, home + "/w.zuv");
  // The folder is stored relative to the workspace file: home/proj seen from home/w.zuv is "proj".
  EXPECT_EQ(base::ReadRegularFile(home + "/w.zuv").value_or(""),
            "{\n  \"folders\": [\n    {\n      \"path\": \"proj\"\n    }\n  ]\n}\n");

  ws.w.run("workspace.open");
  // Loading fails before anything is replaced, so the folder and the file path from the save above
  // must both survive.
  ws.w.submit(home + "/missing.zuv");
  EXPECT_EQ(ws.notice().rfind("Error: ", 0), 0u) << ws.notice();
  EXPECT_NE(ws.notice().find("no such file or directory"), std::string::npos) << ws.notice();
  EXPECT_EQ(ws.paths(), std::vector<std::string>{proj});
  EXPECT_EQ(ws.w.app.Workspace.FilePath, home + "/w.zuv");
}

// Task deliveries queued here and run on the test's thread, as the UI loop would.
struct Deliveries {
  std::mutex mu;
  std::vector<std::function<void()>> queue;
  void install(App& app) {
    // Tasks may post from their own threads, hence the lock. The empty error returned tells the
    // caller that the delivery was accepted.
    app.tasks.post = [this](std::function<void()> f) {
      std::lock_guard<std::mutex> lock(mu);
      queue.push_back(std::move(f));
      return base::Error{};
    };
  }
  // Runs what arrived, waiting up to the timeout for the first delivery.
  bool run(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      std::vector<std::function<void()>> got;
      {
        std::lock_guard<std::mutex> lock(mu);
        // The queue is emptied under the lock but run after it is released. A delivery that posts
        // another would otherwise lock the same mutex twice and hang.
        got.swap(queue);
      }
      for (auto& f : got) f();
      if (!got.empty()) return true;
      // The deadline is tested after a look at the queue, so even a timeout of zero runs whatever
      // is already waiting.
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
};

// Opens the palette in file mode and returns it from the top of the overlays. The cast gives null
// if something else is there, so callers assert the result.
std::shared_ptr<ui::SelectDialogWidget> openQuickOpen(App& app) {
  OpenCommandPalette(app, true);
  return std::dynamic_pointer_cast<ui::SelectDialogWidget>(app.Root->TopOverlayWidget());
}

TEST(QuickOpen, TwoFoldersListAsFolderAndPathAndADeliveryFiltersAgain) {
  WorkspaceWindow ws;
  Deliveries d;
  d.install(ws.w.app);
  ws.dir.WriteFile("a/x.c", "");
  ws.dir.WriteFile("b/sub/y.c", "");
  ws.w.app.Workspace.AddFolder(ws.dir.Join("a"));
  ws.w.app.Workspace.AddFolder(ws.dir.Join("b"));

  auto pal = openQuickOpen(ws.w.app);
  ASSERT_TRUE(pal);
  // Typed before the listing is delivered, when there are no files to match. Delivery must apply
  // this text again: "yc" matches y.c under b/sub but not x.c, which leaves one row.
  pal->Input->SetText("yc");
  ASSERT_TRUE(d.run());
  EXPECT_EQ(pal->Input->Text(), "yc");
  ASSERT_EQ(pal->Items.size(), 1u);
  EXPECT_EQ(pal->Items[0].ID, ws.dir.Join("b/sub/y.c"));
  pal->Input->SetText("");
  std::vector<std::string> rows;
  for (const auto& it : pal->Items) rows.push_back(it.Detail + "/" + it.Label);
  // Sorted because the order in which the files are listed isn't part of what is tested.
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"a/x.c", "b/sub/y.c"}));
  EXPECT_EQ(ws.w.app.quickOpen.palette, pal);
}

// Reads the first three fields of the Linux process record, such as "123 (sleep) Z". A missing
// record means the process has ended, and state Z means it has ended but its parent hasn't
// collected it yet; both count as gone. A command name containing a space would shift the fields,
// which "sleep" doesn't.
bool processGone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidText, comm, state;
  return !(stat >> pidText >> comm >> state) || state == "Z";
}

// Polls for up to 10 seconds, 1000 tries of 10 ms. A file that is missing or still empty leaves
// pid at 0 and is tried again; 0 is also the result when time runs out.
pid_t waitForPid(const std::string& file) {
  for (int i = 0; i < 1000; i++) {
    pid_t pid = 0;
    std::ifstream(file) >> pid;
    if (pid > 0) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

TEST(QuickOpen, ClosingThePaletteCancelsItsListingAndReopeningListsAgain) {
  WorkspaceWindow ws;
  Deliveries d;
  d.install(ws.w.app);
  ws.w.app.Workspace.AddFolder(ws.folder("proj"));
  std::string bin = ws.folder("bin"), pidFile = ws.dir.Join("pid");
  {
    std::ofstream rg(bin + "/rg");
    rg << "#!/bin/sh\n/bin/sleep 30 &\necho $! > " << pidFile << "\nwait\n";
  }
  chmod((bin + "/rg").c_str(), 0755);
  std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", bin.c_str(), 1);

  ASSERT_TRUE(openQuickOpen(ws.w.app));
  pid_t first = waitForPid(pidFile);
  ASSERT_GT(first, 0);
  // Removed so that the second wait can't pick up the first listing's process ID.
  fs::remove(pidFile);
  ws.w.key(widgets::testing::Key(tui::KeyEsc));
  EXPECT_EQ(ws.w.dialogs(), 0u);
  EXPECT_FALSE(ws.w.app.quickOpen.palette);
  bool gone = false;
  // The process ends some time after the key press, so this polls for up to 3 seconds. That is far
  // below the 30 second sleep, so a process found gone was stopped and didn't simply finish.
  for (int i = 0; i < 300 && !(gone = processGone(first)); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(gone);

  ASSERT_TRUE(openQuickOpen(ws.w.app));
  pid_t second = waitForPid(pidFile);
  EXPECT_GT(second, 0);
  // A different process ID proves that reopening started a listing of its own.
  EXPECT_NE(second, first);
  ws.w.key(widgets::testing::Key(tui::KeyEsc));
  // PATH is put back once the second script is known to be running, as nothing after this needs
  // the replacement.
  setenv("PATH", oldPath.c_str(), 1);
  for (int i = 0; i < 300 && !processGone(second); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(processGone(second));
  // Runs deliveries the cancelled listings may have left in the queue. There may be none, so the
  // result isn't checked.
  d.run(std::chrono::milliseconds(0));
}

}  // namespace
}  // namespace zuv::app
