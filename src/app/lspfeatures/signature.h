// What the signature popup shows of a server's signature help: the active signature's
// label and the byte span of its active parameter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lsp/protocol.h"

namespace zuv::app {

struct SignatureHelpResult {
  std::string Label;
  // Byte offsets into Label; both 0 when nothing is highlighted.
  int64_t ParamStart = 0;
  int64_t ParamEnd = 0;
  friend bool operator==(const SignatureHelpResult&, const SignatureHelpResult&) = default;
};

// The byte offset of a UTF-16 offset into text: whole characters only, the text's
// length past its end.
int64_t utf16ToByteOffset(std::string_view text, int64_t units);

// Always 0 <= ParamStart <= ParamEnd <= the label's length, on character boundaries.
SignatureHelpResult LspToSignatureHelpResult(const lsp::SignatureHelp& help);

}  // namespace zuv::app
