/*
 * Pins down the written forms of plugin permissions: the JSON that is read and written back, the
 * host entries of network.http and the expansion of file paths. Most checks are tables of an input
 * and the exact text expected, error messages included, so a change of wording fails here as well
 * as a change of meaning. Reading and writing are tested as a pair through one helper, which shows
 * where several inputs share one written form. The last tests go below JSON and call the host
 * parser and the path resolver directly.
 */
#include "plugin/permissions.h"

#include <gtest/gtest.h>

namespace zuv::plugin {
namespace {

using Strings = std::vector<std::string>;

// Reads a permissions object and writes it back.
struct RoundTrip {
  // Empty when the reading succeeded; in that case written holds the result.
  std::string error;
  std::string written;
};
RoundTrip Through(const std::string& json) {
  PermissionSet p;
  if (auto err = p.UnmarshalJSON(json)) return {err.message(), ""};
  return {"", p.MarshalJSON()};
}

// Writing back is not a plain copy. ["{workspace}"] comes out as true, but stays a list once a
// second path joins it. For files, false leaves the key out while an empty list is written as
// false; for network.rpc an empty list stays an empty list.
TEST(PermissionSet, JsonForms) {
  // network.http is written even when the input does not name it, so this piece recurs in the
  // expected texts.
  const std::string http_false = "\"network.http\":false";
  struct Case {
    std::string in;
    std::string want;  // written form, or the error
  } cases[] = {
      {R"({})", "{" + http_false + "}"},
      {R"({"fs.read": true})", R"({"fs.read":true,)" + http_false + "}"},
      {R"({"fs.read": ["{workspace}"]})", R"({"fs.read":true,)" + http_false + "}"},
      {R"({"fs.read": ["{workspace}", "~/x"]})", R"({"fs.read":["{workspace}","~/x"],)" + http_false + "}"},
      {R"({"fs.read": false})", "{" + http_false + "}"},
      {R"({"fs.write": []})", R"({"fs.write":false,)" + http_false + "}"},
      {R"({"fs.read": ["~", "{config}", "/", "*", "{config}/a", "/a/../b"]})",
       R"({"fs.read":["~","{config}","/","*","{config}/a","/a/../b"],)" + http_false + "}"},
      {R"({"fs.read": ["{workspace}/x"]})",
       R"(fs permission path "{workspace}/x" must be *, {workspace}, an absolute path, or start with ~ or {config})"},
      {R"({"fs.read": ["rel"]})",
       R"(fs permission path "rel" must be *, {workspace}, an absolute path, or start with ~ or {config})"},
      {R"({"fs.write": [""]})",
       R"(fs permission path "" must be *, {workspace}, an absolute path, or start with ~ or {config})"},
      {R"({"fs.read": ["~user"]})",
       R"(fs permission path "~user" must be *, {workspace}, an absolute path, or start with ~ or {config})"},
      {R"({"fs.read": ["{configs}"]})",
       R"(fs permission path "{configs}" must be *, {workspace}, an absolute path, or start with ~ or {config})"},
      {R"({"fs.read": 3})", "fs permissions must be a boolean or an array of paths: cannot decode number as list"},
      {R"({"network.http": true})", R"({"network.http":true})"},
      {R"({"network.http": []})", "{" + http_false + "}"},
      {R"({"network.http": ["a.com", "bad host"]})", R"({"network.http":["a.com","bad host"]})"},
      {R"({"network.http": "a.com"})",
       "network.http must be a boolean or an array of hostnames: cannot decode string as list"},
      {R"({"network.rpc": ["unix:~/hub.sock", "localhost:4250"]})",
       "{" + http_false + R"(,"network.rpc":["unix:~/hub.sock","localhost:4250"]})"},
      {R"({"network.rpc": []})", "{" + http_false + R"(,"network.rpc":[]})"},
      {R"({"network.rpc": true})", "network.rpc must be an array of endpoints: cannot decode boolean as list"},
      {R"({"network.rpc": ["127.0.0.1"]})",
       R"(network.rpc entry "127.0.0.1": want a host with a port, like "127.0.0.1:4250", or a socket, like "unix:~/.cache/hub.sock")"},
      {R"({"network.rpc": ["unix:*"]})", R"(network.rpc entry "unix:*": a socket path must be absolute or start with ~ or {config})"},
      {R"({"network.rpc": ["unix:rel.sock"]})",
       R"(network.rpc entry "unix:rel.sock": a socket path must be absolute or start with ~ or {config})"},
      {R"({"system.exec": ["git"], "settings": true, "settings_keys": ["editor.*"], "screen.read": true, "commands": false})",
       R"({"system.exec":["git"],)" + http_false + R"(,"settings":true,"settings_keys":["editor.*"],"screen.read":true})"},
  };
  for (const auto& c : cases) {
    RoundTrip r = Through(c.in);
    // One column serves both outcomes: a case that should fail names its message, and an
    // unexpected error shows up in place of the JSON.
    EXPECT_EQ(r.error.empty() ? r.written : r.error, c.want) << c.in;
  }
}

// Three states are told apart: no list, a list with nothing in it, and a list with entries.
TEST(PermissionSet, AbsentAndEmptyFileLists) {
  PermissionSet p;
  ASSERT_FALSE(p.UnmarshalJSON(R"({"fs.write": []})"));
  // Stops the test if the list is missing. An empty list is present and yet not enabled, as the
  // next line checks.
  ASSERT_TRUE(p.FsWrite.Paths.has_value());
  EXPECT_FALSE(p.FsWrite.Enabled());
  // A key that the input lacks leaves its list unset.
  EXPECT_FALSE(p.FsRead.Paths.has_value());
  ASSERT_FALSE(p.UnmarshalJSON(R"({"fs.read": true})"));
  // The value true is short for a list with the one entry {workspace}.
  EXPECT_EQ(*p.FsRead.Paths, Strings{"{workspace}"});
}

// Covers the limits of an entry. Ports run from 1 to 65535 and lose leading zeros, so 0080 becomes
// 80. An IPv6 address needs brackets and is returned without them. A label may have 63 characters
// but not 64. The whole name may have 253, as in 63+1+63+1+63+1+61, but not 254.
TEST(HostEntry, Table) {
  struct Case {
    std::string entry;
    bool ok;
    // In an accepted case an empty host means that it is not compared, as with the longest name.
    std::string host, port;
  } cases[] = {
      {"example.com", true, "example.com", ""},
      {"example.com:443", true, "example.com", "443"},
      {"127.0.0.1:4250", true, "127.0.0.1", "4250"},
      {"[::1]:4250", true, "::1", "4250"},
      {"[::1]", true, "::1", ""},
      {"EXAMPLE.COM", true, "EXAMPLE.COM", ""},
      {"host:0080", true, "host", "80"},
      {"bücher.de", true, "bücher.de", ""},
      {"a-_b.c", true, "a-_b.c", ""},
      {std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(61, 'd'),
       true, "", ""},
      {"::1", false, "", ""},
      {"[127.0.0.1]", false, "", ""},
      {"[::ffff:127.0.0.1]", false, "", ""},
      {"[::1]:", false, "", ""},
      {"[::1]x", false, "", ""},
      {"[::1", false, "", ""},
      {"host:", false, "", ""},
      {"host:0", false, "", ""},
      {"host:65536", false, "", ""},
      {"host:+80", false, "", ""},
      {"host:99999999999999999999", false, "", ""},
      {"*", false, "", ""},
      {"a b", false, "", ""},
      {"example.com.", false, "", ""},
      {"a..b", false, "", ""},
      {"", false, "", ""},
      {std::string(64, 'a') + ".com", false, "", ""},
      {std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(62, 'd'),
       false, "", ""},
  };
  for (const auto& c : cases) {
    auto r = parseHostEntry(c.entry);
    // Has to stop the test on a mismatch, since the lines below read the value or the error,
    // whichever the case promises.
    ASSERT_EQ(r.ok(), c.ok) << c.entry;
    if (!c.ok) {
      EXPECT_EQ(r.error().message(), "network.http entry \"" + c.entry +
                                         "\": want a hostname or IP with an optional port, like \"example.com\", "
                                         "\"127.0.0.1:4250\" or \"[::1]:4250\"");
      continue;
    }
    if (!c.host.empty()) {
      EXPECT_EQ(r->Host, c.host) << c.entry;
    }
    EXPECT_EQ(r->Port, c.port) << c.entry;
  }
  NetworkHTTP n;
  n.Hosts = {"ok.com", "bad host", "x:0"};
  // Position 0 means that the message starts with this entry. The list has two bad ones, and the
  // first of them is reported. Reading JSON accepts "bad host", so it is Validate that finds it.
  EXPECT_EQ(n.Validate().message().find("network.http entry \"bad host\""), 0u);
}

TEST(FsVars, ExpandAndResolve) {
  // Two workspace folders, then the configuration folder, then the home folder.
  FsVars v{{"/w1", "/w2"}, "/c", "/home/u"};
  struct Case {
    std::string in, want;
  } cases[] = {
      {"~", "/home/u"}, {"~/a/../b", "/home/u/b"}, {"{config}/x", "/c/x"}, {"{config}", "/c"},
      {"{configs}", "{configs}"}, {"/a/../b", "/a/../b"}, {"~user", "~user"},
  };
  // A marker counts only as a whole first element, so ~user and {configs} stay as they are. An
  // expanded path is also cleaned, ~/a/../b giving /home/u/b, while /a/../b has no marker and is
  // returned untouched.
  for (const auto& c : cases) EXPECT_EQ(v.Expand(c.in), c.want) << c.in;
  FsVars no_home{{}, "/c", ""};
  // Without a home folder there is nothing to put in place of ~, and the text comes back
  // unchanged.
  EXPECT_EQ(no_home.Expand("~/x"), "~/x");

  FsAccess fs;
  fs.Paths = Strings{"*", "{workspace}", "/tmp", "~/x", "{config}/y"};
  FsRoots r = fs.Resolve(v);
  EXPECT_TRUE(r.All);
  // "*" sets the flag and adds no root, {workspace} adds one root per folder, and the order of the
  // list is kept.
  EXPECT_EQ(r.Roots, (Strings{"/w1", "/w2", "/tmp", "/home/u/x", "/c/y"}));
  FsRoots dropped = fs.Resolve(no_home);
  // These variables have no workspace folders either, so {workspace} adds nothing and two roots
  // remain.
  EXPECT_EQ(dropped.Roots, (Strings{"/tmp", "/c/y"})) << "a home path without a home is dropped";
}

}  // namespace
}  // namespace zuv::plugin
