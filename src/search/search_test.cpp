/*
 * Checks the search from its argument list up to whole runs. The first tests feed fixed text to
 * the record parser, the line splitter and the path reader; the later ones run either the
 * installed rg or shell scripts put in its place, so exit codes, kills and oversized output can be
 * produced at will. Files live in a temporary folder per test. The real searches pass through the
 * same chain: BaseArgs, RunRg, ParseRgMessage, AppendMatches.
 */
#include "search/search.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/testing/testing.h"
#include "base/tempdir.h"
#include "search/find_all.h"
#include "search/rg.h"

namespace zuv::search {
namespace {

using ::testing::ElementsAre;

TEST(BaseArgs, OrderOfOptions) {
  Options o;
  o.Include = "*.txt";
  o.Exclude = "vendor/**";
  o.Query = "widget";
  EXPECT_THAT(BaseArgs(o, true),
              ElementsAre("--json", "--max-count=100", "--max-columns=1000", "--ignore-case",
                          "--fixed-strings", "--glob", "*.txt", "--glob", "!vendor/**", "--", "widget"));
  // The include list splits into three entries; the blank middle one vanishes and the others lose
  // their spaces. The query looks like an option, yet comes out unchanged behind "--".
  o = Options{true, true, " *.txt , ,*.md", "a, b", "-e"};
  EXPECT_THAT(BaseArgs(o, false), ElementsAre("--json", "--case-sensitive", "--glob", "*.txt", "--glob",
                                              "*.md", "--glob", "!a", "--glob", "!b", "--", "-e"));
}

TEST(ParseRgMessage, ReadsHitsAndRefusesWrongShapes) {
  // The record carries absolute_offset, which RgMatchData has no field for; such extra members
  // must not spoil the line.
  auto m = ParseRgMessage(
      R"({"type":"match","data":{"path":{"text":"/w/a.txt"},"lines":{"text":"foo foo\r\n"},"line_number":3,)"
      R"("absolute_offset":9,"submatches":[{"match":{"text":"foo"},"start":0,"end":3},)"
      R"({"match":{"text":"foo"},"start":4,"end":7}]}})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Type, "match");
  std::vector<Match> got;
  AppendMatches(m->Data, m->Data.Path.Text, got);
  // One record with two submatches gives two hits that share line number and text. The text has
  // lost its "\r\n", while the spans stay as rg gave them.
  EXPECT_THAT(got, ElementsAre(Match{"/w/a.txt", 3, 0, 3, "foo foo"}, Match{"/w/a.txt", 3, 4, 7, "foo foo"}));

  // Names and lines that are not UTF-8 come in base64.
  auto bytes = ParseRgMessage(
      R"({"type":"match","data":{"path":{"bytes":"L3cvY/8udHh0"},"lines":{"bytes":"aGX/bGxvDQo="},)"
      R"("line_number":1,"submatches":[{"match":{"text":"ll"},"start":3,"end":5}]}})");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->Data.Path.Text, "/w/c\xff.txt");
  // The 0xFF byte counts as one in rg's offsets: in these six bytes "ll" sits at 3 to 5, as the
  // record says. Replacing the byte with a longer sequence would shift the span.
  EXPECT_EQ(TrimLineEnd(bytes->Data.Lines.Text), "he\xffllo");

  // Records of other kinds lack the hit's members or hold a null that isn't read. They still have
  // to parse, since callers filter by Type afterwards.
  EXPECT_TRUE(ParseRgMessage(R"({"type":"end","data":{"path":{"text":"/w/a.txt"},"binary_offset":null}})"));
  EXPECT_TRUE(ParseRgMessage(R"({"type":"summary","data":{"elapsed_total":{"secs":0}}})"));
  // Each entry breaks one rule: not an object, a Type that is no string, or a member of the wrong
  // type. A line number must be a whole int64_t, so 1.5 fails, and so does 9223372036854775808,
  // one past the maximum.
  for (const char* bad :
       {"", "not json", "[1]", R"({"type":7})", R"({"type":"match","data":[]})",
        R"({"type":"match","data":{"line_number":1.5}})",
        R"({"type":"match","data":{"line_number":9223372036854775808}})",
        R"({"type":"match","data":{"path":"/w/a"}})", R"({"type":"match","data":{"submatches":{}}})"})
    EXPECT_FALSE(ParseRgMessage(bad)) << bad;
}

TEST(AppendMatches, SkipsEmptyPathsAndBackwardSpans) {
  RgMatchData d;
  d.Lines.Text = "abc\n";
  d.LineNumber = 1;
  // The first span starts before 0 and the second ends before it starts, so both are dropped. The
  // empty span 1 to 1 stays, and so does 0 to 9, although the line has three bytes: ends are not
  // clipped to the text.
  d.Submatches = {{{}, -1, 2}, {{}, 2, 1}, {{}, 1, 1}, {{}, 0, 9}};
  std::vector<Match> got;
  AppendMatches(d, "", got);
  EXPECT_TRUE(got.empty());
  AppendMatches(d, "/w/a", got);
  EXPECT_THAT(got, ElementsAre(Match{"/w/a", 1, 1, 1, "abc"}, Match{"/w/a", 1, 0, 9, "abc"}));
}

TEST(LineSplitter, LinesAcrossPiecesAndTheLimit) {
  LineSplitter s;
  std::vector<std::string> lines;
  auto keep = [&](std::string_view l) { lines.emplace_back(l); };
  // "tw" has no line ending yet, so it waits in the splitter until the next piece brings "o\n".
  // The empty line between the two "\n" is handed on too.
  EXPECT_TRUE(s.Feed("one\r\ntw", keep));
  EXPECT_TRUE(s.Feed("o\n\nthree\r", keep));
  // "three\r" never gets its "\n"; Finish hands it on and still drops the "\r".
  s.Finish(keep);
  EXPECT_THAT(lines, ElementsAre("one", "two", "", "three"));

  LineSplitter big;
  lines.clear();
  // Each half is 524,289 bytes, under the limit alone; together they make 1,048,578, two bytes
  // over it.
  const std::string half(LineSplitter::kMaxLine / 2 + 1, 'x');
  EXPECT_TRUE(big.Feed("short\n" + half, keep));
  // No onOverlong is given, so passing the limit stops the splitter. "after" is lost although it
  // lies in the same piece, and the next Feed is refused as well.
  EXPECT_FALSE(big.Feed(half + "\nafter\n", keep));
  EXPECT_FALSE(big.Feed("more\n", keep));
  EXPECT_THAT(lines, ElementsAre("short"));
}

TEST(LineSplitter, AnOverlongLineIsReportedByItsHeadAndTheRestGoesOn) {
  LineSplitter s;
  std::vector<std::string> lines, heads;
  auto keep = [&](std::string_view l) { lines.emplace_back(l); };
  auto report = [&](std::string_view head) {
    heads.emplace_back(head);
    return true;
  };
  // The overlong line comes in pieces and passes the limit in the middle of one.
  const std::string third(LineSplitter::kMaxLine / 3 + 7, 'y');
  // A third is 349,532 bytes. With "head:" the line holds 699,069 bytes after two pieces, and the
  // first half of the third piece takes it to 1,048,601, past the limit of 1,048,576.
  EXPECT_TRUE(s.Feed("before\n" + std::string("head:") + third, keep, report));
  EXPECT_TRUE(s.Feed(third, keep, report));
  EXPECT_TRUE(s.Feed(third + third, keep, report));
  // This piece begins inside the line being dropped. Its "\n" ends the skipping, so "after" is
  // read normally and the head is not reported again.
  EXPECT_TRUE(s.Feed(third + "\r\nafter\r\n", keep, report));
  EXPECT_TRUE(s.Feed("tail", keep, report));
  s.Finish(keep);
  EXPECT_THAT(lines, ElementsAre("before", "after", "tail"));
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_EQ(heads[0].size(), LineSplitter::kOverlongHead);
  EXPECT_TRUE(heads[0].starts_with("head:yyy"));

  // Two overlong lines in one piece, and one still open when the stream ends.
  LineSplitter two;
  lines.clear();
  heads.clear();
  const std::string big(LineSplitter::kMaxLine + 1, 'z');
  // The line starting with "d" has no "\n", so its head must be reported as soon as it passes the
  // limit. Finish takes no onOverlong and must not hand the dropped rest on as a line.
  EXPECT_TRUE(two.Feed("a" + big + "\nb" + big + "\nc\nd" + big, keep, report));
  two.Finish(keep);
  EXPECT_THAT(lines, ElementsAre("c"));
  EXPECT_EQ(heads.size(), 3u);

  // Refusing stops the splitter.
  LineSplitter stop;
  lines.clear();
  EXPECT_FALSE(stop.Feed(big + "\nlater\n", keep, [](std::string_view) { return false; }));
  // The stop is permanent: a callback that would accept the line does not revive the splitter.
  EXPECT_FALSE(stop.Feed("more\n", keep, report));
  EXPECT_TRUE(lines.empty());
}

// A head is cut-off JSON and can't be parsed whole, so the path has to be found by itself. An
// escaped quote or a brace inside the name must not end it. A path that is cut short, empty or not
// a string gives nothing, and neither does the word "path" as a value.
TEST(OverlongRecordPath, ReadsThePathFromTheHeadOfAMatch) {
  const std::string line = "x" + std::string(70000, 'q');
  struct Case {
    std::string head;
    std::optional<std::string> path;
  } cases[] = {
      {R"({"type":"match","data":{"path":{"text":"/w/min.js"},"lines":{"text":")" + line, "/w/min.js"},
      {R"({"type":"match","data":{"path":{"text":"/w/a\"}\u00e9.js"},"lines":)", "/w/a\"}\u00e9.js"},
      {R"({"type":"match","data":{"path":{"bytes":"L3cvY/8udHh0"},"lines":)", "/w/c\xff.txt"},
      {R"({"type":"context","data":{"path":{"text":"/w/min.js"},"lines":)", std::nullopt},
      {R"({"type":"match","data":{"path":{"text":"/w/cut)", std::nullopt},
      {R"({"type":"match","data":{"path":{"text":""},"lines":)", std::nullopt},
      {R"({"type":"match","data":{"path":{"text":{"x":1}},"lines":)", std::nullopt},
      {R"({"type":"match","data":{"lines":{"text":"path"}})", std::nullopt},
  };
  // The message shows just 80 bytes of the head, as the first one runs past 70,000.
  for (const auto& c : cases) EXPECT_EQ(OverlongRecordPath(c.head), c.path) << c.head.substr(0, 80);
}

