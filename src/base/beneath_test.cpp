/*
 * Builds a folder with links pointing inside and outside it, then checks which relative paths open
 * below its handle and which errno the others carry.
 */
#include "base/beneath.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/oserror.h"
#include "base/tempdir.h"

namespace zuv::base {
namespace {

TEST(OpenBeneath, StaysBelowTheFolder) {
  TempDir tmp{"zuv-beneath"};
  tmp.WriteFile("root/in.txt", "in");
  tmp.WriteFile("out.txt", "out");
  namespace fs = std::filesystem;
  // Three kinds of link: "rel" stays inside the root, "abs" leaves it by an absolute target and
  // "up" climbs out through "..". Only "rel" may open, and only when links are followed.
  fs::create_symlink("in.txt", tmp.Join("root/rel"));
  fs::create_symlink(tmp.Join("out.txt"), tmp.Join("root/abs"));
  fs::create_symlink("../out.txt", tmp.Join("root/up"));
  UniqueFd root(::open(tmp.Join("root").c_str(), O_PATH | O_DIRECTORY));
  ASSERT_TRUE(root);
  struct Row {
    const char* rel;
    bool followLinks;
    int wantErrno;  // 0: opens
  } rows[] = {
      {"in.txt", false, 0},  {"", false, 0},          {"rel", true, 0},          {"rel", false, ELOOP},
      {"abs", true, EXDEV},  {"up", true, EXDEV},     {"../out.txt", true, EXDEV}, {"/etc/passwd", true, EXDEV},
      {"nope", true, ENOENT},
  };
  for (const auto& r : rows) {
    auto fd = OpenBeneath(root.get(), r.rel, O_RDONLY, 0, r.followLinks);
    EXPECT_EQ(fd.ok() ? 0 : Errno(fd.error()), r.wantErrno) << r.rel << " follow=" << r.followLinks;
  }
  // Creation goes through the same call; O_EXCL makes it fail if the file already exists.
  auto made = OpenBeneath(root.get(), "new.txt", O_WRONLY | O_CREAT | O_EXCL, 0600, false);
  ASSERT_TRUE(made.ok());
  EXPECT_TRUE(fs::exists(tmp.Join("root/new.txt")));
}

}  // namespace
}  // namespace zuv::base
