/*
 * Stored segments live in a map by id, and the two side lists are derived from it on demand: a
 * change that may move, add or drop a segment only sets dirty_, and the next call for either list
 * rebuilds both. The lists hold pointers into the map, so a new text or style shows through them
 * without a rebuild. The notification is a group of public fields filled and emptied together;
 * nothing runs when it expires, so IsNotificationActive clears it when asked.
 */
#include "view/status.h"

#include <algorithm>

namespace zuv::view {

// An empty now falls back to the steady clock, because calling an empty std::function would throw.
StatusBar::StatusBar(Clock now) : now_(now ? std::move(now) : Clock([] { return std::chrono::steady_clock::now(); })) {}

void StatusBar::SetSegment(const StatusSegment& seg) {
  auto it = segments_.find(seg.ID);
  if (it == segments_.end()) {
    segments_.emplace(seg.ID, seg);
    dirty_ = true;
    return;
  }
  StatusSegment& s = it->second;
  s.Text = seg.Text;
  s.Style = seg.Style;
  s.Attached = seg.Attached;
  // An empty handler or owner means "not given", so this call can replace them but not clear them.
  if (seg.OnClick) s.OnClick = seg.OnClick;
  if (!seg.Owner.empty()) s.Owner = seg.Owner;
  if (!seg.Side.empty() && seg.Side != s.Side) {
    s.Side = seg.Side;
    dirty_ = true;
  }
  if (seg.Priority != 0 && seg.Priority != s.Priority) {
    s.Priority = seg.Priority;
    dirty_ = true;
  }
}

void StatusBar::SetPlainSegment(std::string_view id, std::string_view side, int64_t priority,
                                std::string_view text) {
  // What SetSegment does to a stored segment whose side and priority stay, without
  // building a segment: the position changes on every key.
  if (auto it = segments_.find(id);
      it != segments_.end() && (side.empty() || it->second.Side == side) &&
      (priority == 0 || it->second.Priority == priority)) {
    // The stored handler and owner stay, just as SetSegment keeps them when given empty ones.
    StatusSegment& s = it->second;
    if (s.Text != text) s.Text.assign(text);
    s.Style = 0;
    s.Attached = false;
    return;
  }
  StatusSegment seg;
  seg.ID = std::string(id);
  seg.Side = std::string(side);
  seg.Priority = priority;
  seg.Text = std::string(text);
  SetSegment(seg);
}

void StatusBar::RemoveSegment(std::string_view id) {
  if (auto it = segments_.find(id); it != segments_.end()) {
    segments_.erase(it);
    // The sorted lists still point at the erased segment; the flag makes the next getter rebuild
    // them before they are handed out.
    dirty_ = true;
  }
}

void StatusBar::RemoveSegmentsByOwner(std::string_view owner) {
  // Segments without an owner store an empty one, so an empty argument would match them all.
  if (owner.empty()) return;
  std::erase_if(segments_, [&](const auto& kv) { return kv.second.Owner == owner; });
  dirty_ = true;
}

const StatusSegment* StatusBar::Segment(std::string_view id) const {
  auto it = segments_.find(id);
  return it == segments_.end() ? nullptr : &it->second;
}

void StatusBar::resort() {
  sortedLeft_.clear();
  sortedRight_.clear();
  // The map walks in id order; the stable sort keeps it among equal priorities.
  for (const auto& [id, seg] : segments_) (seg.Side == "left" ? sortedLeft_ : sortedRight_).push_back(&seg);
  auto byPriority = [](const StatusSegment* a, const StatusSegment* b) { return a->Priority < b->Priority; };
  std::stable_sort(sortedLeft_.begin(), sortedLeft_.end(), byPriority);
  std::stable_sort(sortedRight_.begin(), sortedRight_.end(), byPriority);
  dirty_ = false;
}

const std::vector<const StatusSegment*>& StatusBar::LeftSegments() {
  if (dirty_) resort();
  return sortedLeft_;
}

const std::vector<const StatusSegment*>& StatusBar::RightSegments() {
  if (dirty_) resort();
  return sortedRight_;
}

void StatusBar::SetNotification(std::string text, view::NotifyLevel level, std::chrono::steady_clock::duration d) {
  Notification = std::move(text);
  NotifyLevel = level;
  NotifyExpiry = now_() + d;
  NotifyAction = nullptr;
  ActionLabel.clear();
  SecondaryAction = nullptr;
  SecondaryLabel.clear();
}

void StatusBar::SetNotificationWithAction(std::string text, view::NotifyLevel level,
                                          std::chrono::steady_clock::duration d, std::string label,
                                          std::function<void()> action) {
  // This goes first: it clears both buttons, and would wipe the action if it ran after the lines
  // below.
  SetNotification(std::move(text), level, d);
  ActionLabel = std::move(label);
  NotifyAction = std::move(action);
}

bool StatusBar::IsNotificationActive() {
  if (Notification.empty()) return false;
  // At the expiry counts as past it, so a duration of 0 is gone at the next check.
  if (NotifyExpiry && now_() >= *NotifyExpiry) {
    DismissNotification();
    return false;
  }
  return true;
}

void StatusBar::DismissNotification() {
  Notification.clear();
  NotifyExpiry.reset();
  NotifyAction = nullptr;
  ActionLabel.clear();
  SecondaryAction = nullptr;
  SecondaryLabel.clear();
}

}  // namespace zuv::view
