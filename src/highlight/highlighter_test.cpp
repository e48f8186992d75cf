/*
 * Checks that a highlighter's runs stay right, and cost little, while its text is edited, drawn
 * and restyled. Most tests build a line list or a buffer, ask for runs line by line and compare
 * styles or whole run lists, often against a fresh highlighter that has no history to get wrong.
 * When a buffer is edited, SyncBuffer has to run before lines are read again, which Frame does in
 * one go. Cost is checked through counters of tokenizations, known states, cached bytes and queued
 * highlighters. The step scheduler, step clock, token theme and time limit are module-wide, so the
 * fixture resets them after each test.
 */
#include "highlight/highlighter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/buffer/buffer.h"
#include "core/buffer/column_index.h"
#include "core/buffer/utf8.h"

namespace zuv::highlight {
namespace {

using namespace std::chrono_literals;

// Copies the runs out, so that comparisons go by content and not by list identity; an absent list
// compares equal to an empty one.
std::vector<Span> Of(const SpanList& s) { return s ? *s : std::vector<Span>{}; }

// Makes the line handles both SetLines and HighlightLineAt take, so a test can use the same texts
// with or without a buffer.
buffer::LineList ListOf(const std::vector<std::string>& texts) {
  std::vector<buffer::Line> v;
  for (const auto& t : texts) v.emplace_back(t);
  return buffer::LineList(std::move(v));
}

std::vector<std::string> Repeat(const std::string& line, int n) { return std::vector<std::string>(size_t(n), line); }

// The style of the first span covering [start, end), or -1.
term::Style StyleAt(const SpanList& spans, int64_t start, int64_t end) {
  for (const auto& s : Of(spans))
    if (s.Start <= start && end <= s.End) return s.Style;
  // Also the answer when the range is covered only by two neighbouring spans together: one span
  // must hold all of it.
  return -1;
}

class HighlighterTest : public ::testing::Test {
 protected:
  // A loaded machine must not cut lines (the first one also compiles the grammar).
  void SetUp() override { SetTimeLimit(std::chrono::hours(1)); }
  void TearDown() override {
    // The schedulers and clocks that tests install capture their local variables by reference, and
    // those are gone once the test body ends; they have to be unhooked before anything calls them
    // again.
    SetStepScheduler(nullptr);
    SetStepClockForTesting(nullptr);
    SetTokenTheme(nullptr);
    textmate::SetTokenizerClockForTesting(nullptr);
    // Zero does not turn the limit off: it brings back the default of 100 ms, as the TimeLimit
    // test shows.
    SetTimeLimit(0ns);
  }
};

TEST_F(HighlighterTest, MergedEdit) {
  buffer::Buffer b;
  b.SetLines(ListOf(Repeat("x", 100)));
  const uint64_t v = b.Version();
  // An unchanged buffer gives no edit at all, not an edit of zero lines.
  EXPECT_FALSE(mergedEdit(b, v, 100)) << "no change";
  b.InsertLine(10, "new");
  b.SetLine(3, "changed");
  auto e = mergedEdit(b, v, 100);
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, std::make_tuple(3, 7, 8));
  EXPECT_FALSE(mergedEdit(b, v, 99)) << "the document's line count does not fit the ring";
  EXPECT_FALSE(mergedEdit(b, b.Version() + 1, 101)) << "a version ahead of the buffer";
  // With the insert and the first SetLine this makes 65 changes since v. Repeated changes of the
  // same line each take their own place in the ring.
  for (int i = 0; i < 63; ++i) b.SetLine(0, "again");
  EXPECT_FALSE(mergedEdit(b, v, 100)) << "65 changes: the ring no longer covers them";
  // One version later there are 64 changes to explain, which the ring still holds. The document
  // then already had the inserted line, hence 101 and not 100.
  EXPECT_TRUE(mergedEdit(b, v + 1, 101));

