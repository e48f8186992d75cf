/*
 * Checks how key strings become steps, how binding lists are parsed and how the key-binding file
 * is read and written. The parsing and loading tests work on values in memory. The fixture tests
 * point the configuration directory at a temporary one, save a list and compare the exact text of
 * the file, because both the layout and the order of commands are part of what is checked.
 * Expected steps are built with two small helpers and compared field by field.
 */
#include "config/keys.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <set>

#include "base/tempdir.h"
#include "base/testing/testing.h"
#include "config/paths.h"

namespace zuv::config {
namespace {

// The modifier flags are positional, in the order ctrl, alt, shift: Named("Home", true, false,
// true) is ctrl+shift+home. Rune stays 0, as for every named key.
KeyCombo Named(std::string name, bool ctrl = false, bool alt = false, bool shift = false) {
  return KeyCombo{std::move(name), 0, ctrl, alt, shift};
}
// KeyName must stay empty here, since the defaulted comparison of KeyCombo covers all five fields
// and a step with both a name and a rune would equal no character key.
KeyCombo Char(char32_t r, bool ctrl = false, bool alt = false, bool shift = false) {
  return KeyCombo{"", r, ctrl, alt, shift};
}

// Pins the normal form that different spellings share: letter case is ignored, a repeated modifier
// counts once, and aliases end in one canonical name, so "pagedown", "PageDown" and "pgdn" can be
// compared as equal steps. The backtick is a named key, although it is typed as one character.
TEST(KeyString, Parses) {
  struct Case {
    const char* text;
    std::vector<KeyCombo> want;
  } cases[] = {
      {"ctrl+shift+home", {Named("Home", true, false, true)}},
      {"CTRL+SHIFT+HOME", {Named("Home", true, false, true)}},
      {"shift+ctrl+shift+home", {Named("Home", true, false, true)}},
      {"ctrl+k p", {Char('k', true), Char('p')}},
      {"  ctrl+k \t  p  ", {Char('k', true), Char('p')}},
      {"ctrl+k enter", {Char('k', true), Named("Enter")}},
      {"pagedown", {Named("PgDn")}},
      {"PageDown", {Named("PgDn")}},
      {"pgdn", {Named("PgDn")}},
      {"pgup", {Named("PgUp")}},
      {"`", {Named("Backtick")}},
      {"backtick", {Named("Backtick")}},
      {"ctrl+`", {Named("Backtick", true)}},
      {"esc", {Named("Escape")}},
      {"return", {Named("Enter")}},
      {"alt+shift+m", {Char('m', false, true, true)}},
      {"ctrl+.", {Char('.', true)}},
      {"ctrl+/", {Char('/', true)}},
      {"f12", {Named("F12")}},
      {"shift+F3", {Named("F3", false, false, true)}},
      {"\xC3\xA9", {Char(0xE9)}},                  // é
      {"ctrl+\xC3\x89", {Char(0xE9, true)}},       // É lowers to é
      {"x\xE2\x80\x83y", {Char('x'), Char('y')}},  // em space separates steps
  };
  for (const auto& c : cases) {
    // The ASSERT ends the test on a failed parse, before the result is dereferenced.
    auto got = ParseKeyString(c.text);
    ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

// The part after the last plus is the key and those before it are modifiers, checked first. So
// "ctrl++" splits into "ctrl", "" and "" and fails on the empty modifier, while "ctrl+" gets as
// far as its empty key. "CMD+x" shows that the quoted name is the lower-case one.
TEST(KeyString, Errors) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"", "empty key string"},
      {"   \t", "empty key string"},
      {"cmd+x", "unknown modifier \"cmd\""},
      {"CMD+x", "unknown modifier \"cmd\""},
      {"f13", "unknown key \"f13\""},
      {"ctrl++", "unknown modifier \"\""},
      {"ctrl+", "unknown key \"\""},
      {"+", "unknown modifier \"\""},
      {"ctrl+k 0x1b", "unknown key \"0x1b\""},
      {"ctrl+k hyper+x", "unknown modifier \"hyper\""},
  };
  for (const auto& c : cases) {
    auto got = ParseKeyString(c.text);
    ASSERT_FALSE(got.ok()) << c.text;
    EXPECT_EQ(got.error().message(), c.want) << c.text;
  }
}

TEST(KeyBindings, ParseAllAndReportTheFirstError) {
  std::vector<KeyBinding> list = {
      {"ctrl+a", "a", {}}, {"cmd+b", "b", {}}, {"ctrl+c", "c", {}}, {"f13", "d", {}}, {"alt+e", "e", {}}};
  // Steps that "cmd+b" could not produce, so that the check below can tell kept steps from cleared
  // ones.
  list[1].Steps = {Char('z')};
  // Two bindings fail, "cmd+b" and "f13", and only the first is reported. Parsing still goes on
  // past a failure: "ctrl+c" and "alt+e" come later in the list and get their steps.
  auto err = ParseKeyBindings(list);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "keybinding \"cmd+b\": unknown modifier \"cmd\"");
  EXPECT_EQ(list[0].Steps, std::vector<KeyCombo>{Char('a', true)});
  EXPECT_EQ(list[1].Steps, std::vector<KeyCombo>{Char('z')}) << "a failing binding keeps its steps";
  EXPECT_EQ(list[2].Steps, std::vector<KeyCombo>{Char('c', true)});
  EXPECT_TRUE(list[3].Steps.empty());
  EXPECT_EQ(list[4].Steps, std::vector<KeyCombo>{Char('e', false, true)});
}

