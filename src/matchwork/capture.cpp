/*
 * Records captures per slot while a search runs and turns them into final positions and text
 * afterwards. addMatch and balanceMatch append pairs to a slot's list; balancing appends negative
 * entries that refer to an earlier pair, which resolved follows. tidy ends a match: it fills group
 * 0 and then compacts the lists so that only real pairs remain. MatchText maps rune positions to
 * bytes, with a table that is built once and shared by the captures pointing at it.
 */
#include "matchwork/capture.h"

#include "base/text.h"

namespace zuv::matchwork {

Match::Match(int capsize)
    : matches(capsize > 0 ? capsize : 0), matchcount(capsize > 0 ? capsize : 0, 0) {
  if (!matches.empty()) matches[0].resize(2);
  group.Name = "0";
}

void Match::reset(std::shared_ptr<MatchText> t, int start) {
  text = std::move(t);
  textstart = start;
  // Only the counts are cleared. Old pairs stay in the lists but lie beyond the count, and later
  // captures overwrite them.
  std::fill(matchcount.begin(), matchcount.end(), 0);
  balancing = false;
}

void Match::addMatch(int slot, int start, int length) {
  if (!validSlot(slot)) return;
  auto& list = matches[slot];
  if (list.empty()) list.resize(2);
  const int k = matchcount[slot];
  // Room grows from 2 entries to 8 and then to 32, as the new size is 8 * k for k stored pairs; k
  // is at least 1 here because an empty list was given 2 entries above.
  if (static_cast<int>(list.size()) < 2 * k + 2) {
    std::vector<int> grown(8 * k);
    std::copy(list.begin(), list.begin() + 2 * k, grown.begin());
    list.swap(grown);
  }
  list[2 * k] = start;
  list[2 * k + 1] = length;
  matchcount[slot] = k + 1;
}

// Cancels the latest live capture by appending a marker, so removeMatch can undo the cancellation
// by dropping one pair. An entry v below zero refers to index -3 - v. With pairs (0,1) and (3,2)
// the marker is (-3,-4), pointing at indexes 0 and 1; with a single pair it is (-1,-2), which
// refers to nothing and makes isMatched false.
void Match::balanceMatch(int slot) {
  if (!validSlot(slot) || matchcount[slot] == 0) return;
  balancing = true;
  const auto& list = matches[slot];
  int t = matchcount[slot] * 2 - 2;
  // If the top is itself a marker, start from the pair it refers to, so repeated balancing goes
  // further back.
  if (list[t] < 0) t = -3 - list[t];
  t -= 2;
  // An earlier marker is copied rather than pointed at, which keeps references one step deep, as
  // resolved expects.
  if (t >= 0 && list[t] < 0)
    addMatch(slot, list[t], list[t + 1]);
  else
    addMatch(slot, -3 - t, -4 - t);
}

int Match::resolved(int slot, int back) const {
  if (!validSlot(slot) || matchcount[slot] == 0) return -1;
  const auto& list = matches[slot];
  int v = list[matchcount[slot] * 2 - back];
  if (v >= 0) return v;
  int at = -3 - v;
  // A cancelled capture's marker has nothing to point at.
  if (at < 0 || at >= static_cast<int>(list.size())) return -1;
  return list[at];
}

void Match::tidyCaptureData() {
  if (!balancing) return;
  balancing = false;
  for (size_t s = 0; s < matches.size(); ++s) {
    auto& list = matches[s];
    const int limit = matchcount[s] * 2;
    // Here i reads and j writes. Entries before the first marker are already in place; each
    // negative entry moves j back by one, so a marker pair removes the last pair kept.
    // [0,1,3,2,-3,-4] goes from j = 4 to 2, leaving one capture.
    int i = 0;
    while (i < limit && list[i] >= 0) ++i;
    int j = i;
    for (; i < limit; ++i) {
      if (list[i] < 0) {
        --j;
      } else {
        if (i != j && j >= 0) list[j] = list[i];
        ++j;
      }
    }
    matchcount[s] = j > 0 ? j / 2 : 0;
  }
}

void Match::tidy(int position) {
  if (!matches.empty() && matches[0].size() >= 2) {
    // The stored index is made relative to the whole text by adding runeOffset. The capture holds
    // a plain pointer, so it must not outlive the MatchText.
    group.capture = Capture{text.get(), matches[0][0] + (text ? text->runeOffset : 0), matches[0][1]};
  }
  textpos = position;
  capcount = matchcount.empty() ? 0 : matchcount[0];
  group.Captures = {group.capture};
  if (text && text->hasStringInput && !text->byteOffsetsReady) {
    text->buildByteOffsets();
    text->byteOffsetsReady = true;
  }
  tidyCaptureData();
}

std::vector<int> runeByteOffsets(std::span<const int32_t> runes) {
  std::vector<int> offsets;
  int total = 0;
  for (size_t i = 0; i < runes.size(); ++i) {
    const uint32_t r = static_cast<uint32_t>(runes[i]);
    int w;
    if (r < 0x80) w = 1;
    else if (r < 0x800) w = 2;
    else if (r < 0x10000) w = 3;  // surrogates count as U+FFFD, also 3
    else if (r <= 0x10FFFF) w = 4;
    else w = 3;  // negative or past U+10FFFF: written as U+FFFD
    // The table starts only at the first rune wider than one byte, and the earlier runes get their
    // own index as offset. For 'a', 0xE9 the result is 0, 1, 3.
    if (w != 1 && offsets.empty()) {
      offsets.resize(runes.size() + 1);
      for (size_t k = 0; k < i; ++k) offsets[k] = static_cast<int>(k);
    }
    if (!offsets.empty()) offsets[i] = total;
    total += w;
  }
  if (!offsets.empty()) offsets[runes.size()] = total;
  return offsets;
}

void MatchText::buildByteOffsets() {
  if (!hasStringInput) {
    byteOffsets = runeByteOffsets(runes);
    return;
  }
  std::string_view s = input;
  s = byteOffset <= static_cast<int>(s.size()) ? s.substr(byteOffset) : std::string_view{};
  byteOffsets.clear();
  // Each rune takes at least one byte, so equal sizes mean that rune and byte positions agree and
  // no table is needed.
  if (s.size() == runes.size()) return;
  byteOffsets.reserve(runes.size() + 1);
  for (size_t i = 0; i < s.size();) {
    byteOffsets.push_back(static_cast<int>(i));
    int len = 1;
    if (static_cast<unsigned char>(s[i]) >= 0x80) base::DecodeRune(s, i, &len);
    i += len > 0 ? len : 1;
  }
  byteOffsets.push_back(static_cast<int>(s.size()));
}

std::pair<int, int> MatchText::byteRange(int runeIndex, int runeLength) {
  // The tables start at runes[0], so the index is first made local; byteOffset is added back to
  // give a position in the whole input.
  const int local = runeIndex - runeOffset;
  if (!byteOffsetsReady) {
    buildByteOffsets();
    byteOffsetsReady = true;
  }
  if (byteOffsets.empty()) return {local + byteOffset, runeLength};
  const int last = static_cast<int>(byteOffsets.size()) - 1;
  // A range outside the table yields length 0 instead of an out-of-bounds read.
  if (local < 0 || local > last || local + runeLength > last || runeLength < 0) return {local + byteOffset, 0};
  return {byteOffset + byteOffsets[local], byteOffsets[local + runeLength] - byteOffsets[local]};
}

std::pair<int, int> Capture::ByteRange() const {
  if (!text) return {RuneIndex, RuneLength};
  return text->byteRange(RuneIndex, RuneLength);
}

std::string Capture::String() const {
  if (!text) return {};
  if (text->hasStringInput) {
    // String input is cut from the original bytes, so invalid bytes come back unchanged; rune
    // input has to be encoded again below.
    auto [b, l] = ByteRange();
    if (b < 0 || l < 0 || static_cast<size_t>(b) + l > text->input.size()) return {};
    return text->input.substr(b, l);
  }
  const int local = RuneIndex - text->runeOffset;
  if (local < 0 || RuneLength < 0 || static_cast<size_t>(local) + RuneLength > text->runes.size()) return {};
  std::string out;
  for (int i = 0; i < RuneLength; ++i) base::AppendRune(out, text->runes[local + i]);
  return out;
}

}  // namespace zuv::matchwork
