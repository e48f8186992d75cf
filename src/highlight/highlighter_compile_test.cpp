// The UI loop's highlighters with the pattern compiler: a line whose patterns are not
// compiled yet is drawn at once without colours, and the colours come after.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "highlight/highlighter.h"
#include "textmate/compiler.h"
#include "textmate/registry.h"

namespace zuv::highlight {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<textmate::Grammar> Fresh() {
  textmate::RegistryOptions o;
  o.LoadGrammar = [](const std::string&) -> base::Result<textmate::RawGrammarPtr> {
    auto r = textmate::ParseRawGrammar(R"({"scopeName": "source.k", "patterns": [
      {"match": "\\bint\\b", "name": "keyword.control.k"},
      {"begin": "/\\*", "end": "\\*/", "name": "comment.block.k"}]})");
    if (!r.ok()) return r.error();
    return *r;
  };
  auto g = textmate::Registry::NewRegistry(std::move(o))->LoadGrammar("source.k");
  EXPECT_TRUE(g.ok());
  return g.ok() ? *g : nullptr;
}

term::Style StyleOver(const SpanList& spans, int64_t start, int64_t end) {
  if (spans)
    for (const auto& s : *spans)
      if (s.Start <= start && end <= s.End) return s.Style;
  return -1;
}

class HighlighterCompileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTimeLimit(std::chrono::hours(1));
    SetStepScheduler([this] {
      std::lock_guard lock(mu);
      steps++;
      cv.notify_all();
    });
    StartPatternCompiler();
    patternCompilerForTesting()->setBeforeCompileForTesting([this](const std::string&) {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return !hold; });
    });
  }
  void TearDown() override {
    release();
    StopPatternCompiler();
    SetStepScheduler(nullptr);
    SetTimeLimit(0ns);
  }
  void release() {
    std::lock_guard lock(mu);
    hold = false;
    cv.notify_all();
  }
  int stepsNow() {
    std::lock_guard lock(mu);
    return steps;
  }
  // The compiler asks for a step after the n-th; false after 30 s.
  bool waitStep(int n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 30s, [&] { return steps > n; });
  }

  std::mutex mu;
  std::condition_variable cv;
  bool hold = true;
  int steps = 0;
  const buffer::LineList lines{std::vector<buffer::Line>{buffer::Line("int a;"), buffer::Line("/* int"),
                                                         buffer::Line("*/ int b;")}};
};

TEST_F(HighlighterCompileTest, ALineIsDrawnPlainWithoutWaitingAndColouredAfterTheCompile) {
  Highlighter h(Fresh(), "K", "k");
  // The worker is held: a highlighter that waited for it would never return.
  EXPECT_EQ(StyleOver(h.HighlightLineAt(lines, 0), 0, 3), -1);
  EXPECT_EQ(StyleOver(h.HighlightLineAt(lines, 2), 3, 6), -1);
  EXPECT_EQ(waitingForTesting(), 1u) << "line 2 is queued";
  EXPECT_FALSE(Step(1h)) << "a highlighter waiting for patterns leaves the step at once";
  EXPECT_EQ(waitingForTesting(), 0u);

  release();
  // Each ready notice asks for a step; the comment's patterns come after the root's.
  for (int rounds = 0;; rounds++) {
    ASSERT_LT(rounds, 10);
    const int seen = stepsNow();
    Step(1h);
    if (StyleOver(h.HighlightLineAt(lines, 2), 3, 6) != -1) break;
    ASSERT_TRUE(waitStep(seen));
  }
  const term::Style keyword = StyleOver(h.HighlightLineAt(lines, 0), 0, 3);
  EXPECT_NE(keyword, -1);
  EXPECT_NE(StyleOver(h.HighlightLineAt(lines, 1), 3, 6), keyword) << "inside the comment";
  EXPECT_EQ(StyleOver(h.HighlightLineAt(lines, 2), 3, 6), keyword);
}

TEST_F(HighlighterCompileTest, ClosingTheDocumentAndQuittingDuringACompileIsSafe) {
  auto grammar = Fresh();  // another view keeps it
  auto h = std::make_unique<Highlighter>(grammar, "K", "k");
  h->HighlightLineAt(lines, 2);
  EXPECT_FALSE(Step(1h));
  const int seen = stepsNow();
  h.reset();  // parked, with its patterns queued
  release();
  ASSERT_TRUE(waitStep(seen));
  EXPECT_FALSE(Step(1h)) << "the closed highlighter left the parked ones";
  EXPECT_EQ(waitingForTesting(), 0u);

  // Quitting while a compile is held: the queue is dropped, the compile under way ends.
  std::unique_lock lock(mu);
  hold = true;
  lock.unlock();
  h = std::make_unique<Highlighter>(Fresh(), "K", "k");
  h->HighlightLineAt(lines, 0);
  auto compiler = patternCompilerForTesting();
  ASSERT_TRUE(compiler);
  std::thread quit([] { StopPatternCompiler(); });
  while (compiler->pending() > 1) std::this_thread::yield();
  release();
  quit.join();
  EXPECT_EQ(compiler->pending(), 0u);
  EXPECT_EQ(StyleOver(h->HighlightLineAt(lines, 0), 0, 3), -1) << "no compile after the quit";
}

}  // namespace
}  // namespace zuv::highlight
