/*
 * Checks the provisional lines at two levels. Anchor and the random edit test drive
 * provisionalAnchor and provisionalDoc directly, the latter against a fresh tokenize. The others
 * go through Deep, which pairs a highlighter with a buffer and views rows far below the top, then
 * let Step run the exact pass and compare colours, tokenization counts or timer requests.
 * Scheduler, clock, timer and delay are set through free functions, so the fixture resets them
 * after each test.
 */
#include "highlight/provisional.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/buffer/buffer.h"
#include "highlight/highlighter.h"

namespace zuv::highlight {
namespace {

using namespace std::chrono_literals;

// Reads the names from the scope stack if the token has one, else from the plain list, so that two
// tokens compare by name whichever form they carry. A token with neither gives an empty list.
std::vector<std::string> Names(const textmate::Token& t) {
  if (t.ScopeStack) return t.ScopeStack->names;
  return t.Scopes ? *t.Scopes : std::vector<std::string>{};
}

// Equal tokens and end state, or what differs.
std::string Diff(const textmate::LineResult& a, const textmate::LineResult& b) {
  // The counts are compared first because the loop indexes b.Tokens by a's positions.
  if (a.Tokens.size() != b.Tokens.size())
    return std::to_string(a.Tokens.size()) + " tokens against " + std::to_string(b.Tokens.size());
  for (size_t k = 0; k < a.Tokens.size(); ++k) {
    const auto &x = a.Tokens[k], &y = b.Tokens[k];
    if (x.Start != y.Start || x.End != y.End || Names(x) != Names(y)) return "token " + std::to_string(k);
  }
  return textmate::Equal(a.RuleStack, b.RuleStack) ? "" : "end state";
}

// A null list counts as no spans, so an absent result and an empty one compare equal.
std::vector<Span> SpansOf(const SpanList& s) { return s ? *s : std::vector<Span>{}; }

buffer::LineList LinesOf(const std::vector<std::string>& texts) {
  std::vector<buffer::Line> v;
  for (const auto& t : texts) v.emplace_back(t);
  return buffer::LineList(std::move(v));
}

class ProvisionalTest : public ::testing::Test {
 protected:
  // A loaded machine must not cut lines, nor turn a slow pattern search into a miss:
  // the C grammar is one object for the whole run, so lifting its match time-out here,
  // before any of its scanners exists, covers every highlighter these tests make.
  void SetUp() override {
    SetTimeLimit(std::chrono::hours(1));
    if (auto h = New("a.c")) h->grammar()->setMatchTimeoutForTesting(std::chrono::nanoseconds::max());
  }
  // The callbacks installed by the tests capture locals and Deep objects that are gone once the
  // test body returns, so they must be removed before anything can call them again.
  void TearDown() override {
    SetStepScheduler(nullptr);
    SetStepClockForTesting(nullptr);
    SetStepTimerForTesting(nullptr);
    SetExactPassDelay(0ns);
    SetTimeLimit(0ns);
  }
  // Null when no highlighter is made for the name; callers assert on it.
  std::shared_ptr<textmate::Grammar> C() {
    auto h = New("a.c");
    return h ? h->grammar() : nullptr;
  }
};

TEST_F(ProvisionalTest, Anchor) {
  struct Case {
    std::vector<std::string> lines;
    int64_t line, reach, want;
    const char* why;
  };
  const Case cases[] = {
      {{"int a;", "  b;", "  c;"}, 2, 128, 0, "the closest least-indented line"},
      {{"f() {", "  a;", "g() {", "  b;"}, 3, 128, 2, "the closest of equal indentation"},
      {{"  a;", "    b;", "  c;", "      d;"}, 3, 128, 2, "least indentation need not be zero"},
      {{"f() {", "  a;", "}", "", "  b;"}, 4, 128, 0, "a closing brace and a blank line are skipped"},
      {{"x", ")", "]", "  \t ", "\t\tq"}, 4, 128, 0, "parentheses, brackets, white space"},
      {{"\ta;", "       b;"}, 1, 128, 1, "a tab reaches column 8"},
      {{"int a;", "  b;", "  c;", "  d;"}, 3, 2, 3, "out of reach: the closest at least indentation"},
      {{"}", "", "}"}, 2, 128, 2, "no anchor: the line itself"},
      {{"a;", "b;"}, 1, 128, 1, "the line itself may be the anchor"},
  };
  for (const auto& c : cases) EXPECT_EQ(provisionalAnchor(c.lines, c.line, c.reach), c.want) << c.why;
}

// Random edits above, inside, below and across the window; every requested line must
// equal a fresh tokenize of the window from its anchor.
TEST_F(ProvisionalTest, FollowsEditsLikeAFreshTokenize) {
  auto g = C();
  ASSERT_TRUE(g);
  const std::vector<std::string> vocabulary = {
      "int a = 1;",   "  x++;",          "/* open", "close */", "  \"str",    "}",      "static void f() {",
      "",             "  // note /* x", "#define X 1", "\tif (y) {", "  } else {", ")", "  s = \"a\";",
  };
  // The fixed seed makes a failing round repeatable.
  std::mt19937 rng(75);
  // Gives 0 to n - 1, so n must not be 0.
  auto pick = [&](size_t n) { return size_t(std::uniform_int_distribution<size_t>(0, n - 1)(rng)); };
  std::vector<std::string> lines;
  for (int k = 0; k < 3000; ++k) lines.push_back(vocabulary[pick(vocabulary.size())]);

  provisionalDoc prov(g, tokenizeOptions());
  int64_t top = 1500;
  int checked = 0;
  for (int round = 0; round < 300; ++round) {
    // An edit: mostly inside the view, else anywhere.
    const int64_t n = int64_t(lines.size());
    // Three edits in four start within the 30 viewed rows, the rest at a random line of the whole
    // text.
    int64_t start = pick(4) ? top + int64_t(pick(30)) : int64_t(pick(size_t(n)));
    start = std::min(start, n - 1);
    const int64_t removed = std::min<int64_t>(int64_t(pick(3)), n - start);
    // Up to two new lines, and one more when nothing is removed, so that no round is an empty
    // edit.
    std::vector<std::string> added(pick(3) + (removed == 0 ? 1 : 0));
    for (auto& t : added) t = vocabulary[pick(vocabulary.size())];
    std::vector<buffer::Line> handles(added.begin(), added.end());
    lines.erase(lines.begin() + start, lines.begin() + start + removed);
    lines.insert(lines.begin() + start, added.begin(), added.end());
    // The window hears of the edit after the text has changed but before any line is requested;
    // otherwise Line would serve rows of the old text.
    prov.Edit(start, removed, handles);
    if (pick(10) == 0) top = int64_t(pick(lines.size() - 40));  // a jump
    if (pick(4) == 0) top += 3;
    // Edits can shorten the text and scrolling can pass its end, so the view is pulled back to
    // keep its 30 rows in range.
    top = std::min<int64_t>(top, int64_t(lines.size()) - 30);

    std::vector<textmate::LineResultPtr> view;
    for (int64_t i = top; i < top + 30; ++i) view.push_back(prov.Line(lines, i));
    // Only the first request of a view can move the window; the following rows lie inside it or
    // extend it by one line. One base therefore holds for all 30 rows.
    const int64_t base = prov.base();
    ASSERT_LE(base, top);
    textmate::Document fresh(g, tokenizeOptions());
    fresh.SetLines(std::vector<std::string>(lines.begin() + base, lines.begin() + top + 30));
    for (int64_t i = top; i < top + 30; ++i) {
      auto [want, ok] = fresh.Line(i - base);
      ASSERT_TRUE(ok && view[size_t(i - top)]);
      ASSERT_EQ(Diff(*view[size_t(i - top)], want), "") << "round " << round << ", line " << i << " from " << base;
      ++checked;
    }
  }
  // 9000 comparisons show that no round left out a row.
  EXPECT_EQ(checked, 300 * 30);
}

// A highlighter opened deep in a file whose view is typed into.
struct Deep {
  std::shared_ptr<Highlighter> h = New("big.c");
  buffer::Buffer b;
  int scheduled = 0;
  explicit Deep(std::vector<std::string> texts) {
    b.SetLines(LinesOf(texts));
    // The callback captures this, so a Deep must stay where it was built for as long as steps may
    // be scheduled. It only counts requests; the tests call Step themselves.
    SetStepScheduler([this] { scheduled++; });
  }
  std::vector<SpanList> View(int64_t top, int64_t rows = 40) {
    // The highlighter has to take in the buffer's edits before rows are requested from the new
    // lines.
    h->SyncBuffer(b);
    std::vector<SpanList> out;
    for (int64_t i = top; i < top + rows; ++i) out.push_back(h->HighlightLineAt(b.Lines(), i));
    return out;
  }
};

std::vector<std::string> CFile(int n) {
  std::vector<std::string> texts;
  for (int i = 0; i < n; ++i)
    texts.push_back(i % 10 == 0 ? "static int f_" + std::to_string(i) + "(int a) { /* block */"
                                : "  int v_" + std::to_string(i) + " = a * 2; // note");
  return texts;
}

TEST_F(ProvisionalTest, AKeystrokeDeepInAFileRetokenizesOneLine) {
  Deep d(CFile(20000));
  ASSERT_TRUE(d.h);
  d.View(10000);
  EXPECT_TRUE(d.h->stepping());
  EXPECT_LT(d.h->document().MaterializedLines(), 300) << "nothing above the view is tokenized";
  auto& prov = d.h->provisional();
  ASSERT_TRUE(prov.active());
  EXPECT_GE(prov.base(), 10000 - kProvisionalReach);
  EXPECT_LT(prov.size(), 200);
  for (int k = 0; k < 5; ++k) {
    const int64_t before = prov.tokenizations(), exact = d.h->document().tokenizations();
    d.b.SetLine(10020, d.b.Lines()[10020].str() + "x");
    auto view = d.View(10000);
    EXPECT_EQ(prov.tokenizations() - before, 1);
    EXPECT_EQ(d.h->document().tokenizations(), exact);
    EXPECT_NE(SpansOf(view[20]), std::vector<Span>{});
  }
  // Lines inserted above the window move it; none of its lines is tokenized again.
  const int64_t base = prov.base(), before = prov.tokenizations();
  d.b.InsertLine(5, "int q;");
  // The inserted line pushes the same text down by one, so viewing from 10001 requests the rows
  // already held.
  d.View(10001);
  EXPECT_EQ(prov.base(), base + 1);
  EXPECT_EQ(prov.tokenizations(), before);
}

TEST_F(ProvisionalTest, AWrongGuessIsReplacedByTheExactPass) {
  std::vector<std::string> texts(3000, "int x;");
  texts[0] = "/* a comment opened far above";
  Deep d(texts);
  ASSERT_TRUE(d.h);
  auto guess = d.View(2500, 20);
  EXPECT_NE(SpansOf(guess[1]), (std::vector<Span>{{0, int64_t(texts[2501].size()), 24}})) << "code colours";
  EXPECT_EQ(d.scheduled, 1);
  // Runs steps until none reports more work.
  while (Step(4ms)) {
  }
  EXPECT_FALSE(d.h->stepping());
  EXPECT_FALSE(d.h->provisional().active()) << "the provisional lines are dropped";
  auto exact = d.View(2500, 20);
  // A second highlighter working synchronously gives the reference colours, independent of the
  // stepped one.
  auto full = New("big.c");
  full->Synchronous();
  for (int64_t k = 0; k < 20; ++k) EXPECT_EQ(SpansOf(exact[size_t(k)]), SpansOf(full->HighlightLineAt(d.b.Lines(), 2500 + k)));
  EXPECT_EQ(SpansOf(exact[1]), (std::vector<Span>{{0, int64_t(texts[2501].size()), 24}}));
}

TEST_F(ProvisionalTest, TheExactPassWaitsForEditsToPause) {
  auto now = std::chrono::steady_clock::time_point{} + 1h;
  SetStepClockForTesting([&] { return now; });
  std::vector<std::chrono::nanoseconds> timers;
  std::function<void()> fire;
  // The fake timer never fires by itself: it records the delay and keeps the callback, which the
  // test runs when its clock says so.
  SetStepTimerForTesting([&](std::chrono::nanoseconds d, std::function<void()> fn) {
    timers.push_back(d);
    fire = std::move(fn);
  });
  SetExactPassDelay(300ms);
  Deep d(CFile(1000));
  ASSERT_TRUE(d.h);
  d.View(900);  // joining the queue starts the wait
  ASSERT_TRUE(d.h->stepping());
  EXPECT_FALSE(Step(4ms));
  EXPECT_EQ(timers, std::vector<std::chrono::nanoseconds>{300ms});
  now += 100ms;
  EXPECT_FALSE(Step(4ms));
  EXPECT_EQ(timers.size(), 1u) << "one timer at a time";
  now += 100ms;
  d.b.SetLine(905, "int typed;");
  d.View(900);  // the edit starts the wait again
  // The clock is now 300ms past the first view but only 100ms past the edit, so the step below
  // must ask for the remaining 200ms instead of starting the pass.
  now += 100ms;
  ASSERT_TRUE(fire);
  fire();
  EXPECT_EQ(d.scheduled, 2) << "the timer asks for a step";
  EXPECT_FALSE(Step(4ms));
  EXPECT_EQ(timers, (std::vector<std::chrono::nanoseconds>{300ms, 200ms}));
  EXPECT_TRUE(d.h->stepping());
  EXPECT_LT(d.h->document().MaterializedLines(), 900);
  // This makes 300ms since the edit, the full delay.
  now += 200ms;
  while (Step(4ms)) {
  }
  EXPECT_FALSE(d.h->stepping()) << "a paused edit lets the pass run";

  // No wait: the first step works.
  SetExactPassDelay(0ns);
  // An edit far above the view makes states below it unknown again, which gives the highlighter a
  // new pass to run.
  d.b.SetLine(3, "/* opened");
  d.View(900);
  ASSERT_TRUE(d.h->stepping());
  while (Step(4ms)) {
  }
  EXPECT_FALSE(d.h->stepping());
  // Still the two timers from before: without a delay no third one is requested.
  EXPECT_EQ(timers.size(), 2u);
}

}  // namespace
}  // namespace zuv::highlight
