/*
 * Checks manifest decoding and path containment, from pure text to real files. The decoding tests
 * pass JSON straight to DecodeManifest with folders that need not exist, since that step compares
 * paths only as text. The last tests use temporary folders, where reading the manifest and
 * following links matter.
 */
#include "plugin/manifest.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/tempdir.h"

namespace zuv::plugin {
namespace {

// Runs a table of small manifests, each with one feature of interest, and compares the exact error
// text. Rows with two faults, such as "host before api", pin down which check comes first.
TEST(Manifest, LoadAndValidate) {
  const std::string commit40(40, 'a');
  struct Case {
    const char* name;
    std::string json;
    std::string want;  // error text, or "" when it loads
  } cases[] = {
      {"grammar only", R"({"name": "p", "grammars": [{"path": "g.json"}]})", ""},
      {"only a name", R"({"name": "p"})", "manifest missing required field: entry"},
      {"only an entry", R"({"entry": "init.lua"})", "manifest missing required field: name"},
      {"api 2", R"({"name": "p", "entry": "e.lua", "api": 2})", ""},
      {"api 3", R"({"name": "p", "entry": "e.lua", "api": 3})",
       "plugin \"p\" requires plugin API v3; this version of zuv supports v2"},
      {"api -1", R"({"name": "p", "entry": "e.lua", "api": -1})",
       "plugin \"p\" requires plugin API v-1; this version of zuv supports v2"},
      {"host before api", R"({"name": "p", "entry": "e", "api": 9, "permissions": {"network.http": ["ok.com", "a b"]}})",
       "network.http entry \"a b\": want a hostname or IP with an optional port, like \"example.com\", "
       "\"127.0.0.1:4250\" or \"[::1]:4250\""},
      {"all hosts are not checked", R"({"name": "p", "entry": "e", "permissions": {"network.http": true}})", ""},
      {"grammar path kept inside", R"({"name": "p", "grammars": [{"path": "sub/../g.json"}]})", ""},
      {"grammar escapes", R"({"name": "p", "grammars": [{"path": "../g.json"}]})",
       "grammar path \"../g.json\" escapes plugin directory"},
      {"grammar is the folder", R"({"name": "p", "grammars": [{"path": "."}]})",
       "grammar path \".\" escapes plugin directory"},
      {"grammar without path", R"({"name": "p", "grammars": [{"language": "x"}]})",
       "grammar missing required field: path"},
      {"duplicate theme", R"({"name": "p", "themes": [{"path": "a/x.json"}, {"path": "b/x.json"}]})",
       "duplicate theme name \"x\""},
      {"theme named .", R"({"name": "p", "themes": [{"path": "t.json", "name": "."}]})", "invalid theme name \".\""},
      {"theme named a/b", R"({"name": "p", "themes": [{"path": "t.json", "name": "a/b"}]})",
       "invalid theme name \"a/b\""},
      {"absolute theme", R"({"name": "p", "themes": [{"path": "/abs.json"}]})", "invalid theme path \"/abs.json\""},
      {"theme above", R"({"name": "p", "themes": [{"path": "../t.json"}]})", "invalid theme path \"../t.json\""},
      {"locale twice", R"({"name": "p", "languages": [{"locale": "de", "name": "D", "path": "de.json"},
                                                   {"locale": "DE", "name": "D", "path": "de2.json"}]})",
       "duplicate contributed locale \"de\""},
      {"english", R"({"name": "p", "languages": [{"locale": "en", "name": "E", "path": "en.json"}]})",
       "invalid contributed locale \"en\""},
      {"no locale", R"({"name": "p", "languages": [{"name": "E", "path": "en.json"}]})", "invalid contributed locale \"\""},
      {"bad locale", R"({"name": "p", "languages": [{"locale": "!!", "name": "E", "path": "x.json"}]})",
       "invalid contributed locale \"!!\""},
      {"upper-case commit",
       R"({"name": "p", "languages": [{"locale": "de", "name": "D", "path": "de.json", "sourceCommit": ")" +
           std::string(40, 'A') + R"("}]})",
       "invalid language contribution for \"de\""},
      {"lower-case commit",
       R"({"name": "p", "languages": [{"locale": "de", "name": "D", "path": "de.json", "sourceCommit": ")" + commit40 +
           R"("}]})",
       ""},
      {"language without name", R"({"name": "p", "languages": [{"locale": "fr", "path": "fr.json"}]})",
       "invalid language contribution for \"fr\""},
      {"bad fs path", R"({"name": "p", "entry": "e", "permissions": {"fs.read": ["x"]}})",
       "parse manifest: fs permission path \"x\" must be *, {workspace}, an absolute path, or start with ~ or {config}"},
      {"not json", "{", "parse manifest: *"},
      {"not an object", "[]", "parse manifest: cannot decode array as object"},
  };
  for (const auto& c : cases) {
    // The folder is just a base for comparing paths; nothing is read from it.
    auto m = DecodeManifest(c.json, "/plugins/p");
    std::string got = m.ok() ? "" : m.error().message();
    // A trailing star means that only the text before it must match. It is used where the rest of
    // the message comes from the JSON parser: "parse manifest: *" accepts any parser detail.
    if (c.want.ends_with("*"))
      EXPECT_EQ(got.rfind(c.want.substr(0, c.want.size() - 1), 0), 0u) << c.name << ": " << got;
    else
      EXPECT_EQ(got, c.want) << c.name;
  }
}

