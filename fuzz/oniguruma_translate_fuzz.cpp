// Arbitrary text through the grammar-pattern translation and then the engine, with the
// scanner's options: no crash, hang or sanitizer report; expansion stays within its
// caps; a translation error is one of the translation's own.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "matchwork/errors.h"
#include "matchwork/regexp.h"
#include "textmate/oniguruma/atoms.h"
#include "textmate/oniguruma/translate.h"

using namespace zuv::textmate::oniguruma;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::string_view pattern(reinterpret_cast<const char*>(data), size);
  const size_t inLength = ToRunes(pattern).size();
  if (ToRunes(expandResolvableSubroutineCalls(pattern)).size() > inLength + kMaxExpandedLength) std::abort();
  (void)stripSyntaxComments(pattern);
  (void)findDuplicateNamedGroup(pattern);
  auto t = Translate(pattern);
  if (t.err && t.err.message().empty()) std::abort();
  if (t.err && !IsPartialTranslation(t.err)) return 0;
  auto re = zuv::matchwork::Compile(t.text, zuv::matchwork::Multiline, zuv::matchwork::OptionMaintainCaptureOrder(),
                                    zuv::matchwork::OptionMaxBacktrackingStackSize(2097152));
  if (!re.ok()) {
    const auto& err = re.error();
    if (err.message().rfind("error parsing regexp: ", 0) != 0 && !err.Is(zuv::matchwork::ErrEngineFault())) std::abort();
  }
  return 0;
}
