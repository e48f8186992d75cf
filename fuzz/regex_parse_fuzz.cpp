// The pattern parser on arbitrary text and option bits: it must not crash, hang or trip
// a sanitizer; every rejection is a parse error ("error parsing regexp: ...") or an
// engine fault, and every accepted tree survives the tree walks.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "matchwork/syntax/fault.h"
#include "matchwork/syntax/parser.h"

using namespace zuv::matchwork::syntax;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Two bytes of option bits and a keep-order flag, then the pattern.
  if (size < 3) return 0;
  RegexOptions options = RegexOptions(data[0] | (data[1] << 8)) & 0x7FF;
  bool keepOrder = data[2] & 1;
  std::string_view pattern(reinterpret_cast<const char*>(data + 3), size - 3);

  auto tree = Parse(pattern, options, keepOrder, false);
  if (!tree.ok()) {
    const auto& err = tree.error();
    bool parseError = err.message().rfind("error parsing regexp: ", 0) == 0 && err.As<Error>() != nullptr;
    if (!parseError && !err.Is(ErrEngineFault())) std::abort();
    return 0;
  }
  const RegexNode* root = (*tree)->Root;
  if (root->T != Capture || root->M != 0) std::abort();
  int64_t min = root->ComputeMinLength();
  int64_t max = root->computeMaxLength();
  if (min < 0 || min > kMaxLength || (max != -1 && max < min)) std::abort();
  (void)root->containsCapture();
  (void)root->isZeroWidthWithoutCaptures();
  (void)root->dump();
  return 0;
}
