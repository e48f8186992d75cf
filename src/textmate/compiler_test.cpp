/*
 * Tokenizes lines and documents while their patterns compile on a worker thread, and compares the
 * outcome with the same text tokenized without a compiler. A tokenizer that lacks patterns queues
 * them and stops the line; the worker then passes Held's hook, compiles, and sends a notice that
 * wakes the test for another try. The counters in Held are shared by both threads under its mutex.
 * Holding the worker in the hook lets a test look at the state in the middle of a compile.
 */
#include "textmate/compiler.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/timer.h"
#include "textmate/document.h"
#include "textmate/registry.h"

namespace zuv::textmate {
namespace {

using namespace std::chrono_literals;

// The escape rule is nested in the string rule, so its pattern is first asked for when a line
// enters a string, which takes a second request after the root's.
constexpr const char* kGrammar = R"({"scopeName": "source.k", "patterns": [
  {"match": "\\bint\\b", "name": "keyword.k"},
  {"begin": "\"", "end": "\"", "name": "string.k", "patterns": [{"match": "\\\\.", "name": "constant.k"}]}
]})";

// A new registry per call gives a grammar with nothing compiled, even after another one has
// tokenized the same line for the expected result.
std::shared_ptr<Grammar> Fresh() {
  RegistryOptions o;
  o.LoadGrammar = [](const std::string&) -> base::Result<RawGrammarPtr> {
    auto r = ParseRawGrammar(kGrammar);
    if (!r.ok()) return r.error();
    return *r;
  };
  auto g = Registry::NewRegistry(std::move(o))->LoadGrammar("source.k");
  EXPECT_TRUE(g.ok());
  return g.ok() ? *g : nullptr;
}

// A compiler whose worker can be held before each compile, counting the compiles and
// the ready notices.
struct Held {
  std::mutex mu;
  std::condition_variable cv;
  bool hold = true;
  int started = 0;
  int notices = 0;
  std::shared_ptr<PatternCompiler> c;

  Held() {
    c = std::make_shared<PatternCompiler>([this] {
      std::lock_guard lock(mu);
      notices++;
      cv.notify_all();
    });
    // The compiler calls this with its own mutex released, so pending() and Stop() can still take
    // that mutex while the worker is held here.
    c->setBeforeCompileForTesting([this](const std::string&) {
      std::unique_lock lock(mu);
      started++;
      cv.notify_all();
      cv.wait(lock, [&] { return !hold; });
    });
  }
  ~Held() {
    // Release comes before Stop, which joins the worker: a worker still held in the hook would
    // never end. The join also ends the use of mu and cv before they are destroyed.
    release();
    c->Stop();
  }
  void release() {
    std::lock_guard lock(mu);
    hold = false;
    cv.notify_all();
  }
  // Waits for a notice after the n-th; false after 30 s.
  bool waitNotice(int n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 30s, [&] { return notices > n; });
  }
  bool waitStarted(int n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 30s, [&] { return started >= n; });
  }
  int noticesNow() {
    std::lock_guard lock(mu);
    return notices;
  }
};

std::vector<std::tuple<int64_t, int64_t, std::vector<std::string>>> Flat(const LineResult& r) {
  std::vector<std::tuple<int64_t, int64_t, std::vector<std::string>>> out;
  // The scope lists are copied out from behind their pointers, so tokens of two separate grammars
  // compare by value.
  for (const auto& t : r.Tokens) out.emplace_back(t.Start, t.End, *t.Scopes);
  return out;
}

TEST(PatternCompilerTest, ALineStopsInsteadOfWaitingAndIsWholeOnceThePatternsAreReady) {
  const std::string line = R"(int s = "a\n";)";
  auto expected = Fresh()->TokenizeLineWithOptions(line, nullptr, {});
  ASSERT_FALSE(expected.Stopped);

  Held held;
  auto g = Fresh();
  TokenizeOptions o;
  o.Compiler = held.c;
  // The worker is held: a tokenizer that waited for it would never return.
  auto r = g->TokenizeLineWithOptions(line, nullptr, o);
  EXPECT_TRUE(r.Stopped);
  EXPECT_EQ(r.StoppedReason, StopCompiling);
  EXPECT_STREQ(String(r.StoppedReason), "compiling");
  ASSERT_EQ(r.Tokens.size(), 1u) << "the line as plain text";
  EXPECT_EQ(r.Tokens[0].End, int64_t(line.size()));
  ASSERT_TRUE(held.waitStarted(1));
  {
    std::unique_lock lock(g->mu, std::try_to_lock);
    EXPECT_TRUE(lock.owns_lock()) << "no one holds the grammar while its patterns compile";
  }
  EXPECT_EQ(g->TokenizeLineWithOptions(line, nullptr, o).StoppedReason, StopCompiling) << "still compiling";
  // One root pattern is held in its compile and the other is queued. A text stays in the set of
  // known jobs until its compile ends, so the second try adds neither again.
  EXPECT_EQ(held.c->pending(), 2u) << "asked twice, queued once";

  held.release();
  // The string's own patterns are reached only once the root's are ready.
  int rounds = 0;
  for (;; rounds++) {
    ASSERT_LT(rounds, 10);
    // The count is read before the try: a notice that arrives between the try and the wait then
    // still ends the wait, where a later reading would miss it.
    const int seen = held.noticesNow();
    r = g->TokenizeLineWithOptions(line, nullptr, o);
    if (r.StoppedReason != StopCompiling) break;
    ASSERT_TRUE(held.waitNotice(seen));
  }
  // Even if both root patterns were ready at the first try, that try is the first to ask for the
  // escape, so at least one wait is needed.
  EXPECT_GE(rounds, 1);
  EXPECT_FALSE(r.Stopped);
  EXPECT_EQ(Flat(r), Flat(expected));
}

