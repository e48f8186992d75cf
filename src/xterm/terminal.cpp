/*
 * Ties the emulator's services together behind one object. Output passed to Write goes to the
 * input handler, which changes the buffer, charset and mode services it was given by reference.
 * Events from the input handler and the buffer service are passed on through the terminal's own
 * emitters, so listeners need not know the services. The constructor sets up this wiring, and the
 * destructor takes it down while the services still exist. A heuristic for older Windows consoles
 * is switched on and off with the options.
 */
#include "xterm/terminal.h"

#include <algorithm>

namespace zuv::xterm {

TerminalOption WithCols(int cols) {
  return [cols](TerminalOptions& o) { o.Cols = cols; };
}
TerminalOption WithRows(int rows) {
  return [rows](TerminalOptions& o) { o.Rows = rows; };
}
TerminalOption WithScrollback(int lines) {
  return [lines](TerminalOptions& o) { o.Scrollback = lines; };
}

// Services are built in order of need: options first, since the buffer and core services take
// them, and the input handler last, since it holds references to the others. The forwarding
// lambdas capture this, which is why the class cannot be copied.
Terminal::Terminal(const TerminalOptions& options) {
  optionsService_ = NewOptionsService(&options);
  bufferService_ = NewBufferService(*optionsService_);
  charsetService_ = std::make_unique<CharsetService>();
  coreService_ = std::make_unique<CoreService>(*optionsService_);
  mouseStateService_ = std::make_unique<MouseStateService>(coreService_.get());
  oscLinkService_ = std::make_unique<OscLinkService>(*bufferService_);
  unicodeService_ = std::make_unique<UnicodeService>();
  inputHandler_ = std::make_unique<InputHandler>(*bufferService_, *charsetService_, *coreService_,
                                                 *optionsService_, *oscLinkService_, *unicodeService_);
  InputHandler& ih = *inputHandler_;
  subscriptions_.push_back(ih.OnRequestBellEmitter.Event([this] { OnBellEmitter.Fire(); }));
  subscriptions_.push_back(ih.OnTitleChangeEmitter.Event([this](std::string_view t) { OnTitleChangeEmitter.Fire(t); }));
  subscriptions_.push_back(
      ih.OnIconNameChangeEmitter.Event([this](std::string_view t) { OnIconNameChangeEmitter.Fire(t); }));
  subscriptions_.push_back(ih.OnLineFeedEmitter.Event([this] { OnLineFeedEmitter.Fire(); }));
  subscriptions_.push_back(ih.OnCursorMoveEmitter.Event([this] { OnCursorMoveEmitter.Fire(); }));
  subscriptions_.push_back(ih.OnRequestRefreshRowsEmitter.Event([this](RowRange r) { OnRenderEmitter.Fire(r); }));
  subscriptions_.push_back(ih.OnRequestSendFocusEmitter.Event([this] { OnRequestSendFocusEmitter.Fire(); }));
  subscriptions_.push_back(
      ih.OnRequestColorSchemeQueryEmitter.Event([this] { OnRequestColorSchemeQueryEmitter.Fire(); }));
  subscriptions_.push_back(ih.OnRequestWindowsOptionsReportEmitter.Event(
      [this](WindowsOptionsReportType t) { OnRequestWindowsOptionsReportEmitter.Fire(t); }));
  subscriptions_.push_back(
      bufferService_->OnResizeEmitter.Event([this](BufferResizeEvent e) { OnResizeEmitter.Fire(e); }));
  subscriptions_.push_back(bufferService_->OnScrollEmitter.Event([this](int y) { OnScrollEmitter.Fire(y); }));
  // A reset requested by the program's output runs inside the Parse call that met it, so Reset
  // must leave the input handler able to go on parsing.
  subscriptions_.push_back(ih.OnRequestResetEmitter.Event([this] { Reset(); }));
  windowsPtyOptionDisposable_ =
      optionsService_->OnSpecificOptionChange("windowsPty", [this] { handleWindowsPtyOptionChange(); });
  // The subscription above reports changes only, so the starting value is applied by hand.
  handleWindowsPtyOptionChange();
}

// Detaches the lambdas that hold this before the members are destroyed. After an earlier Dispose
// the option subscription is disposed here a second time, which therefore has to be harmless.
Terminal::~Terminal() {
  for (auto& s : subscriptions_) s->Dispose();
  if (windowsPtyOptionDisposable_) windowsPtyOptionDisposable_->Dispose();
  windowsWrappingHeuristics_.Dispose();
}

size_t Terminal::Write(std::string_view data) {
  if (isDisposed_) return data.size();
  inputHandler_->Parse(data);
  // Fires after the whole of data has been parsed, so a listener sees its full effect on the
  // screen.
  OnWriteParsedEmitter.Fire();
  return data.size();
}

// The size is compared after clamping, so Resize(0, 0) on a 2 by 1 terminal does nothing and fires
// no event.
void Terminal::Resize(int cols, int rows) {
  cols = std::max(cols, 2);
  rows = std::max(rows, 1);
  if (cols == bufferService_->Cols && rows == bufferService_->Rows) return;
  // Set before the buffer changes, so that a resize listener already reads the new size from the
  // options.
  optionsService_->Options.Cols = cols;
  optionsService_->Options.Rows = rows;
  bufferService_->Resize(cols, rows);
}

void Terminal::Reset() {
  // The buffer service can be resized directly through its accessor, which would leave the options
  // behind; the live size wins before anything is reset.
  optionsService_->Options.Rows = bufferService_->Rows;
  optionsService_->Options.Cols = bufferService_->Cols;
  inputHandler_->Reset();
  bufferService_->Reset();
  charsetService_->Reset();
  coreService_->Reset();
  mouseStateService_->Reset();
}

void Terminal::Dispose() {
  if (isDisposed_) return;
  // Set first, so a listener that calls Dispose or Write during the teardown returns early. The
  // buffer service is not disposed, so the last screen can still be read.
  isDisposed_ = true;
  if (windowsPtyOptionDisposable_) windowsPtyOptionDisposable_->Dispose();
  windowsWrappingHeuristics_.Dispose();
  inputHandler_->Dispose();
  coreService_->Dispose();
  mouseStateService_->Dispose();
  OnBellEmitter.Dispose();
  OnTitleChangeEmitter.Dispose();
  OnIconNameChangeEmitter.Dispose();
  OnLineFeedEmitter.Dispose();
  OnCursorMoveEmitter.Dispose();
  OnResizeEmitter.Dispose();
  OnScrollEmitter.Dispose();
  OnRenderEmitter.Dispose();
  OnWriteParsedEmitter.Dispose();
  OnRequestSendFocusEmitter.Dispose();
  OnRequestColorSchemeQueryEmitter.Dispose();
  OnRequestWindowsOptionsReportEmitter.Dispose();
}

std::string Terminal::GetLine(int row) const {
  if (row < 0 || row >= Rows()) return "";
  const xterm::Buffer* b = Buffer();
  const BufferLine* line = b->Lines->Get(b->YBase + row);
  return line ? line->TranslateToString(true) : "";
}

// Drops empty rows at the bottom only; those between text stay as empty lines. Newlines go between
// rows, so the result has none after the last.
std::string Terminal::String() const {
  std::vector<std::string> lines;
  for (int r = 0; r < Rows(); ++r) lines.push_back(GetLine(r));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

void Terminal::RegisterOscHandler(int64_t id, std::shared_ptr<OscHandler> handler) {
  inputHandler_->parser().RegisterOscHandler(id, std::move(handler));
}

bool paramToWindowOption(int op, const WindowOptions& w) {
  switch (op) {
    case 1: return w.RestoreWin;
    case 2: return w.MinimizeWin;
    case 3: return w.SetWinPosition;
    case 4: return w.SetWinSizePixels;
    case 5: return w.RaiseWin;
    case 6: return w.LowerWin;
    case 7: return w.RefreshWin;
    case 8: return w.SetWinSizeChars;
    case 9: return w.MaximizeWin;
    case 10: return w.FullscreenWin;
    case 11: return w.GetWinState;
    case 13: return w.GetWinPosition;
    case 14: return w.GetWinSizePixels;
    case 15: return w.GetScreenSizePixels;
    case 16: return w.GetCellSizePixels;
    case 18: return w.GetWinSizeChars;
    case 19: return w.GetScreenSizeChars;
    case 20: return w.GetIconTitle;
    case 21: return w.GetWinTitle;
    case 22: return w.PushTitle;
    case 23: return w.PopTitle;
    // Numbers from 24 up are line counts that share one permission. The gaps, such as 12 and 17,
    // as well as 0 and negatives, are refused.
    default: return op >= 24 && w.SetWinLines;
  }
}

// Only the plain CSI t is gated; the same final byte with a prefix or intermediate is registered
// unchanged.
DisposablePtr Terminal::RegisterCsiHandler(const FunctionIdentifier& id, CsiHandler handler) {
  if (id.Final == 't' && id.Prefix == 0 && id.Intermediates.empty()) {
    return inputHandler_->parser().RegisterCsiHandler(id, [this, handler = std::move(handler)](const Params& p) {
      // Permissions are read on each call, so a later option change applies without registering
      // again. A missing parameter counts as 0 and is refused. A refused operation is reported as
      // handled.
      if (!paramToWindowOption(p.Length > 0 ? p.Get(0) : 0, optionsService_->Options.WindowOptions)) return true;
      return handler(p);
    });
  }
  return inputHandler_->parser().RegisterCsiHandler(id, std::move(handler));
}

void Terminal::handleWindowsPtyOptionChange() {
  const WindowsPty& w = optionsService_->Options.WindowsPty;
  // A build number of 0 counts as unknown and leaves the heuristic off. Build 19045 turns it on,
  // 21376 does not.
  if (w.Backend == "conpty" && w.BuildNo != 0 && w.BuildNo < 21376) {
    enableWindowsWrappingHeuristics();
  } else {
    windowsWrappingHeuristics_.Clear();
  }
}

void Terminal::enableWindowsWrappingHeuristics() {
  // Already running: registering again would run the update twice for each line feed.
  if (windowsWrappingHeuristics_.Value()) return;
  // Both registrations go into one disposable, so that Clear removes them together.
  auto combined = std::make_shared<CombinedDisposable>();
  combined->Add(OnLineFeed([this] { updateWindowsModeWrappedState(); }));
  combined->Add(inputHandler_->parser().RegisterCsiHandler({.Final = 'H'}, [this](const Params&) {
    updateWindowsModeWrappedState();
    // Not claimed, so the handlers registered earlier still get the sequence and the cursor moves.
    return false;
  }));
  windowsWrappingHeuristics_.SetValue(combined);
}

// Guesses whether the cursor's line continues the one above it, by looking at the last column of
// that line. At 80 columns, a letter in cell 79 marks the cursor's line as wrapped, while a blank
// or empty cell clears the mark. If either line is missing, the flag is left alone.
void Terminal::updateWindowsModeWrappedState() {
  xterm::Buffer* b = Buffer();
  int r = b->YBase + b->Y;
  BufferLine* prev = b->Lines->Get(r - 1);
  BufferLine* line = b->Lines->Get(r);
  if (!prev || !line) return;
  int last = Cols() - 1;
  // A line shorter than the current width has no cell there and counts as empty.
  uint32_t cp = last < prev->Len ? prev->GetCodePoint(last) : 0;
  line->IsWrapped = cp != 0 && cp != ' ';
}

}  // namespace zuv::xterm
