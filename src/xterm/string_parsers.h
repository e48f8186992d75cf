// The OSC, DCS and APC string sub-parsers and the two handlers that collect a whole
// string. Data arrives as ranges [start, end) of the chunk being parsed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xterm/params.h"

namespace zuv::xterm {

// Identifier of a CSI, ESC, DCS or APC handler: prefix, intermediates and final byte,
// one byte each, newest in the low byte.
using FunctionIdent = uint64_t;

// Most bytes a string handler keeps.
inline constexpr size_t kPayloadLimit = 10000000;

class OscHandler {
 public:
  virtual ~OscHandler() = default;
  virtual void Start() = 0;
  virtual void Put(const uint32_t* data, int start, int end) = 0;
  virtual bool End(bool success) = 0;
};
using ApcHandler = OscHandler;

class DcsHandler {
 public:
  virtual ~DcsHandler() = default;
  virtual void Hook(const Params& params) = 0;
  virtual void Put(const uint32_t* data, int start, int end) = 0;
  virtual bool Unhook(bool success) = 0;
};

// What a fallback hears: "START", "PUT" with Text, "END"/"UNHOOK" with Success, "HOOK"
// with Params.
struct StringPayload {
  std::string_view Text = {};
  bool Success = false;
  const xterm::Params* Params = nullptr;
};
using OscFallbackHandler =
    std::function<void(int64_t id, std::string_view action, const StringPayload&)>;
using DcsFallbackHandler =
    std::function<void(FunctionIdent id, std::string_view action, const StringPayload&)>;
using ApcFallbackHandler = DcsFallbackHandler;

// UTF-8 of data[start, end); values that are no scalar value become U+FFFD.
std::string utf32ToString(const uint32_t* data, int start, int end);
void appendUtf32(std::string& out, const uint32_t* data, int start, int end);

enum class OscState : uint8_t { Idle = 0, Id = 1, Payload = 2, Abort = 3 };

class OscParser {
 public:
  void RegisterHandler(int64_t id, std::shared_ptr<OscHandler> handler);
  void SetHandlerFallback(OscFallbackHandler fb) { handlerFb_ = std::move(fb); }
  void Start();
  void Put(const uint32_t* data, int start, int end);
  void End(bool success);
  void Reset();
  void Dispose();

  OscState state() const { return state_; }
  int64_t id() const { return id_; }

 private:
  void selectHandlers();
  void putData(const uint32_t* data, int start, int end);

  OscState state_ = OscState::Idle;
  std::vector<std::shared_ptr<OscHandler>> active_;
  int64_t id_ = -1;
  bool idOverflow_ = false;  // the number ran past 64 bits: no handler matches
  std::unordered_map<int64_t, std::vector<std::shared_ptr<OscHandler>>> handlers_;
  OscFallbackHandler handlerFb_;
};

class DcsParser {
 public:
  void RegisterHandler(FunctionIdent id, std::shared_ptr<DcsHandler> handler);
  // Removes the first registration of exactly this handler object.
  void RemoveHandler(FunctionIdent id, const DcsHandler* handler);
  void SetHandlerFallback(DcsFallbackHandler fb) { handlerFb_ = std::move(fb); }
  void Hook(FunctionIdent id, const Params& params);
  void Put(const uint32_t* data, int start, int end);
  void Unhook(bool success);
  void Reset();
  void Dispose();

 private:
  std::unordered_map<FunctionIdent, std::vector<std::shared_ptr<DcsHandler>>> handlers_;
  std::vector<std::shared_ptr<DcsHandler>> active_;
  FunctionIdent ident_ = 0;
  DcsFallbackHandler handlerFb_;
};

class ApcParser {
 public:
  void RegisterHandler(FunctionIdent id, std::shared_ptr<ApcHandler> handler);
  void SetHandlerFallback(ApcFallbackHandler fb) { handlerFb_ = std::move(fb); }
  void Start(FunctionIdent id);
  void Put(const uint32_t* data, int start, int end);
  void End(bool success);
  void Reset();
  void Dispose();

 private:
  std::vector<std::shared_ptr<ApcHandler>> active_;
  FunctionIdent ident_ = 0;
  std::unordered_map<FunctionIdent, std::vector<std::shared_ptr<ApcHandler>>> handlers_;
  ApcFallbackHandler handlerFb_;
};

// Collects an OSC string and hands the whole text to its function at the end.
class OscStringHandler : public OscHandler {
 public:
  explicit OscStringHandler(std::function<bool(std::string_view)> handler)
      : handler_(std::move(handler)) {}
  void Start() override;
  void Put(const uint32_t* data, int start, int end) override;
  bool End(bool success) override;
  size_t heldBytes() const { return data_.capacity(); }
  size_t heldSize() const { return data_.size(); }

 private:
  std::function<bool(std::string_view)> handler_;
  std::string data_;
  bool hitLimit_ = false;
};

class DcsStringHandler : public DcsHandler {
 public:
  explicit DcsStringHandler(std::function<bool(std::string_view, const Params&)> handler);
  void Hook(const Params& params) override;
  void Put(const uint32_t* data, int start, int end) override;
  bool Unhook(bool success) override;
  size_t heldBytes() const { return data_.capacity(); }
  size_t heldSize() const { return data_.size(); }

 private:
  std::function<bool(std::string_view, const Params&)> handler_;
  std::string data_;
  Params params_;
  bool hitLimit_ = false;
};

std::shared_ptr<OscStringHandler> NewOscStringHandler(std::function<bool(std::string_view)> fn);
std::shared_ptr<DcsStringHandler> NewDcsStringHandler(
    std::function<bool(std::string_view, const Params&)> fn);

}  // namespace zuv::xterm
