/*
 * Hands out link ids and keeps each link for as long as one of its lines has a marker.
 * RegisterLink reuses or creates an entry, addMarker ties it to a buffer line, and the marker's
 * disposal comes back through a callback that removes the entry with its last line. Links with an
 * ID are also indexed by key, and removeEntry keeps both maps in step.
 */
#include "xterm/osc_link.h"

namespace zuv::xterm {

OscLinkService::~OscLinkService() {
  // The callbacks capture this, so they must be gone before the registry is, whatever becomes of
  // the markers.
  for (auto& [id, e] : dataByLinkID_)
    for (auto& s : e->subscriptions) s->Dispose();
}

int OscLinkService::RegisterLink(const OscLinkData& data) {
  Buffer& b = *bufferService_.buffer();
  int line = b.YBase + b.Y;
  std::string key;
  if (!data.ID.empty()) {
    // The same ID with another URI is another link, so the key joins both. Without an ID the key
    // stays empty and each call makes a new link.
    key = data.ID + ";;" + data.URI;
    auto it = entriesWithID_.find(key);
    if (it != entriesWithID_.end()) {
      AddLineToLink(it->second, line);
      return it->second;
    }
  }
  while (dataByLinkID_.size() >= kMaxLinks) removeEntry(dataByLinkID_.begin()->first);
  auto e = std::make_unique<oscLinkEntry>();
  e->id = nextID_++;
  e->key = key;
  e->data = data;
  int id = e->id;
  oscLinkEntry& ref = *e;
  dataByLinkID_.emplace(id, std::move(e));
  if (!key.empty()) entriesWithID_[key] = id;
  addMarker(ref, line);
  return id;
}

void OscLinkService::addMarker(oscLinkEntry& e, int line) {
  MarkerPtr m = bufferService_.buffer()->AddMarker(line);
  e.lines.push_back(m);
  int id = e.id;
  const Marker* raw = m.get();
  e.subscriptions.push_back(m->OnDispose([this, id, raw] {
    auto it = dataByLinkID_.find(id);
    if (it == dataByLinkID_.end()) return;
    auto& lines = it->second->lines;
    for (auto l = lines.begin(); l != lines.end(); ++l) {
      if (l->get() == raw) {
        lines.erase(l);
        break;
      }
    }
    if (lines.empty()) removeEntry(id);
  }));
}

void OscLinkService::removeEntry(int id) {
  auto it = dataByLinkID_.find(id);
  if (it == dataByLinkID_.end()) return;
  // The entry leaves both maps before its markers are disposed, so a callback that still runs
  // finds no id and returns instead of removing it again.
  std::unique_ptr<oscLinkEntry> e = std::move(it->second);
  dataByLinkID_.erase(it);
  if (!e->key.empty()) entriesWithID_.erase(e->key);
  for (auto& s : e->subscriptions) s->Dispose();
  auto lines = std::move(e->lines);
  for (auto& m : lines) m->Dispose();
}

void OscLinkService::AddLineToLink(int linkId, int line) {
  auto it = dataByLinkID_.find(linkId);
  if (it == dataByLinkID_.end()) return;
  for (auto& m : it->second->lines)
    if (m->Line == line) return;
  addMarker(*it->second, line);
}

// The pointer leads into the entry, so it is valid only until that entry is removed.
const OscLinkData* OscLinkService::GetLinkData(int linkId) const {
  auto it = dataByLinkID_.find(linkId);
  return it == dataByLinkID_.end() ? nullptr : &it->second->data;
}

}  // namespace zuv::xterm
