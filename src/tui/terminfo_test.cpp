#include "tui/terminfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/tempdir.h"

namespace zuv::tui {
namespace {

// A compiled entry: the header, the names, then `bools` flags with bce as given.
std::string Entry(bool bce, int bools = 38, int magic = 01036) {
  const std::string names = "test|a test terminal";
  std::string b;
  auto put16 = [&](int v) {
    b += char(v & 0xff);
    b += char((v >> 8) & 0xff);
  };
  put16(magic);
  put16(int(names.size()) + 1);
  put16(bools);
  put16(0);
  put16(0);
  put16(0);
  b += names;
  b += '\0';
  for (int i = 0; i < bools; ++i) b += char(i == 28 ? bce : (i == 1));  // am on, as real entries
  return b;
}

TEST(TerminfoTest, BackgroundEraseFlag) {
  base::TempDir first, second;
  first.WriteFile("x/xt-bce", Entry(true));
  first.WriteFile("x/xt-plain", Entry(false));
  first.WriteFile("x/xt-short", Entry(true, 20));
  first.WriteFile("x/xt-legacy", Entry(true, 38, 0432));
  first.WriteFile("x/xt-broken", Entry(true, 38, 0777));
  second.WriteFile("x/xt-broken", Entry(true));
  first.WriteFile("x/xt-cut", Entry(true).substr(0, 30));
  first.WriteFile("x/xt-shadowed", Entry(false));
  second.WriteFile("x/xt-shadowed", Entry(true));
  second.WriteFile("78/xt-hex", Entry(true));
  // Reached through "x/../e/escape" if the name were taken as a path.
  first.WriteFile("x/x/keep", "");
  first.WriteFile("x/e/escape", Entry(true));
  struct Case {
    const char* term;
    bool want;
  };
  const Case cases[] = {
      {"xt-bce", true},        {"xt-plain", false},      {"xt-short", false},  {"xt-legacy", true},
      {"xt-broken", true},     {"xt-cut", false},        {"xt-shadowed", false}, {"xt-hex", true},
      {"xt-missing", false},   {"", false},              {"..", false},         {"x/../e/escape", false},
  };
  const std::vector<std::string> dirs = {first.path(), second.path()};
  for (const Case& c : cases) EXPECT_EQ(TerminfoErasesWithBackground(c.term, dirs), c.want) << c.term;
}

class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ~EnvGuard() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(TerminfoTest, SearchOrderFromTheEnvironment) {
  EnvGuard a("TERMINFO"), b("HOME"), c("TERMINFO_DIRS");
  ::setenv("TERMINFO", "/t", 1);
  ::setenv("HOME", "/h", 1);
  ::setenv("TERMINFO_DIRS", "/d1::/d2", 1);
  EXPECT_EQ(TerminfoDirs(), (std::vector<std::string>{"/t", "/h/.terminfo", "/d1", "/etc/terminfo", "/lib/terminfo",
                                                      "/usr/share/terminfo", "/d2"}));
  ::unsetenv("TERMINFO");
  ::unsetenv("TERMINFO_DIRS");
  EXPECT_EQ(TerminfoDirs(),
            (std::vector<std::string>{"/h/.terminfo", "/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}));
}

}  // namespace
}  // namespace zuv::tui
