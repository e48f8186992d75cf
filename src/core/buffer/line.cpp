#include "core/buffer/line.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "core/buffer/column_index.h"

namespace zuv::buffer {

namespace {

constexpr size_t kBlockBytes = LinePacker::kBlockBytes;
// The block's count, then line records.
constexpr size_t kBlockHead = 8;

std::atomic<uint32_t>* BlockCount(uintptr_t record) {
  return reinterpret_cast<std::atomic<uint32_t>*>(record & ~(uintptr_t(kBlockBytes) - 1));
}

// Blocks come in pairs: a pair is one huge page of memory where the system offers them,
// as first touches of fresh memory are most of what loading a large file costs, and a
// huge page is one touch instead of 512. A pair is aligned to its size, so each block
// is aligned to its own and a record finds its block's count by masking.
constexpr uintptr_t kPairBytes = 2 * kBlockBytes;

bool FirstOfPair(const char* block) { return reinterpret_cast<uintptr_t>(block) % kPairBytes == 0; }

// The block after prev: the second of prev's pair when prev is the first, else the
// first of a new pair.
char* NewBlock(const char* prev, bool huge) {
  if (prev && FirstOfPair(prev)) return const_cast<char*>(prev) + kBlockBytes;
  void* got = ::mmap(nullptr, 2 * kPairBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (got == MAP_FAILED) throw std::bad_alloc();
  const uintptr_t start = reinterpret_cast<uintptr_t>(got);
  const uintptr_t pair = (start + kPairBytes - 1) & ~(kPairBytes - 1);
  if (pair > start) ::munmap(got, pair - start);
  if (const uintptr_t end = start + 2 * kPairBytes; end > pair + kPairBytes)
    ::munmap(reinterpret_cast<void*>(pair + kPairBytes), end - pair - kPairBytes);
  if (huge) (void)::madvise(reinterpret_cast<void*>(pair), kPairBytes, MADV_HUGEPAGE);  // only advice
  return reinterpret_cast<char*>(pair);
}

// Each block of a pair goes back on its own.
void FreeBlock(std::atomic<uint32_t>* count) {
  count->~atomic();
  ::munmap(static_cast<void*>(count), kBlockBytes);
}

}  // namespace

Line::Line(std::string_view text) : Line(Concat(text, {})) {}

Line Line::allocate(size_t n, size_t spare) {
  Line l;
  void* mem = ::operator new(sizeof(Rep) + n + spare);
  Rep* rep = new (mem) Rep{{1}, static_cast<uint32_t>(spare), n, {nullptr}};
  l.p_ = reinterpret_cast<uintptr_t>(rep);
  return l;
}

namespace {

// Pieces one after another from out on.
void copyPieces(char* out, std::initializer_list<std::string_view> pieces) {
  // memcpy wants valid pointers even for no bytes.
  for (std::string_view piece : pieces)
    if (!piece.empty()) out = static_cast<char*>(std::memcpy(out, piece.data(), piece.size())) + piece.size();
}

// Room for a long line to grow by typing: an eighth more, so a key costs a copy of the
// line only once in many. Short lines are copied whole at little cost.
size_t growthRoom(size_t n) {
  return n < kIndexedLineBytes ? 0 : std::min<size_t>(n / 8, std::numeric_limits<uint32_t>::max());
}

}  // namespace

Line Line::Concat(std::string_view a, std::string_view b, std::string_view c) {
  const size_t n = a.size() + b.size() + c.size();
  if (n == 0) return Line();
  Line l = allocate(n, 0);
  copyPieces(reinterpret_cast<char*>(l.rep() + 1), {a, b, c});
  return l;
}

const ColumnIndex* Line::Columns() const {
  if (!p_ || (p_ & kPacked) || rep()->size < kIndexedLineBytes) return nullptr;
  if (const ColumnIndex* ix = rep()->cols.load(std::memory_order_acquire)) return ix;
  // Two threads may build at once: the first to publish wins, the other's is dropped.
  auto* built = new ColumnIndex(ColumnIndex::Build(view()));
  const ColumnIndex* expected = nullptr;
  if (rep()->cols.compare_exchange_strong(expected, built, std::memory_order_acq_rel)) return built;
  delete built;
  return expected;
}

Line Line::Edit(const Line& old, size_t at, size_t removed, std::string_view insert) {
  const std::string_view s = old.view();
  at = std::min(at, s.size());
  removed = std::min(removed, s.size() - at);
  const size_t n = s.size() - removed + insert.size();
  if (n == 0) return Line();
  Line l = allocate(n, growthRoom(n));
  copyPieces(reinterpret_cast<char*>(l.rep() + 1), {s.substr(0, at), insert, s.substr(at + removed)});
  const ColumnIndex* ix = old.p_ && !(old.p_ & kPacked) ? old.rep()->cols.load(std::memory_order_acquire) : nullptr;
  if (ix && l.size() >= kIndexedLineBytes)
    l.rep()->cols.store(new ColumnIndex(ColumnIndex::Edited(*ix, l.view(), at, removed, insert.size())),
                        std::memory_order_release);
  return l;
}

bool Line::EditInPlace(Line& l, size_t at, size_t removed, std::string_view insert) {
  if (!l.p_ || (l.p_ & kPacked)) return false;
  Rep* r = l.rep();
  // Acquire: whatever a handle let go of elsewhere was done reading before we write.
  if (r->refs.load(std::memory_order_acquire) != 1) return false;
  char* bytes = reinterpret_cast<char*>(r + 1);
  const size_t size = r->size, cap = size + r->spare;
  at = std::min(at, size);
  removed = std::min(removed, size - at);
  const size_t n = size - removed + insert.size();
  // A line cut to less than half its block moves to a block of its size.
  if (n == 0 || n > cap || (n < size && n < cap / 2) || cap - n > std::numeric_limits<uint32_t>::max())
    return false;
  // Text taken from the line itself would move under the copy.
  const auto from = reinterpret_cast<uintptr_t>(insert.data()), begin = reinterpret_cast<uintptr_t>(bytes);
  if (!insert.empty() && from < begin + cap && from + insert.size() > begin) return false;
  std::memmove(bytes + at + insert.size(), bytes + at + removed, size - at - removed);
  copyPieces(bytes + at, {insert});
  r->size = n;
  r->spare = static_cast<uint32_t>(cap - n);
  if (const ColumnIndex* ix = r->cols.load(std::memory_order_acquire)) {
    if (n >= kIndexedLineBytes) {
      // Made writable by its owner, the block, which no one else holds.
      const_cast<ColumnIndex*>(ix)->Apply(l.view(), at, removed, insert.size());
    } else {
      r->cols.store(nullptr, std::memory_order_release);
      delete ix;
    }
  }
  return true;
}

std::atomic<uint32_t>* Line::Count() const { return (p_ & kPacked) ? BlockCount(p_ & ~kPacked) : &rep()->refs; }

void Line::Free(uintptr_t p) {
  if (p & kPacked) {
    FreeBlock(BlockCount(p & ~kPacked));
    return;
  }
  Rep* rep = reinterpret_cast<Rep*>(p);
  delete rep->cols.load(std::memory_order_acquire);
  rep->~Rep();
  ::operator delete(rep);
}

LinePacker::~LinePacker() {
  // The second block of the last pair was never handed out.
  if (block_ && FirstOfPair(block_)) ::munmap(block_ + kBlockBytes, kBlockBytes);
  release();
}

void LinePacker::release() {
  if (!block_) return;
  auto* count = reinterpret_cast<std::atomic<uint32_t>*>(block_);
  const uint32_t mine = 1 + kReserve - handed_;
  if (count->fetch_sub(mine, std::memory_order_acq_rel) == mine) FreeBlock(count);
  block_ = nullptr;
}

Line LinePacker::Add(std::string_view text) {
  if (text.empty()) return Line();
  // A line that would fill most of a block is a block of its own, with room to grow
  // (pages never written cost no memory), so the first key typed into it copies nothing.
  if (text.size() > kBlockBytes / 4) {
    Line l = Line::allocate(text.size(), growthRoom(text.size()));
    copyPieces(reinterpret_cast<char*>(l.rep() + 1), {text});
    return l;
  }
  const bool short_ = text.size() < Line::kLongSize;
  const size_t head = short_ ? 1 : 1 + sizeof(uint32_t);
  if (!block_ || used_ + head + text.size() > kBlockBytes) {
    char* next = NewBlock(block_, pages_ == Pages::Huge);
    release();
    block_ = next;
    new (block_) std::atomic<uint32_t>(1 + kReserve);
    used_ = kBlockHead;
    handed_ = 0;
  }
  auto* rec = reinterpret_cast<unsigned char*>(block_ + used_);
  if (short_) {
    rec[0] = static_cast<unsigned char>(text.size());
  } else {
    rec[0] = Line::kLongSize;
    const auto n = static_cast<uint32_t>(text.size());
    std::memcpy(rec + 1, &n, sizeof n);
  }
  std::memcpy(rec + head, text.data(), text.size());
  used_ += head + text.size();
  ++handed_;
  Line l;
  l.p_ = reinterpret_cast<uintptr_t>(rec) | Line::kPacked;
  return l;
}

uint64_t NewGeneration() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

LineList::LineList(std::initializer_list<std::string_view> texts) : gen_(NewGeneration()) {
  std::vector<Line> v;
  v.reserve(texts.size());
  for (auto t : texts) v.emplace_back(t);
  lines_ = std::make_shared<std::vector<Line>>(std::move(v));
}

LineList::LineList(std::vector<Line> lines)
    : lines_(std::make_shared<std::vector<Line>>(std::move(lines))), gen_(NewGeneration()) {}

LineList& LineList::operator=(const LineList& o) {
  if (this != &o) {
    lines_ = o.lines_;
    gen_ = NewGeneration();
  }
  return *this;
}

LineList& LineList::operator=(LineList&& o) noexcept {
  if (this != &o) {
    lines_ = std::move(o.lines_);
    gen_ = o.gen_;
    o.gen_ = NewGeneration();
  }
  return *this;
}

const std::vector<Line>& LineList::vec() const {
  static const std::vector<Line> kNone;
  return lines_ ? *lines_ : kNone;
}

bool LineList::shared() const { return lines_ && lines_.use_count() > 1; }

std::vector<Line>& LineList::mut() {
  if (!lines_) {
    adopt({});
  } else if (shared()) {
    adopt(*lines_);
  } else {
    // The count was read relaxed: order our writes after the reads of the copy that
    // let go of the storage, possibly on another thread.
    std::atomic_thread_fence(std::memory_order_acquire);
  }
  return *lines_;
}

void LineList::adopt(std::vector<Line> lines) {
  lines_ = std::make_shared<std::vector<Line>>(std::move(lines));
  gen_ = NewGeneration();
}

void LineList::push_back(Line l) {
  auto& v = mut();
  if (v.size() == v.capacity()) gen_ = NewGeneration();
  v.push_back(std::move(l));
}

void LineList::reserve(size_t n) {
  auto& v = mut();
  if (n > v.capacity()) gen_ = NewGeneration();
  v.reserve(n);
}

std::vector<std::string> LineList::Strings() const {
  std::vector<std::string> out;
  out.reserve(size());
  for (const auto& l : vec()) out.emplace_back(l.view());
  return out;
}

}  // namespace zuv::buffer
