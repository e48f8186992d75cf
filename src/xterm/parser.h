// The escape-sequence parser: code points in, handler calls out. It gives no sequence a
// meaning; the input handler registers those. It keeps no stack: every sequence is a
// walk of the transition table, and strings are streamed to the sub-parsers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xterm/event.h"
#include "xterm/params.h"
#include "xterm/string_parsers.h"
#include "xterm/transitions.h"

namespace zuv::xterm {

// Selector of a CSI, ESC or DCS handler.
struct FunctionIdentifier {
  uint8_t Prefix = 0;  // 0 or one of "<=>?"
  std::string_view Intermediates = {};
  uint8_t Final = 0;
};

// Stops the program when the prefix is neither 0 nor 0x3C..0x3F.
FunctionIdent identifier(const FunctionIdentifier& id);

struct ParsingState {
  int Position = 0;
  uint32_t Code = 0;
  ParserState CurrentState = GROUND;
  FunctionIdent Collect = 0;
  const xterm::Params* Params = nullptr;
  bool Abort = false;
};

using PrintHandler = std::function<void(const uint32_t* data, int start, int end)>;
using ExecuteHandler = std::function<void()>;
using ExecuteFallbackHandler = std::function<void(uint32_t code)>;
using CsiHandler = std::function<bool(const Params&)>;
using CsiFallbackHandler = std::function<void(FunctionIdent id, const Params&)>;
using EscHandler = std::function<bool()>;
using EscFallbackHandler = std::function<void(FunctionIdent id)>;
using ErrorHandler = std::function<ParsingState(ParsingState)>;

class EscapeSequenceParser {
 public:
  explicit EscapeSequenceParser(const TransitionTable& table);
  EscapeSequenceParser(const EscapeSequenceParser&) = delete;
  EscapeSequenceParser& operator=(const EscapeSequenceParser&) = delete;

  void SetPrintHandler(PrintHandler h) { printHandler_ = std::move(h); }
  void SetExecuteHandlerFallback(ExecuteFallbackHandler h) { executeHandlerFb_ = std::move(h); }
  void SetCsiHandlerFallback(CsiFallbackHandler h) { csiHandlerFb_ = std::move(h); }
  void SetEscHandlerFallback(EscFallbackHandler h) { escHandlerFb_ = std::move(h); }
  void SetErrorHandler(ErrorHandler h) { errorHandler_ = std::move(h); }
  void SetOscHandlerFallback(OscFallbackHandler h) { oscParser_.SetHandlerFallback(std::move(h)); }
  void SetDcsHandlerFallback(DcsFallbackHandler h) { dcsParser_.SetHandlerFallback(std::move(h)); }
  void SetApcHandlerFallback(ApcFallbackHandler h) { apcParser_.SetHandlerFallback(std::move(h)); }

  void RegisterExecuteHandler(uint8_t code, ExecuteHandler h);
  DisposablePtr RegisterCsiHandler(const FunctionIdentifier& id, CsiHandler h);
  DisposablePtr RegisterEscHandler(const FunctionIdentifier& id, EscHandler h);
  DisposablePtr RegisterDcsHandler(const FunctionIdentifier& id, std::shared_ptr<DcsHandler> h);
  void RegisterOscHandler(int64_t id, std::shared_ptr<OscHandler> h);
  void RegisterApcHandler(FunctionIdent id, std::shared_ptr<ApcHandler> h);

  int PrecedingJoinState() const { return precedingJoinState_; }
  void SetPrecedingJoinState(int v) { precedingJoinState_ = v; }
  ParserState CurrentState() const { return currentState_; }

  void Parse(const uint32_t* data, int length);
  void Reset();
  void Dispose();

 private:
  template <typename Fn>
  struct Entry {
    uint64_t reg;  // registration number: what a disposal removes
    Fn fn;
  };
  template <typename Fn>
  using HandlerList = std::vector<std::shared_ptr<Entry<Fn>>>;

  // The common identifiers (no intermediate, at most a prefix, final 0x20..0x7F) index
  // flat tables; the rest live in a map.
  static int flatIndex(FunctionIdent id);
  template <typename Fn>
  struct Registry {
    std::vector<HandlerList<Fn>> flat = std::vector<HandlerList<Fn>>(5 * 96);
    std::unordered_map<FunctionIdent, HandlerList<Fn>> other;
    HandlerList<Fn>* find(FunctionIdent id);
    HandlerList<Fn>& get(FunctionIdent id);
  };
  template <typename Fn>
  DisposablePtr add(Registry<Fn>& reg, FunctionIdent id, Fn fn);

  void dispatchCsi(FunctionIdent id);
  void dispatchEsc(FunctionIdent id);
  void execute(uint32_t c);

  ParserState initialState_ = GROUND;
  ParserState currentState_ = GROUND;
  int precedingJoinState_ = 0;
  const TransitionTable* transitions_;
  xterm::Params params_;
  FunctionIdent collect_ = 0;
  PrintHandler printHandler_;
  std::array<ExecuteHandler, 128> executeHandlers_;
  ExecuteFallbackHandler executeHandlerFb_;
  Registry<CsiHandler> csiHandlers_;
  CsiFallbackHandler csiHandlerFb_;
  Registry<EscHandler> escHandlers_;
  EscFallbackHandler escHandlerFb_;
  OscParser oscParser_;
  DcsParser dcsParser_;
  ApcParser apcParser_;
  ErrorHandler errorHandler_;
  uint64_t nextReg_ = 1;
  // Cleared when the parser is destroyed, so late disposals do nothing.
  std::shared_ptr<EscapeSequenceParser*> self_;
};

std::unique_ptr<EscapeSequenceParser> NewEscapeSequenceParser();
std::unique_ptr<EscapeSequenceParser> NewEscapeSequenceParserWithTable(const TransitionTable& t);

}  // namespace zuv::xterm
