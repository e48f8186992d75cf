/*
 * Turns a server's signature help into a label and a byte span. The active signature is picked
 * first, then its active parameter, whose raw JSON label is tried as a pair of UTF-16 offsets and,
 * failing that, as a string to find in the label. Offsets go through the converter below; a found
 * string is already measured in bytes.
 */
#include "app/lspfeatures/signature.h"

#include <vector>

#include "core/buffer/utf8.h"
#include "lsp/wire.h"

namespace zuv::app {

namespace {

// Whether a byte offset falls between two characters of text.
bool onBoundary(std::string_view text, size_t off) {
  size_t i = 0;
  while (i < off && i < text.size()) {
    int len = 1;
    buffer::DecodeAt(text, i, &len);
    i += static_cast<size_t>(len);
  }
  // Stepping past off means it lay inside a character; an off beyond the text fails too.
  return i == off;
}

}  // namespace

int64_t utf16ToByteOffset(std::string_view text, int64_t units) {
  size_t i = 0;
  while (i < text.size() && units > 0) {
    int len = 1;
    const char32_t r = buffer::DecodeAt(text, i, &len);
    const int64_t width = r > 0xFFFF && !buffer::IsRawByte(r) ? 2 : 1;
    // With one unit left, a two-unit character ends the walk at its start: 3 units into "f(😀)"
    // give byte 2.
    if (width > units) break;
    units -= width;
    i += static_cast<size_t>(len);
  }
  return static_cast<int64_t>(i);
}

SignatureHelpResult LspToSignatureHelpResult(const lsp::SignatureHelp& help) {
  SignatureHelpResult out;
  if (help.Signatures.empty()) return out;
  const auto count = static_cast<int64_t>(help.Signatures.size());
  const int64_t active = help.ActiveSignature >= 0 && help.ActiveSignature < count ? help.ActiveSignature : 0;
  const lsp::SignatureInformation& sig = help.Signatures[static_cast<size_t>(active)];
  out.Label = sig.Label;
  const int64_t p = help.ActiveParameter;
  if (p < 0 || p >= static_cast<int64_t>(sig.Parameters.size())) return out;
  const std::string& raw = sig.Parameters[static_cast<size_t>(p)].Label.data;
  int64_t start = 0, end = 0;
  std::vector<int64_t> offsets;
  std::string name;
  if (!lsp::wire::Unmarshal(raw, offsets) && offsets.size() == 2) {
    start = utf16ToByteOffset(out.Label, offsets[0]);
    end = utf16ToByteOffset(out.Label, offsets[1]);
  } else if (!lsp::wire::Unmarshal(raw, name) && !name.empty()) {
    const size_t at = out.Label.find(name);
    // The search compares bytes, so a match may start or end inside a character; such a match
    // leaves the span at 0, 0.
    if (at != std::string::npos && onBoundary(out.Label, at) && onBoundary(out.Label, at + name.size())) {
      start = static_cast<int64_t>(at);
      end = start + static_cast<int64_t>(name.size());
    }
  }
  // A reversed span highlights nothing.
  if (end < start) start = end = 0;
  out.ParamStart = start;
  out.ParamEnd = end;
  return out;
}

}  // namespace zuv::app
