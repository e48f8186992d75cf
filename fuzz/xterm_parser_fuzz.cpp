// The terminal's UTF-8 decoder and escape-sequence parser on arbitrary bytes, split at
// input-chosen points. Every handler kind and every fallback records its calls. Holds:
// limits on parameters and string sizes, decoded code points are scalar values other
// than U+FEFF, decoding in pieces gives what decoding whole gives, and parsing the same
// code points in pieces records what one call records (adjacent text and string-data
// calls joined), except after the whole-chunk CSI fast path stops at an unusual code (a
// documented difference).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "xterm/parser.h"
#include "xterm/utf8.h"

namespace {

using namespace zuv::xterm;

struct Recorder {
  std::unique_ptr<EscapeSequenceParser> p = NewEscapeSequenceParser();
  std::vector<std::string> calls;
  std::vector<std::shared_ptr<OscStringHandler>> osc;
  std::shared_ptr<DcsStringHandler> dcs;

  void add(const std::string& kind, std::string_view text, bool join) {
    if (join && !calls.empty() && calls.back().compare(0, kind.size(), kind) == 0) {
      calls.back() += text;
      return;
    }
    calls.push_back(kind + std::string(text));
  }
  static void checkParams(const Params& ps) {
    if (ps.Length > 32 || ps.subParamsLength() > 32) std::abort();
    for (int i = 0; i < ps.Length; ++i)
      if (ps.GetSubParams(i).size() > 32 || ps.Get(i) < -1) std::abort();
  }
  static std::string paramsText(const Params& ps) {
    checkParams(ps);
    std::string s;
    for (int i = 0; i < ps.Length; ++i) {
      s += std::to_string(ps.Get(i)) + ";";
      for (int32_t v : ps.GetSubParams(i)) s += ":" + std::to_string(v);
    }
    return s;
  }

  Recorder() {
    p->SetPrintHandler([this](const uint32_t* d, int s, int e) { add("P", utf32ToString(d, s, e), true); });
    p->RegisterExecuteHandler('\n', [this] { calls.push_back("LF"); });
    p->SetExecuteHandlerFallback([this](uint32_t c) { calls.push_back("X" + std::to_string(c)); });
    p->RegisterCsiHandler({.Final = 'm'}, [this](const Params& ps) {
      calls.push_back("SGR" + paramsText(ps));
      return true;
    });
    p->RegisterCsiHandler({.Prefix = '?', .Final = 'h'}, [this](const Params& ps) {
      calls.push_back("DECSET" + paramsText(ps));
      return ps.Length % 2 == 0;  // odd counts fall through to the fallback
    });
    p->SetCsiHandlerFallback([this](FunctionIdent id, const Params& ps) {
      calls.push_back("C" + std::to_string(id) + " " + paramsText(ps));
    });
    p->RegisterEscHandler({.Final = '7'}, [this] {
      calls.push_back("DECSC");
      return true;
    });
    p->SetEscHandlerFallback([this](FunctionIdent id) { calls.push_back("E" + std::to_string(id)); });
    for (int id : {0, 8, 133}) {
      auto h = NewOscStringHandler([this, id](std::string_view s) {
        calls.push_back("OSC" + std::to_string(id) + " " + std::string(s));
        return true;
      });
      osc.push_back(h);
      p->RegisterOscHandler(id, h);
    }
    p->SetOscHandlerFallback([this](int64_t id, std::string_view a, const StringPayload& pl) {
      std::string k = "o" + std::to_string(id) + std::string(a);
      if (a == "PUT") {
        add(k, pl.Text, true);
      } else {
        calls.push_back(k + (pl.Success ? "1" : "0"));
      }
    });
    dcs = NewDcsStringHandler([this](std::string_view s, const Params& ps) {
      calls.push_back("DCS" + paramsText(ps) + std::string(s));
      return true;
    });
    p->RegisterDcsHandler({.Intermediates = "$", .Final = 'q'}, dcs);
    p->SetDcsHandlerFallback([this](FunctionIdent id, std::string_view a, const StringPayload& pl) {
      std::string k = "d" + std::to_string(id) + std::string(a);
      if (a == "PUT") {
        add(k, pl.Text, true);
      } else if (a == "HOOK") {
        calls.push_back(k + paramsText(*pl.Params));
      } else {
        calls.push_back(k + (pl.Success ? "1" : "0"));
      }
    });
    p->SetApcHandlerFallback([this](FunctionIdent id, std::string_view a, const StringPayload& pl) {
      std::string k = "a" + std::to_string(id) + std::string(a);
      if (a == "PUT") {
        add(k, pl.Text, true);
      } else {
        calls.push_back(k + (pl.Success ? "1" : "0"));
      }
    });
    p->SetErrorHandler([this](ParsingState s) {
      calls.push_back("ERR" + std::to_string(s.Code));
      return s;
    });
  }

  void parse(const uint32_t* d, int n) {
    p->Parse(d, n);
    for (auto& h : osc)
      if (h->heldSize() > kPayloadLimit) std::abort();
    if (dcs->heldSize() > kPayloadLimit) std::abort();
  }
};

// Where the whole-chunk CSI fast path may stop and take another road than the table.
bool hasFastPathCorner(const std::vector<uint32_t>& cps) {
  for (size_t i = 0; i + 2 < cps.size(); ++i) {
    if (cps[i] != 0x1B || cps[i + 1] != '[') continue;
    size_t j = i + 2;
    if (cps[j] >= 0x3C && cps[j] <= 0x3F) ++j;
    if (j >= cps.size()) continue;
    uint32_t c = cps[j];
    bool usual = (c >= '0' && c <= '9') || c == ';' || c == ':' || (c >= 0x40 && c <= 0x7E);
    if (!usual) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  uint32_t seed = data[0] | static_cast<uint32_t>(data[1]) << 8;
  data += 2;
  size -= 2;

  // Decode in pieces, keeping each piece's code points.
  Utf8ToUtf32 dec;
  std::vector<std::vector<uint32_t>> pieces;
  std::vector<uint32_t> all;
  for (size_t pos = 0; pos < size;) {
    seed = seed * 1103515245u + 12345u;
    size_t n = 1 + (seed >> 16) % 64;
    if (n > size - pos) n = size - pos;
    std::vector<uint32_t> buf(n);
    int got = dec.Decode(data + pos, static_cast<int>(n), buf.data());
    buf.resize(static_cast<size_t>(got));
    for (uint32_t c : buf)
      if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFEFF) std::abort();
    all.insert(all.end(), buf.begin(), buf.end());
    pieces.push_back(std::move(buf));
    pos += n;
  }

  // The decoder too gives the same code points however the bytes are split.
  Utf8ToUtf32 wholeDecoder;
  std::vector<uint32_t> decoded(size + 1);
  decoded.resize(static_cast<size_t>(wholeDecoder.Decode(data, static_cast<int>(size), decoded.data())));
  if (decoded != all) std::abort();

  Recorder whole;
  whole.parse(all.data(), static_cast<int>(all.size()));
  Recorder split;
  for (auto& piece : pieces) split.parse(piece.data(), static_cast<int>(piece.size()));
  if (!hasFastPathCorner(all) && whole.calls != split.calls) std::abort();
  whole.p->Reset();
  split.p->Dispose();
  return 0;
}
