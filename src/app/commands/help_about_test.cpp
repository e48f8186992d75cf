/*
 * Runs the panel help commands and the about command inside an editor window and checks the
 * titles, lists, notes and buttons of the dialogs that result. HelpWindow registers the commands
 * when it is built; run() then opens a dialog by command id, and the tests reach its content by
 * casting down the widget tree. The texts of the lists, the decoding of credit names and the
 * height of the names box are also checked as plain function results, with no dialog open.
 */
#include <gtest/gtest.h>

#include "app/commands/about.h"
#include "app/commands/help_commands.h"
#include "app/commands/testing_commands_test.h"
#include "app/commands/view_commands.h"
#include "widgets/containers.h"
#include "widgets/keyvalue.h"
#include "widgets/scroll_view.h"

namespace zuv::app {
namespace {

struct HelpWindow : testing::EditorWindow {
  HelpWindow() {
    registerViewCommands(app);
    // This call also translates the four lists, so each HelpWindow carries texts of its own.
    registerHelpCommands(app);
  }
  // The dialog's parts: its list and the note under it ("" when none).
  std::pair<std::shared_ptr<widgets::KeyValueListWidget>, std::shared_ptr<widgets::ParagraphWidget>> parts() {
    // Two shapes are understood: the list alone as the content, or a stack of exactly a list and a
    // paragraph. Any other content gives two null pointers, so a caller has to check the list
    // before it uses it.
    auto d = dialog();
    if (!d) return {};
    if (auto list = std::dynamic_pointer_cast<widgets::KeyValueListWidget>(d->Content)) return {list, nullptr};
    auto stack = std::dynamic_pointer_cast<widgets::VStackWidget>(d->Content);
    if (!stack || stack->Children.size() != 2) return {};
    return {std::dynamic_pointer_cast<widgets::KeyValueListWidget>(stack->Children[0]),
            std::dynamic_pointer_cast<widgets::ParagraphWidget>(stack->Children[1])};
  }
};

TEST(HelpCommands, EachCommandShowsItsListAndNote) {
  // rows fixes the length of a list while first and last fix its two ends, so an added row or a
  // changed end shows up, but a swap in the middle does not. The explorer list, for instance, runs
  // over 13 rows from "Click" to "Right / l".
  struct Case {
    const char* id;
    const char* title;
    size_t rows;
    widgets::KeyValueEntry first, last;
    std::string notePrefix;  // empty: no note
  } cases[] = {
      {"explorer.help", "Explorer Shortcuts", 13, {"Click", "Open file in preview"}, {"Right / l", "Expand folder"}, ""},
      {"search.help", "Search Shortcuts", 7, {"Enter", "Activate selected result"}, {"Alt+r", "Toggle regex mode"}, ""},
      {"changes.help",
       "Changes Shortcuts",
       12,
       {"Space / s", "Toggle stage/unstage file"},
       {"Down / j", "Move down"},
       "Type a commit message in the input above and press Enter to commit."},
      {"plugin.help",
       "Plugins",
       2,
       {"Enter / Space", "Open the plugin actions menu (enable/disable, update, uninstall)"},
       {"\u22EE", "Open the plugin actions menu"},
       "Listed plugins are community plugins."},
  };
  for (const auto& c : cases) {
    // A window for each case, so that the count of open dialogs checked at the end depends on this
    // case alone.
    HelpWindow w;
    ASSERT_TRUE(w.run(c.id)) << c.id;
    auto d = w.dialog();
    ASSERT_TRUE(d) << c.id;
    EXPECT_EQ(d->Title, c.title);
    EXPECT_EQ(d->BoxWidth, 60);
    EXPECT_EQ(w.buttons(), (std::vector<std::string>{"&Close"})) << c.id;
    auto [list, note] = w.parts();
    ASSERT_TRUE(list) << c.id;
    // Checked for both routes through ShowPanelHelp: the one by ShowInfoDialogEx, and the one that
    // builds the list itself to put a note under it.
    EXPECT_FALSE(list->InvertStyles);
    ASSERT_EQ(list->Entries.size(), c.rows) << c.id;
    EXPECT_EQ(list->Entries.front().Key, c.first.Key);
    EXPECT_EQ(list->Entries.front().Value, c.first.Value);
    EXPECT_EQ(list->Entries.back().Key, c.last.Key);
    EXPECT_EQ(list->Entries.back().Value, c.last.Value);
    if (c.notePrefix.empty()) {
      EXPECT_FALSE(note) << c.id;
    } else {
      ASSERT_TRUE(note) << c.id;
      // rfind with position 0 can match only at the start, which makes this a prefix test. The
      // plugin note needs one, because a link is appended to its translated text.
      EXPECT_EQ(note->Text.rfind(c.notePrefix, 0), 0u) << note->Text;
      EXPECT_EQ(note->Box.MarginTop, 1);
    }
    // The label was checked above as "&Close"; press() takes it without the ampersand.
    w.press("Close");
    EXPECT_EQ(w.dialogs(), 0u);
  }
}

TEST(HelpCommands, ListsAndPaletteRecords) {
  // The indexes below are positions in the lists as initHelpText writes them, counted from 0, so
  // changes[7] is the eighth row. A row put in ahead of them has to move them here as well.
  auto h = initHelpText();
  // Enter and c open the same compact diff; Enter and Space share the explorer's text.
  EXPECT_EQ(h.changes[7].Key, "c");
  EXPECT_EQ(h.changes[9].Key, "Enter");
  EXPECT_EQ(h.changes[7].Value, h.changes[9].Value);
  EXPECT_EQ(h.explorer[2].Value, h.explorer[3].Value);
  EXPECT_EQ(h.explorer[1].Key, "Double-click");

  HelpWindow w;
  std::vector<std::string> withKeyword;
  for (const auto& c : w.reg.List()) {
    // Two conditions: the keyword alone could also belong to commands that are not panel help.
    // plugin.help passes the second but is registered without the keyword, so it must not turn up.
    if (std::find(c.Keywords.begin(), c.Keywords.end(), "keybindings") != c.Keywords.end() &&
        c.ID.find(".help") != std::string::npos)
      withKeyword.push_back(c.ID);
  }
  // Sorted so that the comparison does not depend on the order in which the registry lists its
  // commands.
  std::sort(withKeyword.begin(), withKeyword.end());
  EXPECT_EQ(withKeyword, (std::vector<std::string>{"changes.help", "explorer.help", "search.help"}));
  EXPECT_EQ(w.reg.Get("plugin.help").first.Title, "Plugins: Help");
  EXPECT_EQ(w.reg.Get("changes.help").first.Title, "Changes: Keyboard Shortcuts");
}

// Contributors come before reporters whatever their order in the document. One bad part spoils the
// whole result: the number 3 after "Ann" loses "Ann" too, and so does a missing closing brace.
TEST(About, CreditNames) {
  struct Case {
    const char* doc;
    std::vector<std::string> want;
  } cases[] = {
      {R"({"contributors":["Ann","Bo"],"reporters":["Cy"]})", {"Ann", "Bo", "Cy"}},
      {R"({"reporters":["Cy"],"contributors":["Ann"]})", {"Ann", "Cy"}},
      {R"({"contributors":[],"reporters":[]})", {}},
      {R"({"contributors":["Ann"])", {}},
      {R"({"contributors":"Ann"})", {}},
      {R"({"contributors":["Ann", 3]})", {}},
      {"[]", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(creditNames(c.doc), c.want) << c.doc;
  // The built-in document decodes.
  EXPECT_NO_FATAL_FAILURE(creditNames());
}

// The expected heights stay between 3 and 5: screens of 10 and 23 give 3, 24 gives 4, 25 and 40
// give 5. A height of -1 gives 5 too, the same as DialogParts expects without a screen.
TEST(About, NamesBoxFollowsTheScreenHeight) {
  struct Case {
    int screen, want;
  } cases[] = {{-1, 5}, {10, 3}, {23, 3}, {24, 4}, {25, 5}, {40, 5}};
  for (const auto& c : cases) EXPECT_EQ(aboutNamesHeight(c.screen), c.want) << c.screen;
}

TEST(About, DialogParts) {
  HelpWindow w;
  // Set before the command runs, so that the Version row can be compared with a known text.
  w.app.Version = "0.0.0-dev";
  ASSERT_TRUE(w.run("about"));
  auto d = w.dialog();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->Title, "About ZUV Editor");
  EXPECT_EQ(d->BoxWidth, 60);
  EXPECT_EQ(w.buttons(), (std::vector<std::string>{"&Close"}));
  auto stack = std::dynamic_pointer_cast<widgets::VStackWidget>(d->Content);
  ASSERT_TRUE(stack);
  // An ASSERT rather than an EXPECT, because the positions 0, 3 and 4 used below are only valid
  // once the count is known.
  ASSERT_EQ(stack->Children.size(), 5u);
  auto info = std::dynamic_pointer_cast<widgets::KeyValueListWidget>(stack->Children[0]);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->InvertStyles);
  ASSERT_EQ(info->Entries.size(), 3u);
  EXPECT_EQ(info->Entries[0].Key, "Version");
  EXPECT_EQ(info->Entries[0].Value, "0.0.0-dev");
  EXPECT_EQ(info->Entries[1].Key, "Website");
  EXPECT_EQ(info->Entries[2].Key, "GitHub");
  auto box = std::dynamic_pointer_cast<widgets::BoxWidget>(stack->Children[3]);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->FixedHeight, 5);  // no screen
  EXPECT_TRUE(std::dynamic_pointer_cast<widgets::ScrollViewWidget>(box->Child));
  auto thanks = std::dynamic_pointer_cast<widgets::ParagraphWidget>(stack->Children[4]);
  ASSERT_TRUE(thanks);
  EXPECT_EQ(thanks->Text, "Thank you!");
  // Escape dismisses it like the button.
  w.key(widgets::testing::Key(tui::KeyEsc));
  EXPECT_EQ(w.dialogs(), 0u);
}

}  // namespace
}  // namespace zuv::app