  buffer::Buffer d;
  d.SetLines(ListOf(Repeat("x", 10)));
  const uint64_t w = d.Version();
  d.DeleteLine(9);
  d.InsertLine(0, "top");
  // Deleting the last line and inserting a first one leaves the count at 10, yet the fold spans
  // both ends of the document, so all 10 lines count as replaced.
  EXPECT_EQ(mergedEdit(d, w, 10), std::make_tuple(0, 10, 10));
}

TEST_F(HighlighterTest, EditRetokenizesOnlyFromTheEditedLine) {
  auto h = New("big.c");
  ASSERT_TRUE(h);
  buffer::Buffer b;
  auto texts = Repeat("int x = 1;", 5001);
  texts[0] = "/* open";
  texts[1] = "close */";
  b.SetLines(ListOf(texts));
  h->SyncBuffer(b);
  // No step scheduler is set here, so nothing is deferred and this one request tokenizes the whole
  // file, far beyond the synchronous allowance.
  EXPECT_EQ(StyleAt(h->HighlightLineAt(b.Lines(), 5000), 0, 3), 45);
  const int64_t before = h->document().tokenizations();
  // A highlighter starts with a document of its own, of this type; after ShareTokens it would be a
  // sharedDoc and this reference cast would throw.
  auto& doc = dynamic_cast<textmateDoc&>(h->document()).doc();
  const int64_t copies = doc.stateCopiesForTesting();
  b.SetLine(4999, "int y = 2;");
  h->SyncBuffer(b);
  EXPECT_EQ(h->document().MaterializedLines(), 5000) << "the states before the edit stay";
  EXPECT_EQ(StyleAt(h->HighlightLineAt(b.Lines(), 4999), 4, 5), -1);
  EXPECT_EQ(StyleAt(h->HighlightLineAt(b.Lines(), 5000), 0, 3), 45);
  EXPECT_LE(h->document().tokenizations() - before, 2);
  EXPECT_EQ(doc.stateCopiesForTesting(), copies) << "no saved state was copied";

  // A comment opened at line 4999 reaches line 5000.
  b.SetLine(4999, "/* again");
  h->SyncBuffer(b);
  EXPECT_EQ(StyleAt(h->HighlightLineAt(b.Lines(), 5000), 0, 3), 24);
}

// A view of rows lines from top as a frame draws it, after catching up with the buffer.
std::vector<std::vector<Span>> Frame(Highlighter& h, const buffer::Buffer& b, int64_t top, int64_t rows);

// Typing at the end of a long line past the length limit: the highlighter, with its own
// document or one sharing results, holds no handle of the line, which the buffer then
// changes in place; every line reads as in a fresh highlighter.
TEST_F(HighlighterTest, TypingOnALongLinePastTheLimitLeavesItInPlace) {
  // Both kinds of document are tried because each keeps results in its own way, and either could
  // hold on to the line.
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared results" : "own document");
    auto h = New("big.c");
    ASSERT_TRUE(h);
    if (shared) h->ShareTokens(nullptr);
    buffer::Buffer b;
    b.SetLines(ListOf({"int a;", std::string(buffer::kIndexedLineBytes, 'x'), "int b = 2;"}));
    Frame(*h, b, 0, 3);
    const int64_t end = buffer::RuneCount(b.Lines()[1]);
    b.InsertRune(1, end, U'y');  // copied once, with room to grow
    Frame(*h, b, 0, 3);
    // The address of the line's bytes is the probe: if anything still shared the line, the next
    // insert would have to copy it and the address would change.
    const char* block = b.Lines()[1].data();
    for (int i = 1; i <= 3; ++i) {
      // The line already has one rune more than end after the insert above, so end + i is its
      // current end on each pass.
      b.InsertRune(1, end + i, U'z');
      const auto got = Frame(*h, b, 0, 3);
      EXPECT_EQ(b.Lines()[1].data(), block) << "key " << i;
      auto fresh = New("big.c");
      // Staying in place must not mean stale runs: the buffer changed bytes the highlighter had
      // seen before, so the result is checked against one that never saw them.
      EXPECT_EQ(got, Frame(*fresh, b, 0, 3)) << "key " << i;
    }
  }
}