// No thread to spare for the worker: the line is drawn plain, nothing throws, and the
// next ask starts the worker once the system has one.
TEST(PatternCompilerTest, AWorkerThatCannotStartIsTriedAgainByTheNextAsk) {
  const std::string line = R"(int s = "a\n";)";
  auto expected = Fresh()->TokenizeLineWithOptions(line, nullptr, {});
  Held held;
  held.release();
  auto g = Fresh();
  TokenizeOptions o;
  o.Compiler = held.c;
  base::FailThreadStartsForTesting([] { return true; });
  for (int i = 0; i < 2; ++i) EXPECT_EQ(g->TokenizeLineWithOptions(line, nullptr, o).StoppedReason, StopCompiling);
  base::FailThreadStartsForTesting(nullptr);
  EXPECT_EQ(held.started, 0);
  // The texts stay queued without a worker. The next ask adds none of them again, but it finds the
  // queue filled and no thread running, and starts one.
  EXPECT_GT(held.c->pending(), 0u);
  LineResult r;
  for (int rounds = 0;; rounds++) {
    ASSERT_LT(rounds, 10);
    const int seen = held.noticesNow();
    r = g->TokenizeLineWithOptions(line, nullptr, o);
    if (r.StoppedReason != StopCompiling) break;
    ASSERT_TRUE(held.waitNotice(seen));
  }
  EXPECT_EQ(Flat(r), Flat(expected));
}

TEST(PatternCompilerTest, DocumentLinesBelowALineWithoutPatternsWait) {
  const std::vector<std::string> lines{"int a;", "\"open", "still\" int"};
  Document want(Fresh(), {});
  want.SetLines(lines);

  Held held;
  TokenizeOptions o;
  o.Compiler = held.c;
  Document doc(Fresh(), o);
  doc.SetLines(lines);
  auto [state, ok] = doc.StateAt(3);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(doc.WaitingForPatterns());
  EXPECT_EQ(doc.MaterializedLines(), 1);
  EXPECT_FALSE(doc.Line(2).second) << "the line's start state is not known";
  auto [first, firstOK] = doc.Line(0);
  ASSERT_TRUE(firstOK);
  EXPECT_EQ(first.StoppedReason, StopCompiling);

  held.release();
  for (int rounds = 0;; rounds++) {
    ASSERT_LT(rounds, 10);
    const int seen = held.noticesNow();
    if (doc.StateAt(3).second) break;
    ASSERT_TRUE(doc.WaitingForPatterns());
    ASSERT_TRUE(held.waitNotice(seen));
  }
  EXPECT_FALSE(doc.WaitingForPatterns());
  for (int64_t i = 0; i < 3; i++) EXPECT_EQ(Flat(doc.Line(i).first), Flat(want.Line(i).first)) << "line " << i;
}

TEST(PatternCompilerTest, StopDropsTheQueueAndWaitsOnlyForTheCompileUnderWay) {
  Held held;
  auto g = Fresh();
  TokenizeOptions o;
  o.Compiler = held.c;
  g->TokenizeLineWithOptions("int", nullptr, o);
  ASSERT_TRUE(held.waitStarted(1));
  ASSERT_EQ(held.c->pending(), 2u);
  // The grammar goes first, as when its document closes; then the program quits.
  auto cache = std::weak_ptr<oniguruma::PatternCache>(g->patternCache());
  g.reset();
  // Stop blocks until the held compile ends, so it runs on a thread of its own.
  std::thread quit([&] { held.c->Stop(); });
  while (held.c->pending() != 1) std::this_thread::yield();
  // A pending count of 1 shows that Stop has emptied the queue and only the held compile is left.
  // Released earlier, the worker could take the second pattern first.
  held.release();
  quit.join();
  EXPECT_EQ(held.started, 1) << "the queued pattern is never compiled";
  EXPECT_EQ(held.c->pending(), 0u);
  held.c->Request(Fresh()->patternCache(), {"x"}, 1ms);
  EXPECT_EQ(held.c->pending(), 0u) << "a stopped compiler takes nothing";
}

TEST(PatternCompilerTest, WithoutACompilerTheLineCompilesItsPatternsItself) {
  auto g = Fresh();
  auto r = g->TokenizeLineWithOptions(R"(int s = "a\n";)", nullptr, {});
  EXPECT_FALSE(r.Stopped);
  EXPECT_EQ(r.Tokens.back().End, 14);
  EXPECT_EQ(g->patternCache()->size(), 3u) << "the root's two and the string's escape (its end is its begin)";
}

}  // namespace
}  // namespace zuv::textmate
