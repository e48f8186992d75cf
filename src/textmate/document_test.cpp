#include "textmate/document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/buffer/column_index.h"

namespace zuv::textmate {
namespace {

std::shared_ptr<Grammar> CommentGrammar() {
  auto raw = ParseRawGrammar(R"json({"scopeName": "source.d", "patterns": [
    {"begin": "/\\*", "end": "\\*/", "name": "comment"}, {"match": "\\w+", "name": "word"}]})json");
  return Grammar::newGrammar("", *raw, {});
}

std::vector<std::string> Lines(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; i++) out.push_back("line" + std::to_string(i));
  return out;
}

TEST(DocumentTest, StateAtAndRanges) {
  Document d(CommentGrammar(), {});
  d.SetLines({"a /* b", "c", "*/ d"});
  auto [s0, ok0] = d.StateAt(0);
  EXPECT_TRUE(ok0);
  EXPECT_FALSE(s0);
  auto [s2, ok2] = d.StateAt(2);
  ASSERT_TRUE(ok2);
  EXPECT_EQ(s2->depth, 2);  // inside the comment
  auto [s3, ok3] = d.StateAt(3);
  ASSERT_TRUE(ok3);
  EXPECT_EQ(s3->depth, 1);
  EXPECT_FALSE(d.StateAt(4).second);
  EXPECT_FALSE(d.StateAt(-1).second);
  EXPECT_FALSE(d.Line(3).second);
  EXPECT_EQ(d.MaterializedLines(), 3);
  for (auto [s, e] : std::vector<std::pair<int, int>>{{-1, 0}, {2, 1}, {0, 4}})
    EXPECT_EQ(d.ReplaceLines(s, e, {"x"}).message(), "textmate: invalid document line range");
  EXPECT_EQ(d.Len(), 3u);
}

TEST(DocumentTest, StatesAreReusedWhenEndStatesMatch) {
  Document d(CommentGrammar(), {});
  d.SetLines(Lines(50));
  d.Line(49);
  const int64_t base = d.tokenizationsForTesting();
  EXPECT_EQ(base, 50);
  // Same texts: nothing changes.
  d.SetLines(Lines(50));
  EXPECT_EQ(d.MaterializedLines(), 50);
  // Identical replacement: nothing changes.
  ASSERT_TRUE(d.ReplaceLines(10, 11, {"line10"}).ok());
  EXPECT_EQ(d.MaterializedLines(), 50);
  // A line whose end state is unchanged: only it is tokenized again.
  ASSERT_TRUE(d.ReplaceLines(10, 11, {"edited"}).ok());
  EXPECT_EQ(d.MaterializedLines(), 11);
  d.Line(10);
  EXPECT_EQ(d.MaterializedLines(), 50);
  EXPECT_EQ(d.tokenizationsForTesting(), base + 1);
  // Opening a comment re-tokenizes down to the line that closes it; the states behind are adopted.
  ASSERT_TRUE(d.ReplaceLines(25, 26, {"end */"}).ok());
  d.Line(25);
  EXPECT_EQ(d.MaterializedLines(), 50);
  ASSERT_TRUE(d.ReplaceLines(20, 20, {"/* open"}).ok());
  d.Line(30);
  EXPECT_EQ(d.MaterializedLines(), 51);
  EXPECT_EQ(d.tokenizationsForTesting(), base + 1 + 1 + 7);
  EXPECT_EQ(d.StateAt(23).first->depth, 2);
  EXPECT_EQ(d.StateAt(27).first->depth, 1);
  // Deleting lines whose start and end states are equal keeps every state below.
  const int64_t before = d.tokenizationsForTesting();
  ASSERT_TRUE(d.ReplaceLines(40, 45, {}).ok());
  EXPECT_EQ(d.MaterializedLines(), 46);
  EXPECT_EQ(d.tokenizationsForTesting(), before);
}

