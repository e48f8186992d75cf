/*
 * Checks version ordering, development detection and the choice of the shown version with tables
 * of inputs and expected results. No setup is shared between the tests, so a new rule usually
 * needs just another row.
 */
#include "update/version.h"

#include <gtest/gtest.h>

namespace zuv::update {
namespace {

// The last row has major numbers of 21 and 20 digits, too long for a 64-bit integer, so it fails
// if the parts are ever converted to one.
TEST(UpdateVersions, CompareTable) {
  struct Case {
    std::string a, b;
    int want;
  } cases[] = {
      {"v1.2.3", "1.2.3", 0},
      {"1.2.3-rc.1", "1.2.3", -1},
      {"1.2.3-alpha", "1.2.3-alpha.1", -1},
      {"1.2.3-alpha.2", "1.2.3-alpha.10", -1},
      {"1.2.3-2", "1.2.3-alpha", -1},
      {"1.2.3+build.7", "1.2.3", 0},
      {"1.10.0", "1.9.9", 1},
      {"dev", "0.0.0", -1},
      {"dev", "dev", 0},
      {"0.0.0", "dev", 1},
      {"1.2.3-0", "1.2.3-1", -1},
      {"1.2.3-a.b", "1.2.3-a", 1},
      {"123456789012345678901.0.0", "99999999999999999999.0.0", 1},
  };
  for (const auto& c : cases) {
    auto got = CompareVersions(c.a, c.b);
    ASSERT_TRUE(got.ok()) << c.a << " " << c.b << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.a << " vs " << c.b;
  }
  // The bad text is the second argument, which shows that a valid first side does not hide it.
  // "1.2.3-01" is the one that passes the pattern and is refused by the leading-zero check.
  for (const char* bad : {"01.2.3", "1.2.3-01", "1.2", "latest", "1.2.3-", "v"}) {
    auto got = CompareVersions("1.0.0", bad);
    ASSERT_FALSE(got.ok()) << bad;
    EXPECT_EQ(got.error().message(), std::string("invalid version \"") + bad + "\"");
  }
  EXPECT_EQ(CompareVersions("x", "y").error().message(), "invalid version \"x\"")
      << "the first side is named";
}

TEST(UpdateVersions, DevelopmentVersionsAndResolution) {
  // "(devel)" and the empty text have no development suffix; they count because they do not parse.
  for (const char* v : {"v1.2.3-4-gdeadbee", "v1.2.3-dirty", "(devel)", "dev", "v1.2.3-4-gdeadbee-dirty", ""})
    EXPECT_TRUE(IsDevelopmentVersion(v)) << v;
  for (const char* v : {"v1.2.3", "1.2.3-rc.1", "1.2.3-0"}) EXPECT_FALSE(IsDevelopmentVersion(v)) << v;

  // A record that meets every condition; the rows below with their own record break one condition
  // each.
  const BuildInfo own{std::string(kModulePath), "v1.4.0", false};
  struct Case {
    const char* what;
    std::string linked;
    std::optional<BuildInfo> info;
    std::string want;
  } cases[] = {
      {"a linked version stands", "1.2.3", own, "1.2.3"},
      {"no build record", "dev", std::nullopt, "dev"},
      {"this program's record", "dev", own, "v1.4.0"},
      {"another module", "dev", BuildInfo{"example.com/other", "v1.4.0", false}, "dev"},
      {"replaced", "dev", BuildInfo{std::string(kModulePath), "v1.4.0", true}, "dev"},
      {"development record", "dev", BuildInfo{std::string(kModulePath), "(devel)", false}, "dev"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveVersion(c.linked, c.info), c.want) << c.what;
}

}  // namespace
}  // namespace zuv::update
