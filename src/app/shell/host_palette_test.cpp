/*
 * Drives the palette with a fake querier that can answer, fail, stay silent or block, so that each
 * state of a pass can be reached on purpose. The palette's worker calls Query while the test
 * thread watches snapshots; the fake's mutex and condition variable let the two meet at a known
 * point. Replies carry the number of the pass that fetched them, which shows whether colours of an
 * earlier pass were kept.
 */
#include "app/shell/host_palette.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace zuv::app {
namespace {

using namespace std::chrono_literals;

// Answers at once from a table; "10" can be held until the test lets it go.
class FakeQuerier : public TerminalColorQuerier {
 public:
  // Codes in answers get their value, silent ones leave the queue empty, and the rest fail at once
  // with an error. Since "10" is the first code of a pass, its count is the pass number: every
  // reply of the second pass ends in "/pass2".
  std::shared_ptr<term::OSCReplyQueue> Query(const std::string& code, std::chrono::nanoseconds) override {
    auto q = std::make_shared<term::OSCReplyQueue>();
    std::unique_lock lock(mu);
    ++asked[code];
    if (code == "10" && hold) {
      held = true;
      cv.notify_all();
      // The wait gives up mu while it blocks, so WaitHeld and Release can take it from the test
      // thread.
      cv.wait(lock, [&] { return !hold; });
    }
    if (answers.count(code)) {
      q->Deliver({code, answers[code] + "/pass" + std::to_string(asked["10"]), {}});
    } else if (!silent.count(code)) {
      q->Deliver({code, "", base::Error::New("osc: timeout")});
    }
    return q;
  }
  void WaitHeld() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return held; });
  }
  void Release() {
    std::lock_guard lock(mu);
    hold = false;
    cv.notify_all();
  }

  std::mutex mu;
  std::condition_variable cv;
  std::map<std::string, std::string> answers;
  std::set<std::string> silent;  // never answered: only a close ends the wait
  std::map<std::string, int> asked;
  bool hold = false;
  bool held = false;
};

// Polls the snapshot until the pass is over.
std::pair<std::string, std::map<std::string, std::string>> Settled(TerminalPalette& p) {
  // At most 2000 rounds of 5 ms, about ten seconds. After that the snapshot is returned as it is,
  // and a status still "pending" fails the caller's check instead of hanging the test.
  for (int i = 0; i < 2000; ++i) {
    auto s = p.Snapshot();
    if (s.first != "pending") return s;
    std::this_thread::sleep_for(5ms);
  }
  return p.Snapshot();
}

TEST(TerminalPalette, StatusFollowsHowManyCodesWereAnswered) {
  struct Case {
    std::vector<std::string> answered;
    std::string status;
  } cases[] = {
      {TerminalPalette::Codes(), "complete"},
      {{"10", "11"}, "partial"},
      {{}, "unavailable"},
  };
  for (const auto& c : cases) {
    auto fake = std::make_shared<FakeQuerier>();
    for (const auto& code : c.answered) fake->answers[code] = "rgb:" + code;
    TerminalPalette p(fake);
    EXPECT_EQ(p.Snapshot().first, "unavailable");
    p.Request();
    auto [status, colors] = Settled(p);
    EXPECT_EQ(status, c.status);
    ASSERT_EQ(colors.size(), c.answered.size());
    for (const auto& code : c.answered) EXPECT_EQ(colors[code], "rgb:" + code + "/pass1");
    // All 20 codes are asked even when few or none are answered: a failed query does not end the
    // pass.
    EXPECT_EQ(fake->asked.size(), 20u);
  }
}

TEST(TerminalPalette, RequestsDuringAPassGiveOneMorePassFromAnEmptyMap) {
  auto fake = std::make_shared<FakeQuerier>();
  for (const auto& code : TerminalPalette::Codes()) fake->answers[code] = "rgb";
  fake->hold = true;
  TerminalPalette p(fake);
  p.Request();
  // Makes sure the worker is inside its first query, so that both requests below fall within the
  // running pass.
  fake->WaitHeld();
  EXPECT_EQ(p.Snapshot().first, "pending");
  p.Request();
  p.Request();
  fake->Release();
  auto [status, colors] = Settled(p);
  EXPECT_EQ(status, "complete");
  // The second of the two requests finds the mark already set and adds nothing.
  EXPECT_EQ(fake->asked["10"], 2) << "one pass, then exactly one more";
  // Every colour comes from the second pass.
  for (const auto& [code, value] : colors) EXPECT_EQ(value, "rgb/pass2") << code;
}

TEST(TerminalPalette, SnapshotDuringAPassAndCloseWhileWaiting) {
  auto fake = std::make_shared<FakeQuerier>();
  fake->answers = {{"10", "fg"}, {"11", "bg"}};
  // "12" is third in the order of codes, so "10" and "11" are stored before the worker gets stuck
  // on it.
  fake->silent = {"12"};
  TerminalPalette p(fake);
  p.Request();
  // "12" never answers: the pass waits there with two colours.
  for (int i = 0; i < 2000 && p.Snapshot().second.size() < 2; ++i) std::this_thread::sleep_for(5ms);
  auto during = p.Snapshot();
  EXPECT_EQ(during.first, "pending");
  EXPECT_EQ(during.second.size(), 2u);
  // Close wakes the waiting worker and joins it; the status settles on what it found.
  p.Close();
  EXPECT_EQ(p.Snapshot().first, "partial");
  // A request after Close must be ignored; the count of 1 for "10" below confirms that no second
  // pass began.
  p.Request();
  EXPECT_EQ(p.Snapshot().first, "partial");
  EXPECT_EQ(fake->asked["10"], 1);
}

TEST(TerminalPalette, WithoutAQuerierNothingStarts) {
  TerminalPalette p(nullptr);
  p.Request();
  EXPECT_EQ(p.Snapshot().first, "unavailable");
}

}  // namespace
}  // namespace zuv::app
