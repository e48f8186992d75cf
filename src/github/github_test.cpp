#include "github/github.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "git/fake_git_test.h"

namespace zuv::github {
namespace {

using git::testing::FakeBin;

TEST(GitHub, ParsePRURL) {
  for (std::string u : {"https://github.com/o/r/pull/42", "https://github.com/o/r/pull/42/",
                        "https://github.com/o/r/pull/42/files", "https://github.com/o/r/pull/42?x=1",
                        "https://github.com/o/r/pull/42#discussion", "o/r/pull/42", "http://h/a/o/r/pull/42//"}) {
    auto r = ParsePRURL(u);
    ASSERT_TRUE(r.ok()) << u << ": " << r.error().message();
    EXPECT_EQ(r->Owner, "o") << u;
    EXPECT_EQ(r->Repo, "r") << u;
    EXPECT_EQ(r->Number, 42) << u;
  }
  struct Bad {
    std::string url, msg;
  };
  for (const Bad& b : std::vector<Bad>{{"https://github.com/o/r/pull/abc", "invalid PR number: abc"},
                                       {"https://github.com/o/r/pull/0", "invalid PR number: 0"},
                                       {"https://github.com/o/r/pull/-5", "invalid PR number: -5"},
                                       {"https://github.com/o/r/pull/+5", "invalid PR number: +5"},
                                       {"https://github.com/o/r/pull/2147483648", "invalid PR number: 2147483648"},
                                       {"https://github.com/o/r/issues/4", "could not parse PR URL: https://github.com/o/r/issues/4"},
                                       {"r/pull/4", "could not parse PR URL: r/pull/4"},
                                       {"o/r/pull", "could not parse PR URL: o/r/pull"}}) {
    auto r = ParsePRURL(b.url);
    ASSERT_FALSE(r.ok()) << b.url;
    EXPECT_EQ(r.error().message(), b.msg);
  }
  EXPECT_EQ(ParsePRURL("o/r/pull/2147483647")->Number, 2147483647);
}

// A fake gh that logs its arguments one per line (runs separated by "--") and prints
// the file named by the first two arguments joined with "-".
class FakeGH : public FakeBin {
 public:
  FakeGH() {
    Install("gh",
            "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$D/args\"; done\necho -- >> \"$D/args\"\n"
            "f=\"$D/out/$1-$2\"\n[ -f \"$D/fail\" ] && { echo 'boom https://u:secret@github.com/x' ; exit 3; }\n"
            "[ -f \"$f\" ] && cat \"$f\"\nexit 0");
  }
  void Out(const std::string& name, const std::string& text) const { Write("out/" + name, text); }
  void Write(const std::string& rel, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(Join(rel)).parent_path());
    std::ofstream f(Join(rel), std::ios::binary | std::ios::trunc);
    f << text;
  }
};

TEST(GitHub, FetchPRInfoArgumentsAndDecoding) {
  FakeGH gh;
  gh.Out("pr-view",
         R"({"title":"T","body":"B","number":42,"extra":1,"files":[{"path":"a","status":"added"},)"
         R"({"path":"b","status":"copied"},{"path":"c","status":"deleted"},{"path":"d","status":"renamed"},)"
         R"({"path":"e","status":"changed"}]})");
  gh.Out("api-graphql", R"({"baseRefOid":"base1","headRefOid":"head1"})");
  auto info = FetchPRInfo("o", "r\"x", 42);
  ASSERT_TRUE(info.ok()) << info.error().message();
  EXPECT_EQ(info->Owner, "o");
  EXPECT_EQ(info->Repo, "r\"x");
  EXPECT_EQ(info->Number, 42);
  EXPECT_EQ(info->Title, "T");
  EXPECT_EQ(info->Body, "B");
  EXPECT_EQ(info->BaseSHA, "base1");
  EXPECT_EQ(info->HeadSHA, "head1");
  EXPECT_EQ(info->Files, (std::vector<PRFile>{{"a", "A"}, {"b", "A"}, {"c", "D"}, {"d", "R"}, {"e", "M"}}));
  EXPECT_EQ(gh.Read("args"),
            "pr\nview\n42\n--repo\no/r\"x\n--json\ntitle,body,number,files\n--\n"
            "api\ngraphql\n-f\nquery=query($owner: String!, $name: String!, $number: Int!) { repository(owner: "
            "$owner, name: $name) { pullRequest(number: $number) { baseRefOid headRefOid } } }\n"
            "-f\nowner=o\n-f\nname=r\"x\n-F\nnumber=42\n--jq\n.data.repository.pullRequest\n--\n");
}

TEST(GitHub, FailuresAreWorded) {
  FakeGH gh;
  gh.Out("pr-view", "{not json");
  EXPECT_EQ(FetchPRInfo("o", "r", 1).error().message().rfind("parse gh output: ", 0), 0u);
  gh.Out("pr-view", std::string(600, '[') + std::string(600, ']'));
  auto deep = FetchPRInfo("o", "r", 1);
  EXPECT_EQ(deep.error().message().rfind("parse gh output: ", 0), 0u) << deep.error().message();
  gh.Out("pr-view", R"({"title":"t"})");
  gh.Out("api-graphql", "nope");
  EXPECT_EQ(FetchPRInfo("o", "r", 1).error().message().rfind("parse graphql output: ", 0), 0u);
  gh.Write("fail", "");
  EXPECT_EQ(FetchPRInfo("o", "r", 1).error().message(), "gh pr view failed: exit status 3");
  EXPECT_EQ(FetchPRDiff("o", "r", 1).error().message(), "gh pr diff failed: exit status 3");
  EXPECT_EQ(FetchFileContent("o", "r", "a", "main").error().message(), "gh api contents failed: exit status 3");
  // Clone carries gh's output, without the user information of addresses.
  EXPECT_EQ(CloneRepo("o/r", "dest").message(), "exit status 3: boom https://github.com/x");
}

TEST(GitHub, GraphQLFailure) {
  FakeGH gh;
  gh.Out("pr-view", R"({"title":"t"})");
  // A gh that fails only for the graphql run.
  gh.Install("gh", "[ \"$1\" = api ] && exit 4\necho '{}'");
  EXPECT_EQ(FetchPRInfo("o", "r", 1).error().message(), "gh graphql failed: exit status 4");
}

TEST(GitHub, DiffFileContentAndClone) {
  FakeGH gh;
  gh.Out("pr-diff", "diff --git a/x b/x\n");
  EXPECT_EQ(*FetchPRDiff("o", "r", 7), "diff --git a/x b/x\n");
  auto c = FetchFileContent("o", "r", "docs/a b#?.md", "feature/x");
  ASSERT_TRUE(c.ok()) << c.error().message();
  EXPECT_FALSE(CloneRepo("o/r", "-dest"));
  EXPECT_TRUE(CloneRepo("-o/r", "dest"));
  EXPECT_EQ(gh.Read("args"),
            "pr\ndiff\n7\n--repo\no/r\n--\n"
            "api\nrepos/o/r/contents/docs/a%20b%23%3F.md?ref=feature%2Fx\n-H\nAccept: application/vnd.github.raw+json\n--\n"
            "repo\nclone\no/r\n./-dest\n--\n");
  EXPECT_FALSE(FetchPRDiff("o", "r", -5).ok());
}

// A fetch under a context ends when the context does, even while gh still waits (a
// quit while the network hangs).
TEST(GitHub, ContextFormsEndWithTheirContext) {
  FakeGH gh;
  gh.Install("gh", "sleep 30");
  for (int i = 0; i < 3; ++i) {
    auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), std::chrono::milliseconds(200));
    const auto start = std::chrono::steady_clock::now();
    const bool failed = i == 0   ? !FetchPRInfoContext(ctx, "o", "r", 1).ok()
                        : i == 1 ? !FetchPRDiffContext(ctx, "o", "r", 1).ok()
                                 : static_cast<bool>(CloneRepoContext(ctx, "o/r", "dest"));
    EXPECT_TRUE(failed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
}

TEST(GitHub, ContentsEndpoint) {
  EXPECT_EQ(*ContentsEndpoint("o", "r", "docs/a b#?.md", "main"), "repos/o/r/contents/docs/a%20b%23%3F.md?ref=main");
  EXPECT_EQ(*ContentsEndpoint("o", "r", "src/ü.txt", "v1.0"), "repos/o/r/contents/src/%C3%BC.txt?ref=v1.0");
  for (std::string p : {"../x", "a/./b", "a//b", "", "a/.."}) EXPECT_FALSE(ContentsEndpoint("o", "r", p, "m").ok()) << p;
  EXPECT_FALSE(ContentsEndpoint("..", "r", "a", "m").ok());
}

TEST(GitHub, MissingGH) {
  FakeBin bin;
  setenv("PATH", bin.Join("bin").c_str(), 1);  // nothing but an empty folder
  EXPECT_FALSE(IsGHInstalled());
  EXPECT_EQ(FetchPRDiff("o", "r", 1).error().message(),
            "gh pr diff failed: exec: \"gh\": executable file not found in $PATH");
}

TEST(GitHub, SplitMultiFileDiff) {
  std::string diff =
      "preamble\n"
      "diff --git a/only-header b/only-header\n"
      "index 1..2 100644\n"
      "diff --git a/old name b/new name\n"
      "similarity index 100%\n"
      "rename from old name\n"
      "rename to new name\n"
      "diff --git a/added.txt b/added.txt\n"
      "new file mode 100644\n"
      "--- /dev/null\n"
      "+++ b/added.txt\n"
      "@@ -0,0 +1 @@\n"
      "+x\n"
      "diff --git a/gone.txt b/gone.txt\n"
      "deleted file mode 100644\n"
      "--- a/gone.txt\n"
      "+++ /dev/null\n"
      "@@ -1 +0,0 @@\n"
      "-y\n"
      "diff --git \"a/t\\tab\" \"b/t\\tab\"\n"
      "--- \"a/t\\tab\"\n"
      "+++ \"b/t\\tab\"\n"
      "@@ -1 +1 @@\n"
      "-a\n"
      "+b\n"
      "diff --git a/x b/y b/x b/y\n"
      "--- a/x b/y\n"
      "+++ b/x b/y\n"
      "@@ -1 +1 @@\n"
      "-1\n"
      "+2\n"
      "diff --git a/img.png b/img.png\n"
      "index 1..2 100644\n"
      "Binary files a/img.png and b/img.png differ\n";
  auto m = SplitMultiFileDiff(diff);
  std::vector<std::string> keys;
  for (auto& [k, v] : m) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"added.txt", "gone.txt", "img.png", "new name", "t\tab", "x b/y"}));
  EXPECT_EQ(m["added.txt"],
            "diff --git a/added.txt b/added.txt\nnew file mode 100644\n--- /dev/null\n+++ b/added.txt\n@@ -0,0 +1 @@\n+x");
  EXPECT_EQ(m["img.png"],
            "diff --git a/img.png b/img.png\nindex 1..2 100644\nBinary files a/img.png and b/img.png differ\n");
}

TEST(GitHub, DiffPaths) {
  struct Case {
    std::string in, want;
  };
  for (const Case& c : std::vector<Case>{{"a/p b/p", "p"},
                                         {"\"a/q\\\"x\" \"b/q\\\"x\"", "q\"x"},
                                         {"a/p \"b/\\303\\274\"", "ü"},
                                         {"a/x b/y b/x b/y", "x b/y"},
                                         {"a/one b/two", "two"},
                                         {"\"unterminated", ""},
                                         {"single", ""}}) {
    EXPECT_EQ(DiffDestinationPath(c.in), c.want) << c.in;
  }
  EXPECT_EQ(UnquoteDiffPath("\"a\\x41\\u00e9\\101\""), "aAéA");
  EXPECT_EQ(UnquoteDiffPath("\"bad\\q\""), "");
  EXPECT_EQ(UnquoteDiffPath("plain \"x\""), "plain \"x\"");
}

}  // namespace
}  // namespace zuv::github
