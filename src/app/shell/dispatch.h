// The UI loop's table from the type of a posted record to its handler.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "tui/event.h"

namespace zuv::app {

// What the loop does after a handler.
struct PayloadResult {
  bool draw = true;
  bool statusSync = false;  // synchronise the status bar before drawing
  // Key and mouse events the loop handles next as if typed (other kinds are skipped):
  // how requests from scripts and plugins act on the window.
  std::vector<tui::Event> input;
  // When set, each of those events is handled through it: it may wrap the loop's
  // handling (given as handle) or refuse the event; false ends the list there.
  std::function<bool(const tui::Event& ev, const std::function<void()>& handle)> applyInput;
  // Runs after the frame is on the screen (a reply to the poster).
  std::function<void()> afterDraw;
};

// The loop owns the record and drops it after the handler: a handler may take from it.
using PayloadHandler = std::function<PayloadResult(std::any& payload)>;

// Keyed by the record's type; registering a type again replaces its handler, so higher
// layers add the records they post without touching the loop.
class PayloadTable {
 public:
  void Register(std::type_index type, PayloadHandler handler) {
    handlers_[type] = std::make_shared<const PayloadHandler>(std::move(handler));
  }
  template <class T>
  void Register(std::function<PayloadResult(const T&)> handler) {
    RegisterTaking<T>(std::move(handler));
  }
  // For a record whose parts the handler moves out instead of copying.
  template <class T>
  void RegisterTaking(std::function<PayloadResult(T&)> handler) {
    Register(typeid(T), [h = std::move(handler)](std::any& p) { return h(*std::any_cast<T>(&p)); });
  }
  // Null for a type without a handler.
  const PayloadHandler* Find(std::type_index type) const { return Hold(type).get(); }
  // The handler kept alive through its call, since a handler may replace table entries;
  // sharing it spares a copy of the handler per posted record.
  const std::shared_ptr<const PayloadHandler>& Hold(std::type_index type) const {
    static const std::shared_ptr<const PayloadHandler> kNone;
    auto it = handlers_.find(type);
    return it == handlers_.end() ? kNone : it->second;
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<const PayloadHandler>> handlers_;
};

}  // namespace zuv::app
