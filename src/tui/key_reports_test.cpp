#include "tui/key_reports.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zuv::tui {
namespace {

// The choice the probe makes from what the terminal answered; nothing when the device
// attributes never came.
std::optional<KeyReports> Choose(const std::string& answers) {
  InputDecoder d;
  std::vector<Event> evs;
  d.Feed(answers, evs);
  KeyReportsProbe probe;
  std::optional<KeyReports> got;
  for (const HostReply& r : d.TakeReplies())
    if (auto k = probe.Take(r)) {
      EXPECT_FALSE(got) << "chose twice";
      got = k;
    }
  return got;
}

TEST(KeyReportsProbe, ChoosesFromTheAnswers) {
  struct Case {
    const char* name;
    std::string answers;
    std::optional<KeyReports> want;
  };
  const Case cases[] = {
      {"kitty flags answered", "\x1b[?0u\x1bP>|foot(1.16.2)\x1b\\\x1b[?62;4;22c", KeyReports::Kitty},
      {"tmux", "\x1bP>|tmux 3.3a\x1b\\\x1b[?1;2c", KeyReports::ModifyOtherKeys},
      {"xterm", "\x1bP>|XTerm(390)\x1b\\\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", KeyReports::ModifyOtherKeys},
      {"kitty flags win over the name", "\x1b[?1u\x1bP>|tmux 3.5\x1b\\\x1b[?1;2c", KeyReports::Kitty},
      {"a plain terminal", "\x1b[?6c", KeyReports::Legacy},
      {"an unknown name", "\x1bP>|someterm 2\x1b\\\x1b[?62c", KeyReports::Legacy},
      // A secondary device attributes answer is not the end of the answers.
      {"no primary attributes yet", "\x1b[?1u\x1b[>84;0;0c", std::nullopt},
      // Answers after the primary attributes change nothing.
      {"late kitty answer", "\x1b[?62c\x1b[?1u\x1b[?62c", KeyReports::Legacy},
  };
  for (const Case& c : cases) EXPECT_EQ(Choose(c.answers), c.want) << c.name;
}

}  // namespace
}  // namespace zuv::tui
