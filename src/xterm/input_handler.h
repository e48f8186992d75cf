// The emulator's interpreter: decodes program output, runs it through the parser and
// applies every control function to the buffers, modes and character sets.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xterm/attributes.h"
#include "xterm/buffer_set.h"
#include "xterm/charsets.h"
#include "xterm/core_service.h"
#include "xterm/event.h"
#include "xterm/options.h"
#include "xterm/osc_link.h"
#include "xterm/parser.h"
#include "xterm/unicode.h"
#include "xterm/utf8.h"

namespace zuv::xterm {

// Row numbers carried by OnRequestRefreshRowsEmitter when rows need redrawing.
struct RowRange {
  int Start = 0;
  int End = 0;
};

struct ColorRGB {
  uint8_t R = 0, G = 0, B = 0;
  bool operator==(const ColorRGB&) const = default;
};

// The enum is unscoped so that its values convert to the plain int in ColorEvent::Type without a
// cast.
enum ColorRequestType { COLOR_REPORT = 0, COLOR_SET = 1, COLOR_RESTORE = 2 };

// Color is empty by default, and Type is a bare int that can hold other values than the enum's, so
// a reader must test both before using them.
struct ColorEvent {
  int Type = COLOR_REPORT;
  int Index = 0;
  std::optional<ColorRGB> Color;
  bool operator==(const ColorEvent&) const = default;
};

// A colour specification (rgb:R/G/B or #RGB forms); nullopt when it is none.
std::optional<ColorRGB> parseColor(std::string_view spec);

enum class WindowsOptionsReportType { GET_WIN_SIZE_PIXELS = 0, GET_CELL_SIZE_PIXELS = 1 };

// Most bytes of a window title or icon name kept; the rest is dropped at a character
// boundary (program output must not make the emulator hold megabytes per title).
inline constexpr size_t kMaxTitleBytes = 4096;
// Largest slice of a write decoded and parsed at once.
inline constexpr int kMaxParseSlice = 131072;

// Gathers the rows touched by control functions into one inclusive interval, Start to End, of
// viewport rows (0 is the top visible row, not the top of the scrollback). Since it is a single
// interval, rows lying between two marks count as dirty as well: marking 2 and 9 covers 2 to 9.
class DirtyRowTracker {
 public:
  int Start = 0;
  int End = 0;
  explicit DirtyRowTracker(BufferService& b) : bufferService_(b) {}
  // The interval can't be empty: clearing collapses it to the cursor row, which therefore stays
  // marked. With the cursor on row 5, a later MarkDirty(8) gives 5 to 8.
  void ClearRange() { Start = End = bufferService_.buffer()->Y; }
  // The else is enough as long as Start <= End, because a row above Start can't also lie below
  // End. With 5 to 8, row 3 gives 3 to 8 and row 6 changes nothing.
  void MarkDirty(int y) {
    if (y < Start) {
      Start = y;
    } else if (y > End) {
      End = y;
    }
  }
  // Callers may pass the rows in either order. Both ends are tested separately, since one range
  // can widen the interval in both directions: 2 to 9 swallows 5 to 6.
  void MarkRangeDirty(int y1, int y2) {
    if (y1 > y2) std::swap(y1, y2);
    Start = std::min(Start, y1);
    End = std::max(End, y2);
  }
  void MarkAllDirty() { MarkRangeDirty(0, bufferService_.Rows - 1); }

 private:
  BufferService& bufferService_;
};

// The services are held by reference, so each of them must outlive the handler. Control functions
// work on the buffer that is active when they run, reached through buf(), and report the rows they
// changed to the dirty row tracker.
class InputHandler {
 public:
  InputHandler(BufferService& bufferService, CharsetService& charsetService, CoreService& coreService,
               OptionsService& optionsService, OscLinkService& oscLinkService,
               UnicodeService& unicodeService);
  ~InputHandler();
  InputHandler(const InputHandler&) = delete;
  InputHandler& operator=(const InputHandler&) = delete;

  void Parse(std::string_view data);
  void Print(const uint32_t* data, int start, int end);
  void Reset();
  void Dispose();

  // Ownership stays with the handler; the reference is good only as long as the handler lives.
  EscapeSequenceParser& parser() { return *parser_; }
  const AttributeData& CurAttrData() const { return curAttrData_; }
  const std::string& WindowTitle() const { return windowTitle_; }
  const std::string& IconName() const { return iconName_; }
  const std::vector<std::string>& WindowTitleStack() const { return windowTitleStack_; }