TEST(DocumentTest, TypingDeepInTheTextCopiesNoSavedStates) {
  Document d(CommentGrammar(), {});
  auto lines = Lines(60000);
  d.SetLines(lines);
  d.StateAt(60000);
  const int64_t copies = d.stateCopiesForTesting();
  const int64_t tokenized = d.tokenizationsForTesting();
  std::string text = lines[50000];
  for (char c : std::string("typed")) {
    text += c;
    ASSERT_TRUE(d.ReplaceLines(50000, 50001, {text}).ok());
    d.Line(50000);
    EXPECT_EQ(d.MaterializedLines(), 60000);
  }
  EXPECT_EQ(d.stateCopiesForTesting(), copies);
  EXPECT_EQ(d.tokenizationsForTesting(), tokenized + 5);
}

// Edits, some of them before the previous one was re-tokenized, against a document
// built from scratch: every start state must agree.
TEST(DocumentTest, EditedStatesMatchAFreshDocument) {
  const std::vector<std::string> pool = {"a", "/* open", "close */", "b /* c */ d", "", "*/"};
  std::mt19937 rng(7);
  auto pick = [&](size_t n) { return size_t(rng() % n); };
  Document d(CommentGrammar(), {});
  std::vector<std::string> text;
  for (int i = 0; i < 40; i++) text.push_back(pool[pick(pool.size())]);
  d.SetLines(text);
  for (int step = 0; step < 400; step++) {
    const size_t start = pick(text.size() + 1);
    const size_t end = start + pick(std::min<size_t>(3, text.size() - start) + 1);
    std::vector<std::string> repl;
    for (size_t k = pick(4); k > 0; k--) repl.push_back(pool[pick(pool.size())]);
    if (step % 50 == 0) {
      auto whole = text;
      whole.erase(whole.begin() + std::ptrdiff_t(start), whole.begin() + std::ptrdiff_t(end));
      whole.insert(whole.begin() + std::ptrdiff_t(start), repl.begin(), repl.end());
      d.SetLines(whole);
      text = whole;
    } else {
      ASSERT_TRUE(d.ReplaceLines(int64_t(start), int64_t(end), repl).ok());
      text.erase(text.begin() + std::ptrdiff_t(start), text.begin() + std::ptrdiff_t(end));
      text.insert(text.begin() + std::ptrdiff_t(start), repl.begin(), repl.end());
    }
    if (!text.empty() && pick(3) > 0) d.Line(int64_t(pick(text.size())));
    if (step % 10 != 9) continue;
    Document fresh(CommentGrammar(), {});
    fresh.SetLines(text);
    for (size_t i = 0; i <= text.size(); i++) {
      auto got = d.StateAt(int64_t(i)).first, want = fresh.StateAt(int64_t(i)).first;
      ASSERT_TRUE(got == want || Equal(got, want)) << "step " << step << " line " << i << " edit " << start << " " << end << " n " << repl.size() << " len " << text.size();
    }
  }
}

TEST(DocumentTest, EditBelowMaterializedRegionOnlyCuts) {
  Document d(CommentGrammar(), {});
  d.SetLines(Lines(30));
  d.Line(9);
  EXPECT_EQ(d.MaterializedLines(), 11);
  ASSERT_TRUE(d.ReplaceLines(20, 22, {"x"}).ok());
  EXPECT_EQ(d.MaterializedLines(), 11);
  ASSERT_TRUE(d.ReplaceLines(5, 25, {"y"}).ok());
  EXPECT_EQ(d.MaterializedLines(), 6);
}

