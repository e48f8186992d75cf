/*
 * Checks that key events and mouse actions become the right terminal bytes. One table of key cases
 * serves two tests: the first calls keyToVT directly, the second types the same events into a
 * TerminalWidget attached to a running program and compares what that program reads. Two smaller
 * tests cover the control byte chosen for a character and the SGR form of a mouse report.
 */
#include "ui/termview/keys.h"

#include <gtest/gtest.h>

#include "ui/termview/testing_termview_test.h"
#include "ui/termview/terminal_widget.h"

namespace zuv::ui {
namespace {

using testing::hex;
using testing::Probe;

constexpr uint16_t S = tui::ModShift, C = tui::ModCtrl, A = tui::ModAlt, M = tui::ModMeta;

struct KeyCase {
  tui::KeyEvent ev;
  bool appCursor;
  // A std::string because Ctrl+Space expects a single NUL byte, which a plain literal would lose
  // on conversion.
  std::string want;
};

// The modifier parameter is 1 plus Shift 1, Alt 2 and Ctrl 4, so Delete with all three gives 1 + 1
// + 2 + 4 = 8 and the bytes ESC [3;8~.
const std::vector<KeyCase>& keyCases() {
  static const std::vector<KeyCase> cases = {
      {{tui::KeyUp, "", 0}, true, "\x1bOA"},
      {{tui::KeyUp, "", 0}, false, "\x1b[A"},
      {{tui::KeyUp, "", S}, true, "\x1b[1;2A"},
      // Meta is no part of the modifier parameter, but it is a modifier: CSI.
      {{tui::KeyUp, "", M}, true, "\x1b[A"},
      {{tui::KeyHome, "", 0}, true, "\x1bOH"},
      {{tui::KeyEnd, "", 0}, false, "\x1b[F"},
      {{tui::KeyRight, "", C}, false, "\x1b[1;5C"},
      {{tui::KeyDelete, "", C | S | A}, false, "\x1b[3;8~"},
      {{tui::KeyPgUp, "", 0}, false, "\x1b[5~"},
      {{tui::KeyPgDn, "", A}, false, "\x1b[6;3~"},
      {{tui::KeyInsert, "", 0}, false, "\x1b[2~"},
      {{tui::KeyBacktab, "", S}, false, "\x1b[Z"},
      {{tui::KeyEnter, "", 0}, false, "\r"},
      {{tui::KeyEnter, "", S}, false, "\x1b\r"},
      {{tui::KeyEnter, "", C}, false, "\r"},
      {{tui::KeyTab, "", 0}, false, "\t"},
      {{tui::KeyBackspace, "", 0}, false, "\x7f"},
      {{tui::KeyBackspace2, "", A}, false, "\x1b\x7f"},
      {{tui::KeyEsc, "", 0}, false, "\x1b"},
      {{tui::KeyF(1), "", S}, false, "\x1bOP"},
      {{tui::KeyF(5), "", 0}, false, "\x1b[15~"},
      {{tui::KeyF(12), "", 0}, false, "\x1b[24~"},
      {{tui::KeyRune, "x", 0}, false, "x"},
      {{tui::KeyRune, "\xc3\xa9", 0}, false, "\xc3\xa9"},
      {{tui::KeyRune, "x", A}, false, "\x1bx"},
      {{tui::KeyRune, "x", C | A}, false, "\x1b\x18"},
      {{tui::KeyRune, "[", C}, false, "\x1b"},
      {{tui::KeyRune, "/", C}, false, "\x1f"},
      {{tui::KeyRune, "?", C}, false, "\x7f"},
      {{tui::KeyRune, " ", C}, false, std::string(1, '\0')},
      {{tui::KeyRune, "1", C}, false, "1"},
      // As the screen library reports control keys: the letter's code, or the byte.
      {{'C', "", C}, false, "\x03"},
      {{'X', "", C | A}, false, "\x1b\x18"},
      {{tui::KeyNUL, "", C}, false, std::string(1, '\0')},
      {{tui::KeyCtrlUnderscore, "", C}, false, "\x1f"},
      {{tui::KeyCtrlBackslash, "", C}, false, "\x1c"},
  };
  return cases;
}

TEST(KeyToVT, Table) {
  for (const auto& c : keyCases()) {
    EXPECT_EQ(hex(keyToVT(c.ev, c.appCursor)), hex(c.want)) << c.ev.key << " " << c.ev.text << " mod " << c.ev.mod;
  }
  // Keys without an encoding must give an empty string, which the widget reads as "not handled".
  for (int key : {static_cast<int>(tui::KeyF(13)), static_cast<int>(tui::KeyHelp), static_cast<int>(tui::KeyPrint)})
    EXPECT_EQ(keyToVT({key, "", 0}, false), "") << key;
}

TEST(KeyToVT, ControlBytes) {
  struct Case {
    char32_t r;
    // Optional, since '\0' is a real answer (Ctrl+Space) and has to differ from "no control byte".
    std::optional<char> want;
  };
  const std::vector<Case> cases = {{U' ', '\0'}, {U'`', '\0'}, {U'@', '\0'}, {U'a', '\x01'}, {U'z', '\x1a'},
                                   {U'A', '\x01'}, {U'Z', '\x1a'}, {U'[', '\x1b'}, {U'\\', '\x1c'}, {U']', '\x1d'},
                                   {U'^', '\x1e'}, {U'_', '\x1f'}, {U'/', '\x1f'}, {U'?', '\x7f'}, {U'1', std::nullopt},
                                   {U'é', std::nullopt}, {U'{', std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(ctrlByteForRune(c.r), c.want) << static_cast<uint32_t>(c.r);
}

// The last argument marks a release: it changes only the final letter, M for a press or motion and
// m for a release.
TEST(KeyToVT, SGRMouse) {
  EXPECT_EQ(encodeSGRMouse(0, 1, 1, false), "\x1b[<0;1;1M");
  EXPECT_EQ(encodeSGRMouse(35, 120, 40, false), "\x1b[<35;120;40M");
  EXPECT_EQ(encodeSGRMouse(2, 3, 4, true), "\x1b[<2;3;4m");
}

// The same keys typed into the view reach a real program byte for byte.
TEST(KeyToVT, BytesSeenByAProgram) {
  for (bool app : {false, true}) {
    Probe p(app ? "\\033[?1h" : "");
    ASSERT_TRUE(p.term);
    TerminalWidget w;
    w.Term = p.term;
    w.SetRect({0, 0, 80, 24});
    for (const auto& c : keyCases()) {
      // The widget takes the cursor key mode from its terminal and not from the case, so each
      // probe can check only the cases of the mode it was started in.
      if (c.appCursor != app) continue;
      // Ctrl+C arrives as byte 0x03 here because nothing is selected; with a selection the widget
      // would copy instead.
      EXPECT_EQ(w.HandleEvent(c.ev), widgets::EventHandled);
      EXPECT_EQ(hex(p.next(c.want.size())), hex(c.want)) << c.ev.key << " " << c.ev.text << " mod " << c.ev.mod;
    }
    // A key without bytes is left to the shortcuts.
    EXPECT_EQ(w.HandleEvent(tui::KeyEvent{tui::KeyF(13), "", 0}), widgets::EventNotHandled);
  }
}

}  // namespace
}  // namespace zuv::ui
