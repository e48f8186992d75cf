// The hyperlink registry: OSC 8 link ids tied to URIs and to the buffer lines that
// carry them. An entry leaves with its last line, or when the registry is full.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "xterm/buffer_set.h"

namespace zuv::xterm {

// Longest URI and id a link may have; longer ones open no link.
inline constexpr size_t kMaxLinkURI = 2083;
inline constexpr size_t kMaxLinkID = 250;
// Most entries kept; registering one more first drops the entry with the lowest id.
inline constexpr size_t kMaxLinks = 10000;

struct OscLinkData {
  std::string URI;
  std::string ID;
};

class OscLinkService {
 public:
  explicit OscLinkService(BufferService& bufferService) : bufferService_(bufferService) {}
  ~OscLinkService();
  OscLinkService(const OscLinkService&) = delete;
  OscLinkService& operator=(const OscLinkService&) = delete;

  int RegisterLink(const OscLinkData& data);
  void AddLineToLink(int linkId, int line);
  // nullptr when the id is not registered.
  const OscLinkData* GetLinkData(int linkId) const;
  size_t Size() const { return dataByLinkID_.size(); }

 private:
  struct oscLinkEntry {
    int id = 0;
    std::string key;
    OscLinkData data;
    std::vector<MarkerPtr> lines;
    std::vector<DisposablePtr> subscriptions;
  };
  void addMarker(oscLinkEntry& e, int line);
  void removeEntry(int id);

  int nextID_ = 1;
  std::unordered_map<std::string, int> entriesWithID_;
  // Ordered by id, so the oldest entry is the first.
  std::map<int, std::unique_ptr<oscLinkEntry>> dataByLinkID_;
  BufferService& bufferService_;
};

}  // namespace zuv::xterm
