// End to end against a real server: pushed diagnostics of clangd reach the host.
#include <gtest/gtest.h>

#include "app/lspsync/fake_host_testing.h"
#include "base/process.h"
#include "base/tempdir.h"

namespace zuv::app {
namespace {

using namespace testing;

// A null list counts as no errors, so the test can poll before anything has been published for the
// path.
int Errors(const std::vector<ui::Diagnostic>* diags) {
  int n = 0;
  if (diags)
    for (const auto& d : *diags) n += d.Severity == ui::DiagnosticSeverity::Error;
  return n;
}

TEST(Clangd, PushedDiagnosticsFollowEdits) {
  if (!base::LookPath("clangd").ok()) GTEST_SKIP() << "clangd is not installed (Debian package clangd)";
  base::TempDir dir("zuvclangd");
  std::vector<std::string> lines = {"int main(void) {", "  return missing_name;", "}", ""};
  std::string path = dir.WriteFile("main.c", "int main(void) {\n  return missing_name;\n}\n");
  Rig rig(Servers({{"clangd", {{"clangd"}, {{".c", "c"}}}}}));
  rig.host.folders = {dir.path()};
  rig.Open(path, "C", lines);
  // A real server process answers in its own time, hence the generous limit.
  ASSERT_TRUE(rig.host.DrainUntil([&] { return Errors(rig.host.Diags("lsp:clangd", path)) > 0; }, 60s));
  const auto& diags = *rig.host.Diags("lsp:clangd", path);
  EXPECT_EQ(Errors(&diags), 1);
  for (const auto& d : diags) {
    // Other severities may come along with the error; their positions are not checked.
    if (d.Severity != ui::DiagnosticSeverity::Error) continue;
    EXPECT_EQ(d.StartLine, 1);
    EXPECT_EQ(d.StartCol, 9);  // "missing_name" after "  return "
  }

  // Declaring the name above the function removes the cause of the error, so the count must fall
  // back to 0.
  rig.Edit({"int missing_name;", "int main(void) {", "  return missing_name;", "}", ""}, true);
  // These 500 ms pass on the rig's clock, while the wait below is for the server.
  rig.clock->Advance(500ms);
  EXPECT_TRUE(rig.host.DrainUntil([&] { return Errors(rig.host.Diags("lsp:clangd", path)) == 0; }, 60s));
}

}  // namespace
}  // namespace zuv::app
