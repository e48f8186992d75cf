// The capture record of a search: per capture slot a growing list of (start, length)
// pairs, so backtracking can take the latest capture away and balancing groups can
// cancel earlier ones.
#pragma once

#include <map>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zuv::matchwork {

class Regexp;

// The searched text when a record keeps it.
struct MatchText {
  std::vector<int32_t> runes;
  std::string input;
  bool hasStringInput = false;
  int runeOffset = 0;  // rune index of runes[0] in the whole text
  int byteOffset = 0;  // byte index of the same point
  std::vector<int> byteOffsets;  // empty when every rune is one byte
  bool byteOffsetsReady = false;

  std::pair<int, int> byteRange(int runeIndex, int runeLength);
  void buildByteOffsets();
};

// UTF-8 byte offset of each rune plus one for the end; empty when every rune is one byte.
std::vector<int> runeByteOffsets(std::span<const int32_t> runes);

struct Capture {
  MatchText* text = nullptr;
  int RuneIndex = 0;
  int RuneLength = 0;

  std::string String() const;
  std::pair<int, int> ByteRange() const;  // byte index, byte length
};

struct Group {
  Capture capture;
  std::string Name;
  std::vector<Capture> Captures;

  std::string String() const { return capture.String(); }
};

class Match {
 public:
  Group group;  // group 0: the whole match
  const Regexp* regex = nullptr;
  std::shared_ptr<MatchText> text;
  int textpos = 0;
  int textstart = 0;
  int capcount = 0;
  std::map<int, int> sparseCaps;
  std::vector<std::vector<int>> matches;
  std::vector<int> matchcount;
  bool balancing = false;

  // A record for `capsize` slots.
  explicit Match(int capsize);

  // Forgets every capture, keeping the lists' storage.
  void reset(std::shared_ptr<MatchText> t, int start);

  void addMatch(int slot, int start, int length);
  void balanceMatch(int slot);
  void removeMatch(int slot) {
    if (validSlot(slot) && matchcount[slot] > 0) --matchcount[slot];
  }
  bool isMatched(int slot) const {
    return validSlot(slot) && matchcount[slot] > 0 && matches[slot][matchcount[slot] * 2 - 1] != -2;
  }
  int matchIndex(int slot) const { return resolved(slot, 2); }
  int matchLength(int slot) const { return resolved(slot, 1); }

  void tidy(int position);
  void tidyCaptureData();

  std::string String() const { return group.String(); }

 private:
  bool validSlot(int slot) const { return slot >= 0 && slot < static_cast<int>(matchcount.size()); }
  // Entry count*2 - back of the slot, followed through one reference.
  int resolved(int slot, int back) const;
};

}  // namespace zuv::matchwork
