/*
 * Checks how the window answers changes on disk. Tests that need real notices run a live watcher
 * and script the loop through LoopSteps, waiting for a state before they touch the disk. Others
 * call handleFileChanged and SyncReloadSegment directly, so the outcome can be checked as soon as
 * the call returns. The hand-over tests compare the watcher's sync counters around an action,
 * because a needless sync leaves the lists themselves unchanged. Tests that use files declare the
 * Sandbox before the Window, so the window is destroyed first.
 */
#include "app/shell/watch.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/shell/testing_shell_test.h"
#include "core/buffer/buffer.h"
#include "core/buffer/utf8.h"
#include "tui/key.h"
#include "icons/icons.h"
#include "ui/group/editor_group.h"
#include "ui/panels/explorer.h"
#include "watcher/watcher.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "widgets/dialog.h"
#include "widgets/labels.h"

namespace zuv::app {
namespace {

using testing::LoopSteps;
using testing::Sandbox;
using testing::Window;

// The temporary stream closes at the end of the statement, so the text has left the program before
// the caller goes on.
void append(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::app) << text; }

std::string line(App& a, size_t i) {
  auto* t = a.EditorGroup->activeTab();
  if (!t || !t->Buf || t->Buf->Lines().size() <= i) return "<none>";
  return std::string(std::string_view(t->Buf->Lines()[i]));
}

// The tree's row IDs, which for explorer rows are full paths; collapsed folders hide their
// children from this list.
std::vector<std::string> rows(const ui::NavigationPanel& p) {
  std::vector<std::string> out;
  for (const auto& n : p.Tree->FlatList()) out.push_back(n->ID);
  return out;
}

TEST(AutoReloadLimit, FromTheSetting) {
  // An unset value means 64 MiB, and zero or less means no limit. The largest int gives
  // 2251799812636672 bytes, which shows that the product is computed in 64 bits.
  struct Case {
    std::optional<int> mb;
    std::optional<int64_t> limit;
  } cases[] = {
      {std::nullopt, 64 * 1048576LL},
      {1, 1048576},
      {0, std::nullopt},
      {-5, std::nullopt},
      {2147483647, 2147483647LL * 1048576},
  };
  for (const auto& c : cases) {
    config::Settings s;
    if (c.mb) s.Editor.LargeFiles = config::LargeFileSettings{std::nullopt, c.mb};
    // -999 marks the unset case in a failure message.
    EXPECT_EQ(autoReloadLimit(s), c.limit) << c.mb.value_or(-999);
  }
  // The group is present but its key is not, which must fall back to 64 MiB just like a missing
  // group.
  config::Settings noKey;
  noKey.Editor.LargeFiles = config::LargeFileSettings{};
  EXPECT_EQ(autoReloadLimit(noKey), 64 * 1048576LL);
}

// A real watcher under the real loop: a clean file follows the disk, the editor's own
// save does nothing, a dirty one and a deleted one are reported.
TEST(WatchReactions, OpenFilesFollowTheDisk) {
  Sandbox sb;
  const std::string f = sb.Write("f.txt", "first\n");
  Window w({"f.txt"});
  w.Init();
  App& a = *w.app;
  ASSERT_TRUE(a.Watcher);
  const void* undo = nullptr;
  std::chrono::steady_clock::time_point until;
  LoopSteps steps(w);
  // The kernel watch must exist before the file is touched, or the append could go unnoticed and
  // the next step would wait in vain.
  steps.Until([&] { return line(a, 0) == "first" && a.Watcher->KernelWatches() >= 1; });
  steps.Do([&] { append(f, "second\n"); });
  steps.Until([&] { return line(a, 1) == "second"; });
  steps.Do([&] {
    EXPECT_FALSE(a.EditorGroup->activeTab()->Buf->Dirty);
    a.EditorGroup->activeTab()->Buf->Dirty = true;
    // The address of the undo object serves as a marker: if it is the same after the save, no
    // reload has replaced it.
    undo = a.EditorGroup->activeTab()->Undo.get();
    ASSERT_TRUE(a.EditorGroup->Save());
    // The absence of a reload cannot be waited for, so the loop gets 500 ms in which a notice
    // caused by the save could arrive.
    until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  });
  steps.Until([&] { return std::chrono::steady_clock::now() > until; });
  steps.Do([&] {
    EXPECT_EQ(a.EditorGroup->activeTab()->Undo.get(), undo) << "the own save reloads nothing";
    EXPECT_EQ(a.Status.Notification, "");
    // Dirty is set before the write, so the notice takes the warning branch of handleFileChanged
    // instead of reloading.
    a.EditorGroup->activeTab()->Buf->Dirty = true;
    append(f, "third\n");
  });
  steps.Until([&] { return a.Status.Notification == "f.txt changed on disk; you have unsaved changes"; });
  steps.Do([&] {
    EXPECT_NE(line(a, 2), "third") << "the text is kept";
    // The buffer is still dirty here, but handleFileChanged checks the size first, so a missing
    // file is reported as deleted and not as changed.
    std::filesystem::remove(f);
  });
  steps.Until([&] { return a.Status.Notification == "f.txt was deleted on disk"; });
  steps.Do([&] { EXPECT_EQ(a.EditorGroup->ActiveFilePath(), f) << "the tab stays"; });
  steps.Run();
}

// The loop syncs the watcher after every key; the open-file list is built and handed
// over only when the tabs changed.
TEST(WatchReactions, TheOpenFileListIsHandedOverWhenTheTabsChange) {
  Sandbox sb;
  const std::string f = sb.Write("f.txt", "a\n");
  const std::string h = sb.Write("sub/h.txt", "c\n");
  Window w({"f.txt"});
  w.Init();
  App& a = *w.app;
  ASSERT_TRUE(a.Watcher);
  // Hands over the list for the starting tabs, so the count taken next is a settled baseline.
  a.hooks.SyncWatched();
  const size_t start = a.Watcher->FileSyncs();
  for (int i = 0; i < 20; ++i) w.Post(tui::KeyEvent{tui::KeyRune, "x", tui::ModNone});
  w.RunQueued();
  EXPECT_EQ(line(a, 0), std::string(20, 'x') + "a");
  EXPECT_EQ(a.Watcher->FileSyncs(), start) << "typing changes no tab";

  // A false result means no error, so the file is open.
  ASSERT_FALSE(a.EditorGroup->OpenFile(h));
  a.hooks.SyncWatched();
  EXPECT_EQ(a.Watcher->FileSyncs(), start + 1);
  // Tab order matters: SyncWatched compares the tabs with this list position by position.
  EXPECT_EQ(a.watchedFiles, (std::vector<std::string>{f, h}));
  a.hooks.SyncWatched();
  EXPECT_EQ(a.Watcher->FileSyncs(), start + 1);

  a.EditorGroup->CloseTab();
  a.hooks.SyncWatched();
  EXPECT_EQ(a.Watcher->FileSyncs(), start + 2);
  EXPECT_EQ(a.watchedFiles, (std::vector<std::string>{f}));
}

// The explorer's open folders are walked for the watcher only when its rows changed:
// with 100,000 rows each key took milliseconds.
TEST(WatchExplorer, OpenFoldersAreHandedOverWhenTheRowsChange) {
  Sandbox sb;
  sb.Write("proj/a.txt", "a\n");
  sb.Write("proj/sub/b.txt", "");
  const std::string proj = sb.Work("proj");
  Window w({"proj", "proj/a.txt"});
  w.Init();
  App& a = *w.app;
  ASSERT_TRUE(a.Watcher && a.Explorer);
  w.RunQueued();
  ASSERT_EQ(a.EditorGroup->ActiveFilePath(), proj + "/a.txt");
  a.hooks.SyncWatched();
  const size_t start = a.Watcher->DirSyncs();
  for (int i = 0; i < 20; ++i) w.Post(tui::KeyEvent{tui::KeyRune, "x", tui::ModNone});
  w.RunQueued();
  EXPECT_EQ(a.Watcher->DirSyncs(), start) << "typing opens no folder";
  // Opening the folder changes the tree's rows and with them the stamp that SyncWatched remembers,
  // so exactly one more hand-over follows.
  ASSERT_TRUE(a.Explorer->ActivatePath(proj + "/sub"));
  a.hooks.SyncWatched();
  EXPECT_EQ(a.Watcher->DirSyncs(), start + 1);
  a.hooks.SyncWatched();
  EXPECT_EQ(a.Watcher->DirSyncs(), start + 1);
}

TEST(WatchReactions, LargeFilesWaitForTheReloadSegment) {
  Sandbox sb;
  const std::string exact = sb.Write("exact.txt", "a\n");
  const std::string over = sb.Write("over.txt", "a\n");
  Window w({"exact.txt", "over.txt"});
  App& a = *w.app;
  // The limit is 1 MiB, and the check is "greater than": 1048576 bytes still reload, 1048577 bytes
  // are marked stale.
  a.Settings.Editor.LargeFiles = config::LargeFileSettings{std::nullopt, 1};
  // Both files are rewritten after the window has opened them, so the buffers still hold "a" when
  // the changes are handled.
  std::ofstream(exact) << std::string(1048576, 'x');
  std::ofstream(over) << std::string(1048577, 'x');
  handleFileChanged(a, exact, statSize);
  handleFileChanged(a, over, statSize);
  EXPECT_EQ(a.EditorGroup->BufferForPath(exact)->Lines()[0].size(), 1048576u) << "up to the limit: reloaded";
  EXPECT_EQ(std::string_view(a.EditorGroup->BufferForPath(over)->Lines()[0]), "a") << "past it: stale";
  EXPECT_THAT(a.largeFiles.stale, ::testing::ElementsAre(over));

  std::string want;
  if (char32_t icon = icons::Rune("reload")) want = buffer::EncodeRune(icon) + " ";
  want += "Reload";
  ASSERT_TRUE(a.EditorGroup->SwitchToTabByPath(over));
  SyncReloadSegment(a);
  const view::StatusSegment* seg = a.Status.Segment("reload");
  ASSERT_TRUE(seg);
  EXPECT_EQ(seg->Text, want);
  EXPECT_EQ(seg->Side, "left");
  EXPECT_EQ(seg->Priority, 170);
  ASSERT_TRUE(a.EditorGroup->SwitchToTabByPath(exact));
  SyncReloadSegment(a);
  EXPECT_FALSE(a.Status.Segment("reload")) << "only while its tab is active";
  ASSERT_TRUE(a.EditorGroup->SwitchToTabByPath(over));
  SyncReloadSegment(a);
  ASSERT_TRUE(a.Status.Segment("reload"));

  // Clicking it waits for an open dialog; a dirty document asks first.
  auto click = a.Status.Segment("reload")->OnClick;
  // With an overlay open, ReloadActiveFile returns at once, so the count stays at one instead of a
  // second dialog being stacked on top.
  a.ShowConfirmDialogEx("", "busy", {"OK"}, {[] {}});
  click();
  EXPECT_EQ(a.Root->Overlays.size(), 1u);
  a.DismissDialog();
  a.EditorGroup->activeTab()->Buf->Dirty = true;
  click();
  // Dialogs sit in the overlay list inside an adapter; the result is null when the top overlay is
  // not a dialog.
  auto top = [&] {
    auto ad = std::dynamic_pointer_cast<ui::WidgetAdapter>(a.Root->TopOverlayWidget());
    return ad ? std::dynamic_pointer_cast<widgets::DialogWidget>(ad->Inner()) : nullptr;
  };
  ASSERT_EQ(a.Root->Overlays.size(), 1u);
  auto dialog = top();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(std::dynamic_pointer_cast<widgets::ParagraphWidget>(dialog->Content)->Text,
            "Discard unsaved changes to over.txt?");
  ASSERT_EQ(dialog->Buttons.size(), 2u);
  EXPECT_EQ(dialog->Buttons[0].Label, "&Reload");
  auto cancel = dialog->Buttons[1].Handler;
  cancel();
  EXPECT_EQ(a.Root->Overlays.size(), 0u);
  EXPECT_EQ(std::string_view(a.EditorGroup->BufferForPath(over)->Lines()[0]), "a");
  EXPECT_TRUE(a.EditorGroup->activeTab()->Buf->Dirty);
  click();
  ASSERT_TRUE(top());
  // The handler is copied out before the call because it dismisses the dialog that holds it.
  auto reload = top()->Buttons[0].Handler;
  reload();
  EXPECT_EQ(a.Root->Overlays.size(), 0u);
  // The size limit applies to automatic reloads; one the user confirms goes straight to
  // reloadFile, which does not look at the size.
  EXPECT_EQ(a.EditorGroup->BufferForPath(over)->Lines()[0].size(), 1048577u);
  EXPECT_TRUE(a.largeFiles.stale.empty());
  EXPECT_FALSE(a.Status.Segment("reload"));

  // A stale file whose tab closes leaves the set at the next redraw.
  std::ofstream(over) << std::string(1048578, 'y');
  // The file now has 1048578 bytes and so differs from the reloaded text; its tab is active, so
  // this call shows the segment without a separate sync.
  handleFileChanged(a, over, statSize);
  ASSERT_TRUE(a.Status.Segment("reload"));
  a.EditorGroup->CloseTab();
  SyncReloadSegment(a);
  EXPECT_TRUE(a.largeFiles.stale.empty());
  EXPECT_FALSE(a.Status.Segment("reload"));

  // Without a limit every size reloads.
  a.Settings.Editor.LargeFiles = config::LargeFileSettings{std::nullopt, 0};
  std::ofstream(exact) << std::string(2 * 1048576, 'z');
  handleFileChanged(a, exact, statSize);
  EXPECT_EQ(a.EditorGroup->BufferForPath(exact)->Lines()[0].size(), 2 * 1048576u);
}

TEST(WatchReactions, AFileThatCannotBeCheckedIsReported) {
  Sandbox sb;
  const std::string f = sb.Write("f.txt", "a\n");
  Window w({"f.txt"});
  std::vector<std::string> invalidated;
  w.app->saveHooks.InvalidateRepositoryPath = [&](const std::string& p) { invalidated.push_back(p); };
  // The injected error is not one for a missing file, so the "failed to check" message is expected
  // with the error's text in it.
  handleFileChanged(*w.app, f, [](const std::string&) -> base::Result<int64_t> {
    return base::Error::New("stat f.txt: permission denied");
  });
  EXPECT_EQ(w.app->Status.Notification, "Failed to check f.txt: stat f.txt: permission denied");
  // No tab holds this path, so the handler stops after telling the repository hook.
  handleFileChanged(*w.app, sb.Work("not-open.txt"), statSize);
  EXPECT_THAT(invalidated, ::testing::ElementsAre(f, sb.Work("not-open.txt"))) << "even without a tab";
}

TEST(WatchExplorer, TheTreeFollowsTheDisk) {
  Sandbox sb;
  sb.Write("proj/a.txt", "");
  sb.Write("proj/sub/b.txt", "");
  const std::string proj = sb.Work("proj");
  Window w({"proj"});
  w.Init();
  App& a = *w.app;
  ASSERT_TRUE(a.Watcher && a.Explorer);
  auto has = [&](const std::string& id) {
    auto r = rows(*a.Explorer);
    return std::find(r.begin(), r.end(), id) != r.end();
  };
  LoopSteps steps(w);
  // One watch, for the root: the folder sub is still collapsed and therefore not followed.
  steps.Until([&] { return a.Watcher->KernelWatches() == 1; });
  steps.Do([&] { sb.Write("proj/new.txt", ""); });
  steps.Until([&] { return has(proj + "/new.txt"); });
  steps.Do([&] {
    ASSERT_TRUE(a.Explorer->ActivatePath(proj + "/sub"));
    a.hooks.SyncWatched();  // what the loop does after a key or a click
  });
  // The new file must wait for the second watch, since a file created in sub before that could be
  // missed.
  steps.Until([&] { return a.Watcher->KernelWatches() == 2; });
  steps.Do([&] { sb.Write("proj/sub/c.txt", ""); });
  steps.Until([&] { return has(proj + "/sub/c.txt"); });
  steps.Run();
}

TEST(WatchExplorer, ABurstOfFolderNoticesReloadsOnce) {
  Sandbox sb;
  sb.Write("proj/a.txt", "");
  Window w({"proj"});
  w.Init();
  App& a = *w.app;
  int reloads = 0, invalidated = 0;
  // A set hook replaces the explorer's own Reload, so the counter sees each reload.
  a.hooks.ReloadExplorer = [&] { ++reloads; };
  a.saveHooks.InvalidateRepositoryPath = [&](const std::string&) { ++invalidated; };
  LoopSteps steps(w);
  steps.Do([&] {
    // The first notice sets explorerReloadQueued and posts the reload step; the other 19 find the
    // flag set and return. Each of them tells the repository hook before that check, hence 20
    // invalidations and one reload.
    for (int i = 0; i < 20; ++i) w.Post(tui::InterruptEvent{std::any(ExplorerDirChangedResult{sb.Work("proj")})});
  });
  // The reload is posted behind the notices and the next step.
  steps.Do([] {});
  steps.Do([] {});
  steps.Do([&] {
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(invalidated, 20);
  });
  steps.Run();
}

}  // namespace
}  // namespace zuv::app
