/*
 * Pins down the grant checks by the exact text of their errors, with an empty string standing for
 * success. The tests mostly fill a PermissionSet by hand, run a table of inputs through one check
 * and compare messages, so rewording an error in the checks breaks them. The cases cluster at the
 * edges of matching: letter case, wildcards, path spelling, default ports and equal addresses.
 * Host comparison is tested directly as well, because URL grants depend on it.
 */
#include <gtest/gtest.h>

#include "plugin/permissions.h"

namespace zuv::plugin {
namespace {

using Strings = std::vector<std::string>;

// Maps success to "", which lets a table hold one expected string for both outcomes.
std::string Msg(const base::Error& e) { return e ? e.message() : ""; }

TEST(Check, NamedPermissions) {
  PermissionSet p;
  p.Commands = true;
  // A present but empty list, which must still be denied as fs.read below, just like the absent
  // fs.write list.
  p.FsRead.Paths = Strings{};
  p.NetworkRPC.All = true;
  struct Case {
    std::string name, want;
  } cases[] = {
      {"commands", ""},
      {"network.rpc", ""},  // All has no JSON form but grants
      {"fs.read", "permission denied: fs.read"},
      {"fs.write", "permission denied: fs.write"},
      {"network.http", "permission denied: network.http"},
      {"screen.read", "permission denied: screen.read"},
      {"system.exec", "unknown permission: system.exec"},
      {"settings_keys", "unknown permission: settings_keys"},
      {"FS.READ", "unknown permission: FS.READ"},
      {"", "unknown permission: "},
  };
  for (const auto& c : cases) EXPECT_EQ(Msg(p.Check(c.name)), c.want) << c.name;
}

TEST(Check, SettingsKeys) {
  PermissionSet p;
  p.SettingsKeys = {"editor.*"};
  // The key is covered by "editor.*", but the flag is still off, so the error names settings and
  // not the key.
  EXPECT_EQ(Msg(p.CheckSettingsKey("editor.fontSize")), "permission denied: settings");
  p.Settings = true;
  struct Case {
    std::string key;
    bool ok;
  } cases[] = {{"editor.fontSize", true}, {"editor.a.b", true}, {"editor", false}, {"editorX", false}, {"x", false}};
  for (const auto& c : cases)
    EXPECT_EQ(Msg(p.CheckSettingsKey(c.key)), c.ok ? "" : "permission denied: settings key \"" + c.key + "\"") << c.key;
  p.SettingsKeys = {};
  EXPECT_EQ(Msg(p.CheckSettingsKey("a")), "permission denied: settings key \"a\"");
  p.SettingsKeys = {"*"};
  EXPECT_EQ(Msg(p.CheckSettingsKey("anything.at.all")), "");
  // With nothing before the suffix the prefix is a lone dot, which ".x" starts with.
  p.SettingsKeys = {".*"};
  EXPECT_EQ(Msg(p.CheckSettingsKey(".x")), "");
}

// Keys are compared as the settings decoder reads them, which folds letter case.
TEST(Check, SettingsKeysAsTheDecoderReadsThem) {
  const std::string programs = " starts programs; grant it by name";
  struct Case {
    std::vector<std::string> grant;
    std::string key, want;
  } cases[] = {
      {{"terminal.*"}, "terminal.Shell", "permission denied: settings key \"terminal.Shell\"" + programs},
      {{"terminal.*"}, "TERMINAL.args", "permission denied: settings key \"TERMINAL.args\"" + programs},
      {{"terminal.*"}, "Terminal.ShellIntegration", ""},
      {{"*"}, "LSP.servers", "permission denied: settings key \"LSP.servers\"" + programs},
      {{"*"}, "l\u017Fp", "permission denied: settings key \"l\u017Fp\"" + programs},
      {{"*"}, "Formatters", "permission denied: settings key \"Formatters\"" + programs},
      {{"*"}, "Applications", "permission denied: settings key \"Applications\"" + programs},
      {{"Editor.*"}, "editor.TabSize", ""},
      {{"editor.*"}, "Editor", "permission denied: settings key \"Editor\""},
      {{"LSP.Servers"}, "lsp.servers", ""},
  };
  for (const auto& c : cases) {
    // A fresh set for each row keeps one row's grant from leaking into the next.
    PermissionSet p;
    p.Settings = true;
    p.SettingsKeys = c.grant;
    EXPECT_EQ(Msg(p.CheckSettingsWrite(c.key)), c.want) << c.key;
  }
}

TEST(Check, ProgramPaths) {
  PermissionSet p;
  // One bare name and one full path, to show that CheckExec needs the exact text while a path
  // request compares base names.
  p.SystemExec = {"git", "/usr/bin/rg"};
  EXPECT_EQ(Msg(p.CheckExec("/usr/bin/git")), "permission denied: system.exec \"/usr/bin/git\"");
  EXPECT_EQ(Msg(p.CheckExec("git")), "");
  // The refusals follow the order of the checks: shape first, then control characters, then the
  // program list. The \xC2\x85 row is a control outside ASCII, and the error shows it escaped.
  struct Case {
    std::string path, want;
  } cases[] = {
      {"/usr/bin/git", ""},
      {"/opt/tools/rg", ""},
      {"usr/bin/git", "system.exec path \"usr/bin/git\" must be absolute and clean"},
      {"/usr/../bin/git", "system.exec path \"/usr/../bin/git\" must be absolute and clean"},
      {"/usr/bin/git/", "system.exec path \"/usr/bin/git/\" must be absolute and clean"},
      {"//usr/bin/git", "system.exec path \"//usr/bin/git\" must be absolute and clean"},
      {"", "system.exec path \"\" must be absolute and clean"},
      {"/usr/bin/g\tit", "system.exec path \"/usr/bin/g\\tit\" must not contain control characters"},
      {"/usr/bin/g\xC2\x85it", "system.exec path \"/usr/bin/g\\u0085it\" must not contain control characters"},
      {"/usr/bin/curl", "permission denied: system.exec does not list \"curl\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Msg(p.CheckExecPathRequest(c.path)), c.want) << c.path;
  // Survivors keep the order of the approved list. "rel/git" goes because it is not absolute,
  // although its base name is listed.
  EXPECT_EQ(execPathsFor({"/usr/bin/git", "/bin/curl", "rel/git", "/opt/rg"}, {"git", "rg"}),
            (Strings{"/usr/bin/git", "/opt/rg"}));
  EXPECT_TRUE(execPathsFor({"/usr/bin/git"}, {}).empty());
}

TEST(Check, URLs) {
  PermissionSet p;
  // An entry without a port admits any port, one with a port only that port, and "bad host" must
  // not admit anything.
  p.NetworkHTTP.Hosts = {"api.example.com", "secure.example.com:443", "127.0.0.1:8080", "bad host"};
  struct Case {
    ParsedURL url;
    bool ok;
  } cases[] = {
      {{"https", "API.EXAMPLE.COM", "", "API.EXAMPLE.COM"}, true},
      {{"http", "api.example.com", "8080", "api.example.com:8080"}, true},
      {{"ftp", "api.example.com", "", "api.example.com"}, true},
      {{"https", "secure.example.com", "", "secure.example.com"}, true},
      {{"http", "secure.example.com", "", "secure.example.com"}, false},
      {{"https", "secure.example.com", "0443", "secure.example.com:0443"}, false},
      {{"http", "::ffff:127.0.0.1", "8080", "[::ffff:127.0.0.1]:8080"}, true},
      {{"http", "127.0.0.1", "8081", "127.0.0.1:8081"}, false},
      {{"http", "other.com", "", "other.com"}, false},
  };
  for (const auto& c : cases) {
    std::string want = c.ok ? "" : "permission denied: network.http does not list \"" + c.url.HostPart + "\"";
    EXPECT_EQ(Msg(p.CheckURL(c.url)), want) << c.url.HostPart;
  }
  // All overrides the list, so an unlisted local address on an unlisted port passes.
  p.NetworkHTTP.All = true;
  EXPECT_EQ(Msg(p.CheckURL({"http", "10.0.0.1", "1", "10.0.0.1:1"})), "");
}

TEST(Check, RPCEndpoints) {
  PermissionSet p;
  p.NetworkRPC.Endpoints = Strings{"localhost:9000", "unix:/tmp/a.sock", "unix:~/b.sock"};
  // Ports are compared as numbers, so "09000" equals 9000, but names are not resolved: localhost
  // does not cover 127.0.0.1. Socket paths are neither cleaned nor expanded, so "/tmp/./a.sock" is
  // refused and "~/b.sock" matches only when written that way.
  struct Case {
    std::string endpoint;
    bool ok;
  } cases[] = {
      {"LOCALHOST:9000", true},     {"localhost:09000", true},  {"127.0.0.1:9000", false},
      {"unix:/tmp/a.sock", true},   {"unix:/tmp/./a.sock", false}, {"unix:/home/u/b.sock", false},
      {"unix:~/b.sock", true},      {"localhost", false},
  };
  for (const auto& c : cases) {
    std::string want = c.ok ? "" : "permission denied: network.rpc does not list \"" + c.endpoint + "\"";
    EXPECT_EQ(Msg(p.CheckRPCEndpoint(c.endpoint)), want) << c.endpoint;
  }
  PermissionSet all;
  all.NetworkRPC.All = true;
  EXPECT_EQ(Msg(all.CheckRPCEndpoint("host:1")), "");
  EXPECT_NE(Msg(all.CheckRPCEndpoint("host")), "") << "a malformed endpoint is refused even with All";
  EXPECT_NE(Msg(all.CheckRPCEndpoint("unix:rel")), "");
}

TEST(SameHost, AddressesAndNames) {
  EXPECT_TRUE(sameHost("127.0.0.1", "::ffff:127.0.0.1"));
  EXPECT_TRUE(sameHost("::1", "0:0:0:0:0:0:0:1"));
  // A name never equals an address, whichever side it stands on, hence the same pair in both
  // orders.
  EXPECT_FALSE(sameHost("127.0.0.1", "localhost"));
  EXPECT_FALSE(sameHost("localhost", "127.0.0.1"));
  EXPECT_TRUE(sameHost("Example.COM", "example.com"));
  EXPECT_FALSE(sameHost("BÜCHER.de", "bücher.de")) << "non-ASCII names compare as bytes";
  EXPECT_TRUE(sameHost("bücher.de", "bücher.de"));
}

}  // namespace
}  // namespace zuv::plugin
