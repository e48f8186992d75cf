/*
 * Checks the catalogue parser and the rule that tells maintained repositories from community ones,
 * both on data held in the tests, so nothing is downloaded. The second test also pins the normal
 * form in which repository addresses are compared.
 */
#include "plugin/catalogue.h"

#include <gtest/gtest.h>

namespace zuv::plugin {
namespace {

TEST(Catalogue, ParseKeepsOrderIgnoresUnknownKeysAndRefusesObjects) {
  auto r = ParseRemoteRegistry(R"([{"name": "a", "repo": "https://x/a", "extra": 1, "community": false,
                                    "tags": ["t"], "featured": true}, {"name": "b"}])");
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].Name, "a");
  EXPECT_EQ((*r)[0].Community, std::optional<bool>(false));
  EXPECT_TRUE((*r)[0].Featured);
  EXPECT_EQ((*r)[1].Community, std::nullopt);
  EXPECT_TRUE(ParseRemoteRegistry("null")->empty());
  EXPECT_TRUE(ParseRemoteRegistry("[]")->empty());
  auto obj = ParseRemoteRegistry("{}");
  ASSERT_FALSE(obj.ok());
  EXPECT_EQ(obj.error().message().rfind("parse registry: ", 0), 0u) << obj.error().message();
}

TEST(Catalogue, MaintainedRepositories) {
  std::vector<RemoteRegistryEntry> entries(2);
  entries[0].Repo = "https://github.com/someone/listed";
  entries[0].Community = false;
  entries[1].Repo = "https://github.com/someone/community";
  struct Case {
    const char* repo;
    bool want;
  } cases[] = {
      {"https://WWW.github.com/QuillOrBex/x.git/", true},
      {"github.com/quillorbex/tool", true},
      {"https://github.com/quillorbex/a/b/c", false},
      {"https://github.com/quillorbex/..", false},
      {"https://github.com/quillorbex/", false},
      {"http://github.com/quillorbex/x", false},
      {"https://github.com/someone/listed.git", true},
      {"https://github.com/someone/community", false},
      {"   ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsMaintained(c.repo, entries), c.want) << c.repo;
  // Trailing slashes have to go before ".git", which is not at the end of the text until they are
  // gone.
  EXPECT_EQ(normalizeRepo(" https://www.GitHub.com/a/b.git// "), "github.com/a/b");
}

}  // namespace
}  // namespace zuv::plugin
