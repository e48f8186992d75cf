#include "app/lspfeatures/formatter.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <thread>

#include "base/tempdir.h"

namespace zuv::app {
namespace {

using namespace std::chrono_literals;

TEST(Formatter, ExtensionsAndFields) {
  // "/a.d/Makefile" has its only dot in a directory, which must not count, and "/x/.zshrc" shows
  // that a leading dot does.
  const std::pair<std::string, std::string> ext[] = {
      {"/a/notes.txt", "txt"}, {"X.TXT", "TXT"}, {"/a.d/Makefile", ""}, {"", ""},
      {"a.tar.gz", "gz"},      {"/x/.zshrc", "zshrc"}, {"name.", ""},
  };
  for (const auto& [path, want] : ext) EXPECT_EQ(formatterExtension(path), want) << path;
  const std::map<std::string, std::string> table = {{"txt", "upcase"}, {"", "plain"}};
  EXPECT_EQ(formatterForFile(table, "/a/b.txt"), "upcase");
  EXPECT_EQ(formatterForFile(table, "/a/b.TXT"), "");
  EXPECT_EQ(formatterForFile(table, ""), "plain") << "an untitled document has the empty extension";

  // Two spaces and a tab separate the fields, and the placeholder is replaced both as a whole
  // field and inside a longer one.
  EXPECT_EQ(formatterFields("fmt  -w {file}\t--out={file}.bak", "/p/a.go"),
            (std::vector<std::string>{"fmt", "-w", "/p/a.go", "--out=/p/a.go.bak"}));
  EXPECT_EQ(formatterFields("fmt {file}", ""), (std::vector<std::string>{"fmt"})) << "an emptied field goes";
  EXPECT_TRUE(formatterFields(" \t ", "/p").empty());
  // A blank template gives no fields at all, which must come back as an error before the first
  // field is read.
  auto r = runFormatter(formatterFields("   ", "/p"), "x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "empty formatter command");
}

TEST(Formatter, RunsWithTheTextOnItsInput) {
  auto up = runFormatter({"tr", "a-z", "A-Z"}, "abc\ndef");
  ASSERT_TRUE(up.ok()) << up.error().message();
  EXPECT_EQ(*up, "ABC\nDEF");
  // The doubled backslashes leave \r and \n for the shell's printf to turn into bytes, so the CRLF
  // pairs really come from the program.
  auto crlf = runFormatter({"sh", "-c", "printf 'a\\r\\nb\\r\\n'"}, "");
  ASSERT_TRUE(crlf.ok());
  EXPECT_EQ(*crlf, "a\nb\n");
  // The message loses the spaces around it and the newline echo adds. The exit status does not
  // show, since standard error had text.
  auto failed = runFormatter({"sh", "-c", "echo '  bad input  ' >&2; exit 3"}, "x");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "bad input");
  auto silent = runFormatter({"sh", "-c", "exit 4"}, "x");
  ASSERT_FALSE(silent.ok());
  EXPECT_EQ(silent.error().message(), "exit status 4");
  // The program cannot be started, so there is no exit to describe, and only the failure itself is
  // checked.
  EXPECT_FALSE(runFormatter({"/no/such/formatter"}, "x").ok());
}

TEST(Formatter, OutrunningTheLimitKillsTheWholeGroup) {
  base::TempDir dir{"zuvfmt"};
  const std::string child = dir.Join("child");
  const auto start = std::chrono::steady_clock::now();
  // The shell starts a sleep in the background, writes down its process id and waits, so both are
  // alive when the 300 ms run out.
  auto r = runFormatter({"sh", "-c", "sleep 100 & echo $! > " + child + "; wait"}, "x", 300ms);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().Is(ErrFormatterTimeout()));
  EXPECT_EQ(formatterErrorMessage(r.error()), "Formatter timed out after 5 seconds");
  // The sleep inherits the shell's standard output. If only the shell were killed, reading to the
  // end of the output could take the full 100 seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << "the sleeping child holds the output open";
  pid_t pid = 0;
  std::ifstream(child) >> pid;
  // The id stays 0 if the file was never written, and the search in /proc below would then prove
  // nothing.
  ASSERT_GT(pid, 0);
  // Killed means gone or a zombie nobody has reaped yet.
  auto gone = [pid] {
    // The stat line begins with the id, the name in brackets and the state. Reading by white space
    // works because "(sleep)" has no space in it, and a failed read means the process is gone.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string id, name, state;
    return !(stat >> id >> name >> state) || state == "Z";
  };
  bool killed = false;
  // A killed process does not vanish at once, so it is polled up to 100 times, 10 ms apart, for
  // about a second in all.
  for (int i = 0; i < 100 && !killed; ++i, std::this_thread::sleep_for(10ms)) killed = gone();
  EXPECT_TRUE(killed) << "the formatter's child was killed with it";
}

TEST(Formatter, Replacement) {
  struct Case {
    std::string text, output;
    bool showTrailing, insertFinal;
    std::optional<std::string> want;  // nullopt: unchanged
    // Last and false by default, so that only the failing rows have to name it.
    bool fails = false;
  };
  // The same pair can go either way: "a b" against "a b\n" is unchanged with insertFinal and a
  // replacement with no flag.
  const Case cases[] = {
      {"a b", "a b", false, false, std::nullopt},
      {"a b", "A B", false, false, "A B"},
      {"a b", "a b\n", false, true, std::nullopt},       // the final newline the flag adds
      {"a b\n", "a b", true, false, std::nullopt},       // the shown final empty line
      {"a b", "a b\n", false, false, "a b\n"},           // no flag accounts for it
      {"a b", "a b\n\n", false, true, "a b\n\n"},        // two stay whole
      {"a b", "", false, false, std::nullopt, true},     // empty for a document
      {"", "", false, false, std::nullopt},              // empty for an empty one
      {"x", "\n", true, false, std::nullopt, true},      // empty once aligned
  };
  for (const auto& c : cases) {
    auto r = formatterReplacement(c.text, c.output, c.showTrailing, c.insertFinal);
    if (c.fails) {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error().message(), "Formatter produced empty output for a nonempty document");
      // A failed result holds no value, so the comparison below must not be reached.
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.text;
    // *r is itself an optional, so this compares "unchanged" as well as the text.
    EXPECT_EQ(*r, c.want) << c.text << " / " << c.output;
  }
}

}  // namespace
}  // namespace zuv::app
