// The data behind the one-line status bar: named segments on two sides ordered by
// priority, one transient notification with up to two action buttons, and an echo
// text that replaces the whole bar. Written and read on the UI loop only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/style.h"

namespace zuv::view {

struct StatusSegment {
  std::string ID;
  std::string Side;  // "left"; anything else is drawn on the right
  int64_t Priority = 0;  // lower first within its side
  std::string Text;
  term::Style Style = 0;  // 0: the bar's own style
  std::function<void()> OnClick;
  bool Attached = false;  // set off from the previous right segment by one space
  std::string Owner;      // e.g. "plugin:<name>"; removes an owner's segments at once
};

enum NotifyLevel : int { NotifyInfo = 0, NotifyWarning = 1, NotifyError = 2 };

class StatusBar {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit StatusBar(Clock now = nullptr);

  std::string Notification;  // empty: none
  view::NotifyLevel NotifyLevel = NotifyInfo;
  std::optional<std::chrono::steady_clock::time_point> NotifyExpiry;  // none: never expires
  std::function<void()> NotifyAction;
  std::string ActionLabel;
  std::function<void()> SecondaryAction;
  std::string SecondaryLabel;
  std::string EchoText;

  // Adds the segment, or updates the stored one: text, style and the attached flag
  // always; the handler, owner, side and priority only when given (non-empty, non-zero).
  void SetSegment(const StatusSegment& seg);
  // Sets a segment in the bar's own style, not attached, with no click action. Syncs that
  // run on every key use it: a segment already stored so is left as it is, unbuilt.
  void SetPlainSegment(std::string_view id, std::string_view side, int64_t priority, std::string_view text);
  void RemoveSegment(std::string_view id);
  void RemoveSegmentsByOwner(std::string_view owner);
  // The display lists, rebuilt when out of date: by priority, equal priorities by id.
  // The pointers stay valid until the next change of the segment set.
  const std::vector<const StatusSegment*>& LeftSegments();
  const std::vector<const StatusSegment*>& RightSegments();
  bool Dirty() const { return dirty_; }
  // The stored segment, or null.
  const StatusSegment* Segment(std::string_view id) const;

  // Replaces any notification; both buttons are cleared.
  void SetNotification(std::string text, view::NotifyLevel level, std::chrono::steady_clock::duration d);
  void SetNotificationWithAction(std::string text, view::NotifyLevel level, std::chrono::steady_clock::duration d,
                                 std::string label, std::function<void()> action);
  // False without a message; an expired one (now at or past its expiry) is cleared.
  bool IsNotificationActive();
  // Clears message, expiry and both buttons; the level and the echo text stay.
  void DismissNotification();

 private:
  void resort();

  Clock now_;
  std::map<std::string, StatusSegment, std::less<>> segments_;
  std::vector<const StatusSegment*> sortedLeft_;
  std::vector<const StatusSegment*> sortedRight_;
  bool dirty_ = false;
};

}  // namespace zuv::view