// The hits of a real rg over dir, as the search panel asks for them.
std::vector<Match> search(const std::string& dir, const Options& o, RgRun* run = nullptr) {
  auto rg = base::LookPath("rg");
  EXPECT_TRUE(rg) << "rg is installed by scripts/setup";
  std::vector<Match> out;
  // ASSERT macros can't be used in a function that returns a value, so the failed EXPECT is
  // followed by a plain return before rg is dereferenced.
  if (!rg) return out;
  auto args = BaseArgs(o, true);
  // BaseArgs ends with the query, so the folder must be appended after it; rg takes what follows
  // the pattern as paths.
  args.push_back(dir);
  RgRun r = RunRg(base::Context::Background(), *rg, args, [&](std::string_view line) {
    auto m = ParseRgMessage(line);
    if (m && m->Type == "match") AppendMatches(m->Data, m->Data.Path.Text, out);
  });
  if (run) *run = r;
  return out;
}

TEST(RunRg, RealSearches) {
  base::TempDir dir;
  dir.WriteFile("dash.txt", "grep -e here\n");
  dir.WriteFile("two.txt", "say hello, hello\n");
  dir.WriteFile("crlf.txt", "windows hello\r\n");
  dir.WriteFile("latin1.txt", "caf\xe9 hello\n");
  dir.WriteFile("odd\xff.txt", "hello odd\n");

  RgRun run;
  // "-e" is found as text at bytes 5 to 7 of "grep -e here". Without the "--" rg would take it for
  // an option.
  auto dash = search(dir.path(), {false, false, "", "", "-e"}, &run);
  EXPECT_FALSE(run.Start);
  EXPECT_FALSE(run.Wait);
  EXPECT_THAT(dash, ElementsAre(Match{dir.Join("dash.txt"), 1, 5, 7, "grep -e here"}));

  auto hello = search(dir.path(), {true, false, "", "", "hello"});
  // rg searches files in parallel, so the order of hits between files is not fixed. Grouping by
  // file leaves just the order within one file to compare.
  std::map<std::string, std::vector<Match>> byFile;
  for (const auto& m : hello) byFile[m.FilePath].push_back(m);
  EXPECT_THAT(byFile[dir.Join("two.txt")],
              ElementsAre(Match{dir.Join("two.txt"), 1, 4, 9, "say hello, hello"},
                          Match{dir.Join("two.txt"), 1, 11, 16, "say hello, hello"}));
  EXPECT_THAT(byFile[dir.Join("crlf.txt")],
              ElementsAre(Match{dir.Join("crlf.txt"), 1, 8, 13, "windows hello"}));
  // The Latin-1 byte 0xE9 counts as one, so "hello" starts at 5. In UTF-8 the same letter would
  // take two bytes and move it to 6.
  EXPECT_THAT(byFile[dir.Join("latin1.txt")],
              ElementsAre(Match{dir.Join("latin1.txt"), 1, 5, 10, "caf\xe9 hello"}));
  EXPECT_THAT(byFile[dir.Join("odd\xff.txt")],
              ElementsAre(Match{dir.Join("odd\xff.txt"), 1, 0, 5, "hello odd"}));

  // Nothing found is exit status 1; a bad expression is status 2.
  EXPECT_TRUE(search(dir.path(), {false, false, "", "", "absent"}, &run).empty());
  EXPECT_EQ(run.Wait.message(), "exit status 1");
  // UseRegex must be set here: with --fixed-strings "(" would be an ordinary character and no
  // error.
  search(dir.path(), {false, true, "", "", "("}, &run);
  EXPECT_EQ(run.Wait.message(), "exit status 2");
}

