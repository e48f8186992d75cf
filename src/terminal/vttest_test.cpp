// Conformance with vttest, driven by keys on a terminal of 80×24. Each golden screen in
// testdata/vttest was checked against what that vttest screen says it must show. The
// 132-column screens are skipped: column mode is not supported, so they are drawn
// clipped (and the screen after one keeps what it left, as nothing clears it).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/testing/testing.h"
#include "terminal/terminal.h"

namespace zuv::terminal {
namespace {

using namespace std::chrono_literals;

struct Step {
  const char* keys;
  const char* golden;  // nullptr: a 132-column screen, not compared
};

size_t occurrences(const std::string& text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Every vttest screen ends by asking for RETURN and then waits; once that prompt has
// been parsed the screen is complete.
bool waitForCount(Terminal& t, std::string_view what, size_t n) {
  auto end = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < end) {
    if (occurrences(t.RawTail(), what) >= n) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

void runMenu(const std::string& choice, const std::vector<Step>& steps) {
  auto made = Terminal::New("vttest", 80, 24, 0, {}, "", {});
  ASSERT_TRUE(made.ok()) << made.error().message();
  Terminal& t = **made;
  t.Run();
  ASSERT_TRUE(waitForCount(t, "Enter choice number", 1));
  size_t screens = 0;
  for (const Step& step : steps) {
    t.WriteString(step.keys);
    ASSERT_TRUE(waitForCount(t, "Push <RETURN>", ++screens)) << step.golden;
    // Still far from the end of the raw tail, so the count above never shrinks.
    ASSERT_LT(t.RawTail().size(), Terminal::kRawTailMax);
    if (!step.golden) continue;
    std::string want = zuv::testing::ReadFile(std::string(ZUV_TESTDATA_DIR "/vttest/") + step.golden + ".txt");
    if (want.ends_with('\n')) want.pop_back();  // the file's own line end
    EXPECT_EQ(t.ScreenText(), want) << step.golden;
  }
  t.WriteString("\r");
  EXPECT_TRUE(waitForCount(t, "Enter choice number", 2)) << "back to the menu after " << choice;
}

TEST(VttestTest, CursorMovements) {
  runMenu("1", {
                   {"1\r", "cursor-border"},
                   {"\r", nullptr},
                   {"\r", "cursor-autowrap"},
                   {"\r", nullptr},
                   {"\r", "cursor-controls-inside-esc"},
                   {"\r", "cursor-leading-zeros"},
               });
}

TEST(VttestTest, InsertAndDelete) {
  runMenu("8", {
                   {"8\r", "vt102-accordion"},
                   {"\r", "vt102-top-and-bottom"},
                   {"\r", "vt102-insert-mode"},
                   {"\r", "vt102-delete-character"},
                   {"\r", "vt102-staggered-delete"},
                   {"\r", "vt102-staggered-insert"},
                   {"\r", "vt102-insert-character"},
                   {"\r", nullptr},
                   {"\r", nullptr},
                   {"\r", nullptr},
                   {"\r", nullptr},
                   {"\r", nullptr},
                   {"\r", nullptr},
                   {"\r", nullptr},
               });
}

}  // namespace
}  // namespace zuv::terminal
