/*
 * Runs a state machine over code points and hands printable runs, controls and finished sequences
 * to registered handlers. Parse takes an action and next state from the table, with shortcuts for
 * controls, ESC [ and runs, while collect_ and params_ gather a sequence until it is dispatched.
 * These live in the object with currentState_, so a sequence may be split between calls. CSI, ESC
 * and DCS handlers are keyed by the number identifier() packs, which matches what Parse builds
 * from collect_ and the final character.
 */
#include "xterm/parser.h"

#include "xterm/fatal.h"

namespace zuv::xterm {

// Packs prefix, intermediates and final one byte each, the final lowest: prefix 0x3F with final
// 0x68 gives 0x3F68.
FunctionIdent identifier(const FunctionIdentifier& id) {
  FunctionIdent res = 0;
  if (id.Prefix != 0) {
    if (id.Prefix < 0x3C || id.Prefix > 0x3F) Fatal("prefix must be in range 0x3c .. 0x3f");
    res = id.Prefix;
  }
  for (char c : id.Intermediates) res = (res << 8) | static_cast<uint8_t>(c);
  return (res << 8) | id.Final;
}

// Gives ids without intermediates a slot in five blocks of 96, one for no prefix and four for 0x3C
// to 0x3F. 0x3F68 goes to 4 * 96 + 72 = 456, and the highest slot is 479. Other ids get -1 and
// live in the map.
int EscapeSequenceParser::flatIndex(FunctionIdent id) {
  FunctionIdent fin = id & 0xFF, pre = id >> 8;
  if (fin < 0x20 || fin > 0x7F) return -1;
  int p;
  if (pre == 0) {
    p = 0;
  } else if (pre >= 0x3C && pre <= 0x3F) {
    p = static_cast<int>(pre - 0x3C) + 1;
  } else {
    return -1;
  }
  return p * 96 + static_cast<int>(fin - 0x20);
}

template <typename Fn>
EscapeSequenceParser::HandlerList<Fn>* EscapeSequenceParser::Registry<Fn>::find(
    FunctionIdent id) {
  int i = flatIndex(id);
  // A flat slot is returned even when its list is empty; only the map lookup can give nullptr, and
  // it adds no key.
  if (i >= 0) return &flat[static_cast<size_t>(i)];
  if (other.empty()) return nullptr;
  auto it = other.find(id);
  return it == other.end() ? nullptr : &it->second;
}

template <typename Fn>
EscapeSequenceParser::HandlerList<Fn>& EscapeSequenceParser::Registry<Fn>::get(
    FunctionIdent id) {
  int i = flatIndex(id);
  if (i >= 0) return flat[static_cast<size_t>(i)];
  return other[id];
}

template <typename Fn>
DisposablePtr EscapeSequenceParser::add(Registry<Fn>& reg, FunctionIdent id, Fn fn) {
  uint64_t n = nextReg_++;
  reg.get(id).push_back(std::make_shared<Entry<Fn>>(Entry<Fn>{n, std::move(fn)}));
  // Expires with the parser, so a registration disposed later does not touch the registry through
  // r.
  std::weak_ptr<EscapeSequenceParser*> weak = self_;
  Registry<Fn>* r = &reg;
  return toDisposable([weak, r, id, n] {
    if (weak.expired()) return;
    HandlerList<Fn>* l = r->find(id);
    if (!l) return;
    for (size_t j = l->size(); j-- > 0;) {
      if ((*l)[j]->reg == n) {
        l->erase(l->begin() + static_cast<long>(j));
        return;
      }
    }
  });
}

// Keeps the table's address, so the table must outlive the parser.
EscapeSequenceParser::EscapeSequenceParser(const TransitionTable& table)
    : transitions_(&table), params_(32, 32), self_(std::make_shared<EscapeSequenceParser*>(this)) {
  params_.ResetZdm();
  errorHandler_ = [](ParsingState s) { return s; };
}

std::unique_ptr<EscapeSequenceParser> NewEscapeSequenceParser() {
  return std::make_unique<EscapeSequenceParser>(buildVT500TransitionTable());
}

std::unique_ptr<EscapeSequenceParser> NewEscapeSequenceParserWithTable(const TransitionTable& t) {
  return std::make_unique<EscapeSequenceParser>(t);
}

void EscapeSequenceParser::RegisterExecuteHandler(uint8_t code, ExecuteHandler h) {
  // One handler per code: a second replaces the first, and codes beyond the array are ignored.
  if (code < executeHandlers_.size()) executeHandlers_[code] = std::move(h);
}

DisposablePtr EscapeSequenceParser::RegisterCsiHandler(const FunctionIdentifier& id, CsiHandler h) {
  return add(csiHandlers_, identifier(id), std::move(h));
}

DisposablePtr EscapeSequenceParser::RegisterEscHandler(const FunctionIdentifier& id, EscHandler h) {
  return add(escHandlers_, identifier(id), std::move(h));
}

DisposablePtr EscapeSequenceParser::RegisterDcsHandler(const FunctionIdentifier& id,
                                                       std::shared_ptr<DcsHandler> h) {
  FunctionIdent ident = identifier(id);
  // Taken before the move below empties h, so the disposable can still name this handler.
  const DcsHandler* raw = h.get();
  dcsParser_.RegisterHandler(ident, std::move(h));
  std::weak_ptr<EscapeSequenceParser*> weak = self_;
  DcsParser* dcs = &dcsParser_;
  return toDisposable([weak, dcs, ident, raw] {
    if (!weak.expired()) dcs->RemoveHandler(ident, raw);
  });
}

void EscapeSequenceParser::RegisterOscHandler(int64_t id, std::shared_ptr<OscHandler> h) {
  oscParser_.RegisterHandler(id, std::move(h));
}

void EscapeSequenceParser::RegisterApcHandler(FunctionIdent id, std::shared_ptr<ApcHandler> h) {
  apcParser_.RegisterHandler(id, std::move(h));
}

void EscapeSequenceParser::Reset() {
  currentState_ = initialState_;
  oscParser_.Reset();
  dcsParser_.Reset();
  apcParser_.Reset();
  params_.ResetZdm();
  collect_ = 0;
  precedingJoinState_ = 0;
}

void EscapeSequenceParser::Dispose() {
  oscParser_.Dispose();
  dcsParser_.Dispose();
  apcParser_.Dispose();
}

void EscapeSequenceParser::execute(uint32_t c) {
  if (c < 0x80 && executeHandlers_[c]) {
    executeHandlers_[c]();
  } else if (executeHandlerFb_) {
    executeHandlerFb_(c);
  }
  precedingJoinState_ = 0;
}

void EscapeSequenceParser::dispatchCsi(FunctionIdent id) {
  HandlerList<CsiHandler>* l = csiHandlers_.find(id);
  bool handled = false;
  if (l) {
    // Newest first; a handler may dispose registrations while it runs.
    for (size_t j = l->size(); j-- > 0;) {
      // The list may have shrunk since j was set.
      if (j >= l->size()) continue;
      // The copied shared_ptr keeps the callable alive even if it disposes its own registration.
      std::shared_ptr<Entry<CsiHandler>> e = (*l)[j];
      if (e->fn(params_)) {
        handled = true;
        break;
      }
    }
  }
  if (!handled && csiHandlerFb_) csiHandlerFb_(id, params_);
  precedingJoinState_ = 0;
}

// Follows the order and stop rule of dispatchCsi: newest first, until one returns true, and the
// fallback only if none did.
void EscapeSequenceParser::dispatchEsc(FunctionIdent id) {
  HandlerList<EscHandler>* l = escHandlers_.find(id);
  bool handled = false;
  if (l) {
    for (size_t j = l->size(); j-- > 0;) {
      if (j >= l->size()) continue;
      std::shared_ptr<Entry<EscHandler>> e = (*l)[j];
      if (e->fn()) {
        handled = true;
        break;
      }
    }
  }
  if (!handled && escHandlerFb_) escHandlerFb_(id);
  precedingJoinState_ = 0;
}

namespace {
// A semicolon opens a parameter at 0 and a colon a sub-parameter at -1, meaning no digit yet.
// Anything else is taken as a digit, so callers must filter first.
inline void addParamCode(Params& p, uint32_t c) {
  if (c == ';') {
    p.AddParam(0);
  } else if (c == ':') {
    p.AddSubParam(-1);
  } else {
    p.AddDigit(static_cast<int>(c - '0'));
  }
}
}  // namespace

void EscapeSequenceParser::Parse(const uint32_t* data, int length) {
  for (int i = 0; i < length; ++i) {
    uint32_t c = data[i];

    // Controls in the ordinary states.
    if (c < 0x18 && currentState_ <= CSI_IGNORE) {
      execute(c);
      continue;
    }

    // The very common ESC [ opening.
    if (c == 0x1B && currentState_ < OSC_STRING && i + 2 < length && data[i + 1] == '[') {
      params_.ResetZdm();
      collect_ = 0;
      int j = i + 2;
      if (data[j] >= 0x3C && data[j] <= 0x3F) {
        collect_ = data[j];
        ++j;
      }
      bool dispatched = false;
      for (; j < length; ++j) {
        uint32_t d = data[j];
        if ((d >= '0' && d <= '9') || d == ';' || d == ':') {
          addParamCode(params_, d);
        } else if (d >= 0x40 && d <= 0x7E) {
          dispatchCsi((collect_ << 8) | d);
          currentState_ = GROUND;
          dispatched = true;
          break;
        } else {
          break;
        }
      }
      if (dispatched) {
        // For ESC [ ? 2 5 h, collect_ is 0x3F, the parameter 25 and the id 0x3F68; i lands on the
        // h and the loop steps past it.
        i = j;
        continue;
      }
      // The sequence is undecided. At the end of the data the next call goes on from CSI_PARAM;
      // otherwise stepping back to j - 1 makes the loop feed data[j] to the table.
      currentState_ = CSI_PARAM;
      if (j >= length) return;
      i = j - 1;
      continue;
    }

    uint16_t entry = transitions_->Lookup(currentState_, c);
    auto action = static_cast<ParserAction>(entry >> 8);
    auto next = static_cast<ParserState>(entry & 0xFF);
    switch (action) {
      case PRINT: {
        // The run is the half-open range from i to end. Setting i to end - 1 offsets the loop's
        // own increment, here and in the PUT cases.
        int end = i + 1;
        while (end < length) {
          uint32_t d = data[end];
          if (d < 0x20 || (d >= 0x7F && d <= 0x9F)) break;
          ++end;
        }
        if (printHandler_) printHandler_(data, i, end);
        i = end - 1;
        break;
      }
      case EXECUTE:
        execute(c);
        break;
      case IGNORE:
        break;
      case ERROR: {
        ParsingState st{i, c, currentState_, collect_, &params_, false};
        ParsingState r = errorHandler_ ? errorHandler_(st) : st;
        // Returning here leaves currentState_ as it was and drops the rest of the data.
        if (r.Abort) return;
        break;
      }
      case ESC_DISPATCH:
        dispatchEsc((collect_ << 8) | c);
        break;
      case CSI_DISPATCH:
        dispatchCsi((collect_ << 8) | c);
        break;
      case PARAM: {
        addParamCode(params_, c);
        while (i + 1 < length) {
          uint32_t d = data[i + 1];
          // 0x30 to 0x3B covers the digits, colon and semicolon, just what addParamCode can take.
          if (d < 0x30 || d > 0x3B) break;
          addParamCode(params_, d);
          ++i;
        }
        break;
      }
      case COLLECT:
        collect_ = (collect_ << 8) | c;
        break;
      case CLEAR:
        params_.ResetZdm();
        collect_ = 0;
        break;
      case OSC_START:
        oscParser_.Start();
        break;
      case OSC_PUT: {
        int end = i + 1;
        while (end < length) {
          uint32_t d = data[end];
          // DEL stays in the text here, while it ends a run in PRINT and DCS_PUT.
          if (d < 0x20 || (d >= 0x80 && d <= 0x9F)) break;
          ++end;
        }
        oscParser_.Put(data, i, end);
        i = end - 1;
        break;
      }
      case OSC_END:
      case DCS_UNHOOK:
      case APC_END: {
        // CAN and SUB cancel the string; other terminators complete it.
        bool success = c != 0x18 && c != 0x1A;
        if (action == OSC_END) {
          oscParser_.End(success);
        } else if (action == DCS_UNHOOK) {
          dcsParser_.Unhook(success);
        } else {
          apcParser_.End(success);
        }
        // ESC both ends the string and begins the next sequence, so a backslash after it is read
        // in the ESCAPE state.
        if (c == 0x1B) next = ESCAPE;
        params_.ResetZdm();
        collect_ = 0;
        precedingJoinState_ = 0;
        break;
      }
      case DCS_HOOK:
        dcsParser_.Hook((collect_ << 8) | c, params_);
        break;
      case DCS_PUT: {
        int end = i + 1;
        while (end < length) {
          uint32_t d = data[end];
          // DEL ends the run too: the table ignores it here, and a DEL that starts a
          // chunk goes through the table, so passing it on would depend on the split.
          if (d == 0x18 || d == 0x1A || d == 0x1B || (d >= 0x7F && d <= 0x9F)) break;
          ++end;
        }
        dcsParser_.Put(data, i, end);
        i = end - 1;
        break;
      }
      case APC_START:
        apcParser_.Start((collect_ << 8) | c);
        break;
      case APC_PUT: {
        int end = i + 1;
        while (end < length) {
          uint32_t d = data[end];
          // Codes outside these ranges end the run and go through the table one by one.
          if (!((d >= 0x08 && d <= 0x0D) || (d >= 0x20 && d <= 0x7E) || d >= 0xA0)) break;
          ++end;
        }
        apcParser_.Put(data, i, end);
        i = end - 1;
        break;
      }
    }
    // Set after the action, which therefore still sees the state the code point arrived in.
    currentState_ = next;
  }
}

}  // namespace zuv::xterm
