// End to end against a real server: clangd on a small C file in a temporary folder.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "base/exec.h"
#include "base/process.h"
#include "base/tempdir.h"
#include "lsp/fake_server_testing.h"
#include "lsp/manager.h"
#include "lsp/uri.h"

namespace zuv::lsp {
namespace {

using namespace std::chrono_literals;

const char* kSource =
    "int add(int a, int b) { return a + b; }\n"
    "\n"
    "int main(void) {\n"
    "  int total = add(1, 2);\n"
    "      total = total + 1;\n"
    "  return total + missing_name;\n"
    "}\n";

TEST(Clangd, EndToEnd) {
  // Skips rather than fails on machines without the server.
  if (!base::LookPath("clangd").ok()) GTEST_SKIP() << "clangd is not installed (Debian package clangd)";
  base::TempDir dir("zuvclangd");
  std::string path = dir.WriteFile("main.c", kSource);
  std::string uri = FileURI(path);

  auto settings = std::make_shared<config::LSPSettings>();
  settings->Servers["clangd"] = {{"clangd"}, {{".c", "c"}}};
  Manager m(settings);
  // Guards pushed and logs, which the callbacks fill while the test body reads them.
  std::mutex mu;
  std::vector<PublishDiagnosticsParams> pushed;
  std::vector<std::string> logs;
  m.OnDiagnostics = [&](const std::string&, const PublishDiagnosticsParams& p) {
    std::lock_guard<std::mutex> l(mu);
    pushed.push_back(p);
  };
  m.OnLog = [&](const std::string&, const std::string& level, const std::string& msg) {
    std::lock_guard<std::mutex> l(mu);
    logs.push_back(level + ": " + msg);
  };

  auto resolved = m.ResolveLanguage(path, "");
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->LanguageID, "c");
  auto client = m.ClientForLanguage(resolved->Name, dir.path());
  ASSERT_TRUE(client.ok()) << client.error().message();
  auto c = *client;
  // Kept now because the client handle is gone by the time the process is checked at the end.
  pid_t pid = c->Pid();
  ASSERT_FALSE(c->DidOpen(uri, "c", kSource));

  // The undeclared name is reported with a range over it.
  const int64_t line = 5, col = 17;  // "missing_name" on "  return total + missing_name;"
  // Diagnostics arrive as notifications, not as a reply to DidOpen, so the test polls for up to 30
  // seconds and searches everything received. The name has 12 characters, so a match must start at
  // or before column 17 and end at or after 29.
  bool found = testing::WaitUntil(
      [&] {
        std::lock_guard<std::mutex> l(mu);
        for (const auto& p : pushed) {
          if (p.URI != uri) continue;
          for (const auto& d : p.Diagnostics)
            if (d.Severity == 1 && d.Range.Start.Line == line && d.Range.Start.Character <= col &&
                d.Range.End.Character >= col + 12)
              return true;
        }
        return false;
      },
      30s);
  EXPECT_TRUE(found);

  auto ctx = base::Context::Background();
  auto hover = c->HoverContext(ctx, uri, 3, 15);  // "add" in "int total = add(1, 2);"
  ASSERT_TRUE(hover.ok()) << hover.error().message();
  // A successful reply may still carry no hover, so the result and its content are checked
  // separately.
  ASSERT_TRUE(*hover);
  EXPECT_FALSE((*hover)->Contents.Value.empty());

  auto def = c->Definition(uri, 5, 9);  // the use of "total" in the return
  ASSERT_TRUE(def.ok()) << def.error().message();
  ASSERT_FALSE(def->empty());
  EXPECT_EQ((*def)[0].Range.Start.Line, 3);

  auto syms = c->DocumentSymbols(ctx, uri);
  ASSERT_TRUE(syms.ok()) << syms.error().message();
  bool has_main = false;
  for (const auto& s : *syms) has_main |= s.Name == "main";
  EXPECT_TRUE(has_main);

  auto format = c->Formatting(uri, 2, true);
  ASSERT_TRUE(format.ok()) << format.error().message();
  EXPECT_GE(format->size(), 1u);

  auto refs = c->References(uri, 3, 6, true);
  ASSERT_TRUE(refs.ok()) << refs.error().message();
  EXPECT_GE(refs->size(), 2u);

  auto rename = c->Rename(uri, 3, 6, "sum");
  ASSERT_TRUE(rename.ok()) << rename.error().message();
  ASSERT_TRUE(*rename);
  auto edits = (*rename)->TextEdits();
  ASSERT_TRUE(edits.ok()) << edits.error().message();
  ASSERT_FALSE(edits->empty());
  // Compares decoded paths, so a different but equivalent spelling of the URI would not matter.
  EXPECT_EQ(uriToPath((*edits)[0].URI), path);
  EXPECT_GE((*edits)[0].Edits.size(), 2u);

  c.reset();
  // The result object holds a handle as well; overwriting it with an error drops that one after c.
  client = base::Error::New("released");
  m.Shutdown();
  // The server process must be gone once Shutdown returns, with no further waiting.
  EXPECT_FALSE(testing::Alive(pid));
  std::lock_guard<std::mutex> l(mu);
  // A requested shutdown must not be logged as a crash.
  for (const auto& line_text : logs) EXPECT_EQ(line_text.find("server exited unexpectedly"), std::string::npos);
}

}  // namespace
}  // namespace zuv::lsp
