/*
 * The shortcut and paste functions are run over tables of inputs and expected results, with two
 * small builders making the key events. The checks do not stop at a failure, so one bad row is
 * reported by its name or input and the remaining rows still run.
 */
#include "term/keys.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/text.h"

namespace zuv::term {
namespace {

using tui::ModAlt;
using tui::ModCtrl;
using tui::ModNone;
using tui::ModShift;
using tui::ModSuper;

// A character press: the code is KeyRune and the character itself travels in the text.
KeyEvent Rune(std::string text, uint16_t mod = ModNone) { return KeyEvent{tui::KeyRune, std::move(text), mod}; }
// A press known by its code, with empty text. Key('S', ModCtrl) is the form that ControlKeyEvent
// makes out of Super+s.
KeyEvent Key(int key, uint16_t mod = ModNone) { return KeyEvent{key, "", mod}; }

TEST(ControlKeyEvent, Table) {
  // These are named variables because the rows point at them. A null pointer and a pointer to 0
  // get separate rows but must behave alike.
  const uint16_t ctrl_only = ModCtrl, super_only = ModSuper, both = ModCtrl | ModSuper, none = 0;
  struct Case {
    std::string name;
    KeyEvent in;
    const uint16_t* allowed;
    std::optional<KeyEvent> want;
  };
  // A letter turns into its code and loses its text, while '1' stays a character and only has its
  // modifier swapped. Shift and Alt must carry over.
  const Case cases[] = {
      {"super+s, ctrl only", Rune("s", ModSuper), &ctrl_only, std::nullopt},
      {"super+s, absent set", Rune("s", ModSuper), nullptr, std::nullopt},
      {"super+s, empty set", Rune("s", ModSuper), &none, std::nullopt},
      {"ctrl+s, ctrl only", Key('S', ModCtrl), &ctrl_only, Key('S', ModCtrl)},
      {"ctrl+s, super only", Key('S', ModCtrl), &super_only, std::nullopt},
      {"super+s allowed", Rune("s", ModSuper), &super_only, Key('S', ModCtrl)},
      {"super+shift+S allowed", Rune("S", ModSuper | ModShift), &both, Key('S', ModCtrl | ModShift)},
      {"super+1", Rune("1", ModSuper), &both, Rune("1", ModCtrl)},
      {"super+enter", Key(tui::KeyEnter, ModSuper | ModAlt), &both, Key(tui::KeyEnter, ModCtrl | ModAlt)},
      {"ctrl+super", Rune("s", ModSuper | ModCtrl), &both, std::nullopt},
      {"plain key", Rune("x"), &super_only, Rune("x")},
      {"alt key", Key(tui::KeyUp, ModAlt), nullptr, Key(tui::KeyUp, ModAlt)},
  };
  for (const Case& c : cases) EXPECT_EQ(ControlKeyEvent(c.in, c.allowed), c.want) << c.name;
}

TEST(ControlKeyMatches, Table) {
  const uint16_t both = ModCtrl | ModSuper;
  struct Case {
    std::string name;
    KeyEvent in;
    int key;
    const uint16_t* allowed;
    bool want;
  };
  // Upper and lower case characters both match 'C', since the character is lowered before it is
  // mapped. The digit row fails because only letters have such a mapping.
  const Case cases[] = {
      {"ctrl+c", Key('C', ModCtrl), 'C', nullptr, true},
      {"ctrl+c vs v", Key('C', ModCtrl), 'V', nullptr, false},
      {"super+c allowed", Rune("c", ModSuper), 'C', &both, true},
      {"super+c not allowed", Rune("c", ModSuper), 'C', nullptr, false},
      {"ctrl character key", Rune("C", ModCtrl), 'C', nullptr, true},
      {"ctrl digit", Rune("1", ModCtrl), '1', nullptr, false},
      {"plain key code", Key(tui::KeyEnter), tui::KeyEnter, nullptr, true},
      {"plain letter is not the ctrl code", Rune("c"), 'C', nullptr, false},
  };
  for (const Case& c : cases) EXPECT_EQ(ControlKeyMatches(c.in, c.key, c.allowed), c.want) << c.name;
}

TEST(CollectPasteText, Table) {
  struct Case {
    std::string name;
    std::vector<KeyEvent> keys;
    std::string want;
  };
  // Enter then Ctrl+J builds "\r\n", one line end; Enter, Enter, Ctrl+J builds "\r\r\n", which is
  // two.
  const Case cases[] = {
      {"enter then ctrl+j is one line feed", {Rune("a"), Key(tui::KeyEnter), Key('J', ModCtrl)}, "a\n"},
      {"two enters", {Rune("a"), Key(tui::KeyEnter), Key(tui::KeyEnter)}, "a\n\n"},
      {"trailing enter", {Rune("a"), Rune("\xC3\xA9"), Key(tui::KeyEnter)}, "a\xC3\xA9\n"},
      {"tab kept, ctrl keys skipped", {Key(tui::KeyTab), Rune("x", ModCtrl), Key(tui::KeyEsc), Rune("b")}, "\tb"},
      {"cr cr lf", {Key(tui::KeyEnter), Key(tui::KeyEnter), Key('J', ModCtrl)}, "\n\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(CollectPasteText(c.keys), c.want) << c.name;
}

TEST(NormalizeLineEnds, Table) {
  struct Case {
    std::string_view raw, want;
  };
  // LF followed by CR is no pair, so "\n\r" gives two line ends, whereas "\r\r\n" is a lone CR and
  // then a pair.
  const Case cases[] = {
      {"a\r\nb", "a\nb"}, {"a\rb\r", "a\nb\n"}, {"\n\r", "\n\n"}, {"\r\r\n", "\n\n"}, {"x\ty", "x\ty"},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeLineEnds(c.raw), c.want) << base::Quote(c.raw);
}

TEST(Keys, KeyRuneAndControlModifierHeld) {
  // The text holds two code points, and the 'z' after the first must not matter.
  EXPECT_EQ(KeyRune(Rune("\xC3\xA9z")), U'\u00E9');
  EXPECT_EQ(KeyRune(Key(tui::KeyEnter)), 0u);
  struct Case {
    uint16_t mods, mask;
    bool want;
  };
  // A held Ctrl does not count when the mask names only Super, and an extra Shift beside a
  // matching Ctrl changes nothing.
  const Case cases[] = {
      {ModCtrl, 0, true},          {ModSuper, 0, false},        {ModSuper, ModSuper, true},
      {ModCtrl, ModSuper, false},  {ModCtrl | ModShift, ModCtrl | ModSuper, true},
      {ModAlt | ModShift, ModCtrl | ModSuper, false},
  };
  for (const Case& c : cases) EXPECT_EQ(ControlModifierHeld(c.mods, c.mask), c.want) << c.mods << " " << c.mask;
}

}  // namespace
}  // namespace zuv::term
