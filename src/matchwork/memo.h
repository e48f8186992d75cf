// What one search of a text teaches the next search of the same text with the same
// program: where no match starts, and per loop end the positions known to fail there.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zuv::matchwork {

namespace syntax {
struct Code;
struct RuneSummary;
}

class SearchMemo {
 public:
  explicit SearchMemo(const syntax::Code* code);

  void Reset();
  int NoMatchBefore() const { return noMatchBefore; }

  // Binds the memo to a text; another text resets it. A text is the same only with the
  // same storage, length and generation: callers that refill or reallocate one buffer
  // bump the generation, since storage and length alone cannot tell the contents apart.
  void bind(std::span<const int32_t> text, uint64_t generation);
  // The required-start limit of the bound text when start lies below it, else -1.
  int requiredStartLimit(int start, std::span<const int32_t> text, const syntax::RuneSummary* summary);
  bool failed(int slot, int pos) const;
  void markFailed(int slot, int pos);
  // The text of generation `next` shares its runes from `from` on with the text of
  // generation `earlier` from `from - shift` on (a line after a key): when it is bound
  // next after that one, the long runs a loop read in the shared part are kept, moved.
  void Follows(uint64_t next, uint64_t earlier, int from, int shift);

  // A maximal run [from, to) of its class that the loop instruction at codepos read
  // in the bound text from `from`, as Runner::loopRun.
  struct loopRun {
    int codepos = 0;
    int from = 0;
    int to = 0;
  };
  // Only runs at least this long are kept, and at most kKeptRuns of them.
  static constexpr int kLongRun = 32;
  static constexpr size_t kKeptRuns = 8;
  std::vector<loopRun> runs;
  void keepRun(int codepos, int from, int to);

  const syntax::Code* code;
  const int32_t* text = nullptr;
  int n = 0;
  uint64_t generation = 0;
  std::vector<std::vector<uint64_t>> slots;
  std::vector<bool> slotUsed;  // whether the bit set holds any bit (storage kept on reset)
  int noMatchBefore = 0;
  int requiredLimit = -2;

 private:
  struct follow {
    uint64_t next = 0;
    uint64_t earlier = 0;  // 0: none
    int from = 0;
    int shift = 0;
  };
  follow follows_;
};

// The first position at or after which no match can start (n + 1 when the program
// requires nothing), or -1 when none can start at or after `start`.
// The summary, when given, must be that of text.
int requiredStartLimit(const syntax::Code& code, std::span<const int32_t> text, int start,
                       const syntax::RuneSummary* summary = nullptr);
// requiredStartLimit from 0 over a summarised text, for the requirements with this id
// written at flat by syntax::AppendFlatRequirements: the summary keeps the result for
// every program with the id, whichever way it is asked.
int requiredWholeLimit(uint64_t id, const int32_t* flat, std::span<const int32_t> text,
                       const syntax::RuneSummary& summary);
// requiredStartLimit bounded by `limit`; ok false when no match can start.
bool requiredStartBound(const syntax::Code& code, std::span<const int32_t> text, int start, int limit,
                        int& bound, const syntax::RuneSummary* summary = nullptr);

}  // namespace zuv::matchwork
