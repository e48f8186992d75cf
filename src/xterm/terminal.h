// The emulator as the rest of the program sees it: fed program output through Write,
// keeps the screen for a view, and sends replies through OnData. Synchronous: every
// event fires inside the call that caused it. Not thread-safe; callers serialise.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "xterm/buffer_set.h"
#include "xterm/charsets.h"
#include "xterm/core_service.h"
#include "xterm/event.h"
#include "xterm/input_handler.h"
#include "xterm/mouse_state.h"
#include "xterm/osc_link.h"
#include "xterm/options.h"
#include "xterm/unicode.h"

namespace zuv::xterm {

using TerminalOption = std::function<void(TerminalOptions&)>;
TerminalOption WithCols(int cols);
TerminalOption WithRows(int rows);
TerminalOption WithScrollback(int lines);

class Terminal {
 public:
  explicit Terminal(const TerminalOptions& options);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Always returns the byte count; nothing is parsed after Dispose.
  size_t Write(std::string_view data);
  void Resize(int cols, int rows);
  void Reset();
  void Dispose();

  int Cols() const { return bufferService_->Cols; }
  int Rows() const { return bufferService_->Rows; }
  int CursorX() const { return Buffer()->X; }
  int CursorY() const { return Buffer()->Y; }
  xterm::Buffer* Buffer() const { return bufferService_->buffer(); }
  xterm::Buffer* NormalBuffer() const { return bufferService_->Buffers->Normal(); }
  bool IsAltBufferActive() const { return Buffer() == bufferService_->Buffers->Alt(); }
  bool IsCursorHidden() const { return coreService_->IsCursorHidden; }
  xterm::DecPrivateModes DecPrivateModes() const { return coreService_->DecPrivateModes; }
  const xterm::Modes& Modes() const { return coreService_->Modes; }
  const TerminalOptions& Options() const { return optionsService_->Options; }
  std::string GetLine(int row) const;
  std::string String() const;
  const std::string& Title() const { return inputHandler_->WindowTitle(); }

  DisposablePtr OnData(std::function<void(std::string_view)> fn) {
    return coreService_->OnDataEmitter.Event(std::move(fn));
  }
  DisposablePtr OnLineFeed(std::function<void()> fn) { return OnLineFeedEmitter.Event(std::move(fn)); }
  void RegisterOscHandler(int64_t id, std::shared_ptr<OscHandler> handler);
  DisposablePtr RegisterCsiHandler(const FunctionIdentifier& id, CsiHandler handler);

  EventEmitter<> OnBellEmitter;
  EventEmitter<std::string_view> OnTitleChangeEmitter;
  EventEmitter<std::string_view> OnIconNameChangeEmitter;
  EventEmitter<> OnLineFeedEmitter;
  EventEmitter<> OnCursorMoveEmitter;
  EventEmitter<BufferResizeEvent> OnResizeEmitter;
  EventEmitter<int> OnScrollEmitter;
  EventEmitter<RowRange> OnRenderEmitter;
  EventEmitter<> OnWriteParsedEmitter;
  EventEmitter<> OnRequestSendFocusEmitter;
  EventEmitter<> OnRequestColorSchemeQueryEmitter;
  EventEmitter<WindowsOptionsReportType> OnRequestWindowsOptionsReportEmitter;

  // Services, for the view and for tests.
  BufferService& bufferService() { return *bufferService_; }
  CharsetService& charsetService() { return *charsetService_; }
  CoreService& coreService() { return *coreService_; }
  InputHandler& inputHandler() { return *inputHandler_; }
  MouseStateService& mouseStateService() { return *mouseStateService_; }
  OscLinkService& oscLinkService() { return *oscLinkService_; }

 private:
  void handleWindowsPtyOptionChange();
  void enableWindowsWrappingHeuristics();
  void updateWindowsModeWrappedState();

  std::unique_ptr<OptionsService> optionsService_;
  std::unique_ptr<BufferService> bufferService_;
  std::unique_ptr<CharsetService> charsetService_;
  std::unique_ptr<CoreService> coreService_;
  std::unique_ptr<MouseStateService> mouseStateService_;
  std::unique_ptr<OscLinkService> oscLinkService_;
  std::unique_ptr<UnicodeService> unicodeService_;
  std::unique_ptr<InputHandler> inputHandler_;
  bool isDisposed_ = false;
  MutableDisposable windowsWrappingHeuristics_;
  DisposablePtr windowsPtyOptionDisposable_;
  std::vector<DisposablePtr> subscriptions_;
};

// A terminal with the default options changed by the option functions, in order.
template <typename... Opts>
std::unique_ptr<Terminal> New(Opts&&... opts) {
  TerminalOptions o = DefaultTerminalOptions();
  (TerminalOption(std::forward<Opts>(opts))(o), ...);
  return std::make_unique<Terminal>(o);
}

// Whether a window operation (first parameter of CSI t) is allowed by the options.
bool paramToWindowOption(int op, const WindowOptions& opts);

}  // namespace zuv::xterm
