/*
 * Collects the numbers of a control sequence as its characters arrive, in vectors sized once and
 * reused. ResetZdm starts a sequence, AddParam and AddSubParam open a slot, and AddDigit grows the
 * kind opened last, as digitIsSub_ records. Input beyond the limits is dropped, and the reject
 * flags keep its digits out of the last stored value until Reset.
 */
#include "xterm/params.h"

#include <limits>

#include "xterm/fatal.h"

namespace zuv::xterm {

namespace {
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// value * 10 + d, saturating instead of overflowing.
int32_t accumulate(int32_t v, int d) {
  // Compares before multiplying: 214748364 followed by 7 gives exactly kMax, and followed by 8 it
  // is held at kMax.
  if (v > (kMax - d) / 10) return kMax;
  return v * 10 + d;
}
}  // namespace

Params::Params(int maxLength, int maxSubParamsLength) {
  if (maxSubParamsLength > 256) Fatal("maxSubParamsLength must not be greater than 256");
  // At least one slot must exist, or ResetZdm could not store its 0.
  if (maxLength < 1) maxLength = 1;
  if (maxSubParamsLength < 0) maxSubParamsLength = 0;
  MaxLength = maxLength;
  maxSubParamsLen_ = maxSubParamsLength;
  params_.assign(static_cast<size_t>(maxLength), 0);
  subParamsIdx_.assign(static_cast<size_t>(maxLength), 0);
  subParams_.assign(static_cast<size_t>(maxSubParamsLength), 0);
}

Params NewParams(int maxLength, int maxSubParamsLength) {
  return Params(maxLength, maxSubParamsLength);
}

// Old values stay in the vectors; only the counts and flags decide what is in use.
void Params::Reset() {
  Length = 0;
  subParamsLength_ = 0;
  rejectDigits_ = false;
  rejectSubDigits_ = false;
  digitIsSub_ = false;
}

void Params::ResetZdm() {
  Reset();
  AddParam(0);
}

void Params::AddParam(int32_t v) {
  digitIsSub_ = false;
  if (Length >= MaxLength) {
    rejectDigits_ = true;
    return;
  }
  auto s = static_cast<uint32_t>(subParamsLength_);
  subParamsIdx_[static_cast<size_t>(Length)] = (s << 16) | s;
  params_[static_cast<size_t>(Length)] = v;
  ++Length;
}

void Params::AddSubParam(int32_t v) {
  digitIsSub_ = true;
  if (Length == 0) return;
  if (rejectDigits_ || subParamsLength_ >= maxSubParamsLen_) {
    rejectSubDigits_ = true;
    return;
  }
  subParams_[static_cast<size_t>(subParamsLength_)] = v;
  ++subParamsLength_;
  // Raises the end in the low half of the word. It cannot carry into the start, as the count is at
  // most 256.
  ++subParamsIdx_[static_cast<size_t>(Length - 1)];
}

void Params::AddDigit(int d) {
  if (rejectDigits_) return;
  if (digitIsSub_) {
    if (rejectSubDigits_ || subParamsLength_ == 0) return;
    int32_t& t = subParams_[static_cast<size_t>(subParamsLength_ - 1)];
    // -1 marks a slot without digits yet. With each slot opened that way, 38:2::5 stores 2, -1 and
    // 5 under 38.
    t = t == -1 ? d : accumulate(t, d);
    return;
  }
  if (Length == 0) return;
  int32_t& t = params_[static_cast<size_t>(Length - 1)];
  t = t == -1 ? d : accumulate(t, d);
}

bool Params::HasSubParams(int i) const {
  if (i < 0 || i >= Length) return false;
  uint32_t r = subParamsIdx_[static_cast<size_t>(i)];
  return (r & 0xFFFF) > (r >> 16);
}

std::span<const int32_t> Params::GetSubParams(int i) const {
  if (i < 0 || i >= Length) return {};
  uint32_t r = subParamsIdx_[static_cast<size_t>(i)];
  uint32_t start = r >> 16, end = r & 0xFFFF;
  return std::span<const int32_t>(subParams_.data() + start, end - start);
}

}  // namespace zuv::xterm
