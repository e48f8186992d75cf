// Signature labels as servers send them: the input's first part is the label (any
// bytes, characters above U+FFFF and invalid UTF-8 included), then the active
// signature and parameter and up to four parameter labels, each either two offsets or
// a string. The highlighted span must lie inside the label, in order, on character
// boundaries. The same bytes escaped for Markdown (as a cut tab's name is) must give
// the bytes back once every added backslash is taken out.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/lspfeatures/hover.h"
#include "app/lspfeatures/signature.h"
#include "core/buffer/utf8.h"

namespace {

using namespace zuv;

bool onBoundary(const std::string& s, int64_t off) {
  size_t i = 0;
  while (static_cast<int64_t>(i) < off && i < s.size()) {
    int len = 1;
    buffer::DecodeAt(s, i, &len);
    i += static_cast<size_t>(len);
  }
  return static_cast<int64_t>(i) == off;
}

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c < 0x20) {
      out += ' ';
      continue;
    }
    out += static_cast<char>(c);
  }
  return out + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const size_t labelLen = std::min<size_t>(size - 4, data[0]);
  lsp::SignatureHelp h;
  lsp::SignatureInformation sig;
  sig.Label.assign(reinterpret_cast<const char*>(data + 4), labelLen);
  h.ActiveSignature = static_cast<int8_t>(data[1]);
  h.ActiveParameter = static_cast<int8_t>(data[2]) % 6;
  size_t pos = 4 + labelLen;
  for (int i = 0; i < (data[3] & 3) + 1 && pos < size; ++i) {
    const uint8_t kind = data[pos++];
    lsp::ParameterInformation p;
    if (kind & 1) {
      const int a = pos < size ? static_cast<int8_t>(data[pos++]) : 0;
      const int b = pos < size ? static_cast<int8_t>(data[pos++]) : 0;
      p.Label = jsonrpc::RawMessage("[" + std::to_string(a) + "," + std::to_string(b) + "]");
    } else {
      const size_t n = std::min<size_t>(kind >> 4, size - pos);
      p.Label = jsonrpc::RawMessage(quoted(std::string(reinterpret_cast<const char*>(data + pos), n)));
      pos += n;
    }
    sig.Parameters.push_back(std::move(p));
  }
  h.Signatures.push_back(sig);
  if (data[3] & 4) h.Signatures.push_back(sig);

  const app::SignatureHelpResult r = app::LspToSignatureHelpResult(h);
  const auto len = static_cast<int64_t>(r.Label.size());
  if (r.ParamStart < 0 || r.ParamStart > r.ParamEnd || r.ParamEnd > len) std::abort();
  if (!onBoundary(r.Label, r.ParamStart) || !onBoundary(r.Label, r.ParamEnd)) std::abort();

  const std::string raw(reinterpret_cast<const char*>(data), size);
  const std::string esc = app::escapeMarkdown(raw);
  std::string back;
  for (size_t i = 0; i < esc.size(); ++i) {
    if (esc[i] == '\\') ++i;
    if (i < esc.size()) back += esc[i];
  }
  if (back != raw) std::abort();
  return 0;
}
