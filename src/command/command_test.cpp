/*
 * Exercises the registry through its public methods: replacement, hidden commands, unknown
 * identifiers, list order, shortcuts and a handler that removes itself. Each test builds its own
 * Registry, and counters captured by reference show which handlers ran.
 */
#include "command/command.h"

#include <gtest/gtest.h>

namespace zuv::command {
namespace {

// Shortcut and Keywords stay empty; without a handler argument the command does nothing when run.
Command cmd(std::string id, std::string title, std::function<void()> h = [] {}, bool hidden = false) {
  Command c;
  c.ID = std::move(id);
  c.Title = std::move(title);
  c.Handler = std::move(h);
  c.Hidden = hidden;
  return c;
}

TEST(RegistryTest, RegisterTwiceKeepsTheSecond) {
  Registry r;
  int first = 0, second = 0;
  r.Register(cmd("file.save", "Save", [&] { first++; }));
  // Set before the second registration, so that its loss shows the replacement is not limited to
  // title and handler.
  r.SetShortcut("file.save", "Ctrl+S");
  r.Register(cmd("file.save", "Save File", [&] { second++; }));
  auto [c, ok] = r.Get("file.save");
  ASSERT_TRUE(ok);
  EXPECT_EQ(c.Title, "Save File");
  EXPECT_EQ(c.Shortcut, "") << "the whole command is replaced";
  EXPECT_TRUE(r.Execute("file.save"));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(r.List().size(), 1u);
}

TEST(RegistryTest, HiddenCommandsRunButAreNotListed) {
  Registry r;
  int ran = 0;
  r.Register(cmd("debug.dump", "Dump", [&] { ran++; }, true));
  r.Register(cmd("file.open", "Open"));
  auto list = r.List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].ID, "file.open");
  EXPECT_TRUE(r.Get("debug.dump").second);
  EXPECT_TRUE(r.Execute("debug.dump"));
  EXPECT_EQ(ran, 1);
}

TEST(RegistryTest, UnknownIdentifiers) {
  Registry r;
  EXPECT_FALSE(r.Execute("unknown"));
  r.SetShortcut("unknown", "Ctrl+U");
  EXPECT_FALSE(r.Get("unknown").second) << "SetShortcut creates nothing";
  // Removing an identifier that was never registered must simply do nothing.
  r.Unregister("unknown");
  r.Register(cmd("a.b", "A"));
  r.Unregister("a.b");
  EXPECT_FALSE(r.Get("a.b").second);
  EXPECT_FALSE(r.FindByTitle("A").second);
}

TEST(RegistryTest, ListOrder) {
  Registry r;
  // Neither identifiers nor titles arrive in sorted order. By first byte, 'S' (0x53) comes before
  // 'Z' (0x5A) and 'a' (0x61), which gives Same, Same, Zebra, apple.
  r.Register(cmd("z.lower", "apple"));
  r.Register(cmd("y.upper", "Zebra"));
  r.Register(cmd("b.same", "Same"));
  r.Register(cmd("a.same", "Same"));
  auto list = r.List();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].ID, "a.same") << "equal titles by identifier";
  EXPECT_EQ(list[1].ID, "b.same");
  EXPECT_EQ(list[2].ID, "y.upper") << "upper case before lower case";
  EXPECT_EQ(list[3].ID, "z.lower");
}

TEST(RegistryTest, ShortcutsAndTitles) {
  Registry r;
  r.Register(cmd("file.save", "Save"));
  r.Register(cmd("file.open", "Open"));
  r.SetShortcut("file.save", "Ctrl+S");
  EXPECT_EQ(r.Get("file.save").first.Shortcut, "Ctrl+S");
  EXPECT_EQ(r.FindByTitle("Open").first.ID, "file.open");
  EXPECT_FALSE(r.FindByTitle("open").second) << "titles compare case-sensitively";
  r.ClearAllShortcuts();
  EXPECT_EQ(r.Get("file.save").first.Shortcut, "");
}

TEST(RegistryTest, HandlerMayUnregisterItself) {
  Registry r;
  int ran = 0;
  r.Register(cmd("once", "Once", [&] {
    ran++;
    // This destroys the stored handler while it is running; the captured references stay usable
    // because Execute calls its own copy.
    r.Unregister("once");
  }));
  EXPECT_TRUE(r.Execute("once"));
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(r.Execute("once"));
}

}  // namespace
}  // namespace zuv::command
