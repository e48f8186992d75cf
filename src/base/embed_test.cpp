/*
 * Checks a two-entry embedded table for order, names and exact bytes, and that lookup by name
 * gives null for an unlisted one.
 */
#include "base/embed.h"

#include <gtest/gtest.h>

namespace zuv::base::embedtest {
std::span<const EmbeddedFile> Files();
}

namespace zuv::base {
namespace {

TEST(Embed, FilesKeepNamesBytesAndOrder) {
  auto files = embedtest::Files();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].name, "a.txt");
  EXPECT_EQ(files[0].data, "hello\n");
  // A NUL sits just past the counted size.
  EXPECT_EQ(files[0].data.data()[files[0].data.size()], '\0');
  const EmbeddedFile* b = FindEmbedded(files, "sub/b.bin");
  ASSERT_NE(b, nullptr);
  // The length counts two escapes plus six letters; splitting the literal keeps \x01 from taking
  // the b as a hex digit.
  EXPECT_EQ(b->data, std::string_view("\x00\x01" "binary", 8));
  EXPECT_EQ(FindEmbedded(files, "missing"), nullptr);
}

}  // namespace
}  // namespace zuv::base
