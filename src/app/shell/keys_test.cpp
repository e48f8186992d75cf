/*
 * Checks the key translation, the display text and the small lookups of keys.h, mostly through
 * tables of input and expected result. Steps are built by hand with step(), so no binding text is
 * parsed, and the expected values pin the exact key numbers, modifier bits and characters.
 */
#include "app/shell/keys.h"

#include <gtest/gtest.h>

namespace zuv::app {
namespace {

// Mirrors a parsed step: a named key passes its name and rune 0, a plain character passes an empty
// name and its rune.
config::KeyCombo step(std::string name, char32_t rune, bool ctrl = false, bool alt = false, bool shift = false) {
  config::KeyCombo c;
  c.KeyName = std::move(name);
  c.Rune = rune;
  c.Ctrl = ctrl;
  c.Alt = alt;
  c.Shift = shift;
  return c;
}

// Rows expecting rune 0 check that control and named keys carry no character, which matters
// because TcellKey's equality compares the rune too. Modifier 7 in the F5 row is Shift, Ctrl and
// Alt together.
TEST(ComboToTcellTest, Table) {
  struct Case {
    const char* what;
    config::KeyCombo in;
    TcellKey want;
  } cases[] = {
      {"ctrl+a", step("", U'a', true), {'A', tui::ModCtrl, 0}},
      {"a", step("", U'a'), {tui::KeyRune, 0, U'a'}},
      {"ctrl+1 stays a character", step("", U'1', true), {tui::KeyRune, tui::ModCtrl, U'1'}},
      {"ctrl+/", step("", U'/', true), {31, tui::ModCtrl, 0}},
      {"alt+x", step("", U'x', false, true), {tui::KeyRune, tui::ModAlt, U'x'}},
      {"shift+tab", step("Tab", 0, false, false, true), {tui::KeyBacktab, 0, 0}},
      {"ctrl+shift+tab", step("Tab", 0, true, false, true), {tui::KeyBacktab, tui::ModCtrl, 0}},
      {"shift+up keeps shift", step("Up", 0, false, false, true), {tui::KeyUp, tui::ModShift, 0}},
      {"ctrl+space", step("Space", 0, true), {0, tui::ModCtrl, 0}},
      {"space", step("Space", 0), {tui::KeyRune, 0, U' '}},
      {"ctrl+backtick", step("Backtick", 0, true), {0, tui::ModCtrl, 0}},
      {"backtick", step("Backtick", 0), {tui::KeyRune, 0, U'`'}},
      {"ctrl+alt+shift+f5", step("F5", 0, true, true, true), {tui::KeyF(5), 7, 0}},
      {"backspace", step("Backspace", 0), {8, 0, 0}},
      {"pgdn", step("PgDn", 0), {tui::KeyPgDn, 0, 0}},
      {"unknown name", step("Hyper", 0, true), {0, tui::ModCtrl, 0}},
      {"names are case-sensitive", step("enter", 0), {0, 0, 0}},
  };
  // Fields are compared one by one so that a failure shows which of them differs, with the row's
  // description beside it.
  for (const auto& c : cases) {
    TcellKey got = comboToTcell(c.in);
    EXPECT_EQ(got.key, c.want.key) << c.what;
    EXPECT_EQ(got.mod, c.want.mod) << c.what;
    EXPECT_EQ(got.rune, c.want.rune) << c.what;
  }
}

TEST(KeyNamesTest, TwentySevenNames) {
  int n = 0;
  for (const char* name : {"Escape", "Enter", "Tab", "Backspace", "Delete", "Insert", "Up", "Down", "Left", "Right",
                           "Home", "End", "PgUp", "PgDn", "Space", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8",
                           "F9", "F10", "F11", "F12"}) {
    EXPECT_TRUE(KeyForName(name).has_value()) << name;
    n++;
  }
  // Counts the names listed above, so the list cannot shrink unnoticed; it does not count the
  // table itself.
  EXPECT_EQ(n, 27);
  EXPECT_EQ(KeyForName("F12"), tui::KeyF(12));
  EXPECT_FALSE(KeyForName("F13").has_value());
}

TEST(ShellInitTest, RepoShorthandAndFolderRows) {
  EXPECT_TRUE(IsRepoShorthand("owner/repo"));
  EXPECT_TRUE(IsRepoShorthand("a1/b.c-d_e"));
  EXPECT_FALSE(IsRepoShorthand("-owner/repo"));
  // A second slash fails because neither half of the pattern admits one; the address below fails
  // for its colon as well.
  EXPECT_FALSE(IsRepoShorthand("owner/repo/extra"));
  EXPECT_FALSE(IsRepoShorthand("https://host/owner/repo"));
  // The explicit length of 11 keeps the part after the zero byte in the view; built from a plain C
  // string it would end at "owner/re" and match.
  EXPECT_FALSE(IsRepoShorthand(std::string_view("owner/re\0po", 11)));
  const auto& rows = ChangesFolderRows();
  ASSERT_EQ(rows.size(), 3u);
  // The labels are the English texts, so this relies on the test running with the English catalog.
  EXPECT_EQ(rows[0].Label, "Unstage Folder");
  EXPECT_EQ(rows[1].Command, "changes.stageFolder");
  EXPECT_EQ(rows[2].Label, "Discard Folder Changes");
}

// Mask 2 is Ctrl, 8 is Meta and 10 is both. "CTRL+S" stays as written under 2 but reads "Super+S"
// under 8, since the modifier is recognised in any case and replaced only when Meta is set.
// "Backtick" with a capital is not recognised and stays a word.
TEST(FormatKeyBinding, DisplayForms) {
  struct Case {
    const char* key;
    uint16_t mask;
    const char* want;
  } cases[] = {
      {"ctrl+k s", 2, "Ctrl+K S"},   {"ctrl+k s", 8, "Super+K S"},  {"ctrl+k s", 10, "Mod+K S"},
      {"pgup", 2, "Pgup"},           {"backtick", 2, "`"},          {"ctrl+backtick", 2, "Ctrl+`"},
      {"alt+shift+up", 2, "Alt+Shift+Up"}, {"ctrl+/", 2, "Ctrl+/"}, {"shift+f12", 2, "Shift+F12"},
      {"CTRL+S", 2, "CTRL+S"},       {"CTRL+S", 8, "Super+S"},      {"ctrl+k   enter", 2, "Ctrl+K Enter"},
      {"Backtick", 2, "Backtick"},   {"ctrl++", 2, "Ctrl++"},       {"", 2, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatKeyBinding(c.key, c.mask), c.want) << c.key << " " << c.mask;
}

}  // namespace
}  // namespace zuv::app
