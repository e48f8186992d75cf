/*
 * Exercises copy, cut and paste on a bare App that has only a root and an editor group, with small
 * fakes in place of terminals and plugin content. Each test puts the focus or an overlay
 * somewhere, presets the clipboard, runs an action and looks at where the text went. The clipboard
 * is state shared between the tests, so each one sets it before relying on it.
 */
#include <gtest/gtest.h>

#include "app/shell/app.h"
#include "core/clipboard/clipboard.h"
#include "ui/group/editor_group.h"
#include "ui/group/testing_group_test.h"
#include "ui/panels/content.h"
#include "ui/workbench/capabilities.h"
#include "ui/workbench/root.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "widgets/containers.h"
#include "widgets/input.h"
#include "widgets/testutil_test.h"

namespace zuv::app {
namespace {

// Copying writes to the clipboard module, where the tests can read it. Pasting and clearing are
// only logged, so a test can tell which of the two was chosen.
class FakeTerminal : public widgets::testing::Leaf, public ui::TerminalClipboardTarget {
 public:
  std::string selection = "sel";
  std::vector<std::string> log;
  bool hasFocus = true;
  bool CopySelection() override {
    clipboard::Set(selection);
    return true;
  }
  void PasteText(std::string_view t) override { log.push_back("paste " + std::string(t)); }
  void ClearSelection() override { log.push_back("clear"); }
  bool TerminalHasFocus() override { return hasFocus; }
};

// The terminal is created with the tab and exposed, so a test can compare the pointer the app
// finds with this one.
class TerminalTab : public widgets::testing::Leaf, public ui::TerminalHolder {
 public:
  std::shared_ptr<FakeTerminal> term = std::make_shared<FakeTerminal>();
  std::shared_ptr<ui::TerminalClipboardTarget> ActiveTerminal() override { return term; }
};

class SelectingContent : public widgets::testing::Leaf, public ui::TextSelectionContent {
 public:
  // Setting this to false imitates content with nothing selected, which must let Copy go on to the
  // next candidate.
  bool copies = true;
  bool CopyTextSelection() override {
    if (copies) clipboard::Set("from content");
    return copies;
  }
  void SelectAllText() override {}
};

struct ClipboardWindow {
  App app;
  ClipboardWindow() {
    // Comes first so that the tests work on the in-process clipboard and leave the desktop's
    // alone.
    clipboard::DisableSystem();
    app.Root = ui::NewRoot(std::make_shared<widgets::testing::Leaf>());
    app.EditorGroup = ui::testing::NewGroup();
    app.Root->SetFocus(app.EditorGroup);
  }
  // Joins the lines without separators, which suits the one-line documents used here; line breaks
  // would be lost.
  std::string text() {
    std::string out;
    for (const auto& l : app.EditorGroup->activeTab()->Buf->Lines()) out += std::string_view(l);
    return out;
  }
};

std::shared_ptr<widgets::InputWidget> input(const std::string& text) {
  auto in = widgets::NewInputWidget({});
  in->SetText(text);
  return in;
}

TEST(ClipboardActions, TerminalCopiesCutOnlyCopiesAndEmptyPasteClears) {
  ClipboardWindow w;
  auto term = std::make_shared<FakeTerminal>();
  w.app.Root->SetFocus(term);
  // Resetting the clipboard first means that "sel" below can only have come from Cut.
  clipboard::Set("");
  w.app.Cut();
  EXPECT_EQ(clipboard::Get(), "sel");
  clipboard::Set("");
  w.app.Paste();
  EXPECT_EQ(term->log, (std::vector<std::string>{"clear"}));
  clipboard::Set("ls");
  w.app.Paste();
  EXPECT_EQ(term->log.back(), "paste ls");
}

TEST(ClipboardActions, TerminalTabInTheGroupIsFound) {
  ClipboardWindow w;
  auto tab = std::make_shared<TerminalTab>();
  // The focus stays on the group, so the terminal has to be found through the group's active
  // content.
  w.app.EditorGroup->openContentFileTab("term", tab);
  EXPECT_EQ(w.app.focusedTerminalWidget(), tab->term);
  tab->term->hasFocus = false;
  w.app.PasteText("given");  // the terminal's own focus flag decides for given text
  EXPECT_TRUE(tab->term->log.empty());
}

TEST(ClipboardActions, PasteWithADialogOpenGoesIntoTheDialogsInput) {
  ClipboardWindow w;
  ui::testing::AddTab(*w.app.EditorGroup, "/t/a.txt", "doc");
  auto in = input("");
  auto adapter = ui::NewWidgetAdapter(in);
  w.app.Root->PushOverlay({adapter, true});
  w.app.Root->SetFocus(w.app.EditorGroup);  // focus elsewhere: the overlay still wins
  clipboard::Set("clip");
  w.app.Paste();
  EXPECT_EQ(in->Text(), "clip");
  w.app.PasteText("+given");
  // The second text lands after the first, because the cursor stands behind "clip" when it
  // arrives.
  EXPECT_EQ(in->Text(), "clip+given");
  EXPECT_EQ(w.text(), "doc");

  // Copy does not consult the overlay: the editor copies its line.
  w.app.Copy();
  EXPECT_EQ(clipboard::Get(), "doc\n");
}

TEST(ClipboardActions, PanelInputThenEditorGroup) {
  ClipboardWindow w;
  ui::testing::AddTab(*w.app.EditorGroup, "/t/a.txt", "doc");
  auto in = input("panel text");
  // With the whole text selected, Cut must empty the input and the following Paste must restore
  // it.
  in->SelectAll();
  auto adapter = ui::NewWidgetAdapter(in);
  // Two levels of focus are needed: the root points at the adapter, and the adapter's own focus
  // points at the input. Without the second the input would not be found.
  w.app.Root->SetFocus(adapter);
  adapter->Focus().Focus(in.get());
  w.app.Cut();
  EXPECT_EQ(clipboard::Get(), "panel text");
  EXPECT_EQ(in->Text(), "");
  w.app.Paste();
  EXPECT_EQ(in->Text(), "panel text");

  w.app.Root->SetFocus(w.app.EditorGroup);
  // The cursor of the fresh document is at its start, so "X" goes in front of "doc".
  clipboard::Set("X");
  w.app.Paste();
  EXPECT_EQ(w.text(), "Xdoc");
}

TEST(ClipboardActions, ContentSelectionCopiesFirstAndFallsThroughWhenEmpty) {
  ClipboardWindow w;
  auto content = std::make_shared<SelectingContent>();
  w.app.EditorGroup->openContentFileTab("/t/plugin", content);
  clipboard::Set("before");
  w.app.Copy();
  EXPECT_EQ(clipboard::Get(), "from content");
  // The same content now declines, so the clipboard must keep "before".
  content->copies = false;
  clipboard::Set("before");
  w.app.Copy();  // the group copies nothing for a content tab
  EXPECT_EQ(clipboard::Get(), "before");
}

}  // namespace
}  // namespace zuv::app
