/*
 * Checks protocol detection, the setting that overrides it, cell fitting and source numbers. EnvOf
 * turns a map into the getter that Detect expects, so no test depends on the real environment. The
 * Detect and FitCells tables print the failing case's input.
 */
#include <gtest/gtest.h>

#include <map>

#include "image/image.h"

namespace zuv::image {
namespace {

Getenv EnvOf(std::map<std::string, std::string> m) {
  // The map is copied into the function, which can then outlive the argument.
  return [m](std::string_view k) {
    auto it = m.find(std::string(k));
    return it == m.end() ? std::string() : it->second;
  };
}

// The screen and tmux rows also carry signs of a capable terminal, which must lose to the
// multiplexer. The upper-case TERM row covers matching without regard to case.
TEST(Detect, Table) {
  struct Case {
    std::map<std::string, std::string> env;
    int cw, ch;
    Protocol want;
  } cases[] = {
      {{}, 10, 20, Protocol::kNone},
      {{{"TERM", "screen-256color"}, {"KITTY_WINDOW_ID", "1"}}, 10, 20, Protocol::kNone},
      {{{"TERM", "tmux-256color"}, {"TERM_PROGRAM", "WezTerm"}}, 10, 20, Protocol::kNone},
      {{{"TMUX", "/tmp/tmux-1/default,1,0"}, {"TERM", "xterm-kitty"}}, 10, 20, Protocol::kNone},
      {{{"TERM", "xterm-kitty"}}, 10, 20, Protocol::kKitty},
      {{{"TERM", "XTERM-KITTY"}}, 10, 20, Protocol::kKitty},
      {{{"TERM", "xterm-kitty"}}, 0, 20, Protocol::kNone},
      {{{"TERM", "xterm-kitty"}}, 10, -1, Protocol::kNone},
      {{{"TERM_PROGRAM", "WezTerm"}}, 10, 20, Protocol::kKitty},
      {{{"WEZTERM_PANE", "3"}}, 10, 20, Protocol::kKitty},
      {{{"TERM_PROGRAM", "ghostty"}}, 10, 20, Protocol::kKitty},
      {{{"GHOSTTY_RESOURCES_DIR", "/usr/share/ghostty"}}, 10, 20, Protocol::kKitty},
      {{{"KONSOLE_VERSION", "230800"}}, 10, 20, Protocol::kKitty},
      {{{"TERM", "falcon"}}, 10, 20, Protocol::kKitty},
      {{{"TERM", "xterm-256color"}, {"TERM_PROGRAM", "Apple_Terminal"}}, 10, 20, Protocol::kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Detect(EnvOf(c.env), c.cw, c.ch), c.want) << testing::PrintToString(c.env) << " " << c.cw;
  }
}

TEST(ResolveProtocol, SettingOverDetection) {
  auto kitty = EnvOf({{"TERM", "xterm-kitty"}});
  auto plain = EnvOf({{"TERM", "xterm"}});
  // The zero cell width beats the explicit setting.
  EXPECT_EQ(ResolveProtocol("kitty", plain, 0, 20), Protocol::kNone);
  EXPECT_EQ(ResolveProtocol("kitty", plain, 10, 20), Protocol::kKitty);
  EXPECT_EQ(ResolveProtocol("none", kitty, 10, 20), Protocol::kNone);
  EXPECT_EQ(ResolveProtocol("auto", kitty, 10, 20), Protocol::kKitty);
  EXPECT_EQ(ResolveProtocol("auto", plain, 10, 20), Protocol::kNone);
  EXPECT_EQ(ToString(Protocol::kKitty), "kitty");
  // A value outside the enumerators falls to none.
  EXPECT_EQ(ToString(static_cast<Protocol>(7)), "none");
}

TEST(FitCells, Table) {
  struct Case {
    // The numbers go to FitCells in argument order; when one of them is not positive, an empty
    // CellFit with ok false is expected.
    int iw, ih, mc, mr, cw, ch;
    CellFit want;
  } cases[] = {
      {100, 50, 80, 24, 10, 20, {10, 3, true}},     // never enlarged
      {2000, 1000, 10, 10, 10, 20, {10, 3, true}},  // scale 0.05
      {1, 1, 80, 24, 10, 20, {1, 1, true}},         // raised to one cell
      {10000, 10, 5, 5, 10, 20, {5, 1, true}},
      {0, 50, 80, 24, 10, 20, {}},
      {100, 50, 80, 24, 10, 0, {}},
      {100, 50, -1, 24, 10, 20, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FitCells(c.iw, c.ih, c.mc, c.mr, c.cw, c.ch), c.want) << c.iw << "x" << c.ih;
}

TEST(NextSourceID, IncreasingBelowProtocolLimit) {
  uint64_t a = NextSourceID(), b = NextSourceID();
  // Holds as long as nothing else takes a number between the two calls.
  EXPECT_EQ(b, a + 1);
  // The base is below 2^24, so 2^25 leaves room for over 16 million numbers in the process.
  EXPECT_LT(b, uint64_t{1} << 25);
}

}  // namespace
}  // namespace zuv::image
