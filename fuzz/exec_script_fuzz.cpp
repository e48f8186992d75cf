// The script parsers on arbitrary text and separators, as the command server will feed
// them request bodies: the first line is the separator, the rest the script.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/exec/script.h"

using namespace zuv::app;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string_view sep;
  if (auto nl = in.find('\n'); nl != std::string_view::npos && nl <= 4) {
    sep = in.substr(0, nl);
    in.remove_prefix(nl + 1);
  }
  for (const std::string& piece : splitExecScript(in, sep)) {
    if (piece.empty()) std::abort();
    auto [action, args] = parseExecCommand(piece);
    if (action.empty() || action.find(' ') != std::string::npos) std::abort();
    (void)stripExecQuotes(args);
    for (int count : {2, 4}) {
      auto p = parseCoordinates(action, args, count);
      if (p.ok() && (p->X.size() != static_cast<size_t>(count / 2) || p->Y.size() != p->X.size())) std::abort();
    }
    for (bool zero : {true, false}) {
      auto ms = parseExecMilliseconds(args, zero);
      if (ms.ok() && (ms->count() < 0 || (!zero && ms->count() == 0))) std::abort();
    }
    auto wf = parseWaitForArgs(args);
    if (wf.ok() && (wf->Text.empty() || wf->Timeout.count() <= 0)) std::abort();
    if (!args.empty() && args.front() == '"') (void)unquoteExecString(args);
  }
  return 0;
}