// Looks at the values a valid manifest ends up with: a missing API becomes 1, an empty displayName
// falls back to the name, and "pt_br" becomes "pt-BR".
TEST(Manifest, DefaultsAndNormalisedValues) {
  auto m = DecodeManifest(R"({"name": "p", "displayName": "", "grammars": [{"path": "g.json"}],
      "themes": [{"path": "themes/ocean-dark.json"}, {"path": "a.b.json"}, {"path": "plain", "name": "Sea"}],
      "languages": [{"locale": "pt_br", "name": "Português", "path": "pt.json"}]})",
                          "/p");
  ASSERT_TRUE(m.ok()) << m.error().message();
  EXPECT_EQ(m->API, 1);
  EXPECT_EQ(m->Title(), "p");
  EXPECT_EQ(m->Themes[0].ID(), "ocean-dark");
  EXPECT_EQ(m->Themes[1].ID(), "a.b");
  EXPECT_EQ(m->Themes[2].ID(), "Sea");
  // With no extension there is nothing to strip, so the base name is used whole.
  EXPECT_EQ((Theme{"dir/noext", ""}.ID()), "noext");
  EXPECT_EQ(m->Languages[0].Locale, "pt-BR");
}

// Uses the same folder before and after the manifest is written, first for the error of a missing
// file, including its full path, then for a successful read.
TEST(Manifest, ReadFromTheFolder) {
  base::TempDir dir;
  auto missing = LoadManifest(dir.path());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(),
            "read manifest: open " + dir.Join("plugin.zuv.json") + ": no such file or directory");
  dir.WriteFile("plugin.zuv.json", R"({"name": "p", "entry": "init.lua", "version": "1.0"})");
  auto m = LoadManifest(dir.path());
  ASSERT_TRUE(m.ok()) << m.error().message();
  EXPECT_EQ(m->Version, "1.0");
}

// The rows cover what a plain prefix comparison would get wrong: "/pa" starts with "/p" but is a
// different folder, and "/p/..x" starts with dots but is an ordinary name inside. The folder
// itself is not inside itself, and a trailing slash on dir changes nothing.
TEST(WithinDir, StrictlyInside) {
  struct Case {
    const char* dir;
    const char* path;
    bool in;
  } cases[] = {
      {"/p", "/p/a", true},   {"/p", "/p/a/../b", true}, {"/p", "/p", false},    {"/p", "/p/.", false},
      {"/p", "/q", false},    {"/p", "/p/../q", false},  {"/p", "/", false},     {"/p", "p/a", false},
      {"/p", "/pa", false},   {"p", "p/x", true},         {"/p/", "/p/..x", true},
  };
  for (const auto& c : cases) EXPECT_EQ(withinDir(c.dir, c.path), c.in) << c.dir << " " << c.path;
}

// Places two links in the plugin's themes folder, one leading out and one staying in, and checks
// that the target decides, not the location of the link.
TEST(ContributionFile, FollowsLinksAndStaysInside) {
  base::TempDir tmp;
  std::string dir = tmp.Join("plug");
  tmp.WriteFile("plug/themes/real.json", "{}");
  tmp.WriteFile("outside.json", "{}");
  ASSERT_EQ(symlink(tmp.Join("outside.json").c_str(), tmp.Join("plug/themes/t.json").c_str()), 0);
  // A relative target is resolved from the folder holding the link, so this points to
  // themes/real.json.
  ASSERT_EQ(symlink("real.json", tmp.Join("plug/themes/in.json").c_str()), 0);

  // As text, "themes/t.json" lies inside the folder, so decoding a manifest would accept it. Only
  // following the link shows that it ends at outside.json.
  auto out = ThemeFile(dir, Theme{"themes/t.json", ""});
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().message(), "contribution path \"themes/t.json\" resolves outside plugin directory");

  char real[4096];
  // The expected path is resolved too, because the temporary root may itself be reached through a
  // link and the function returns a path with links followed.
  ASSERT_NE(realpath(tmp.Join("plug/themes/real.json").c_str(), real), nullptr);
  auto in = contributionFile(dir, "themes/in.json");
  ASSERT_TRUE(in.ok()) << in.error().message();
  EXPECT_EQ(*in, real);
  // A file that is no link gives the same real path as the link pointing to it.
  EXPECT_EQ(*GrammarFile(dir, (Grammar{"themes/real.json", "", {}})), real);

  // A missing file is reported with the system's error, not as a path outside the folder, because
  // resolving fails before the containment check.
  auto missing = LanguageFile(dir, Language{"de", "D", "nope.json", "", ""});
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().message().find("no such file or directory"), std::string::npos)
      << missing.error().message();
}

}  // namespace
}  // namespace zuv::plugin