  EventEmitter<> OnCursorMoveEmitter;
  // The payload is a view that owns no text, so a listener that wants to keep the title must copy
  // it.
  EventEmitter<std::string_view> OnTitleChangeEmitter;
  EventEmitter<std::string_view> OnIconNameChangeEmitter;
  EventEmitter<> OnLineFeedEmitter;
  EventEmitter<std::string_view> OnA11yCharEmitter;
  EventEmitter<int> OnA11yTabEmitter;
  EventEmitter<> OnRequestBellEmitter;
  EventEmitter<> OnRequestResetEmitter;
  EventEmitter<RowRange> OnRequestRefreshRowsEmitter;
  // The events arrive as a reference to the sender's vector; a listener that needs them later must
  // copy them.
  EventEmitter<const std::vector<ColorEvent>&> OnColorEmitter;
  EventEmitter<> OnRequestSendFocusEmitter;
  EventEmitter<> OnRequestSyncScrollBarEmitter;
  EventEmitter<> OnRequestColorSchemeQueryEmitter;
  EventEmitter<WindowsOptionsReportType> OnRequestWindowsOptionsReportEmitter;

  // Cursor helpers shared by the control functions.
  void restrictCursor(int maxCol = -1);
  // Takes zero-based coordinates, so callers subtract 1 from the one-based parameters of a
  // sequence: row 5, column 10 arrives as x = 9, y = 4.
  void setCursor(int x, int y);

 private:
  // Looked up afresh on each call, because the active buffer can change between the normal and the
  // alternate one. Don't keep the reference across a switch.
  Buffer& buf() const { return *bufferService_.buffer(); }
  int cols() const { return bufferService_.Cols; }
  int rows() const { return bufferService_.Rows; }
  const AttributeData& eraseAttrData();
  // Blank cell built from the current erase attributes, so cells that are erased or shifted in
  // take those attributes rather than the defaults.
  const CellData& fillCell() { return buf().GetNullCell(&eraseAttrData()); }
  void registerHandlers();
  // Fixes the signature for CSI handlers. A function that takes no Params or takes extra flags
  // needs a small wrapper before it can be registered here.
  void registerCsi(const FunctionIdentifier& id, bool (InputHandler::*fn)(const Params&));
  void registerEsc(const FunctionIdentifier& id, bool (InputHandler::*fn)());

  // C0 and printing
  void Bell();
  void LineFeed();
  void CarriageReturn();
  void Backspace();
  void Tab();
  void ShiftOut();
  void ShiftIn();
  bool repeatPrecedingCharacter(const Params& p);

  // cursor, erase, edit, scroll
  void moveCursor(int dx, int dy);
  bool cursorUp(const Params& p);
  bool cursorDown(const Params& p);
  bool cursorForward(const Params& p);
  bool cursorBackward(const Params& p);
  bool cursorNextLine(const Params& p);
  bool cursorPrecedingLine(const Params& p);
  bool cursorCharAbsolute(const Params& p);
  bool cursorPosition(const Params& p);
  bool linePosAbsolute(const Params& p);
  bool vPositionRelative(const Params& p);
  bool cursorForwardTab(const Params& p);
  bool cursorBackwardTab(const Params& p);
  bool tabClear(const Params& p);
  // The wrappers give both erase variants the one-parameter handler signature; the flag tells the
  // shared code whether protected cells are to be spared.
  bool eraseInDisplay(const Params& p) { return eraseInDisplayImpl(p, false); }
  bool eraseInDisplayProtected(const Params& p) { return eraseInDisplayImpl(p, true); }
  bool eraseInDisplayImpl(const Params& p, bool respectProtect);
  bool eraseInLine(const Params& p) { return eraseInLineImpl(p, false); }
  bool eraseInLineProtected(const Params& p) { return eraseInLineImpl(p, true); }
  bool eraseInLineImpl(const Params& p, bool respectProtect);
  bool eraseChars(const Params& p);
  bool insertChars(const Params& p);
  bool deleteChars(const Params& p);
  bool insertLines(const Params& p);
  bool deleteLines(const Params& p);
  bool scrollUp(const Params& p);
  bool scrollDown(const Params& p);
  bool scrollLeft(const Params& p);
  bool scrollRight(const Params& p);
  bool insertColumns(const Params& p);
  bool deleteColumns(const Params& p);
  bool selectProtected(const Params& p);
  bool setScrollRegion(const Params& p);
  // y is a viewport row, and the cells from start up to but not including end are erased.
  void eraseInBufferLine(int y, int start, int end, bool clearWrap, bool respectProtect);
  void resetBufferLine(int y, bool respectProtect);
  // absRow indexes the whole line list, scrollback included, so callers add YBase to a viewport
  // row: YBase 100 and row 3 give 103.
  void removeLine(int absRow);
  // Takes ownership of the line and hands it on to the line list.
  void insertLine(int absRow, std::unique_ptr<BufferLine> line);