TEST(RunRg, OverlongLineKillsTheProgram) {
  base::TempDir dir;
  // The two million bytes of "x" pass the 1 MiB limit, and the sleep then keeps the script alive,
  // so an early end can come from the kill alone.
  std::string prog =
      dir.WriteFile("rg", "#!/bin/sh\nhead -c 2000000 /dev/zero | tr '\\0' x\necho\nsleep 30\n");
  chmod(prog.c_str(), 0755);
  int lines = 0;
  RgRun r = RunRg(base::Context::Background(), prog, {}, [&](std::string_view) { ++lines; });
  EXPECT_EQ(lines, 0);
  EXPECT_EQ(r.Read, ErrLineTooLong());
  EXPECT_EQ(r.Wait.message(), "signal: killed");

  // A program that can't be started is told by Start, not by an exit status in Wait.
  RgRun missing = RunRg(base::Context::Background(), dir.Join("absent"), {}, [](std::string_view) {});
  EXPECT_TRUE(missing.Start);
}

TEST(RunRg, AMinifiedFileIsCountedAndTheOtherHitsAreRead) {
  base::TempDir dir;
  // One line of over 6 MiB. --max-columns is among the arguments but does not shorten JSON
  // records, so the hit's record passes the splitter's limit.
  dir.WriteFile("min.js", "var a=1;" + std::string(6 << 20, ';') + "needle;\n");
  dir.WriteFile("good.txt", "a needle here\n");
  auto rg = base::LookPath("rg");
  ASSERT_TRUE(rg);
  Options o{false, false, "", "", "needle"};
  auto args = BaseArgs(o, true);
  args.push_back(dir.path());
  std::vector<Match> hits;
  std::vector<std::string> overlong;
  RgRun r = RunRg(
      base::Context::Background(), *rg, args,
      [&](std::string_view line) {
        auto m = ParseRgMessage(line);
        if (m && m->Type == "match") AppendMatches(m->Data, m->Data.Path.Text, hits);
      },
      [&](std::string_view head) {
        // A head without a readable path is listed as "?", so it fails the comparison below
        // instead of going unnoticed.
        overlong.push_back(OverlongRecordPath(head).value_or("?"));
        return true;
      });
  // Returning true let the run go on to its normal end: neither Read nor Wait is set, and the
  // small file's hit is kept.
  EXPECT_FALSE(r.Read);
  EXPECT_FALSE(r.Wait) << r.Wait.message();
  EXPECT_THAT(overlong, ElementsAre(dir.Join("min.js")));
  EXPECT_THAT(hits, ElementsAre(Match{dir.Join("good.txt"), 1, 2, 8, "a needle here"}));
}