std::vector<std::vector<Span>> Frame(Highlighter& h, const buffer::Buffer& b, int64_t top, int64_t rows) {
  // Syncing comes first, so that states and runs belonging to the old text are dropped before any
  // line is read.
  h.SyncBuffer(b);
  std::vector<std::vector<Span>> out;
  // Rows past the end of the buffer are left out, so the result can be shorter than rows.
  for (int64_t i = top; i < top + rows && i < b.LineCount(); ++i) out.push_back(Of(h.HighlightLineAt(b.Lines(), i)));
  return out;
}

// A C file whose every tenth line opens a block.
std::vector<std::string> BlockCLines(int n) {
  auto texts = Repeat("  int v = a * 2; // note", n);
  for (int i = 0; i < n; i += 10) texts[size_t(i)] = "static int f_" + std::to_string(i) + "(int a) {";
  return texts;
}

TEST_F(HighlighterTest, AKeystrokeThatKeepsItsLinesEndStateTokenizesOnlyThatLine) {
  int scheduled = 0;
  SetStepScheduler([&] { scheduled++; });  // as on the UI loop
  auto h = New("a.c");
  ASSERT_TRUE(h);
  buffer::Buffer b;
  b.SetLines(ListOf(BlockCLines(300)));
  Frame(*h, b, 0, 50);
  // Typing into a line that opens a block: its end state is made anew by every
  // tokenization, equal to the saved one.
  std::string line = b.Lines()[10].str();
  for (int key = 0; key < 5; ++key) {
    const int64_t before = h->document().tokenizations();
    // In "static int f_10(int a) {" column 13 is just behind the underscore, so the name grows to
    // f_x10 and the line still opens its block.
    line.insert(13, "x");  // inside the function's name
    b.SetLine(10, line);
    // Drawing three times shows that the later frames add no work: the count below covers all
    // three together.
    for (int frame = 0; frame < 3; ++frame) Frame(*h, b, 0, 50);
    EXPECT_EQ(h->document().tokenizations() - before, 1) << "key " << key;
  }
  EXPECT_EQ(h->document().MaterializedLines(), 51) << "nothing below the view was tokenized";
}

