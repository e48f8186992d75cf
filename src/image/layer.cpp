/*
 * Keeps the terminal's pictures in step with the frames being drawn. A frame runs Begin, then
 * AddSource and Place, then Commit, which compares cur_ with prev_ by placement number, gathers
 * the commands in one buffer and makes the frame the new prev_. sources_ holds the pixels to send
 * and transmitted_ the sources already sent, so a moved picture costs no new upload.
 */
#include "image/layer.h"

#include <string>

namespace zuv::image {

void Layer::Begin() {
  cur_.clear();
  order_.clear();
  auto_id_ = 0;
}

void Layer::AddSource(std::shared_ptr<const Source> src) {
  if (src) sources_[src->ID] = std::move(src);
}

void Layer::Place(Placement p) {
  if (p.PlacementID == 0) p.PlacementID = ++auto_id_;
  // A number placed twice in a frame keeps its first position in order_, but the later placement
  // wins.
  auto [it, inserted] = cur_.insert_or_assign(p.PlacementID, p);
  if (inserted) order_.push_back(p.PlacementID);
}

base::Error Layer::Commit(const Sink& sink) {
  std::string buf;
  Sink mem = [&buf](std::string_view s) {
    buf += s;
    return base::Error();
  };
  base::Error first;
  auto keep = [&first](base::Error e) {
    if (e && !first) first = std::move(e);
  };

  std::unordered_set<uint64_t> used;
  for (const auto& [id, p] : cur_) used.insert(p.SourceID);

  for (uint64_t id : forget_) {
    if (used.count(id)) continue;
    if (transmitted_.erase(id)) keep(DeleteImage(mem, id));
    sources_.erase(id);
  }
  // Requests for sources still in use are dropped too, so the owner must ask again once they are
  // out of the frame.
  forget_.clear();

  for (uint32_t num : prev_order_) {
    if (cur_.count(num)) continue;
    const Placement& old = prev_.at(num);
    keep(DeletePlacement(mem, old.SourceID, num));
    Lock(old.Cell, false);
  }

  for (uint32_t num : order_) {
    const Placement& p = cur_.at(num);
    auto old = prev_.find(num);
    bool changed = old == prev_.end() || !Equal(old->second, p);
    if (!changed && !invalidated_) continue;
    // Only a changed placement is deleted first; one that is merely invalidated is placed over
    // itself.
    if (changed && old != prev_.end()) {
      keep(DeletePlacement(mem, old->second.SourceID, num));
      Lock(old->second.Cell, false);
    }
    if (auto s = sources_.find(p.SourceID); s != sources_.end() && !transmitted_.count(p.SourceID)) {
      if (auto err = Transmit(mem, s->second.get())) {
        keep(std::move(err));
        continue;
      }
      transmitted_.insert(p.SourceID);
    }
    keep(image::Place(mem, p));
  }

  prev_ = std::move(cur_);
  prev_order_ = std::move(order_);
  cur_.clear();
  order_.clear();
  invalidated_ = false;

  // Locking comes after all the unlocks above, so cells shared by an old and a new placement end
  // up locked.
  for (uint32_t num : prev_order_) Lock(prev_.at(num).Cell, true);

  if (!buf.empty()) {
    if (auto err = sink(buf); err && !first) first = std::move(err);
  }
  return first;
}

void Layer::UnlockAll() {
  if (!lock_) return;
  for (uint32_t num : prev_order_) lock_(prev_.at(num).Cell, false);
}

base::Error Layer::Close(const Sink& sink) {
  base::Error first;
  auto keep = [&first](base::Error e) {
    if (e && !first) first = std::move(e);
  };
  forget_.clear();
  for (uint32_t num : prev_order_) {
    const Placement& p = prev_.at(num);
    keep(DeletePlacement(sink, p.SourceID, num));
    Lock(p.Cell, false);
  }
  for (uint64_t id : transmitted_) keep(DeleteImage(sink, id));
  prev_.clear();
  transmitted_.clear();
  sources_.clear();
  prev_order_.clear();
  cur_.clear();
  order_.clear();
  invalidated_ = false;
  return first;
}

}  // namespace zuv::image
