/*
 * Checks the path functions mostly through tables of inputs and expected texts, each failure
 * naming its input. Only the test of Abs depends on the process's current folder; the others work
 * on text alone, so the paths in them need not exist.
 */
#include "base/filepath.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace zuv::base {
namespace {

struct Case {
  std::string in, want;
};

// In "a/b/../../.." the first two ".." use up "b" and "a", and the third finds nothing to remove
// and is kept. ".../a" and "a/..b" hold dots that are only part of a name and must come through
// unchanged.
TEST(FilePath, Clean) {
  for (const Case& c : std::vector<Case>{{"", "."},
                                         {".", "."},
                                         {"a//b/", "a/b"},
                                         {"a/../../x", "../x"},
                                         {"a/../b", "b"},
                                         {"/../x", "/x"},
                                         {"/", "/"},
                                         {"//", "/"},
                                         {"./a/./b/.", "a/b"},
                                         {"..", ".."},
                                         {"../../a/..", "../.."},
                                         {"a/b/../../..", ".."},
                                         {"abc/def/../ghi", "abc/ghi"},
                                         {"/abc/..", "/"},
                                         {".../a", ".../a"},
                                         {"a/..b", "a/..b"}}) {
    EXPECT_EQ(Clean(c.in), c.want) << c.in;
  }
}

// Dir and Base treat a trailing separator differently: for "a/b/" Dir cuts after the last "/" and
// gives "a/b", while Base strips it first and gives "b".
TEST(FilePath, DirBaseExt) {
  for (const Case& c : std::vector<Case>{{"p.zuv", "."},
                                         {"", "."},
                                         {"a/b", "a"},
                                         {"a/b/", "a/b"},
                                         {"/p", "/"},
                                         {"/", "/"},
                                         {"a//b//c", "a/b"}}) {
    EXPECT_EQ(Dir(c.in), c.want) << c.in;
  }
  for (const Case& c : std::vector<Case>{
           {"", "."}, {"///", "/"}, {"a/b/", "b"}, {"a", "a"}, {"/x/y.txt", "y.txt"}}) {
    EXPECT_EQ(Base(c.in), c.want) << c.in;
  }
  // The search for a dot runs backwards and stops at a separator, so the dot in "a.b/c" belongs to
  // the folder and gives no extension.
  for (const Case& c : std::vector<Case>{{"a.txt", ".txt"}, {"a.b/c", ""}, {"x.tar.gz", ".gz"}, {"noext", ""}}) {
    EXPECT_EQ(Ext(c.in), c.want) << c.in;
  }
}

TEST(FilePath, Join) {
  EXPECT_EQ(Join("/w", "a/../b"), "/w/b");
  // Clean alone would turn "" into ".", so Join must return before it when nothing was joined.
  EXPECT_EQ(Join("", ""), "");
  EXPECT_EQ(Join("", "a"), "a");
  // The first ".." removes "w" and the second is dropped at the root.
  EXPECT_EQ(Join("/w", "../../x"), "/x");
  EXPECT_EQ(Join({"a", "", "b/", "c"}), "a/b/c");
}

TEST(FilePath, Rel) {
  struct RelCase {
    std::string base, targ, want;  // want "err" for a failure
  };
  // "/a" to "/" leaves nothing of the target after the climb, so the result is ".." without a
  // trailing separator. "../a" to "b" fails because the first mismatch falls on a ".." in base.
  for (const RelCase& c : std::vector<RelCase>{{"/w", "/abs", "../abs"},
                                               {"/w", "/w", "."},
                                               {"/w/", "/w/a/b", "a/b"},
                                               {"/a/b/c", "/a/x", "../../x"},
                                               {"/", "/a", "a"},
                                               {"/a", "/", ".."},
                                               {".", "a/b", "a/b"},
                                               {"a/b", ".", "../.."},
                                               {"../a", "b", "err"},
                                               {"/a", "b", "err"},
                                               {"a", "/b", "err"}}) {
    auto r = Rel(c.base, c.targ);
    if (c.want == "err") {
      EXPECT_FALSE(r.ok()) << c.base << " " << c.targ;
    } else {
      ASSERT_TRUE(r.ok()) << c.base << " " << c.targ << ": " << r.error().message();
      EXPECT_EQ(*r, c.want) << c.base << " " << c.targ;
    }
  }
}

TEST(FilePath, AbsAndLocal) {
  char buf[4096];
  ASSERT_NE(::getcwd(buf, sizeof buf), nullptr);
  // The expected path is built from getcwd, so the test passes in whatever folder it is run.
  EXPECT_EQ(*Abs("x/../y"), Join(buf, "y"));
  EXPECT_EQ(*Abs("/a/./b/"), "/a/b");
  EXPECT_TRUE(IsAbs("/a"));
  EXPECT_FALSE(IsAbs("a"));
  for (std::string p : {"a", "a/../b", "."}) EXPECT_TRUE(IsLocal(p)) << p;
  // "a/../../x" starts below "." but cleans to "../x"; "" is refused before cleaning, which would
  // have made it the local ".".
  for (std::string p : {"", "/a", "..", "a/../../x", "../x"}) EXPECT_FALSE(IsLocal(p)) << p;
}

}  // namespace
}  // namespace zuv::base