// Edits that change where a line ends (a comment or string opened or closed) recolour
// the lines below within the same frame, as a fresh highlighter colours them.
TEST_F(HighlighterTest, AnEditThatChangesItsLinesEndStateRecoloursTheLinesBelow) {
  struct edit {
    const char* what;
    std::function<void(buffer::Buffer&)> apply;
  };
  const std::vector<edit> cases = {
      {"a comment opened", [](buffer::Buffer& b) { b.SetLine(31, "  int w = 1; /* open"); }},
      {"a comment opened on a new line", [](buffer::Buffer& b) { b.InsertLine(30, "/*"); }},
      {"the comment closed earlier", [](buffer::Buffer& b) { b.SetLine(8, "  */ int w;"); }},
      {"the comment's opening removed", [](buffer::Buffer& b) { b.SetLine(5, "  int w = 0;"); }},
      {"the comment's opening line deleted", [](buffer::Buffer& b) { b.DeleteLine(5); }},
      {"a string continued past its line", [](buffer::Buffer& b) { b.SetLine(40, "  char *s = \"a\\"); }},
      {"the continued string closed", [](buffer::Buffer& b) { b.SetLine(45, "  char *t = \"b\";"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto texts = BlockCLines(300);
    texts[5] = "  /* a comment opened";
    texts[20] = "  and closed */ int u;";
    texts[45] = "  char *t = \"b\\";  // continued on the next line
    auto h = New("a.c");
    ASSERT_TRUE(h);
    buffer::Buffer b;
    b.SetLines(ListOf(texts));
    const auto before = Frame(*h, b, 0, 60);
    c.apply(b);
    const auto after = Frame(*h, b, 0, 60);
    auto fresh = New("a.c");
    // The fresh highlighter gives the expected colours; the comparison with the earlier frame
    // below makes sure the edit had an effect to begin with.
    EXPECT_EQ(after, Frame(*fresh, b, 0, 60));
    EXPECT_NE(after, before);
    // The change reaches past the edited line.
    int changed = 0;
    // Rows are compared by position, so lines shifted by an insert or delete may count as changed
    // too. At least three are asked for, so two or more besides the edited one must differ.
    for (size_t i = 0; i + 1 < std::min(after.size(), before.size()); ++i) changed += after[i] != before[i];
    EXPECT_GE(changed, 3);
  }
}

TEST_F(HighlighterTest, AnotherBufferOrAnOldVersionReloadsWhole) {
  auto h = New("a.c");
  ASSERT_TRUE(h);
  buffer::Buffer a, b;
  a.SetLines(ListOf({"int a;", "int b;"}));
  b.SetLines(ListOf({"/* x", "int b; */"}));
  h->SyncBuffer(a);
  EXPECT_EQ(StyleAt(h->HighlightLineAt(a.Lines(), 1), 0, 3), 45);
  h->SyncBuffer(b);  // same line count, same version, another buffer
  EXPECT_EQ(StyleAt(h->HighlightLineAt(b.Lines(), 1), 0, 3), 24);
  h->SyncBuffer(a);
  for (int i = 0; i < 65; ++i) a.SetLine(0, i % 2 ? "int a;" : "/* a");  // ends opening a comment
  h->SyncBuffer(a);
  EXPECT_EQ(StyleAt(h->HighlightLineAt(a.Lines(), 1), 0, 3), 24);
}

TEST_F(HighlighterTest, LongFileOpenedAtItsEndIsQueuedOnceAndStepped) {
  int scheduled = 0;
  SetStepScheduler([&] { scheduled++; });
  auto now = std::chrono::steady_clock::time_point{};
  // Each reading moves the clock on by 1 ms, so a step's budget runs out after a fixed number of
  // readings however fast the machine is.
  SetStepClockForTesting([&] { return now += 1ms; });
  auto h = New("long.c");
  ASSERT_TRUE(h);
  auto texts = Repeat("int x;", 10000);
  texts[0] = "/*";
  texts[9999] = "int y; */";
  auto lines = ListOf(texts);
  const auto quick = Of(h->HighlightLine("int y; */"));
  ASSERT_EQ(StyleAt(h->HighlightLine("int y; */"), 0, 3), 45);
  for (int64_t i = 9960; i < 10000; ++i) {
    auto spans = h->HighlightLineAt(lines, i);
    if (i == 9999) {
      // The comment's opening is almost 10000 lines above and not yet reached, so the provisional
      // runs match those of the line by itself.
      EXPECT_EQ(Of(spans), quick);
    }
  }
  // Forty lines were asked for, yet the highlighter joined the queue once and asked for one step.
  EXPECT_EQ(scheduled, 1);
  EXPECT_EQ(waitingForTesting(), 1u);
  EXPECT_TRUE(h->stepping());
  int steps = 0;
  while (Step(4ms)) steps++;
  EXPECT_GT(steps, 100) << "each step ends after about four lines of the fake clock";
  EXPECT_FALSE(h->stepping());
  EXPECT_EQ(Of(h->HighlightLineAt(lines, 9999)), (std::vector<Span>{{0, 9, 24}}));
  EXPECT_FALSE(Step(4ms));
  // Step does not call the scheduler for the work that remains; its caller goes on for as long as
  // it returns true.
  EXPECT_EQ(scheduled, 1);

  // A request the known states already cover is answered at once.
  EXPECT_EQ(Of(h->HighlightLineAt(lines, 5)), (std::vector<Span>{{0, 6, 24}}));
  EXPECT_EQ(waitingForTesting(), 0u);
}

TEST_F(HighlighterTest, DeferralSettings) {
  SetStepScheduler([] {});
  auto texts = Repeat("int x;", 50);
  auto lines = ListOf(texts);
  {
    auto h = New("a.c");
    h->SetSyncLines(0);
    h->HighlightLineAt(lines, 1);
    EXPECT_TRUE(h->stepping()) << "no synchronous allowance: every unknown line defers";
    h->Close();
    EXPECT_EQ(waitingForTesting(), 0u);
  }
  {
    auto h = New("a.c");
    h->SetSyncLines(0);
    h->Synchronous();
    EXPECT_EQ(StyleAt(h->HighlightLineAt(lines, 49), 0, 3), 45);
    EXPECT_FALSE(h->stepping());
  }
  {
    auto h = New("a.c");
    h->SetSyncLines(0);
    h->HighlightLineAt(lines, 49);
    EXPECT_EQ(waitingForTesting(), 1u);
  }
  EXPECT_EQ(waitingForTesting(), 0u) << "a destroyed highlighter leaves the queue";
  // Without a scheduler nobody would be asked to run Step, so a deferred line might never get its
  // exact colours; the request does the work itself.
  SetStepScheduler(nullptr);
  auto h = New("a.c");
  h->SetSyncLines(0);
  EXPECT_EQ(StyleAt(h->HighlightLineAt(lines, 49), 0, 3), 45) << "no scheduler: nothing defers";
  // A line index outside the document, on either side, gives an absent list.
  EXPECT_EQ(h->HighlightLineAt(lines, -1), nullptr);
  EXPECT_EQ(h->HighlightLineAt(lines, 50), nullptr);
}

TEST_F(HighlighterTest, NewTokenThemeRebuildsEveryCachedSpan) {
  auto h = New("a.c");
  auto lines = ListOf({"typedef int T;"});
  EXPECT_EQ(StyleAt(h->HighlightLineAt(lines, 0), 0, 7), 26);
  EXPECT_EQ(StyleAt(h->HighlightLine("typedef int T;"), 0, 7), 26);
  SetTokenTheme(NewTokenTheme({{"keyword", "#ff0000", std::nullopt}, {"storage", "#00ff00", "bold"}}));
  // The text has not changed, so caches that go by text or line would still answer with the old
  // styles. The theme change has to empty them, both for document lines and for single lines, and
  // again when the theme is removed.
  EXPECT_EQ(StyleAt(h->HighlightLineAt(lines, 0), 0, 7), term::TokenStyle(4));
  EXPECT_EQ(StyleAt(h->HighlightLineAt(lines, 0), 8, 11), term::TokenStyle(9));
  EXPECT_EQ(StyleAt(h->HighlightLine("typedef int T;"), 0, 7), term::TokenStyle(4));
  SetTokenTheme(nullptr);
  EXPECT_EQ(StyleAt(h->HighlightLineAt(lines, 0), 0, 7), 26);
}

TEST_F(HighlighterTest, StringAt) {
  auto h = New("a.c");
  buffer::Buffer b;
  // Columns of the second line: the string's quotes are at 10 and 13, the comment starts at 16,
  // and the line ends at 22. StringAt is handed the buffer itself, and no SyncBuffer call is
  // needed before it.
  b.SetLines(ListOf({"int x;", "char *s = \"ab\"; // \"q\""}));
  struct Case {
    int64_t line, col;
    std::pair<bool, bool> want;
  };
  const Case cases[] = {
      {1, 11, {true, true}},    // just after the opening quote
      {1, 13, {true, true}},    // at the closing quote
      {1, 0, {false, true}},
      {1, 19, {false, true}},   // a quote inside a comment
      {1, 22, {false, true}},   // the end of the line
      {1, 23, {false, false}},  // past the end
      {1, -1, {false, false}},
      {2, 0, {false, false}},
      {-1, 0, {false, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(h->StringAt(b, c.line, c.col), c.want) << c.line << ":" << c.col;
}

TEST_F(HighlighterTest, SpanColumnsCountAStrayByteAsOneColumn) {
  auto h = New("a.c");
  auto lines = ListOf({"\xE9 int x;"});
  // The byte \xE9 followed by a space is not valid UTF-8. It still takes one column, which puts
  // int at columns 2 to 5.
  EXPECT_EQ(StyleAt(h->HighlightLineAt(lines, 0), 2, 5), 45);
  bool found = false;
  // StyleAt would accept a wider span as well, so the exact ends are checked here.
  for (const auto& s : Of(h->HighlightLineAt(lines, 0))) found |= s.Start == 2 && s.End == 5;
  EXPECT_TRUE(found);
}

TEST_F(HighlighterTest, EndToEndWithoutAndWithATokenTheme) {
  auto c = NewForLines("prog.c", std::vector<std::string>{"typedef int T; // note"});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->LanguageID(), "c");
  auto cLines = ListOf({"typedef int T; // note", "char *s = \"str\";"});
  auto md = New("README.md");
  ASSERT_TRUE(md);
  auto mdLines = ListOf({"# Title", "text"});
  // Run twice on the same two highlighters, so the second pass also proves that they take up a
  // theme set after they drew. The string's range 10 to 15 includes its quotes.
  auto check = [&](term::Style keyword, term::Style string, term::Style comment, term::Style heading) {
    EXPECT_EQ(StyleAt(c->HighlightLineAt(cLines, 0), 0, 7), keyword);
    EXPECT_EQ(StyleAt(c->HighlightLineAt(cLines, 0), 15, 22), comment);
    EXPECT_EQ(StyleAt(c->HighlightLineAt(cLines, 1), 10, 15), string);
    EXPECT_EQ(StyleAt(md->HighlightLineAt(mdLines, 0), 2, 7), heading);
    EXPECT_EQ(Of(md->HighlightLineAt(mdLines, 1)), std::vector<Span>{});
  };
  check(26, 25, 24, 37);
  SetTokenTheme(NewTokenTheme({{"keyword", "#111111", std::nullopt},
                               {"string", "#222222", std::nullopt},
                               {"comment", "#333333", "italic"},
                               {"markup.heading", "#444444", "bold"}}));
  check(term::TokenStyle(4), term::TokenStyle(8), term::TokenStyle(14), term::TokenStyle(17));
}

TEST_F(HighlighterTest, ConstructorsAndLanguage) {
  EXPECT_FALSE(New("file.unknown-extension"));
  // The name "script" fits no grammar; the interpreter in the first line decides. The same name
  // without such a line gives no highlighter, as checked below.
  auto sh = NewForLines("script", std::vector<std::string>{"#!/usr/bin/env bash", "echo"});
  ASSERT_TRUE(sh);
  EXPECT_EQ(sh->LanguageID(), "shellscript");
  EXPECT_NE(sh->Language(), "");
  EXPECT_FALSE(NewForLines("script", std::vector<std::string>{"echo"}));
  auto py = NewForLanguage("python");
  ASSERT_TRUE(py);
  EXPECT_EQ(py->LanguageID(), "python");
  auto tsx = New("a.tsx");
  ASSERT_TRUE(tsx);
  EXPECT_EQ(tsx->LanguageID(), "typescriptreact");
}

TEST_F(HighlighterTest, AdjacentTokensOfOneStyleMergeAndCachedListsAreShared) {
  auto h = New("a.c");
  auto lines = ListOf({"/* a */ x"});
  auto first = h->HighlightLineAt(lines, 0);
  // The opening mark, the text and the closing mark are all drawn as comment, so they come out as
  // one run; the x after them has no style and gets no run.
  EXPECT_EQ(Of(first), (std::vector<Span>{{0, 7, 24}}));
  // This compares the lists themselves and not their content: a second request must hand out the
  // same shared list.
  EXPECT_EQ(h->HighlightLineAt(lines, 0), first) << "the cached list itself";
  EXPECT_EQ(h->HighlightLine("/* a */ x"), h->HighlightLine("/* a */ x"));
}

TEST_F(HighlighterTest, TextKeyedCachesAreBoundedByBytes) {
  auto h = New("a.c");
  h->setCacheTextBytesForTesting(1000);
  std::vector<std::string> texts;
  // Each text is 207 or 208 bytes long, so four fit into the bound of 1000 and a fifth does not;
  // the bound is reached several times within 20 lines.
  for (int i = 0; i < 20; ++i) texts.push_back("int v" + std::to_string(i) + std::string(200, ' ') + ";");
  auto lines = ListOf(texts);
  for (int i = 0; i < 20; ++i) {
    h->HighlightLine(texts[size_t(i)]);
    h->HighlightLineAt(lines, i);
    EXPECT_LE(h->singleLinesForTesting().bytes, 1000u);
    EXPECT_LE(h->lastSpansBytesForTesting(), 1000u);
  }
  EXPECT_GT(h->lastSpansForTesting(), 0u);
  EXPECT_GT(h->singleLinesForTesting().m.size(), 0u);
  // Being too long for the cache only means that the text is not kept: its runs are still
  // returned.
  EXPECT_EQ(h->HighlightLine(std::string(2000, 'x')) != nullptr, true);
  EXPECT_LE(h->singleLinesForTesting().bytes, 1000u) << "a text over the bound is never kept";
}

// The line being typed into keeps its one remembered entry, and the byte count follows
// its text: the others stay until the typed line alone would pass the bound.
TEST_F(HighlighterTest, ALineTypedIntoKeepsOneRememberedEntry) {
  auto h = New("a.c");
  h->setCacheTextBytesForTesting(1000);
  std::vector<std::string> texts{"int a = 1;", "", "int c = 3;"};
  for (int key = 1; key <= 1200; ++key) {
    // The typed line grows by one byte per key, and the other two hold 10 bytes each, so the total
    // reaches 1000 at key 980.
    texts[1] += key % 7 ? 'x' : ' ';
    auto lines = ListOf(texts);
    for (int i = 0; i < 3; ++i) h->HighlightLineAt(lines, i);
    const size_t all = texts[0].size() + texts[1].size() + texts[2].size();
    if (all <= 1000) {
      ASSERT_EQ(h->lastSpansForTesting(), 3u) << "key " << key;
      // The typed line's former text has to be taken off the count when its entry is replaced;
      // otherwise every key would add the whole line again and the bound would soon empty the
      // cache.
      ASSERT_EQ(h->lastSpansBytesForTesting(), all) << "key " << key;
    } else {
      ASSERT_LE(h->lastSpansBytesForTesting(), 1000u) << "key " << key;
    }
  }
}

// A line the tokenizer leaves whole for its length is one run to its end, made again on
// every key without reading the line: no cache keeps its text.
TEST_F(HighlighterTest, ALinePastTheLengthLimitIsKeptInNoTextCache) {
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared token cache" : "document cache");
    auto h = New("a.c");
    if (shared) h->ShareTokens(nullptr);
    buffer::Buffer b;
    // 80001 characters, well over the limit of 20000 that the tokenize options set. The last one
    // takes two bytes, so a run that ended at the byte count would be one column too long.
    b.SetText("int a;\n" + std::string(80000, 'x') + "\xc3\xa9\n");
    for (int key = 0; key < 3; ++key) {
      h->SyncBuffer(b);
      h->HighlightLineAt(b.Lines(), 0);
      const SpanList spans = h->HighlightLineAt(b.Lines(), 1);
      ASSERT_EQ(Of(h->HighlightLine(b.Lines()[1].view())), Of(spans));
      EXPECT_EQ(h->lastSpansBytesForTesting(), b.Lines()[0].size()) << "only the short line";
      EXPECT_EQ(h->singleLinesForTesting().bytes, 0u);
      if (auto* doc = dynamic_cast<sharedDoc*>(&h->document()))
        EXPECT_EQ(doc->cache()->textBytes(), b.Lines()[0].size()) << "only the short line";
      else
        EXPECT_EQ(dynamic_cast<textmateDoc&>(h->document()).doc().cachedResultsForTesting(), 1);
      // The long line changes with every key, so a cache that did keep it would grow by about
      // 80000 bytes each time.
      b.InsertRune(1, 0, U'y');
    }
  }
}

TEST_F(HighlighterTest, TimeLimit) {
  SetTimeLimit(0ns);
  EXPECT_EQ(tokenizeOptions().TimeLimit, std::chrono::nanoseconds(100ms));
  SetTimeLimit(-5ms);
  EXPECT_EQ(tokenizeOptions().TimeLimit, std::chrono::nanoseconds(100ms));
  SetTimeLimit(7ms);
  EXPECT_EQ(tokenizeOptions().TimeLimit, std::chrono::nanoseconds(7ms));
  // The length limit is a separate option, which setting the time limit leaves alone.
  EXPECT_EQ(tokenizeOptions().MaxLineRunes, 20000);
}

}  // namespace
}  // namespace zuv::highlight
