/*
 * These tests drive a StatusBar through its public calls and compare segments, list order, the
 * dirty flag and the notification fields. Segment tests build their input with seg and reduce the
 * display lists to ids, so that one comparison covers both membership and order. Reading a list
 * also clears the dirty flag, which several tests use to start from a settled bar. Expiry is
 * tested on a hand-moved clock, so no test sleeps.
 */
#include "view/status.h"

#include <gtest/gtest.h>

namespace zuv::view {
namespace {

using namespace std::chrono_literals;

// The returned function reads t through this, so the FakeClock must outlive the bar that holds it;
// moving t is seen at the bar's next look at the time.
struct FakeClock {
  std::chrono::steady_clock::time_point t{std::chrono::hours(1)};
  StatusBar::Clock fn() {
    return [this] { return t; };
  }
};

StatusSegment seg(std::string id, std::string side, int64_t prio, std::string text, std::string owner = "") {
  StatusSegment s;
  s.ID = std::move(id);
  s.Side = std::move(side);
  s.Priority = prio;
  s.Text = std::move(text);
  s.Owner = std::move(owner);
  return s;
}

std::vector<std::string> ids(const std::vector<const StatusSegment*>& v) {
  std::vector<std::string> out;
  for (const auto* s : v) out.push_back(s->ID);
  return out;
}

TEST(StatusBarTest, TextOnlyUpdateKeepsEverythingElse) {
  StatusBar b;
  int clicks = 0;
  auto s = seg("branch", "right", 5, "main", "plugin:git");
  s.OnClick = [&] { clicks++; };
  b.SetSegment(s);
  // Called only for its side effect: the rebuild clears the flag that the insertion set.
  b.RightSegments();
  ASSERT_FALSE(b.Dirty());
  // The empty side, zero priority, empty owner and missing handler all count as not given, so only
  // the text changes.
  b.SetSegment(seg("branch", "", 0, "dev"));
  EXPECT_FALSE(b.Dirty()) << "a text-only update never re-sorts";
  const auto* got = b.Segment("branch");
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->Text, "dev");
  EXPECT_EQ(got->Side, "right");
  EXPECT_EQ(got->Priority, 5);
  EXPECT_EQ(got->Owner, "plugin:git");
  ASSERT_TRUE(got->OnClick);
  got->OnClick();
  EXPECT_EQ(clicks, 1);
  // The list was not rebuilt since the update; it shows the new text because it points at the
  // stored segment.
  EXPECT_EQ(b.RightSegments()[0]->Text, "dev");
}

// The per-key shortcut must leave the bar as the general update does.
TEST(StatusBarTest, PlainSegmentIsTheGeneralUpdateInTheBarsStyle) {
  struct Update {
    std::string side;
    int64_t priority;
    std::string text;
  } updates[] = {{"right", 5, "main"}, {"right", 5, "dev"}, {"", 0, "x"},    {"left", 5, "x"},
                 {"right", 0, "y"},    {"right", 7, "y"},   {"Left", 5, ""}, {"right", 5, "long text here"}};
  // Each update runs on an empty bar, where both calls insert, and on a settled one holding
  // "branch" at right, 5. There {"right", 5, "dev"} takes the shortcut, while {"right", 7, "y"}
  // falls through to SetSegment. "Left" differs from the stored "right" and so dirties the bar,
  // though both are drawn on the right.
  for (bool stored : {false, true}) {
    for (const auto& u : updates) {
      StatusBar plain, general;
      int clicks = 0;
      if (stored) {
        auto s = seg("branch", "right", 5, "main", "plugin:git");
        // Style and Attached start away from their defaults, so the checks below fail if the
        // update does not reset them.
        s.Style = 9;
        s.Attached = true;
        s.OnClick = [&] { clicks++; };
        for (auto* b : {&plain, &general}) {
          b->SetSegment(s);
          b->SetSegment(seg("other", "right", 6, "o"));
          // Settles the bar, so the flag compared below comes from the update alone.
          b->RightSegments();
        }
      }
      plain.SetPlainSegment("branch", u.side, u.priority, u.text);
      general.SetSegment(seg("branch", u.side, u.priority, u.text));
      const std::string what = "stored " + std::to_string(stored) + " side '" + u.side + "' priority " +
                               std::to_string(u.priority) + " text '" + u.text + "'";
      EXPECT_EQ(plain.Dirty(), general.Dirty()) << what;
      const auto* p = plain.Segment("branch");
      const auto* g = general.Segment("branch");
      ASSERT_NE(p, nullptr) << what;
      EXPECT_EQ(p->Text, g->Text) << what;
      EXPECT_EQ(p->Side, g->Side) << what;
      EXPECT_EQ(p->Priority, g->Priority) << what;
      EXPECT_EQ(p->Style, 0) << what;
      EXPECT_FALSE(p->Attached) << what;
      EXPECT_EQ(p->Owner, g->Owner) << what;
      EXPECT_EQ(static_cast<bool>(p->OnClick), static_cast<bool>(g->OnClick)) << what;
      EXPECT_EQ(ids(plain.LeftSegments()), ids(general.LeftSegments())) << what;
      EXPECT_EQ(ids(plain.RightSegments()), ids(general.RightSegments())) << what;
      // Only the plain bar's handler is run, so one click proves that it kept the stored handler;
      // with nothing stored there is none to run.
      if (p->OnClick) p->OnClick();
      EXPECT_EQ(clicks, stored ? 1 : 0) << what;
    }
  }
}

TEST(StatusBarTest, SidesAndOrder) {
  StatusBar b;
  b.SetSegment(seg("pos", "left", 2, "1:1"));
  b.SetSegment(seg("enc", "right", 3, "UTF-8"));
  b.SetSegment(seg("eol", "", 1, "LF"));
  b.SetSegment(seg("zz", "Left", 1, "x"));
  b.SetSegment(seg("b", "left", 2, "b"));
  b.SetSegment(seg("a", "left", 2, "a"));
  // All three have priority 2, so id order decides. On the right, "eol" and "zz" share priority 1
  // and come before "enc" with 3; the empty side and the capitalised "Left" both land there.
  EXPECT_EQ(ids(b.LeftSegments()), (std::vector<std::string>{"a", "b", "pos"}));
  EXPECT_EQ(ids(b.RightSegments()), (std::vector<std::string>{"eol", "zz", "enc"}));
  // The empty side keeps "pos" on the left, and its priority going from 2 to 1 puts it ahead of
  // "a" and "b".
  b.SetSegment(seg("pos", "", 1, "2:1"));
  EXPECT_TRUE(b.Dirty());
  EXPECT_EQ(ids(b.LeftSegments()), (std::vector<std::string>{"pos", "a", "b"}));
}

TEST(StatusBarTest, RemoveByOwner) {
  StatusBar b;
  b.SetSegment(seg("p1", "left", 1, "x", "plugin:a"));
  b.SetSegment(seg("p2", "right", 1, "y", "plugin:a"));
  b.SetSegment(seg("q", "left", 2, "z", "plugin:b"));
  b.SetSegment(seg("n", "left", 3, "w"));
  // An empty owner must not match "n", which has none: "p1", "q" and "n" are still on the left.
  b.RemoveSegmentsByOwner("");
  EXPECT_EQ(b.LeftSegments().size(), 3u);
  b.RemoveSegmentsByOwner("plugin:a");
  EXPECT_EQ(ids(b.LeftSegments()), (std::vector<std::string>{"q", "n"}));
  EXPECT_TRUE(b.RightSegments().empty());
  b.RemoveSegment("q");
  b.RemoveSegment("missing");
  EXPECT_EQ(ids(b.LeftSegments()), (std::vector<std::string>{"n"}));
}

TEST(StatusBarTest, NotificationExpiry) {
  FakeClock clock;
  StatusBar b(clock.fn());
  EXPECT_FALSE(b.IsNotificationActive());
  b.SetNotification("saved", NotifyInfo, 5s);
  EXPECT_TRUE(b.IsNotificationActive());
  // The expiry is 5s after the start: at 4s the message still stands, and at 6s the check itself
  // clears the text.
  clock.t += 4s;
  EXPECT_TRUE(b.IsNotificationActive());
  clock.t += 2s;
  EXPECT_FALSE(b.IsNotificationActive());
  EXPECT_EQ(b.Notification, "");

  b.SetNotification("gone", NotifyWarning, 0s);
  EXPECT_FALSE(b.IsNotificationActive()) << "duration 0 is gone at the next check";
  EXPECT_EQ(b.NotifyLevel, NotifyWarning) << "the level stays";
}

TEST(StatusBarTest, NewNotificationDropsButtons) {
  StatusBar b;
  b.EchoText = "echo";
  b.SetNotificationWithAction("reload?", NotifyWarning, 10s, "Reload", [] {});
  // The second button has no setter, so its fields are filled directly.
  b.SecondaryLabel = "Ignore";
  b.SecondaryAction = [] {};
  b.SetNotification("plain", NotifyError, 10s);
  EXPECT_EQ(b.ActionLabel, "");
  EXPECT_FALSE(b.NotifyAction);
  EXPECT_EQ(b.SecondaryLabel, "");
  EXPECT_FALSE(b.SecondaryAction);
  b.DismissNotification();
  EXPECT_FALSE(b.IsNotificationActive());
  EXPECT_EQ(b.EchoText, "echo");
}

}  // namespace
}  // namespace zuv::view
