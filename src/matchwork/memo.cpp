/*
 * Keeps what one search learned for the next one over the same text, and derives from the required
 * runes how far a match can still start. Binding comes first: an unchanged text keeps everything,
 * while another one clears it, except for loop runs that an announced follow-on text shares. The
 * free functions turn the last occurrence of a requirement into an exclusive limit. With a
 * summary, the whole-text limit is computed once and later starts are answered by a comparison.
 */
#include "matchwork/memo.h"

#include <algorithm>

#include "matchwork/syntax/code.h"
#include "matchwork/syntax/required.h"

namespace zuv::matchwork {

SearchMemo::SearchMemo(const syntax::Code* c) : code(c) {
  // Without a program there are no slots, so failed answers false and markFailed does nothing.
  const int count = c ? c->BranchmarkMemoCount : 0;
  slots.resize(count);
  slotUsed.assign(count, false);
}

void SearchMemo::Reset() {
  runs.clear();
  text = nullptr;
  n = 0;
  generation = 0;
  noMatchBefore = 0;
  // -2 marks a limit not yet computed, because -1 is a real answer: no match can start.
  requiredLimit = -2;
  for (size_t k = 0; k < slots.size(); ++k) {
    if (slotUsed[k]) std::fill(slots[k].begin(), slots[k].end(), 0);
    slotUsed[k] = false;
  }
}

void SearchMemo::bind(std::span<const int32_t> t, uint64_t gen) {
  // An empty span may carry any pointer, so it is normalised to compare equal with other empty
  // texts.
  const int32_t* id = t.empty() ? nullptr : t.data();
  const int len = static_cast<int>(t.size());
  const bool follows = follows_.earlier != 0 && follows_.earlier == generation && follows_.next == gen;
  // An announcement serves one bind only, even one that finds the text unchanged, so it cannot
  // move runs later.
  follows_.earlier = 0;
  if (id == text && len == n && gen == generation) return;
  if (follows && !runs.empty()) {
    // A run read in the shared part ends at the same rune there (or at both ends).
    const int from = follows_.from, shift = follows_.shift;
    // With from 10 and shift 4, a run [6, 50) becomes [10, 54), while one starting at 5 began
    // outside the shared part and is dropped.
    std::erase_if(runs, [&](const loopRun& r) { return r.from < from - shift; });
    for (loopRun& r : runs) r = {r.codepos, r.from + shift, r.to + shift};
  } else {
    runs.clear();
  }
  // Reset clears runs as well, so the survivors are set aside and swapped back afterwards.
  std::vector<loopRun> kept;
  kept.swap(runs);
  Reset();
  runs.swap(kept);
  text = id;
  n = len;
  generation = gen;
}

void SearchMemo::Follows(uint64_t next, uint64_t earlier, int from, int shift) {
  follows_ = {next, earlier, from, shift};
}

// Holds one run per instruction, the newest replacing the older. Once the list is full, runs of
// further instructions are ignored. The minimum length is not checked here.
void SearchMemo::keepRun(int codepos, int from, int to) {
  for (loopRun& r : runs) {
    if (r.codepos == codepos) {
      r = {codepos, from, to};
      return;
    }
  }
  if (runs.size() < kKeptRuns) runs.push_back({codepos, from, to});
}

int SearchMemo::requiredStartLimit(int start, std::span<const int32_t> t, const syntax::RuneSummary* summary) {
  // The limit is taken from position 0, not from start, so it serves every later call until the
  // next reset. The text passed must therefore be the bound one.
  if (requiredLimit == -2) requiredLimit = matchwork::requiredStartLimit(*code, t, 0, summary);
  return start < requiredLimit ? requiredLimit : -1;
}

// False means only that no failure is recorded, not that a match is possible.
bool SearchMemo::failed(int slot, int pos) const {
  if (slot < 0 || slot >= static_cast<int>(slots.size()) || pos < 0 || !slotUsed[slot]) return false;
  const auto& bits = slots[slot];
  const size_t word = static_cast<size_t>(pos) / 64;
  return word < bits.size() && ((bits[word] >> (pos % 64)) & 1);
}

void SearchMemo::markFailed(int slot, int pos) {
  if (slot < 0 || slot >= static_cast<int>(slots.size()) || pos < 0) return;
  auto& bits = slots[slot];
  if (!slotUsed[slot]) {
    // The extra word makes room for position n itself, the end of the text: n = 64 needs bit 64,
    // in the second word.
    bits.assign(static_cast<size_t>(n) / 64 + 1, 0);
    slotUsed[slot] = true;
  }
  const size_t word = static_cast<size_t>(pos) / 64;
  if (word >= bits.size()) bits.resize(word + 1, 0);
  bits[word] |= uint64_t{1} << (pos % 64);
}

namespace {

int limitFrom(const syntax::Code& code, std::span<const int32_t> text, int start, const syntax::RuneSummary* summary) {
  int r = static_cast<int>(text.size());
  if (code.RequiredRunes) r = code.RequiredRunes->LastIndex(text, start, summary);
  // All requirements must still lie ahead, so the earliest of their last occurrences decides.
  if (r >= 0 && code.RequiredBranches) r = std::min(r, code.RequiredBranches->LastIndex(text, start, summary));
  // A last occurrence at 9 gives limit 10: starts up to 9 remain possible.
  return r < 0 ? -1 : r + 1;
}

// The limit over the whole text of the requirements with this id, kept by the summary.
template <class F>
int32_t wholeLimit(uint64_t id, const syntax::RuneSummary& summary, F compute) {
  int32_t whole;
  if (!summary.CachedLimit(id, whole)) {
    // A limit of -1 is stored too, so an unmet requirement is not searched for again.
    whole = summary.UnmetInWhole(id) ? -1 : compute();
    summary.StoreLimit(id, whole);
  }
  return whole;
}

}  // namespace

int requiredWholeLimit(uint64_t id, const int32_t* flat, std::span<const int32_t> text,
                       const syntax::RuneSummary& summary) {
  return wholeLimit(id, summary, [&] {
    const int r = syntax::FlatLastIndex(flat, text, &summary);
    return r < 0 ? -1 : r + 1;
  });
}

int requiredStartLimit(const syntax::Code& code, std::span<const int32_t> text, int start,
                       const syntax::RuneSummary* summary) {
  // Each requirement answers with its last occurrence in the whole text when that lies
  // at or after start, so the limit from 0 gives the limit from any start.
  if (!summary || code.RequirementsID == 0 || start < 0 || start > static_cast<int>(text.size()))
    return limitFrom(code, text, start, summary);
  const int32_t whole = wholeLimit(code.RequirementsID, *summary, [&] { return limitFrom(code, text, 0, summary); });
  return start < whole ? whole : -1;
}

bool requiredStartBound(const syntax::Code& code, std::span<const int32_t> text, int start, int limit,
                        int& bound, const syntax::RuneSummary* summary) {
  const int l = requiredStartLimit(code, text, start, summary);
  if (l < 0) {
    bound = 0;
    return false;
  }
  // A negative limit means the caller sets no bound; otherwise the smaller one wins, so 10 with
  // limit 5 gives 5.
  bound = (limit < 0 || l < limit) ? l : limit;
  return true;
}

}  // namespace zuv::matchwork
