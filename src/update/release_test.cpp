/*
 * Decodes a well-formed release and looks up its assets, then runs documents that each break one
 * rule and compares the start of the error message.
 */
#include "update/release.h"

#include <gtest/gtest.h>

namespace zuv::update {
namespace {

TEST(UpdateRelease, Decode) {
  // "draft" and "size" are keys the decoder doesn't read and must ignore. The second asset has no
  // address, so it is decoded, but a lookup by its name fails.
  auto r = DecodeRelease(R"({"tag_name": "v1.4.0", "body": "notes", "draft": false,
    "assets": [{"name": "checksums.txt", "browser_download_url": "https://h/c"}, {"name": "x", "size": 3}]})");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->Tag, "v1.4.0");
  EXPECT_EQ(r->Notes, "notes");
  ASSERT_EQ(r->Assets.size(), 2u);
  EXPECT_EQ(*AssetURL(*r, "checksums.txt"), "https://h/c");
  EXPECT_EQ(AssetURL(*r, "x").error().message(), "release v1.4.0 has no x asset")
      << "an asset without address";

  struct Case {
    const char* what;
    std::string doc;
    std::string error;  // the start of it
  } cases[] = {
      {"dev tag", R"({"tag_name": "dev"})", "invalid release tag \"dev\""},
      {"latest tag", R"({"tag_name": "latest"})", "invalid release tag \"latest\""},
      {"no tag", R"({})", "invalid release tag \"\""},
      {"a cut document", std::string(R"({"tag_name": "1.0.0", "body": "abc)"), "release: invalid JSON"},
      {"wrong type", R"({"tag_name": 3})", "release: \"tag_name\" is not a string"},
      {"assets not a list", R"({"tag_name": "1.0.0", "assets": {}})", "release: \"assets\" is not a list"},
  };
  for (const auto& c : cases) {
    auto got = DecodeRelease(c.doc);
    ASSERT_FALSE(got.ok()) << c.what;
    // rfind with position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(got.error().message().rfind(c.error, 0), 0u) << c.what << ": " << got.error().message();
  }
}

}  // namespace
}  // namespace zuv::update
