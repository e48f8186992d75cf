/*
 * Streams the bodies of OSC, DCS and APC strings to the handlers registered for their identifier,
 * or to a fallback when there are none. Opening a string copies the matching handlers into an
 * active list, data pieces go to that list, and the end empties it. DCS and APC know their
 * identifier at the start, whereas OSC reads its number from the data and picks handlers only at
 * the first semicolon or at the end. The string handlers at the bottom gather the pieces and call
 * a plain function once with the whole text.
 */
#include "xterm/string_parsers.h"

#include <limits>

#include "xterm/utf8_encode.h"

namespace zuv::xterm {

namespace {

// A string buffer this large is released when its string ends, not kept for the next.
constexpr size_t kKeepCapacity = 64 * 1024;

void releaseIfLarge(std::string& s) {
  if (s.capacity() > kKeepCapacity) {
    // Swapping with a temporary frees the memory, whereas clear() keeps the capacity for the next
    // string.
    std::string().swap(s);
  } else {
    s.clear();
  }
}

// Appends the range to a string handler's data; true when the limit was passed.
bool appendLimited(std::string& data, const uint32_t* d, int start, int end) {
  // The size is checked after appending, in UTF-8 bytes, so the buffer can pass the limit by up to
  // one piece before the caller drops it. Exactly the limit is still accepted.
  appendUtf32(data, d, start, end);
  return data.size() > kPayloadLimit;
}

// Kept in order of registration, so walking from the back visits the newest first.
template <class H>
using Handlers = std::vector<std::shared_ptr<H>>;

// Makes the registered handlers (null: none) the active ones and starts each, newest
// first; false when there are none.
template <class H, class StartFn>
bool activate(Handlers<H>& active, const Handlers<H>* registered, StartFn start) {
  // Removing the last handler leaves an empty list in the map, which must count as none so that
  // the fallback is used.
  if (!registered || registered->empty()) {
    active.clear();
    return false;
  }
  // The copied shared pointers keep these handlers alive until the string ends, even if one is
  // unregistered meanwhile.
  active.assign(registered->begin(), registered->end());
  // The test comes before the decrement, so with two handlers j is 1 and then 0, and an empty list
  // never enters the loop.
  for (size_t j = active.size(); j-- > 0;) start(*active[j]);
  return true;
}

// Hands a piece of the string to the active handlers, newest first, or else as text to
// the fallback.
template <class H, class Fallback, class Id>
void putActive(const Handlers<H>& active, const Fallback& fallback, Id id, const uint32_t* data, int start, int end) {
  if (!active.empty()) {
    for (size_t j = active.size(); j-- > 0;) active[j]->Put(data, start, end);
  } else if (fallback) {
    // Converted only when a fallback will read it; the view passed on is valid for that call
    // alone.
    std::string text = utf32ToString(data, start, end);
    fallback(id, "PUT", {.Text = text});
  }
}

// The newest handler that accepts the end wins; the older ones are told the string
// failed. Runs on the handlers moved out, which it returns emptied.
template <auto EndFn, class H>
Handlers<H> endActive(Handlers<H>& active_, bool success) {
  // With the list moved out, a handler that resets the parser from its end call finds nothing
  // active and cannot cause a second end.
  auto active = std::move(active_);
  active_.clear();
  size_t j = active.size();
  bool handled = false;
  for (; j-- > 0;) {
    if (((*active[j]).*EndFn)(success)) {
      handled = true;
      break;
    }
  }
  // With three handlers, if 2 declines and 1 accepts, j stays at 1 and only 0 is told false; 2 has
  // had its call already. If none accepts, j has wrapped below zero to a huge value, so this loop
  // must not run.
  if (handled)
    while (j-- > 0) ((*active[j]).*EndFn)(false);
  active.clear();
  return active;
}

// Tells the active handlers, newest first, that their string failed.
template <auto EndFn, class H>
void abortActive(Handlers<H>& active_) {
  // Return values are ignored here, as acceptance means nothing for a failed string.
  auto active = std::move(active_);
  active_.clear();
  for (size_t j = active.size(); j-- > 0;) ((*active[j]).*EndFn)(false);
}

// The handlers registered for id, or null.
template <class Map, class Key>
const typename Map::mapped_type* registeredFor(const Map& handlers, const Key& id) {
  // Uses find so that looking up an unknown identifier adds no empty list to the map.
  auto it = handlers.find(id);
  return it == handlers.end() ? nullptr : &it->second;
}

}  // namespace

void appendUtf32(std::string& out, const uint32_t* data, int start, int end) {
  for (int i = start; i < end; ++i) appendUtf8(out, data[i]);
}

std::string utf32ToString(const uint32_t* data, int start, int end) {
  std::string s;
  appendUtf32(s, data, start, end);
  return s;
}

// ---- OSC ----

void OscParser::RegisterHandler(int64_t id, std::shared_ptr<OscHandler> handler) {
  handlers_[id].push_back(std::move(handler));
}

void OscParser::Start() {
  // Ends a string still open as failed and sets the number back to -1, meaning no digit read yet.
  Reset();
  state_ = OscState::Id;
}

void OscParser::selectHandlers() {
  // An overflowed number is held at the largest value, which could match a handler registered for
  // exactly that; skipping the lookup sends it to the fallback.
  const auto* registered = idOverflow_ ? nullptr : registeredFor(handlers_, id_);
  if (!activate(active_, registered, [](OscHandler& h) { h.Start(); }) && handlerFb_) handlerFb_(id_, "START", {});
}

void OscParser::putData(const uint32_t* data, int start, int end) {
  putActive(active_, handlerFb_, id_, data, start, end);
}

void OscParser::Put(const uint32_t* data, int start, int end) {
  if (state_ == OscState::Abort) return;
  // The number may be spread over several pieces: "10" and then "4;" still gives 104, because id_
  // and the state persist between calls.
  if (state_ == OscState::Id) {
    while (start < end) {
      uint32_t c = data[start++];
      if (c >= '0' && c <= '9') {
        if (id_ < 0) id_ = 0;
        int d = static_cast<int>(c - '0');
        // Tests before multiplying, so the arithmetic itself cannot overflow. With id_ at
        // 922337203685477580, a 7 fits exactly and an 8 does not. Once held at the maximum,
        // further digits take this branch again.
        if (id_ > (std::numeric_limits<int64_t>::max() - d) / 10) {
          id_ = std::numeric_limits<int64_t>::max();
          idOverflow_ = true;
        } else {
          id_ = id_ * 10 + d;
        }
      } else if (c == ';') {
        state_ = OscState::Payload;
        selectHandlers();
        // start is already past the semicolon, so the rest of this piece is payload.
        break;
      } else {
        // No handler has been started at this point, so the rest of the string and its end pass
        // without a call.
        state_ = OscState::Abort;
        return;
      }
    }
  }
  // Nothing is sent when the piece ends at the semicolon, so an empty payload causes no PUT.
  if (state_ == OscState::Payload && end > start) putData(data, start, end);
}

void OscParser::End(bool success) {
  if (state_ == OscState::Idle) return;
  if (state_ != OscState::Abort) {
    // Without a semicolon the handlers have not been started yet, so "104" gives a start directly
    // followed by an end.
    if (state_ == OscState::Id) selectHandlers();
    if (!active_.empty()) {
      auto ended = endActive<&OscHandler::End>(active_, success);
      // Takes the emptied vector back to reuse its capacity, unless a handler has opened another
      // string and filled the list in the meantime.
      if (active_.empty()) active_ = std::move(ended);
    } else if (handlerFb_) {
      handlerFb_(id_, "END", {.Success = success});
    }
  }
  active_.clear();
  id_ = -1;
  idOverflow_ = false;
  state_ = OscState::Idle;
}

void OscParser::Reset() {
  // Handlers are active only in the payload state. The fallback is not told about a string dropped
  // this way.
  if (state_ == OscState::Payload) abortActive<&OscHandler::End>(active_);
  active_.clear();
  id_ = -1;
  idOverflow_ = false;
  state_ = OscState::Idle;
}

void OscParser::Dispose() {
  handlers_.clear();
  handlerFb_ = nullptr;
  active_.clear();
}

// ---- DCS ----

void DcsParser::RegisterHandler(FunctionIdent id, std::shared_ptr<DcsHandler> handler) {
  handlers_[id].push_back(std::move(handler));
}

// Matches by address and removes the oldest matching registration only. The active list is left
// alone, so a string already open still reaches the handler.
void DcsParser::RemoveHandler(FunctionIdent id, const DcsHandler* handler) {
  auto it = handlers_.find(id);
  if (it == handlers_.end()) return;
  auto& l = it->second;
  for (auto h = l.begin(); h != l.end(); ++h) {
    if (h->get() == handler) {
      l.erase(h);
      return;
    }
  }
}

void DcsParser::Hook(FunctionIdent id, const Params& params) {
  // Must come before ident_ is set, because it ends any open string and zeroes the identifier.
  Reset();
  ident_ = id;
  if (!activate(active_, registeredFor(handlers_, id), [&](DcsHandler& h) { h.Hook(params); }) && handlerFb_)
    handlerFb_(ident_, "HOOK", {.Params = &params});
}

void DcsParser::Put(const uint32_t* data, int start, int end) {
  putActive(active_, handlerFb_, ident_, data, start, end);
}

void DcsParser::Unhook(bool success) {
  if (!active_.empty()) {
    endActive<&DcsHandler::Unhook>(active_, success);
  } else if (handlerFb_) {
    handlerFb_(ident_, "UNHOOK", {.Success = success});
  }
  active_.clear();
  ident_ = 0;
}

void DcsParser::Reset() {
  // Needs no state check: the list is empty unless a string is open, since Unhook clears it.
  abortActive<&DcsHandler::Unhook>(active_);
  ident_ = 0;
}

void DcsParser::Dispose() {
  handlers_.clear();
  handlerFb_ = nullptr;
  active_.clear();
}

// ---- APC ----

void ApcParser::RegisterHandler(FunctionIdent id, std::shared_ptr<ApcHandler> handler) {
  handlers_[id].push_back(std::move(handler));
}

void ApcParser::Start(FunctionIdent id) {
  // As with Hook, the old string is failed first and the new identifier stored afterwards.
  Reset();
  ident_ = id;
  if (!activate(active_, registeredFor(handlers_, id), [](ApcHandler& h) { h.Start(); }) && handlerFb_)
    handlerFb_(ident_, "START", {});
}

void ApcParser::Put(const uint32_t* data, int start, int end) {
  putActive(active_, handlerFb_, ident_, data, start, end);
}

void ApcParser::End(bool success) {
  if (!active_.empty()) {
    endActive<&ApcHandler::End>(active_, success);
  } else if (handlerFb_) {
    handlerFb_(ident_, "END", {.Success = success});
  }
  active_.clear();
  ident_ = 0;
}

void ApcParser::Reset() {
  abortActive<&ApcHandler::End>(active_);
  ident_ = 0;
}

void ApcParser::Dispose() {
  handlers_.clear();
  handlerFb_ = nullptr;
  active_.clear();
}

// ---- string handlers ----

void OscStringHandler::Start() {
  data_.clear();
  hitLimit_ = false;
}

void OscStringHandler::Put(const uint32_t* data, int start, int end) {
  // Once over the limit, later pieces are dropped; otherwise the emptied buffer would start
  // collecting the tail as if it were the whole string.
  if (hitLimit_) return;
  if (appendLimited(data_, data, start, end)) {
    std::string().swap(data_);
    hitLimit_ = true;
  }
}

bool OscStringHandler::End(bool success) {
  bool ret = false;
  // A failed or oversized string never reaches the function and returns false, so the next older
  // handler is offered the end. The text is a view of data_, which is cleared right after.
  if (!hitLimit_ && success) ret = handler_(data_);
  releaseIfLarge(data_);
  hitLimit_ = false;
  return ret;
}

DcsStringHandler::DcsStringHandler(std::function<bool(std::string_view, const Params&)> handler)
    : handler_(std::move(handler)) {
  params_.ResetZdm();
}

void DcsStringHandler::Hook(const Params& params) {
  if (params.Length == 1 && params.Get(0) == 0 && !params.HasSubParams(0)) {
    params_ = Params();
    params_.ResetZdm();
  } else {
    // The function runs only at Unhook, so it needs its own copy of the parameters rather than the
    // reference lent for this call.
    params_ = params.Clone();
  }
  data_.clear();
  hitLimit_ = false;
}

void DcsStringHandler::Put(const uint32_t* data, int start, int end) {
  if (hitLimit_) return;
  if (appendLimited(data_, data, start, end)) {
    std::string().swap(data_);
    hitLimit_ = true;
  }
}

bool DcsStringHandler::Unhook(bool success) {
  bool ret = false;
  if (!hitLimit_ && success) ret = handler_(data_, params_);
  params_ = Params();
  params_.ResetZdm();
  releaseIfLarge(data_);
  hitLimit_ = false;
  return ret;
}

std::shared_ptr<OscStringHandler> NewOscStringHandler(std::function<bool(std::string_view)> fn) {
  return std::make_shared<OscStringHandler>(std::move(fn));
}

std::shared_ptr<DcsStringHandler> NewDcsStringHandler(
    std::function<bool(std::string_view, const Params&)> fn) {
  return std::make_shared<DcsStringHandler>(std::move(fn));
}

}  // namespace zuv::xterm