  // modes and reports
  bool setMode(const Params& p);
  bool resetMode(const Params& p);
  bool setModePrivate(const Params& p);
  bool resetModePrivate(const Params& p);
  bool requestModeAnsi(const Params& p);
  bool requestModePrivate(const Params& p);
  bool sendDeviceAttributesPrimary(const Params& p);
  bool sendDeviceAttributesSecondary(const Params& p);
  bool sendXtVersion(const Params& p);
  bool deviceStatus(const Params& p);
  bool deviceStatusPrivate(const Params& p);
  bool softReset(const Params& p);
  bool setCursorStyle(const Params& p);
  bool windowOptions(const Params& p);
  bool kittyKeyboardSet(const Params& p);
  bool kittyKeyboardQuery(const Params& p);
  bool kittyKeyboardPush(const Params& p);
  bool kittyKeyboardPop(const Params& p);
  bool requestStatusString(std::string_view data, const Params& p);
  void switchToAlt();
  void switchToNormal();
  void reply(std::string_view s) { coreService_.TriggerDataEvent(s); }

  // ESC
  bool SaveCursor();
  bool RestoreCursor();
  // Adapters that drop the parameters, so the ESC versions can also serve as CSI handlers.
  bool SaveCursorCsi(const Params&) { return SaveCursor(); }
  bool RestoreCursorCsi(const Params&) { return RestoreCursor(); }
  bool Index();
  bool NextLine();
  bool TabSet();
  bool ReverseIndex();
  bool KeypadApplicationMode();
  bool KeypadNumericMode();
  bool FullReset();
  bool SelectDefaultCharset();
  bool ScreenAlignmentPattern();
  bool SelectCharset(std::string_view collectAndFlag);
  void SetgLevel(int level);

  // SGR
  bool charAttributes(const Params& p);
  void processSGR0();
  void processUnderline(int style);
  int extractColor(const Params& p, int i);
  ExtendedAttrs& writableExtended();

  // OSC
  bool setTitle(std::string_view data);
  bool setIconName(std::string_view data);
  bool setTitleAndIcon(std::string_view data);
  bool SetOrReportIndexedColor(std::string_view data);
  bool setOrReportSpecialColor(std::string_view data, int offset);
  bool RestoreIndexedColor(std::string_view data);
  bool SetHyperlink(std::string_view data);
  void createHyperlink(std::string_view params, std::string_view uri);
  void finishHyperlink();

  std::unique_ptr<EscapeSequenceParser> parser_;
  BufferService& bufferService_;
  CharsetService& charsetService_;
  CoreService& coreService_;
  OptionsService& optionsService_;
  OscLinkService& oscLinkService_;
  UnicodeService& unicodeService_;
  AttributeData curAttrData_ = DefaultAttrData();
  AttributeData eraseAttrDataInternal_ = DefaultAttrData();
  Utf8ToUtf32 utf8Decoder_;
  // The parentheses matter: they make 4096 zeroed elements, while braces would make a single
  // element with the value 4096.
  std::vector<uint32_t> parseBuffer_ = std::vector<uint32_t>(4096);
  // Has no default constructor, so the handler's constructor must initialise it with the buffer
  // service.
  DirtyRowTracker dirtyRowTracker_;
  std::string windowTitle_;
  std::string iconName_;
  // Window titles and icon names are kept on separate stacks.
  std::vector<std::string> windowTitleStack_;
  std::vector<std::string> iconNameStack_;
  CellData scratch_ = NewCellData();
  // Declared after parser_ and so destroyed before it, which means the parser still exists while
  // the registrations are released.
  std::vector<DisposablePtr> registrations_;
};

// Cuts text to at most kMaxTitleBytes at a UTF-8 character boundary.
std::string_view limitTitle(std::string_view s);

}  // namespace zuv::xterm
