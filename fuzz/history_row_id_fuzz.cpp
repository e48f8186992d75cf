// History row ids from arbitrary bytes: query escaping must give the bytes back, and
// decoding a commit-file row id must never crash and must accept only ids of the form
// "cfile:commit:<escaped id>:<path>" whose escaped id is non-empty and well formed.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/sourcecontrol/changes_panel.h"
#include "base/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string escaped = zuv::base::QueryEscape(in);
  auto back = zuv::base::QueryUnescape(escaped);
  if (!back.ok() || *back != in) std::abort();
  if (escaped.find(':') != std::string::npos) std::abort();

  std::string row, commit;
  const bool ok = zuv::app::commitFileParent(in, &row, &commit);
  constexpr std::string_view prefix = "cfile:commit:";
  if (ok) {
    if (in.substr(0, prefix.size()) != prefix) std::abort();
    const std::string_view rest = in.substr(prefix.size());
    const size_t colon = rest.find(':');
    if (colon == std::string_view::npos || colon == 0) std::abort();
    auto decoded = zuv::base::QueryUnescape(rest.substr(0, colon));
    if (!decoded.ok() || *decoded != commit) std::abort();
    if (row != "commit:" + std::string(rest.substr(0, colon))) std::abort();
  }
  // A row id made from any commit id and path decodes back to that commit.
  const std::string made = "cfile:commit:" + escaped + ":p";
  if (!in.empty()) {
    if (!zuv::app::commitFileParent(made, &row, &commit) || commit != in) std::abort();
  } else if (zuv::app::commitFileParent(made, &row, &commit)) {
    std::abort();
  }
  return 0;
}
