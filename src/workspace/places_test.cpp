/*
 * Checks the list of places against a throwaway home, and the parsers beneath it on plain text.
 * The fixture points HOME and XDG_CONFIG_HOME into a temporary folder, the test writes the two
 * configuration files there, and the old values come back when the fixture goes out of scope. The
 * environment belongs to the whole process, so these tests must not run beside other threads that
 * read it.
 */
#include "workspace/places.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <string>

#include "base/tempdir.h"

namespace zuv::workspace {
namespace {

using P = std::vector<Place>;

// Sets an environment variable for the test's lifetime.
class envVar {
 public:
  envVar(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv, which may invalidate the pointer getenv returned. A
    // variable that was unset leaves old_ without a value, so the destructor can tell it from one
    // set to "".
    if (const char* old = getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~envVar() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A home folder with its configuration folder in XDG_CONFIG_HOME.
struct Home {
  // Member order matters: home and cfg are joined onto dir, and the two variables take their
  // values from them. Destruction runs in reverse, so the environment is restored before dir goes.
  base::TempDir dir{"zuv-places"};
  std::string home = dir.Join("u");
  std::string cfg = dir.Join("cfg");
  envVar h{"HOME", home};
  envVar c{"XDG_CONFIG_HOME", cfg};
  Home() {
    ::mkdir(home.c_str(), 0755);
    ::mkdir(cfg.c_str(), 0755);
  }
  // mkdir makes one level, so the parent must exist already; "u/..." works because the constructor
  // made "u".
  std::string mk(const std::string& rel) {
    std::string p = dir.Join(rel);
    ::mkdir(p.c_str(), 0755);
    return p;
  }
};

TEST(Places, UserFoldersThenBookmarksOnlyExistingEachOnce) {
  Home h;
  std::string dl = h.mk("u/Downloads"), docs = h.mk("u/Docs"), proj = h.mk("u/My Projects"), w = h.mk("u/w");
  h.dir.WriteFile("cfg/user-dirs.dirs",
                  "# comment\n"
                  "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
                  "XDG_DESKTOP_DIR=\"$HOME/\"\n"  // the home folder: taken by Home
                  "XDG_MUSIC_DIR=\"$HOME\"\n"     // skipped outright
                  "XDG_DOCUMENTS_DIR=$HOME/Old\n"
                  "XDG_DOCUMENTS_DIR=$HOME/Docs\n"  // the later line wins
                  "XDG_VIDEOS_DIR=\"$HOME/Missing\"\n"
                  "XDG_TEMPLATES_DIR=\"$HOME/w\"\n");
  // The first bookmark names the project folder "Work", so its unlabelled repeat adds nothing;
  // "Again" loses to Downloads in the same way.
  h.dir.WriteFile("cfg/gtk-3.0/bookmarks",
                  "file://" + h.dir.Join("u/My%20Projects") + " Work\n" + "file://" + h.dir.Join("u/My%20Projects") +
                      "\n" + "file://" + h.dir.Join("u/w") + "\n" + "file://" + dl + " Again\n" +
                      "sftp://host/srv Remote\n" + "file://" + h.dir.Join("u/gone") + " Gone\n");
  // Documents comes before Downloads although the file lists them the other way round. The folder
  // "w" carries its bookmark's name, so the templates line gave no place.
  EXPECT_EQ(Places(), (P{{"Home", h.home}, {"Documents", docs}, {"Downloads", dl}, {"Work", proj}, {"w", w}}));
}

TEST(Places, MissingFilesGiveHomeAloneAndAFifoDoesNotHang) {
  Home h;
  ::mkdir(h.dir.Join("cfg/gtk-3.0").c_str(), 0755);
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
  ASSERT_EQ(::mkfifo(h.dir.Join("cfg/gtk-3.0/bookmarks").c_str(), 0644), 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Places(), (P{{"Home", h.home}}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(Places, BookmarkNamesAndUnescaping) {
  // Without a label the name is the last path component after unescaping, hence "My Projects" with
  // a space.
  EXPECT_EQ(gtkBookmarks("file:///home/u/My%20Projects Work\nfile:///home/u/My%20Projects\n  file:///a/b  \n"),
            (P{{"Work", "/home/u/My Projects"}, {"My Projects", "/home/u/My Projects"}, {"b", "/a/b"}}));
  struct Case {
    const char* in;
    const char* want;
  };
  for (Case c : {Case{"/a%zz", "/a%zz"}, Case{"/a%", "/a%"}, Case{"/a%2", "/a%2"}, Case{"/a%2Fb", "/a/b"},
                 Case{"/a%2fb+c", "/a/b+c"}, Case{"plain", "plain"}})
    EXPECT_EQ(unescapeURIPath(c.in), c.want) << c.in;
}

TEST(Places, ConfigHomeFollowsTheVariable) {
  {
    envVar c{"XDG_CONFIG_HOME", "/cfg"};
    EXPECT_EQ(configHome("/home/u"), "/cfg");
  }
  // Set but empty must count as unset.
  envVar c{"XDG_CONFIG_HOME", ""};
  EXPECT_EQ(configHome("/home/u"), "/home/u/.config");
  EXPECT_EQ(configHome(""), ".config");
}

TEST(Places, ALineOverTheLimitEndsTheReading) {
  // The line before the long one is kept, and the one after it is lost.
  std::string text = "XDG_MUSIC_DIR=/m\n" + std::string(70000, 'x') + "\nXDG_VIDEOS_DIR=/v\n";
  EXPECT_EQ(xdgUserDirs(text, "/h"), (P{{"Music", "/m"}}));
}

}  // namespace
}  // namespace zuv::workspace
