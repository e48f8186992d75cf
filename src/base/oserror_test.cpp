/*
 * Pins the exact wording of path and link errors, and that the errno survives wrapping while a
 * plain error yields 0.
 */
#include "base/oserror.h"

#include <errno.h>
#include <gtest/gtest.h>

namespace zuv::base {
namespace {

TEST(OsErrorTest, MessagesAndErrno) {
  Error e = PathError("open", "/x/y", ENOENT);
  EXPECT_EQ(e.message(), "open /x/y: no such file or directory");
  EXPECT_EQ(Errno(e), ENOENT);
  EXPECT_EQ(Errno(Error::Wrap("load", e)), ENOENT) << "found through the chain";
  EXPECT_EQ(LinkError("rename", "/a", "/b", EACCES).message(), "rename /a /b: permission denied");
  EXPECT_EQ(Errno(Error::New("plain")), 0);
}

}  // namespace
}  // namespace zuv::base
