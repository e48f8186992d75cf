// Arbitrary pattern and text, compiled and searched with the engine's optimisations on
// and off, under a small backtracking bound and time-out: neither side may crash or trip
// a sanitizer, and whenever both searches complete they must agree. A time-out or bound
// error on either side skips the comparison, since optimisations change time and stack
// use.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "matchwork/regexp.h"
#include "matchwork/syntax/fault.h"
#include "matchwork/syntax/optimizations.h"

using namespace zuv;
using namespace zuv::matchwork;

namespace {

base::Result<std::shared_ptr<Regexp>> Make(std::string_view pattern, int32_t options) {
  auto re = Compile(pattern, static_cast<RegexOptions>(options), OptionMaxBacktrackingStackSize(4096));
  if (re.ok()) (*re)->MatchTimeout = std::chrono::milliseconds(5);
  return re;
}

bool Acceptable(const base::Error& err) {
  const std::string& m = err.message();
  return m.rfind("error parsing regexp: ", 0) == 0 || m.find("timeout") != std::string::npos ||
         m == "matchwork: maximum backtracking stack size exceeded" || err.Is(syntax::ErrEngineFault());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One byte of option bits (i m n s x r e), then the pattern, a NUL, the text.
  if (size < 2 || size > 512) return 0;
  static const int32_t kBits[] = {IgnoreCase, Multiline, ExplicitCapture, Singleline,
                                  IgnorePatternWhitespace, RightToLeft, ECMAScript};
  int32_t options = 0;
  for (int i = 0; i < 7; ++i)
    if (data[0] & (1 << i)) options |= kBits[i];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t nul = rest.find('\0');
  const std::string_view pattern = rest.substr(0, nul);
  const std::string_view textBytes = nul == std::string_view::npos ? std::string_view{} : rest.substr(nul + 1);
  std::vector<int32_t> text;
  for (size_t i = 0; i < textBytes.size();) {
    int len = 1;
    // As the engine's callers decode: an invalid byte is never a negative rune.
    const int32_t r = base::DecodeRune(textBytes, i, &len);
    text.push_back(r < 0 ? 0xFFFD : r);
    i += len > 0 ? len : 1;
  }

  auto on = Make(pattern, options);
  base::Result<std::shared_ptr<Regexp>> off = base::Error::New("unset");
  {
    syntax::NoOptimizations noOpt;
    off = Make(pattern, options);
  }
  if (on.ok() != off.ok()) std::abort();
  if (!on.ok()) {
    if (!Acceptable(on.error()) || on.error().message() != off.error().message()) std::abort();
    return 0;
  }
  const int n = static_cast<int>(text.size());
  for (int start : {-1, 0, n / 2, n}) {
    std::vector<CaptureIndex> a, b;
    auto errA = (*on)->FindRunesCaptureIndicesWithMemo(text, 0, start, -1, nullptr, a);
    auto errB = (*off)->FindRunesCaptureIndicesWithMemo(text, 0, start, -1, nullptr, b);
    if ((errA && !Acceptable(errA)) || (errB && !Acceptable(errB))) std::abort();
    if (errA || errB) continue;
    if (a != b) std::abort();
  }
  return 0;
}