TEST(DocumentTest, BudgetCutLinesAreRetriedAtMostThreeTimes) {
  Document d(CommentGrammar(), TokenizeOptions{std::chrono::milliseconds(5), 0, 0, nullptr});
  d.SetLines({"a b c d e f g h i j k l", "next"});
  auto now = std::make_shared<std::chrono::steady_clock::time_point>();
  SetTokenizerClockForTesting([now] { return *now += std::chrono::milliseconds(1); });
  auto [r, ok] = d.Line(0);
  EXPECT_TRUE(r.Stopped);
  // Each retry cuts the states back to the cut line; after three the cut result stands.
  std::vector<int64_t> materialized;
  for (int i = 0; i < 5; i++) {
    materialized.push_back(d.MaterializedLines());
    d.StateAt(1);
  }
  EXPECT_EQ(materialized, (std::vector<int64_t>{1, 1, 1, 2, 2}));
  // A clock that stands still: the retry after the edit is never cut.
  SetTokenizerClockForTesting([now] { return *now; });
  // An edit resets the count; a successful retry clears the partial line.
  ASSERT_TRUE(d.ReplaceLines(1, 2, {"other"}).ok());
  auto [r2, ok2] = d.Line(0);
  SetTokenizerClockForTesting(nullptr);
  EXPECT_FALSE(r2.Stopped);
}

TEST(DocumentTest, CacheIsFirstInFirstOut) {
  Document d(CommentGrammar(), {});
  d.setCacheCapacityForTesting(2);
  d.SetLines({"a"});
  d.Line(0);
  d.SetLines({"b"});
  d.Line(0);
  d.SetLines({"a"});
  d.Line(0);  // cached
  EXPECT_EQ(d.tokenizationsForTesting(), 2);
  d.SetLines({"c"});
  d.Line(0);  // evicts "a"
  d.SetLines({"a"});
  d.Line(0);
  EXPECT_EQ(d.tokenizationsForTesting(), 4);
}

// The cache against a plain first-in-first-out list of keys: the same lines miss, and a
// line that hits answers with the record it was cached with, through growth, wrap-around
// and evictions that leave holes in the table's probe runs.
TEST(DocumentTest, CacheAgreesWithAFirstInFirstOutList) {
  std::mt19937 rng(7);
  for (int capacity : {1, 3, 16, 40, 200}) {
    Document d(CommentGrammar(), {});
    d.setCacheCapacityForTesting(capacity);
    std::vector<std::string> fifo;
    std::map<std::string, LineResultPtr> records;
    size_t next = 0;
    int64_t misses = 0;
    for (int step = 0; step < 3000; step++) {
      // Lines of one length and prefix but for a few, so hashes crowd no less than texts.
      const std::string text = "line " + std::to_string(rng() % 120) + (rng() % 4 == 0 ? " // c" : "");
      d.SetLines({text});
      auto [r, ok] = d.SharedLine(0);
      ASSERT_TRUE(ok);
      const bool cached = std::find(fifo.begin(), fifo.end(), text) != fifo.end();
      if (cached) {
        EXPECT_TRUE(r == records[text]) << capacity << " " << step;
        continue;
      }
      misses++;
      records[text] = r;
      if (fifo.size() < size_t(capacity)) {
        fifo.push_back(text);
      } else {
        fifo[next] = text;
        next = (next + 1) % size_t(capacity);
      }
    }
    EXPECT_EQ(d.tokenizationsForTesting(), misses) << capacity;
  }
}

// Tokens as text: ranges and scopes.
std::string Dump(const LineResult& r) {
  std::string out;
  for (const Token& t : r.Tokens) {
    out += std::to_string(t.Start) + "-" + std::to_string(t.End);
    for (const auto& s : *t.Scopes) out += " " + s;
    out += ";";
  }
  return out;
}

