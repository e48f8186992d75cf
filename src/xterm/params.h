// The numeric parameters of the CSI or DCS sequence being parsed.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zuv::xterm {

class Params {
 public:
  // Stops the program when maxSubParamsLength exceeds 256.
  Params(int maxLength = 32, int maxSubParamsLength = 32);

  int Length = 0;
  int MaxLength = 32;

  void Reset();
  void ResetZdm();
  void AddParam(int32_t v);
  void AddSubParam(int32_t v);
  void AddDigit(int d);

  int32_t Get(int i) const { return params_[static_cast<size_t>(i)]; }
  void Set(int i, int32_t v) { params_[static_cast<size_t>(i)] = v; }
  bool HasSubParams(int i) const;
  std::span<const int32_t> GetSubParams(int i) const;
  int subParamsLength() const { return subParamsLength_; }
  Params Clone() const { return *this; }
  // Convenience for tests and handlers: the parameter values in use.
  std::vector<int32_t> ToVector() const {
    return {params_.begin(), params_.begin() + Length};
  }

 private:
  std::vector<int32_t> params_;
  std::vector<int32_t> subParams_;
  // (start << 16) | end of each parameter's range in subParams_.
  std::vector<uint32_t> subParamsIdx_;
  int subParamsLength_ = 0;
  int maxSubParamsLen_ = 32;
  bool rejectDigits_ = false;
  bool rejectSubDigits_ = false;
  bool digitIsSub_ = false;
};

Params NewParams(int maxLength, int maxSubParamsLength);

}  // namespace zuv::xterm