// A stand-in rg at dir/rg running body; its arguments go to dir/args.log, one run a line.
LookPathFn standIn(base::TempDir& dir, const std::string& body) {
  // Each run appends its argument count, which is enough to tell how paths were split. The name is
  // always "rg", so a second call for the same folder replaces the first script.
  std::string prog = dir.WriteFile("rg", "#!/bin/sh\necho \"$#\" >> '" + dir.Join("args.log") + "'\n" + body + "\n");
  chmod(prog.c_str(), 0755);
  return [prog](std::string_view) -> base::Result<std::string> { return prog; };
}

TEST(FindAllMatches, NothingToSearchLooksNothingUp) {
  int looked = 0;
  LookPathFn look = [&](std::string_view) -> base::Result<std::string> {
    ++looked;
    return base::Error::New("not found");
  };
  const auto ctx = base::Context::Background();
  // Default options have an empty query, which ends the search before the lookup, just as an empty
  // path list does below.
  auto noQuery = FindAllMatches(ctx, {}, {"/w/a.txt"}, look);
  ASSERT_TRUE(noQuery);
  EXPECT_TRUE(noQuery->empty());
  auto noPaths = FindAllMatches(ctx, {false, false, "", "", "x"}, {}, look);
  ASSERT_TRUE(noPaths);
  EXPECT_EQ(looked, 0);
  // With both a query and a path the lookup does run, and its error comes back unchanged.
  auto missing = FindAllMatches(ctx, {false, false, "", "", "x"}, {"/w/a.txt"}, look);
  EXPECT_EQ(missing.error().message(), "not found");
}