// A line typed into keeps one version in the cache: each key's result takes the place
// of the previous key's. Every line must still read as in a fresh document, a version
// cached before the typing must still answer, and a line that shared the dropped
// version's entry must be tokenized again.
TEST(DocumentTest, ALineTypedIntoKeepsOneCachedVersion) {
  const auto g = CommentGrammar();
  std::vector<std::string> text = {"/* open", "a", "close */ b", "c"};
  Document d(g, {});
  d.SetLines(text);
  for (int64_t i = 0; i < 4; i++) d.Line(i);
  auto expectFresh = [&](const std::string& what) {
    Document fresh(g, {});
    fresh.SetLines(text);
    for (int64_t i = 0; i < int64_t(text.size()); i++) {
      auto [got, ok] = d.Line(i);
      ASSERT_TRUE(ok);
      EXPECT_EQ(Dump(got), Dump(fresh.Line(i).first)) << what << " line " << i;
      EXPECT_TRUE(Equal(d.StateAt(i + 1).first, fresh.StateAt(i + 1).first)) << what << " line " << i;
    }
  };
  const int64_t before = d.cachedResultsForTesting();
  for (int key = 0; key < 200; key++) {
    // Words, blanks, and a comment's end that changes the lines below.
    text[1] += key % 50 == 49 ? "*/" : (key % 7 == 6 ? " " : "w");
    if (key % 5 == 4) {
      // Two keys before the line is read again: the first one's version is never made.
      ASSERT_TRUE(d.ReplaceLines(1, 2, {text[1]}).ok());
      text[1] += "v";
    }
    ASSERT_TRUE(d.ReplaceLines(1, 2, {text[1]}).ok());
    expectFresh("key " + std::to_string(key));
    // The typed versions of line 1, and of line 2 and 3 while a "*/" typed on line 1
    // changes their start state: at most a few entries beyond the lines first cached.
    ASSERT_LE(d.cachedResultsForTesting(), before + 3) << "key " << key;
  }
  // Undone: the version cached before the typing answers without a tokenization.
  const int64_t made = d.tokenizationsForTesting();
  text[1] = "a";
  ASSERT_TRUE(d.ReplaceLines(1, 2, {text[1]}).ok());
  d.Line(1);
  EXPECT_EQ(d.tokenizationsForTesting(), made);
  expectFresh("undone");

  // Line 3, not asked for before, has the text line 2 is typed to: it reads the typed
  // version's entry, which the next key gives up.
  Document e(g, {});
  text = {"q", "x", "xz"};
  e.SetLines(text);
  e.Line(0);
  ASSERT_TRUE(e.ReplaceLines(1, 2, {"xz"}).ok());
  const LineResultPtr typed = e.SharedLine(1).first;
  EXPECT_TRUE(e.SharedLine(2).first == typed);  // the same text and start state
  ASSERT_TRUE(e.ReplaceLines(1, 2, {"xzz"}).ok());
  e.Line(1);
  const int64_t afterKey = e.tokenizationsForTesting();
  auto [shared, ok] = e.SharedLine(2);
  ASSERT_TRUE(ok);
  EXPECT_EQ(e.tokenizationsForTesting(), afterKey + 1);
  EXPECT_EQ(Dump(*shared), Dump(*typed));
}

// Keys at several cursors keep one cached version of each line typed into, whether
// the edit comes as one range over the lines (as the highlighter merges a frame's
// changes) or as one edit per line; lines between the cursors keep their handles.
TEST(DocumentTest, LinesTypedIntoAtOnceKeepOneCachedVersionEach) {
  const auto g = CommentGrammar();
  struct Case {
    const char* name;
    std::vector<int> cursors;
    bool perLine;
  };
  for (const Case& c : std::vector<Case>{{"two apart, one range", {1, 3}, false},
                                         {"three together, one range", {1, 2, 3}, false},
                                         {"two apart, an edit each", {1, 3}, true},
                                         {"every line, one range", {0, 1, 2, 3, 4, 5}, false}}) {
    std::vector<buffer::Line> text;
    for (const char* l : {"/* open", "a", "mid", "b", "close */ c", "d"}) text.emplace_back(l);
    Document d(g, {});
    d.SetLines(text);
    for (int64_t i = 0; i < int64_t(text.size()); i++) d.Line(i);
    const int64_t before = d.cachedResultsForTesting();
    for (int key = 0; key < 120; key++) {
      const std::string add = key % 40 == 39 ? "*/" : (key % 7 == 6 ? " " : "w");
      for (int at : c.cursors) text[size_t(at)] = buffer::Line(text[size_t(at)].str() + add);
      if (c.perLine) {
        for (int at : c.cursors) ASSERT_TRUE(d.ReplaceLines(at, at + 1, {text[size_t(at)]}).ok());
      } else {
        const int lo = c.cursors.front(), hi = c.cursors.back() + 1;
        ASSERT_TRUE(d.ReplaceLines(lo, hi, std::vector<buffer::Line>(text.begin() + lo, text.begin() + hi)).ok());
      }
      Document fresh(g, {});
      fresh.SetLines(text);
      for (int64_t i = 0; i < int64_t(text.size()); i++) {
        auto [got, ok] = d.Line(i);
        ASSERT_TRUE(ok);
        EXPECT_EQ(Dump(got), Dump(fresh.Line(i).first)) << c.name << ", key " << key << ", line " << i;
      }
      // The typed versions, and the lines below a typed "*/" whose start state changed.
      ASSERT_LE(d.cachedResultsForTesting(), before + int64_t(text.size())) << c.name << ", key " << key;
    }
  }
}

