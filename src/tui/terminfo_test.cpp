#include "tui/terminfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/tempdir.h"

namespace zuv::tui {
namespace {

// A compiled entry: the header, the names, `bools` flags with bce as given, a few
// numbers, then `strings` string capabilities of which only rep is present (when given).
std::string Entry(bool bce, int bools = 38, int magic = 01036, const char* rep = nullptr, int strings = 413) {
  const std::string names = "test|a test terminal";
  std::string b;
  auto put16 = [&](int v) {
    b += char(v & 0xff);
    b += char((v >> 8) & 0xff);
  };
  const std::string table = rep ? std::string(rep) + '\0' : std::string();
  constexpr int kNums = 3;
  put16(magic);
  put16(int(names.size()) + 1);
  put16(bools);
  put16(kNums);
  put16(strings);
  put16(int(table.size()));
  b += names;
  b += '\0';
  for (int i = 0; i < bools; ++i) b += char(i == 28 ? bce : (i == 1));  // am on, as real entries
  if (b.size() % 2) b += '\0';
  for (int i = 0; i < kNums; ++i) {
    put16(80);
    if (magic == 01036) put16(0);
  }
  for (int i = 0; i < strings; ++i) put16(i == 121 && rep ? 0 : i % 2 ? -1 : -2);
  return b + table;
}

constexpr const char* kRep = "%p1%c\x1b[%p2%{1}%-%db";

TEST(TerminfoTest, BackgroundEraseAndRepeat) {
  base::TempDir first, second;
  first.WriteFile("x/xt-bce", Entry(true));
  first.WriteFile("x/xt-plain", Entry(false));
  first.WriteFile("x/xt-short", Entry(true, 20));
  first.WriteFile("x/xt-legacy", Entry(true, 38, 0432, kRep));
  first.WriteFile("x/xt-broken", Entry(true, 38, 0777));
  second.WriteFile("x/xt-broken", Entry(true));
  first.WriteFile("x/xt-cut", Entry(true).substr(0, 30));
  first.WriteFile("x/xt-shadowed", Entry(false));
  second.WriteFile("x/xt-shadowed", Entry(true));
  second.WriteFile("78/xt-hex", Entry(true));
  // Reached through "x/../e/escape" if the name were taken as a path.
  first.WriteFile("x/x/keep", "");
  first.WriteFile("x/e/escape", Entry(true));
  first.WriteFile("x/xt-rep", Entry(true, 38, 01036, kRep));
  // Repeating in another form, or an entry too short to have it, or cut inside it.
  first.WriteFile("x/xt-rep-other", Entry(false, 38, 01036, "%p1%c\x1b[%p2%db"));
  first.WriteFile("x/xt-few-strings", Entry(false, 38, 01036, kRep, 100));
  const std::string repEntry = Entry(false, 38, 01036, kRep);
  first.WriteFile("x/xt-rep-cut", repEntry.substr(0, repEntry.size() - 4));
  struct Case {
    const char* term;
    bool bce, rep;
  };
  const Case cases[] = {
      {"xt-bce", true, false},      {"xt-plain", false, false},     {"xt-short", false, false},
      {"xt-legacy", true, true},    {"xt-broken", true, false},     {"xt-cut", false, false},
      {"xt-shadowed", false, false}, {"xt-hex", true, false},       {"xt-missing", false, false},
      {"", false, false},           {"..", false, false},           {"x/../e/escape", false, false},
      {"xt-rep", true, true},       {"xt-rep-other", false, false}, {"xt-few-strings", false, false},
      {"xt-rep-cut", false, false},
  };
  const std::vector<std::string> dirs = {first.path(), second.path()};
  for (const Case& c : cases) {
    const TerminfoAbilities a = ReadTerminfo(c.term, dirs);
    EXPECT_EQ(a.bce, c.bce) << c.term;
    EXPECT_EQ(a.rep, c.rep) << c.term;
  }
}

// The format as the system's own compiler writes it: xterm has erased with the
// background for long; repeating came later, so it is read where its text is.
TEST(TerminfoTest, TheSystemsXtermEntry) {
  const std::vector<std::string> system = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
  std::string entry;
  for (const std::string& d : system) {
    auto bytes = base::ReadRegularFile(d + "/x/xterm-256color");
    if (bytes.ok() && entry.empty()) entry = *bytes;
  }
  if (entry.empty()) GTEST_SKIP() << "no xterm-256color entry";
  const TerminfoAbilities a = ReadTerminfo("xterm-256color", system);
  EXPECT_TRUE(a.bce);
  EXPECT_EQ(a.rep, entry.find(std::string(kRep) + '\0') != std::string::npos);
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