TEST(FindAllMatches, PathsRunInBatchesOfAtMost8000Bytes) {
  base::TempDir dir;
  auto look = standIn(dir, "exit 1");
  std::vector<std::string> paths;
  for (int i = 0; i < 300; ++i) {
    std::string p = "/" + std::string(95, 'p') + std::to_string(1000 + i);
    // The batch arithmetic rests on this size: a slash, 95 letters and four digits make 100 bytes.
    ASSERT_EQ(p.size(), 100u);
    paths.push_back(p);
  }
  auto r = FindAllMatches(base::Context::Background(), {false, false, "", "", "x"}, paths, look);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->empty());
  // Five arguments come before the paths: --json --ignore-case --fixed-strings -- x.
  EXPECT_EQ(zuv::testing::ReadFile(dir.Join("args.log")), "85\n85\n85\n65\n");

  // A path longer than the limit gets a batch of its own rather than being dropped or split.
  EXPECT_THAT(BatchPaths({std::string(9000, 'a'), "b", "c"}),
              ElementsAre(ElementsAre(std::string(9000, 'a')), ElementsAre("b", "c")));
}

TEST(FindAllMatches, RealSearchesAndTheirFailures) {
  base::TempDir dir;
  const std::string crlf = dir.WriteFile("crlf.txt", "one hello, hello\r\n");
  const std::string plain = dir.WriteFile("sub/plain.txt", "no\nhello\n");
  const auto ctx = base::Context::Background();

  // The second path goes in with "sub/.." inside and its hits are expected under the cleaned name,
  // so results can't be looked up by the spelling passed in.
  auto r = FindAllMatches(ctx, {false, false, "", "", "HELLO"}, {crlf, dir.Join("sub/../sub/plain.txt")});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_THAT(*r, ElementsAre(std::pair{crlf, std::vector<Match>{{crlf, 1, 4, 9, "one hello, hello"},
                                                                 {crlf, 1, 11, 16, "one hello, hello"}}},
                              std::pair{plain, std::vector<Match>{{plain, 2, 0, 5, "hello"}}}));

  // rg ends with status 1 when nothing matches; that counts as success with no hits, while status
  // 2 below is an error.
  auto none = FindAllMatches(ctx, {false, false, "", "", "absent"}, {crlf, plain});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  auto bad = FindAllMatches(ctx, {false, true, "", "", "("}, {crlf});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "exit status 2");
}

TEST(FindAllMatches, CancellingOrAnOverlongLineKeepsNothing) {
  base::TempDir dir;
  const std::string hit = R"({"type":"match","data":{"path":{"text":"/w/a"},"lines":{"text":"x\n"},)"
                          R"("line_number":1,"submatches":[{"match":{"text":"x"},"start":0,"end":1}]}})";
  // The hit is printed before the sleep, so a match already exists when the deadline passes; the
  // result must be the error all the same, not a partial list.
  auto slow = standIn(dir, "echo '" + hit + "'\nexec sleep 30");
  auto [ctx, cancel] = base::WithDeadline(base::Context::Background(),
                                          base::Context::Clock::now() + std::chrono::milliseconds(300));
  const auto started = std::chrono::steady_clock::now();
  auto r = FindAllMatches(ctx, {false, false, "", "", "x"}, {"/w/a"}, slow);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), base::ErrDeadlineExceeded());
  // The bound lies well above the 300 ms deadline for slow machines, yet below the 30 seconds a
  // surviving sleep would take.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << "rg was not killed";

  auto overlong = standIn(dir, "echo '" + hit + "'\nhead -c 2000000 /dev/zero | tr '\\0' x\necho");
  auto big = FindAllMatches(base::Context::Background(), {false, false, "", "", "x"}, {"/w/a"}, overlong);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), ErrLineTooLong());
}

}  // namespace
}  // namespace zuv::search