// A long line past the rune limit is kept by its length: the document holds no handle
// of it, so the buffer may change it in place, and it reads as in a document given the
// whole line, also after edits and when another line of that length takes its place.
TEST(DocumentTest, ALongLinePastTheLimitIsKeptByItsLength) {
  const auto g = CommentGrammar();
  TokenizeOptions o;
  o.MaxLineRunes = 20000;
  std::string text(buffer::kIndexedLineBytes, 'w');
  text.replace(100, 2, "/*");
  buffer::Line mine = buffer::Line::Edit(buffer::Line(text), 0, 0, "");
  Document d(g, o);
  d.SetLines(std::vector<buffer::Line>{buffer::Line("a /* b"), mine, buffer::Line("*/ c")});
  std::vector<std::string> want = {"a /* b", text, "*/ c"};
  const auto expectFresh = [&](const std::string& what) {
    Document fresh(g, o);
    fresh.SetLines(want);
    ASSERT_EQ(d.Len(), want.size()) << what;
    for (int64_t i = 0; i < int64_t(want.size()); i++) {
      EXPECT_EQ(Dump(d.Line(i).first), Dump(fresh.Line(i).first)) << what << " line " << i;
      EXPECT_TRUE(Equal(d.StateAt(i + 1).first, fresh.StateAt(i + 1).first)) << what << " line " << i;
    }
  };
  expectFresh("set");
  EXPECT_EQ(d.Line(1).first.StoppedReason, StopLineLimit);
  EXPECT_TRUE(buffer::Line::EditInPlace(mine, mine.size(), 0, "x")) << "no handle held by the document";
  want[1] += "x";
  ASSERT_TRUE(d.ReplaceLines(1, 2, std::vector<buffer::Line>{mine}).ok());
  expectFresh("typed into");
  // Lines put in above and taken out again: the long one keeps its length where it moves.
  ASSERT_TRUE(d.ReplaceLines(0, 1, {"p", "/* q"}).ok());
  want = {"p", "/* q", want[1], "*/ c"};
  expectFresh("lines put in above");
  ASSERT_TRUE(d.ReplaceLines(0, 2, {"r"}).ok());
  want = {"r", want[2], "*/ c"};
  expectFresh("lines taken out above");
  // Another line of the same length: one token of as many code points, nothing to redo.
  const int64_t made = d.tokenizationsForTesting();
  want[1].assign(want[1].size(), 'v');
  d.SetLines(std::vector<buffer::Line>{buffer::Line(want[0]), buffer::Line(want[1]), buffer::Line(want[2])});
  expectFresh("the same length");
  EXPECT_EQ(d.tokenizationsForTesting(), made + 1) << "only the long line's one token is made again";
}

TEST(DocumentTest, NoGrammar) {
  Document d(nullptr, {});
  d.SetLines({"x"});
  auto [r, ok] = d.Line(0);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(r.Tokens.empty());
}

}  // namespace
}  // namespace zuv::textmate