TEST(KeyBindings, DefaultsAndForcedCommands) {
  auto defaults = DefaultKeybindings();
  // The number of built-in bindings is also written out in the tests of Load, so adding or
  // removing one means changing both places.
  ASSERT_EQ(defaults.size(), 95u);
  EXPECT_EQ(defaults.front().Command, "sidebar.toggle");
  EXPECT_EQ(defaults.front().Key, "ctrl+b");
  EXPECT_EQ(defaults[8].Key, "ctrl+k p");
  EXPECT_EQ(defaults.back().Command, "menubar.toggle");
  EXPECT_EQ(defaults.back().Key, "alt+shift+m");
  EXPECT_FALSE(ParseKeyBindings(defaults)) << "every built-in key parses";
  std::multimap<std::string, std::string> by_command;
  for (const auto& b : defaults) by_command.emplace(b.Command, b.Key);
  EXPECT_EQ(by_command.count("editor.goToImplementation"), 2u);
  EXPECT_EQ(by_command.count("editor.deleteWordRight"), 2u);
  EXPECT_EQ(by_command.count("menu.file"), 2u);
  EXPECT_EQ(by_command.find("settings.openUI")->second, "ctrl+k ,");
  EXPECT_EQ(by_command.find("fold.toggle")->second, "ctrl+k [");

  EXPECT_EQ(ForcedCommands().size(), 12u);
  // A set drops duplicates, so an equal size proves that no forced command is listed twice.
  EXPECT_EQ(std::set<std::string>(ForcedCommands().begin(), ForcedCommands().end()).size(), 12u);
  EXPECT_TRUE(IsForcedCommand("terminal.toggleShortcutForwarding"));
  EXPECT_TRUE(IsForcedCommand("focus.prevGroup"));
  EXPECT_FALSE(IsForcedCommand("file.save"));
}

TEST(KeyBindings, LoadsBothShapes) {
  // An empty string, null and an empty list each give one entry with an empty key. The entry
  // matters: it keeps the command mentioned, which is what makes MergeKeybindings drop its
  // built-in keys. Values of other types are skipped without an error, and a list with one wrong
  // element is skipped whole, so "x" of "a.mixed" is lost too.
  auto obj = LoadKeybindings(R"({"file.save": "ctrl+alt+s", "menu.file": ["f9", "alt+f"], "editor.copy": "",
      "a.null": null, "a.empty": [], "a.number": 3, "a.bool": true, "a.mixed": ["x", 1], "a.obj": {}})");
  ASSERT_TRUE(obj.ok()) << obj.error().message();
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& b : *obj) got.emplace_back(b.Command, b.Key);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"file.save", "ctrl+alt+s"},
                                                                   {"menu.file", "f9"},
                                                                   {"menu.file", "alt+f"},
                                                                   {"editor.copy", ""},
                                                                   {"a.null", ""},
                                                                   {"a.empty", ""}}));

  // Field names of a record match in any letter case.
  auto list =
      LoadKeybindings(R"([{"key": "ctrl+j", "command": "editor.joinLines"}, {"KEY": "f1", "Command": "x"}])");
  ASSERT_TRUE(list.ok()) << list.error().message();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].Key, "ctrl+j");
  EXPECT_EQ((*list)[1].Command, "x");

  // Unlike a wrong value in the object form, a wrong type in the record form fails the whole load.
  for (const char* bad : {"\"ctrl+j\"", "[1]", "{", "[{\"key\": 5}]"})
    EXPECT_FALSE(LoadKeybindings(bad).ok()) << bad;
}

// SaveKeybindings takes no path, so the override is what leads it to the temporary directory. It
// is process-wide state and must be reset after each test, or later tests would inherit a deleted
// directory.
class KeybindingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override { SetConfigDirOverride(dir_.path()); }
  void TearDown() override { SetConfigDirOverride(""); }
  std::string File() const { return dir_.Join("keybindings.json"); }
  bool Exists() const { return access(File().c_str(), F_OK) == 0; }
  base::TempDir dir_;
};

TEST_F(KeybindingsFileTest, UnchangedDefaultsDeleteTheFile) {
  // The old content must be decodable, as a save refuses to delete a file it cannot decode.
  dir_.WriteFile("keybindings.json", "{\"file.save\": \"f1\"}\n");
  ASSERT_FALSE(SaveKeybindings(DefaultKeybindings()));
  EXPECT_FALSE(Exists());
  ASSERT_FALSE(SaveKeybindings(DefaultKeybindings())) << "nothing to delete is fine";
}

