/*
 * Opens real files from a temporary folder in a fresh group and checks the resulting tabs, the
 * returned errors and the callbacks. One group of tests follows the route a path takes: refused,
 * new, reloaded, picture, binary, too large. Another opens files in batches and bounds the work by
 * counters the group and its strip keep, reading them before and after instead of measuring time.
 * Since previews are on by default, tests that need several tabs turn them off, pin or commit a
 * tab, or mark its text as edited.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "base/tempdir.h"
#include "ui/group/editor_group.h"
#include "ui/group/testing_group_test.h"
#include "ui/group/workbench_strip.h"
#include "ui/panels/binary_file_widget.h"
#include "ui/panels/image_view_widget.h"
#include "widgets/surface.h"
#include "widgets/testutil_test.h"

namespace zuv::ui {
namespace {

using testing::NewGroup;
using testing::Paths;

// The hooks capture this object, so it has to stay where it was built. The group starts with one
// placeholder tab, which is why a single opened file leaves the count at 1.
struct Opened {
  std::shared_ptr<EditorGroupWidget> g = NewGroup();
  std::vector<std::string> errors;
  std::vector<std::string> notes;
  Opened() {
    g->OnError = [this](const std::string& m) { errors.push_back(m); };
    g->OnNotify = [this](const std::string& m) { notes.push_back(m); };
  }
  // Looked up at each call, since opening and closing tabs moves them in memory.
  editorTab& active() { return g->tabs[static_cast<size_t>(g->active)]; }
};

TEST(EditorGroupOpenTest, SpecialFilesAreRefused) {
  base::TempDir dir;
  const std::string fifo = dir.Join("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& p : {fifo, std::string("/dev/null")}) {
    Opened o;
    auto err = o.g->OpenFile(p);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), "Cannot open " + p + ": not a regular file");
    EXPECT_EQ(o.errors, (std::vector<std::string>{err.message()}));
    EXPECT_EQ(o.g->TabCount(), 1);
    // A refusal must not use up the placeholder.
    EXPECT_TRUE(o.g->isUntouchedPlaceholder(o.g->tabs[0]));
  }
  Opened o;
  // A folder is not refused up front. It fails when the text is loaded, so the message has the
  // outer wording with the cause behind it, and the path appears twice.
  auto err = o.g->OpenFile(dir.path());
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "Failed to open " + dir.path() + ": " + dir.path() + ": not a regular file");
}

TEST(EditorGroupOpenTest, MissingPathOpensAnEmptyNewFile) {
  base::TempDir dir;
  Opened o;
  EXPECT_FALSE(o.g->OpenFile(dir.Join("new.txt")));
  EXPECT_EQ(o.notes, (std::vector<std::string>{"New file: new.txt"}));
  EXPECT_EQ(o.active().FilePath, dir.Join("new.txt"));
  // An empty document has one empty line, not none.
  EXPECT_EQ(o.active().Buf->Lines().Strings(), (std::vector<std::string>{""}));
  EXPECT_EQ(o.g->TabCount(), 1) << "the placeholder gave way";
}

TEST(EditorGroupOpenTest, PreviewTabsGiveWayToTheNextFile) {
  base::TempDir dir;
  Opened o;
  const auto a = dir.WriteFile("a.txt", "a\n"), b = dir.WriteFile("b.txt", "b\n"), c = dir.WriteFile("c.txt", "c\n");
  o.g->OpenFile(a);
  // The first file took the placeholder's place and the second takes the first one's, so one tab
  // is left.
  o.g->OpenFile(b);
  EXPECT_EQ(Paths(*o.g), (std::vector<std::string>{b}));
  EXPECT_TRUE(o.active().Preview);
  // Still marked as a preview, but unsaved text keeps the tab from being replaced.
  o.active().Buf->Dirty = true;
  o.g->OpenFile(c);
  EXPECT_EQ(Paths(*o.g), (std::vector<std::string>{b, c})) << "an edited preview stays";
  EXPECT_TRUE(o.g->tabs[0].Preview);
  // The pin alone protects this tab, as it is a clean preview otherwise.
  o.g->TogglePinTab();  // c pinned
  o.g->OpenFile(a);
  EXPECT_EQ(o.g->TabCount(), 3);
  o.g->OpenFile(a);
  EXPECT_FALSE(o.active().Preview) << "opening again commits the tab";
}

// Opening many files one after another: every open file found through the index, the
// strip filled and the active-tab callback run once for the batch, and tabs that change
// under the batch (closed, renamed, moved) still found.
TEST(EditorGroupOpenTest, ABatchCostsTheSameForEveryFile) {
  base::TempDir dir;
  Opened o;
  // Otherwise each file would replace the one before it and there would be one tab at the end.
  o.g->PreviewTabs = false;
  int changes = 0;
  o.g->OnActiveTabChange = [&] { changes++; };
  const int n = 300;
  std::vector<std::string> files;
  for (int i = 0; i < n; i++) files.push_back(dir.WriteFile("f" + std::to_string(i) + ".txt", "x\n"));
  const uint64_t fills = o.g->stripFills, sends = o.g->stripSends;
  o.g->BeginOpenBatch();
  for (const auto& f : files) ASSERT_FALSE(o.g->OpenFile(f));
  // The first lookup builds the index, and replacing the placeholder drops it. The second file
  // builds it again, and from then on each new tab is appended.
  EXPECT_LE(o.g->openBatch_.builds, 2u) << "new tabs join the index";
  ASSERT_FALSE(o.g->OpenFile(files[10]));
  EXPECT_EQ(o.active().FilePath, files[10]) << "an open file is switched to";
  EXPECT_EQ(o.g->TabCount(), n);
  // Closes the tab that was just switched to, so 299 remain.
  o.g->CloseTab();  // files[10]
  const std::string moved = dir.Join("moved.txt");
  std::filesystem::rename(files[20], moved);
  o.g->RenamePath(files[20], moved);
  // With 299 tabs the last position is 298, which is n - 2.
  o.g->MoveTab(0, n - 2);  // files[0] last
  // The old position of this path now belongs to another tab, so a stale hit must not be taken.
  ASSERT_FALSE(o.g->OpenFile(files[0]));
  EXPECT_EQ(o.active().FilePath, files[0]);
  ASSERT_FALSE(o.g->OpenFile(moved));
  // Its tab was closed above, so this opens a new one and brings the count back to 300.
  ASSERT_FALSE(o.g->OpenFile(files[10]));
  EXPECT_EQ(o.g->TabCount(), n) << "one tab again for the closed file, none for the others";
  EXPECT_LE(o.g->openBatch_.builds, 6u) << "built again only after the close, the rename and the move";
  EXPECT_EQ(o.g->stripSends, sends) << "the strip waits for the batch";
  EXPECT_EQ(changes, 0);
  o.g->EndOpenBatch();
  EXPECT_EQ(o.g->stripSends, sends + 1);
  EXPECT_LE(o.g->stripFills - fills, uint64_t{n}) << "one fill per tab, not per tab per open";
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(o.active().FilePath, files[10]);
  // Inserting a value that is already there reports false, which is how a second tab for a path or
  // a repeated identity shows up.
  std::set<std::string> paths, ids;
  for (const auto& t : o.g->tabs) {
    EXPECT_TRUE(paths.insert(t.FilePath).second) << "twice: " << t.FilePath;
    EXPECT_TRUE(ids.insert(t.ID).second && !t.ID.empty()) << t.FilePath;
  }
}

// Files opened a slice at a time with a frame between slices, as forwarded files are:
// each slice costs the strip, the bar and the identities only its own tabs, however
// many are open already.
TEST(EditorGroupOpenTest, SlicesCostOnlyTheirOwnTabs) {
  base::TempDir dir;
  Opened o;
  o.g->PreviewTabs = false;
  auto strip = std::dynamic_pointer_cast<WorkbenchTabStrip>(o.g->TabBar);
  ASSERT_TRUE(strip);
  widgets::VirtualSurface s(80, 10);
  // Draws the placeholder first, so that its cost falls before the counters are read.
  o.g->Render(s);
  const int n = 240, slice = 16;
  std::vector<std::string> files;
  for (int i = 0; i < n; i++) files.push_back(dir.WriteFile("f" + std::to_string(i) + ".txt", "x\n"));
  const uint64_t taken = strip->RecordsTaken(), ids = o.g->tabIdentityChecks;
  const size_t labels = strip->Bar->LabelsBuilt();
  for (int from = 0; from < n; from += slice) {
    o.g->BeginOpenBatch();
    for (int i = from; i < from + slice; i++) ASSERT_FALSE(o.g->OpenFile(files[static_cast<size_t>(i)]));
    o.g->EndOpenBatch();
    // The frame between slices matters: the strip has to take in each slice by itself, not all
    // tabs at the end.
    o.g->Render(s);
  }
  ASSERT_EQ(o.g->TabCount(), n);
  // Each slice: its own tabs and the one it made inactive. Refilling the strip would
  // cost the open tabs per slice, n * n / slice / 2 in all.
  const uint64_t bound = n + 2 * (n / slice) + 2;
  // There are 240 / 16 = 15 slices, so the bound is 240 + 2 * 15 + 2 = 272, against about 1800 for
  // a refill per slice.
  EXPECT_LE(strip->RecordsTaken() - taken, bound);
  EXPECT_LE(strip->Bar->LabelsBuilt() - labels, bound);
  EXPECT_LE(o.g->tabIdentityChecks - ids, bound);
  // The check at the start of each batch finds the paths unchanged, so no slice builds the index
  // again.
  EXPECT_LE(o.g->openBatch_.builds, 2u) << "the index is kept from one slice to the next";
  EXPECT_EQ(o.active().FilePath, files.back());
}

// Between and during slices the tabs change in every way; the bar then shows what a
// bar given every record afresh shows.
TEST(EditorGroupOpenTest, SlicedStripEqualsAFreshOne) {
  base::TempDir dir;
  Opened o;
  o.g->PreviewTabs = false;
  auto strip = std::dynamic_pointer_cast<WorkbenchTabStrip>(o.g->TabBar);
  ASSERT_TRUE(strip);
  widgets::VirtualSurface s(70, 10);
  std::vector<std::string> files;
  for (int i = 0; i < 13; i++) files.push_back(dir.WriteFile("f" + std::to_string(i) + ".txt", "x\n"));
  const std::string ax = dir.WriteFile("a/x.txt", "a\n"), bx = dir.WriteFile("b/x.txt", "b\n"),
                    cx = dir.WriteFile("c/x.txt", "c\n");
  // An ASSERT leaves only the lambda it stands in, so a failed open ends this step but not the
  // test.
  auto open = [&](const std::vector<std::string>& paths) {
    for (const auto& p : paths) ASSERT_FALSE(o.g->OpenFile(p)) << p;
  };
  auto sliceOf = [&](std::function<void()> during) {
    // The step is copied into the result, because the parameter is gone by the time the table runs
    // it.
    return [&, during] {
      o.g->BeginOpenBatch();
      during();
      o.g->EndOpenBatch();
    };
  };
  // CloseTab works on the active tab, so the one to close is brought forward first.
  auto closeAt = [&](const std::string& path) {
    ASSERT_TRUE(o.g->SwitchToTabByPath(path));
    o.g->CloseTab();
  };
  struct Case {
    const char* what;
    std::function<void()> step;
  } cases[] = {
      {"a first slice", sliceOf([&] { open({files[0], files[1], files[2], files[3]}); })},
      {"same names in other folders", sliceOf([&] { open({ax, files[4], bx, cx}); })},
      {"a close during a slice", sliceOf([&] {
         open({files[5], files[6]});
         closeAt(files[1]);
         open({files[7]});
       })},
      {"a rename during a slice", sliceOf([&] {
         open({files[8]});
         // The file moves on disk before the group is told. Opening the new path in the same slice
         // must then find the renamed tab and add no second one.
         const std::string moved = dir.Join("b/moved.txt");
         std::filesystem::rename(bx, moved);
         o.g->RenamePath(bx, moved);
         open({files[9], moved});
       })},
      {"a close between slices", [&] { closeAt(ax); }},
      {"an open file again", sliceOf([&] { open({files[2], files[10]}); })},
      {"a dirty tab out of view", [&] { o.g->tabs[1].Buf->Dirty = true; }},
      {"a pinned tab", [&] {
         o.g->SwitchTab(3);
         o.g->TogglePinTab();
       }},
      {"a close and an open between slices, as many tabs as before", [&] {
         // One tab goes and one comes, so the count alone cannot show that the index is out of
         // date. The next step opens the new file again and relies on the comparison of paths.
         closeAt(files[4]);
         open({files[12]});
       }},
      {"the file opened between slices again", sliceOf([&] { open({files[12], files[5]}); })},
      {"the last slice", sliceOf([&] { open({files[11], files[1]}); })},
  };
  for (const auto& c : cases) {
    // Read before the step, so that the fresh bar starts from the same offset as the bar under
    // test.
    const int64_t scroll = strip->Bar->ScrollOffset;
    c.step();
    o.g->Render(s);
    std::vector<StripTab> full(o.g->tabs.size());
    // Asks the group for every record anew, which gives the state the strip should have reached
    // through its partial updates.
    for (size_t i = 0; i < full.size(); i++) o.g->fillStripTab(full[i], i);
    EXPECT_EQ(strip->Tabs(), full) << c.what;
    WorkbenchTabStrip fresh(NewTabBarWidget(term::SingleBorderSet));
    fresh.SetTabs(full);
    // Offset, icons and the extra button are carried over by hand, as the records do not contain
    // them and a difference would make the two bars unlike for reasons outside this test.
    fresh.Bar->ScrollOffset = scroll;
    fresh.Bar->Icons = strip->Bar->Icons;
    if (strip->Bar->MoreButton) fresh.Bar->MoreButton = NewMoreButtonWidget();
    widgets::VirtualSurface got(70, 3), want(70, 3);
    strip->Bar->SetRect({0, 0, 70, 3});
    fresh.Bar->SetRect({0, 0, 70, 3});
    // Both bars are drawn before their spans are read, so that the spans describe the same frame.
    strip->Bar->Render(got);
    fresh.Bar->Render(want);
    const auto &gs = strip->Bar->TabSpans(), &ws = fresh.Bar->TabSpans();
    // Must end the test on a mismatch, since the loop below indexes both lists by one count.
    ASSERT_EQ(gs.size(), ws.size()) << c.what;
    for (size_t i = 0; i < gs.size(); i++) {
      EXPECT_EQ(gs[i].label.text, ws[i].label.text) << c.what << " tab " << i;
      EXPECT_EQ(gs[i].start, ws[i].start) << c.what << " tab " << i;
      EXPECT_EQ(gs[i].end, ws[i].end) << c.what << " tab " << i;
      EXPECT_EQ(gs[i].active, ws[i].active) << c.what << " tab " << i;
    }
    for (int y = 0; y < 3; y++) EXPECT_EQ(got.RowText(y), want.RowText(y)) << c.what << " row " << y;
  }
  std::set<std::string> paths;
  for (const auto& t : o.g->tabs) EXPECT_TRUE(paths.insert(t.FilePath).second) << "twice: " << t.FilePath;
}

TEST(EditorGroupOpenTest, IndentationFromConfigFileOrSettings) {
  base::TempDir dir;
  // The config reaches only files under cfg, so the cases outside it show what the text and the
  // settings give.
  dir.WriteFile("cfg/.editorconfig", "root = true\n[*]\nindent_style = space\nindent_size = 4\n");
  const auto tabbed = "f() {\n\tx;\n\ty;\n}\n";
  struct Case {
    std::string path;
    std::string text;
    bool useTabs;
    int64_t width;
  } cases[] = {
      {"cfg/t.c", tabbed, false, 4},
      {"t.c", tabbed, true, 8},
      {"two.py", "if x:\n  y\n  z\n", false, 2},
      {"flat.txt", "a\nb\n", false, 8},
  };
  for (const auto& c : cases) {
    Opened o;
    // Unlike the 4 in the config and the 2 in the indented text, so the expected width shows which
    // source won.
    o.g->TabSize = 8;
    ASSERT_FALSE(o.g->OpenFile(dir.WriteFile(c.path, c.text)));
    EXPECT_EQ(o.active().UseTabs, c.useTabs) << c.path;
    EXPECT_EQ(o.active().TabSize, c.width) << c.path;
  }
  Opened o;
  // Flat text tells nothing about indentation, so this setting decides.
  o.g->InsertSpaces = false;
  o.g->OpenFile(dir.WriteFile("flat2.txt", "a\n"));
  EXPECT_TRUE(o.active().UseTabs);
}

TEST(EditorGroupOpenTest, ReopeningACleanFileReloadsOnlyWhenItChanged) {
  base::TempDir dir;
  const auto p = dir.WriteFile("r.txt", "one\ntwo\nthree long line\n");
  Opened o;
  o.g->OpenFile(p);
  o.g->CommitActiveTab();
  auto buf = o.active().Buf;
  // Holding the old history also keeps its address in use, so a new one cannot compare equal by
  // chance.
  auto undo = o.active().Undo;
  const uint64_t version = buf->Version();
  *o.active().Cur = {2, 10};
  // The anchor fits the old third line and lies outside the new text, like the cursor set just
  // above.
  o.active().Sel->Start(2, 3);
  o.g->OpenFile(p);
  EXPECT_EQ(buf->Version(), version) << "unchanged on disk: not read again";

  {
    std::ofstream f(p, std::ios::trunc);
    // The file shrinks from 24 bytes to 2, so the change shows by its size even if the time stamp
    // has not moved. The block closes the stream, which puts the text on disk before the file is
    // opened again.
    f << "x\n";
  }
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  o.g->Editor->ensureMulti();
  // A further cursor on a line that is about to vanish; the reload has to clamp the pane's cursors
  // too.
  o.g->Editor->Multi->Add(1, 2);
  o.g->OpenFile(p);
  EXPECT_EQ(buf->Lines().Strings(), (std::vector<std::string>{"x"}));
  EXPECT_NE(o.active().Undo, undo) << "old history does not fit the new text";
  // The pane must work on the new history, not go on with the one it was showing.
  EXPECT_EQ(o.g->Editor->Undo, o.active().Undo);
  EXPECT_EQ(*o.active().Cur, (cursor::Cursor{0, 1}));
  EXPECT_EQ(o.active().Sel->Anchor, (selection::Position{0, 1}));
  for (const auto& c : o.g->Editor->Multi->Cursors) {
    EXPECT_EQ(c.Line, 0);
    EXPECT_LE(c.Col, 1);
  }

  // From here the buffer counts as edited, so the next change on disk must not reach it.
  o.active().Buf->Dirty = true;
  {
    std::ofstream f(p, std::ios::trunc);
    f << "changed again\n";
  }
  o.g->OpenFile(p);
  EXPECT_EQ(buf->Lines().Strings(), (std::vector<std::string>{"x"})) << "unsaved changes are kept";
}

TEST(EditorGroupOpenTest, PicturesOpenInImageViewsThatFollowTheSettings) {
  base::TempDir dir;
  std::ifstream in(std::string(ZUV_SOURCE_DIR) + "/src/ui/panels/testdata/640x480.png", std::ios::binary);
  const auto png = dir.WriteFile("p.png", std::string(std::istreambuf_iterator<char>(in), {}));
  // The start of a PNG followed by plain text: enough to be taken for a picture, but impossible to
  // decode.
  const auto bad = dir.WriteFile("bad.png", std::string("\x89PNG\r\n\x1A\nnot a picture", 21));
  Opened o;
  // Set before any picture is open, so the view can only have got it on opening.
  o.g->SetImageProtocol("none");
  EXPECT_FALSE(o.g->OpenFile(png));
  auto view = std::dynamic_pointer_cast<ImageViewWidget>(o.active().Content);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->Protocol, "none") << "settings given on open";
  EXPECT_EQ(view->cardLines().at(1), "PNG image 640x480");
  EXPECT_TRUE(isFileViewerTab(o.active()));
  // Keeps the tab, which would otherwise be a preview and give way to the next picture.
  o.g->CommitActiveTab();

  o.g->SetImageCellSize(8, 16);
  o.g->SetImageProtocol("kitty");
  EXPECT_EQ(view->CellW, 8) << "open views follow";
  EXPECT_EQ(view->Protocol, "kitty");
  auto err = o.g->OpenFile(bad);
  ASSERT_TRUE(err);
  // Finding the text at position 0 tests the beginning only; the rest is the decoder's own
  // wording.
  EXPECT_EQ(err.message().rfind("Cannot open " + bad + ": Not a readable image: ", 0), 0u) << err.message();
  auto later = std::dynamic_pointer_cast<ImageViewWidget>(o.active().Content);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->CellH, 16) << "and later ones";

  // Closing the tab releases the picture.
  widgets::testing::PlacerScreen s(40, 10);
  view->Render(s);
  ASSERT_EQ(s.placed.size(), 1u);
  // Switches back to the first picture, as CloseTab closes whichever tab is active.
  ASSERT_FALSE(o.g->OpenFile(png));
  o.g->CloseTab();
  // The identity placed on the screen has to be the one released, once.
  EXPECT_EQ(s.released, (std::vector<uint64_t>{s.placed[0].id}));
}

TEST(EditorGroupOpenTest, BinariesOpenInTheCardOrTheHandlersView) {
  base::TempDir dir;
  const auto bin = dir.WriteFile("blob.bin", std::string("\x01\x02\x03", 3));
  Opened o;

  int handled = 0;
  // Null for now, so the handler declines and the card is opened; giving it a widget later makes
  // the same handler accept.
  std::shared_ptr<widgets::Widget> view;
  o.g->FileHandler = [&](const std::string&, const std::string& head) {
    EXPECT_EQ(head, std::string("\x01\x02\x03", 3));
    return view;
  };
  o.g->OnFileHandled = [&](const std::string&) { handled++; };
  EXPECT_FALSE(o.g->OpenFile(bin));
  EXPECT_TRUE(dynamic_cast<BinaryFileWidget*>(o.active().Content.get()));
  view = std::make_shared<BaseWidget>();
  o.g->RetryFileHandlers();
  EXPECT_EQ(o.active().Content, view);
  // The first, declined offer must not have counted as handled.
  EXPECT_EQ(handled, 1);
  o.g->ShowBinaryCard(bin);
  EXPECT_TRUE(dynamic_cast<BinaryFileWidget*>(o.active().Content.get()));

  // The tab is still open, so the next call refreshes its card and does not take the path for a
  // new file.
  std::filesystem::remove(bin);
  auto err = o.g->OpenFile(bin);
  ASSERT_TRUE(err) << "the card's error is returned";
  EXPECT_EQ(err.message(), "Cannot open " + bin + ": File not found.");
}

// A text head in front of gigabytes (a sparse file a clone can carry) opens as a card
// with its size; the editor never reads it. An open clean tab whose file grew past the
// limit keeps its text and says why it was not reloaded.
TEST(EditorGroupOpenTest, AFileTooLargeToLoadOpensAsACard) {
  base::TempDir dir;
  const auto huge = dir.WriteFile("huge.log", std::string(899, 'a') + "\n");
  // Grows the 900 bytes of text to 10 GiB without writing them, which is 10240 MB. The cast is
  // needed because 10 << 30 does not fit a 32-bit int.
  ASSERT_EQ(::truncate(huge.c_str(), int64_t{10} << 30), 0);
  Opened o;
  EXPECT_FALSE(o.g->OpenFile(huge));
  auto card = std::dynamic_pointer_cast<BinaryFileWidget>(o.active().Content);
  ASSERT_TRUE(card);
  // A tab with a card carries no text buffer, so nothing of the file was kept as a document.
  EXPECT_FALSE(o.active().Buf);
  EXPECT_EQ(o.g->TabCount(), 1);
  EXPECT_GT(card->LoadLimit, 0);
  EXPECT_EQ(card->cardLines(),
            (std::vector<std::string>{"huge.log", "Too large to open as text", "10240.0 MB on disk",
                                      "Text files up to " + formatFileSize(card->LoadLimit) + " open in the editor."}));
  EXPECT_TRUE(o.errors.empty());
  // A limit of 0 stands for a file that failed for want of memory, which has its own sentence.
  card->LoadLimit = 0;
  EXPECT_EQ(card->cardLines().back(), "There is not enough memory to open it as text.");

  const auto grows = dir.WriteFile("grows.txt", "small\n");
  ASSERT_FALSE(o.g->OpenFile(grows));
  const auto before = o.active().Buf->Lines().Strings();
  // The tab is clean and the size differs, so opening it again does try to reload, and that
  // attempt fails.
  ASSERT_EQ(::truncate(grows.c_str(), int64_t{10} << 30), 0);
  auto err = o.g->OpenFile(grows);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().rfind("Failed to reload " + grows + ": " + grows + ": too large to load: ", 0), 0u)
      << err.message();
  EXPECT_EQ(o.active().Buf->Lines().Strings(), before);
}

TEST(EditorGroupOpenTest, OnFileOpenOnlyForNewTextTabsOfAKnownLanguage) {
  base::TempDir dir;
  // Only .go files get a highlighter here. Of the four calls below, the second finds the open tab,
  // the third has no language, and the last comes after highlighting was turned off, so one report
  // is expected.
  SetHighlighterFactory([](const std::string& path, const buffer::LineList&) -> std::shared_ptr<PaneHighlighter> {
    if (path.ends_with(".go")) return std::make_shared<testing::CountingHighlighter>("go");
    return nullptr;
  });
  Opened o;
  std::vector<std::string> opened;
  o.g->OnFileOpen = [&](const std::string& p, const std::string& lang, const buffer::LineList&) {
    opened.push_back(p + ":" + lang);
  };
  const auto go = dir.WriteFile("m.go", "package m\n");
  o.g->OpenFile(go);
  o.g->OpenFile(go);
  o.g->OpenFile(dir.WriteFile("n.txt", "n\n"));
  o.g->SyntaxHighlight = false;
  o.g->OpenFile(dir.WriteFile("k.go", "package k\n"));
  EXPECT_EQ(opened, (std::vector<std::string>{go + ":go"}));
  // The factory is not part of the group and would stay in force for later tests.
  SetHighlighterFactory(nullptr);
}

TEST(EditorGroupUntitledTest, NamesSkipTakenUntitledPaths) {
  auto g = NewGroup();
  // Typed text means the placeholder is no longer untouched, so NewFile has to add a tab.
  g->tabs[0].Buf->SetText("typed");
  g->NewFile();
  EXPECT_EQ(g->ActiveFilePath(), "untitled-2");
  // Frees the name untitled-2 and takes untitled-3, so the next name is the lowest free one, not
  // one above the highest.
  g->tabs[1].FilePath = "untitled-3";
  EXPECT_EQ(g->nextUntitledName(), "untitled-2");
  g->NewFile();
  // With 2 and 3 both taken, the search goes on to 4.
  EXPECT_EQ(g->nextUntitledName(), "untitled-4");
  testing::AddTab(*g, "untitled-4");  // a file of that name does not count
  EXPECT_EQ(g->nextUntitledName(), "untitled-4");
  EXPECT_FALSE(g->tabs[2].Preview);
  EXPECT_TRUE(g->tabs[2].Virtual);
}

TEST(EditorGroupUntitledTest, TextReplacesTheUntouchedPlaceholder) {
  auto g = NewGroup();
  g->NewFileFromText("piped\ntext\n");
  ASSERT_EQ(g->TabCount(), 1);
  EXPECT_EQ(g->ActiveFilePath(), "untitled");
  // Given text counts as the starting state, not as an edit.
  EXPECT_FALSE(g->tabs[0].Buf->Dirty);
  EXPECT_TRUE(g->tabs[0].Virtual);
  EXPECT_EQ(g->Editor->Buf, g->tabs[0].Buf);
  // The first tab is clean but has text, so it is no untouched placeholder and the new text gets a
  // tab of its own.
  g->NewFileFromText("more");
  EXPECT_EQ(g->ActiveFilePath(), "untitled-2");
  EXPECT_EQ(g->TabCount(), 2);
}

}  // namespace
}  // namespace zuv::ui
