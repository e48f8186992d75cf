#include "image/terminal.h"

#include <gtest/gtest.h>

#include "tui/testing_tty_test.h"

namespace zuv::image {
namespace {

// A device that takes at most `chunk` bytes a write, then fails after `budget` bytes.
class ShortTty : public tui::testing::StubTty {
 public:
  std::string written;
  size_t chunk = 3, budget = 1000;
  base::Result<size_t> Write(std::string_view d) override {
    if (written.size() >= budget) return base::Error::New("device gone");
    size_t n = std::min({chunk, d.size(), budget - written.size()});
    written.append(d.substr(0, n));
    return n;
  }
};

TEST(TtySink, CompletesShortWritesAndReportsFailure) {
  ShortTty tty;
  Sink sink = TtySink(tty);
  ASSERT_FALSE(DeleteImage(sink, 12345));
  EXPECT_EQ(tty.written, "\x1b_Ga=d,q=2,d=I,i=12345;\x1b\\");
  tty.budget = tty.written.size() + 4;
  EXPECT_EQ(DeleteImage(sink, 1).message(), "image: write kitty sequence: device gone");
}

}  // namespace
}  // namespace zuv::image