TEST_F(KeybindingsFileTest, StoresOnlyDifferencesSorted) {
  auto list = DefaultKeybindings();
  // menu.file: only alt+f; editor.copy: removed; tab.next: other key; plus a new command
  // and one in upper case, which sorts first.
  std::vector<KeyBinding> edited;
  for (auto& b : list) {
    if (b.Command == "menu.file" && b.Key == "f10") continue;
    if (b.Command == "editor.copy") continue;
    if (b.Command == "tab.next") b.Key = "ctrl+tab";
    edited.push_back(b);
  }
  edited.push_back({"ctrl+alt+z", "Zoom.in", {}});
  // The built-in f12 stays in the list, so the file must hold both keys. Storing f5 alone would
  // lose f12 on the next load, where a mentioned command gives up its built-in keys.
  edited.push_back({"f5", "editor.goToDefinition", {}});
  ASSERT_FALSE(SaveKeybindings(edited));
  EXPECT_EQ(zuv::testing::ReadFile(File()),
            "{\n"
            "  \"Zoom.in\": \"ctrl+alt+z\",\n"
            "  \"editor.copy\": \"\",\n"
            "  \"editor.goToDefinition\": [\"f12\",\"f5\"],\n"
            "  \"menu.file\": \"alt+f\",\n"
            "  \"tab.next\": \"ctrl+tab\"\n"
            "}\n");
}

// The same two keys are moved to the end in reverse. Their order within a command is compared and
// survives the round trip through the file.
TEST_F(KeybindingsFileTest, SameKeysInAnotherOrderAreADifference) {
  std::vector<KeyBinding> edited;
  for (auto& b : DefaultKeybindings())
    if (b.Command != "menu.file") edited.push_back(b);
  edited.push_back({"alt+f", "menu.file", {}});
  edited.push_back({"f10", "menu.file", {}});
  ASSERT_FALSE(SaveKeybindings(edited));
  EXPECT_EQ(zuv::testing::ReadFile(File()), "{\n  \"menu.file\": [\"alt+f\",\"f10\"]\n}\n");
  auto back = LoadKeybindings(zuv::testing::ReadFile(File()));
  ASSERT_TRUE(back.ok());
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[0].Key, "alt+f");
  EXPECT_EQ((*back)[1].Key, "f10");
}

// A file that cannot be read still holds the user's bindings: no save replaces or
// deletes it, and the refusal says what is wrong with it.
TEST_F(KeybindingsFileTest, ABrokenFileIsNeitherReplacedNorDeleted) {
  const std::string broken = "{\n  \"file.save\": \"f2\",\n}\n";  // a trailing comma
  std::vector<KeyBinding> changed = DefaultKeybindings();
  changed.push_back({"f7", "x.new", {}});
  struct Case {
    const char* what;
    std::vector<KeyBinding> list;
  };
  // One list would overwrite the file and the other would delete it, so both ways of losing it are
  // covered.
  for (const Case& c : {Case{"a change", changed}, Case{"the defaults, which would delete it", DefaultKeybindings()}}) {
    dir_.WriteFile("keybindings.json", broken);
    base::Error err = SaveKeybindings(c.list);
    ASSERT_TRUE(err) << c.what;
    EXPECT_THAT(err.message(), ::testing::StartsWith(File() + ": parse error at line 3, column 1")) << c.what;
    EXPECT_EQ(KeybindingsFileProblem().message(), err.message());
    EXPECT_EQ(zuv::testing::ReadFile(File()), broken) << c.what;
  }
  dir_.WriteFile("keybindings.json", "{\"file.save\": \"f2\"}\n");
  EXPECT_FALSE(KeybindingsFileProblem());
  // A save replaces the file and does not merge with it: the f2 on disk is not in the list, so it
  // is gone afterwards.
  ASSERT_FALSE(SaveKeybindings(changed));
  EXPECT_EQ(zuv::testing::ReadFile(File()), "{\n  \"x.new\": \"f7\"\n}\n");
}

// Every failure is named here, where ParseKeyBindings stops at reporting the first. The empty key
// of "editor.cut" is no failure, though ParseKeyString rejects an empty string: it means a command
// without keys.
TEST(KeyBindings, UnusableKeysNameEveryOne) {
  std::vector<KeyBinding> list = {
      {"ctrl+s", "file.save", {}}, {"cmd+c", "editor.copy", {}}, {"", "editor.cut", {}}, {"f13", "x.y", {}}};
  base::Error err = UnusableKeys(list);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "keybinding \"cmd+c\": unknown modifier \"cmd\"; keybinding \"f13\": unknown key \"f13\"");
  EXPECT_FALSE(UnusableKeys(DefaultKeybindings()));
}

}  // namespace
}  // namespace zuv::config
