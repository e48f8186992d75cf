/*
 * Checks how a plugin's grant is compared with its request, how the two are narrowed to their
 * common part, and which rows a user sees for a permission set. Inputs are written as JSON and
 * read through Parse, so the tests lean on the reader as well as on the functions they name. The
 * main table runs both the difference and the intersection on the same pair, which shows how the
 * two answers relate. The display tests set the i18n catalog, which is shared by the whole
 * process, and so depend on it being put back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "i18n/i18n.h"
#include "plugin/permissions.h"

namespace zuv::plugin {
namespace {

using Rows = std::vector<PermissionDiffEntry>;

}  // namespace

// The test library finds this by the argument's namespace, so it has to stand in zuv::plugin
// itself; inside the unnamed namespace that lookup would miss it. That is why the unnamed
// namespace is closed above and opened again below. With it, a failed comparison of rows prints
// their name and value.
void PrintTo(const PermissionDiffEntry& e, std::ostream* os) { *os << "{" << e.Name << " | " << e.Value << "}"; }

namespace {
using Strings = std::vector<std::string>;

// Uses EXPECT because ASSERT needs a function that returns nothing. A bad input is reported with
// its text, and the test goes on with what was read.
PermissionSet Parse(const std::string& json) {
  PermissionSet p;
  auto err = p.UnmarshalJSON(json);
  EXPECT_FALSE(err) << json << ": " << err.message();
  return p;
}

TEST(DiffPermissions, DifferencesAndIntersections) {
  struct Case {
    const char* name;
    std::string grant, request;
    Rows rows;
    // Compared as text, so key order counts, and it is the writer's order rather than the input's.
    // A set without network access still has "network.http":false in it.
    std::string intersection;  // written form
  } cases[] = {
      {"identical", R"({"commands": true, "fs.read": ["~/a"], "network.http": ["a.com"]})",
       R"({"commands": true, "fs.read": ["~/a"], "network.http": ["a.com"]})", {},
       R"({"commands":true,"fs.read":["~/a"],"network.http":["a.com"]})"},
      {"subset", R"({"commands": true, "storage": true, "system.exec": ["git", "rg"]})",
       R"({"storage": true, "system.exec": ["rg"]})", {}, R"({"system.exec":["rg"],"network.http":false,"storage":true})"},
      {"any path against workspace", R"({"fs.read": true})", R"({"fs.read": ["*"]})", {{"fs.read", "*"}},
       R"({"fs.read":true,"network.http":false})"},
      {"workspace against any path", R"({"fs.read": ["*"]})", R"({"fs.read": true})", {},
       R"({"fs.read":true,"network.http":false})"},
      {"settings key against *", R"({"settings": true, "settings_keys": ["*"]})",
       R"({"settings": true, "settings_keys": ["editor.tabSize"]})", {{"settings_keys", "editor.tabSize"}},
       R"({"network.http":false,"settings":true})"},
      {"any host against two hosts", R"({"network.http": ["a.com", "b.com:80"]})", R"({"network.http": true})",
       {{"network.http", "any host, even local"}}, R"({"network.http":["a.com","b.com:80"]})"},
      {"host against host:443", R"({"network.http": ["h.com:443"]})", R"({"network.http": ["h.com"]})",
       {{"network.http", "h.com"}}, R"({"network.http":["h.com:443"]})"},
      {"host:8443 against host", R"({"network.http": ["h.com"]})", R"({"network.http": ["h.com:8443"]})", {},
       R"({"network.http":["h.com:8443"]})"},
      {"booleans in order", R"({})", R"({"screen.read": true, "panel.sidebar": true, "system.env": true})",
       {{"panel.sidebar", "required"}, {"system.env", "required"}, {"screen.read", "required"}},
       R"({"network.http":false})"},
      {"rpc", R"({"network.rpc": ["localhost:9000"]})", R"({"network.rpc": ["LOCALHOST:9000", "unix:/s"]})",
       {{"network.rpc", "unix:/s"}}, R"({"network.http":false,"network.rpc":["LOCALHOST:9000"]})"},
      {"nothing kept", R"({})", R"({"fs.write": ["/x"], "system.exec": ["git"]})",
       {{"fs.write", "/x"}, {"system.exec", "git"}}, R"({"network.http":false})"},
  };
  for (const auto& c : cases) {
    // Both sides are parsed afresh for each case, so nothing carries over from the one before.
    PermissionSet g = Parse(c.grant), r = Parse(c.request);
    // Rows are compared as a list, so a right set of rows in the wrong order fails too.
    EXPECT_EQ(DiffPermissions(g, r), c.rows) << c.name;
    EXPECT_EQ(IntersectPermissions(g, r).MarshalJSON(), c.intersection) << c.name;
  }
}

TEST(DiffPermissions, GrantWithAllCoversHostsAndKeepsItsOwn) {
  PermissionSet g = Parse(R"({"network.http": true})");
  PermissionSet r = Parse(R"({"network.http": ["a.com", "b.com:1"]})");
  EXPECT_TRUE(DiffPermissions(g, r).empty());
  // The hosts come from the request, since a grant of any host covers them, and the flag is not
  // passed on: the result reaches those two hosts and no more.
  EXPECT_EQ(IntersectPermissions(g, r).NetworkHTTP.Hosts, (Strings{"a.com", "b.com:1"}));
  EXPECT_FALSE(IntersectPermissions(g, r).NetworkHTTP.All);
}

TEST(DisplayEntries, AllRowsInOrder) {
  // Without a catalog the built-in English texts are used, which the expected rows below spell
  // out.
  i18n::SetCatalog(nullptr);
  PermissionSet p = Parse(R"({
    "panel.sidebar": true, "panel.bottom": true, "panel.drawer": true, "panel.editor": true,
    "commands": true, "keybindings": true, "editor.read": true, "editor.write": true,
    "editor.diagnostics": true, "editor.bookmarks": true, "editor.decorations": true,
    "editor.file_handlers": true, "fs.read": ["*", "~/x"], "fs.write": ["{workspace}"],
    "system.exec": ["git", "/usr/bin/rg"], "system.env": true, "terminal.control": true, "terminal.read": true,
    "terminal.palette": true, "network.http": ["a.com"], "network.rpc": ["unix:/s"],
    "events.file": true, "events.editor": true, "settings": true, "settings_keys": ["editor.*"],
    "storage": true, "clipboard.read": true, "input": true, "screen.read": true})");
  // In JSON network.http is either a boolean or a list. Setting the flag by hand next to the
  // parsed host gives both rows, "any host, even local" and "a.com".
  p.NetworkHTTP.All = true;
  p.NetworkRPC.All = true;  // no row of its own
  // The order is part of the check. It does not follow the JSON above: system.env, for one, comes
  // after the terminal rows here.
  Rows want = {
      {"Sidebar panel", "yes"},
      {"Bottom panel", "yes"},
      {"Drawer", "yes"},
      {"Editor tab", "yes"},
      {"Commands", "yes"},
      {"Keybindings", "yes"},
      {"Read editor", "yes"},
      {"Write editor", "yes"},
      {"Editor diagnostics", "yes"},
      {"Editor bookmarks", "yes"},
      {"Editor decorations", "yes"},
      {"Handle file types", "yes"},
      {"Read files", "any path"},
      {"Read files", "~/x"},
      {"Write files", "workspace"},
      {"Control terminals", "yes"},
      {"Read terminals", "yes"},
      {"Read terminal color palette", "yes"},
      {"Environment", "yes"},
      {"File events", "yes"},
      {"Editor events", "yes"},
      {"Plugin storage", "yes"},
      {"Clipboard read", "yes"},
      {"Simulate input", "acts as you: presses keys, types and clicks anywhere but in terminals"},
      {"Read screen", "yes"},
      {"Run binary",
       "git, only in the folders it may read or write here and to the HTTP hosts listed here; it never changes git "
       "settings"},
      {"Run binary", "/usr/bin/rg"},
      {"HTTP requests", "any host, even local"},
      {"HTTP host", "a.com"},
      {"Accept commands from", "unix:/s"},
      {"Settings", "yes"},
      {"Settings key", "editor.*"},
  };
  EXPECT_EQ(p.DisplayEntries(), want);
  // Even the default set must give no rows, so that an approval does not list what was not asked
  // for.
  EXPECT_TRUE(PermissionSet{}.DisplayEntries().empty());
}

TEST(DisplayEntries, FollowTheDisplayLanguage) {
  PermissionSet p = Parse(R"({"fs.read": ["*"], "network.http": true})");
  // Holds just the four texts that this permission set needs.
  auto cat = std::make_shared<i18n::Catalog>();
  cat->messages = {{"permissions.readFiles", "Dateien lesen"},
                   {"permissions.anyPath", "jeder Pfad"},
                   {"permissions.httpRequests", "HTTP-Anfragen"},
                   {"permissions.anyDestination", "jeder Host, auch lokal"}};
  i18n::SetCatalog(cat);
  // Both lists are built while the German catalog is set; their rows own their strings, so they
  // can be compared after it is gone.
  Rows de = p.DisplayEntries();
  Rows diff = DiffPermissions(PermissionSet{}, p);
  // Put back before the checks, so that a failure cannot leave German texts behind for other
  // tests.
  i18n::SetCatalog(nullptr);
  EXPECT_EQ(de, (Rows{{"Dateien lesen", "jeder Pfad"}, {"HTTP-Anfragen", "jeder Host, auch lokal"}}));
  // In the difference the keys and the path "*" stay as written, and only the any-host value is
  // translated. The display rows above translate the label and the path too.
  EXPECT_EQ(diff, (Rows{{"fs.read", "*"}, {"network.http", "jeder Host, auch lokal"}}));
  // The same set now gives English again, so no text is remembered from the earlier call.
  EXPECT_EQ(p.DisplayEntries(), (Rows{{"Read files", "any path"}, {"HTTP requests", "any host, even local"}}));
}

}  // namespace
}  // namespace zuv::plugin
