/*
 * Turns the host's byte stream into changes of the screen buffer. Parse decodes UTF-8 slice by
 * slice and feeds the parser, which calls back into the handlers registered at construction:
 * printable text goes to Print, and control codes and sequences to their own methods. These share
 * the cursor of the active buffer, the current attributes and the range of dirty rows. When the
 * input is used up, Parse reports a moved cursor and the rows to redraw.
 */
#include "xterm/input_handler.h"

#include <algorithm>

#include "xterm/utf8_encode.h"

namespace zuv::xterm {

std::string_view limitTitle(std::string_view s) {
  if (s.size() <= kMaxTitleBytes) return s;
  // The byte at n is the first one to be dropped. If it is a UTF-8 continuation byte, the cut
  // would split a character, so n moves back to the lead byte and the whole character goes. A cut
  // on the third byte of a character moves back by two.
  size_t n = kMaxTitleBytes;
  while (n > 0 && (static_cast<uint8_t>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

InputHandler::InputHandler(BufferService& bufferService, CharsetService& charsetService,
                           CoreService& coreService, OptionsService& optionsService,
                           OscLinkService& oscLinkService, UnicodeService& unicodeService)
    : parser_(NewEscapeSequenceParser()),
      bufferService_(bufferService),
      charsetService_(charsetService),
      coreService_(coreService),
      optionsService_(optionsService),
      oscLinkService_(oscLinkService),
      unicodeService_(unicodeService),
      dirtyRowTracker_(bufferService) {
  dirtyRowTracker_.ClearRange();
  registerHandlers();
}

InputHandler::~InputHandler() = default;

// The lambda captures this, so the parser must not call its handlers once this object is gone. The
// registration is kept in registrations_.
void InputHandler::registerCsi(const FunctionIdentifier& id, bool (InputHandler::*fn)(const Params&)) {
  registrations_.push_back(parser_->RegisterCsiHandler(id, [this, fn](const Params& p) { return (this->*fn)(p); }));
}

void InputHandler::registerEsc(const FunctionIdentifier& id, bool (InputHandler::*fn)()) {
  registrations_.push_back(parser_->RegisterEscHandler(id, [this, fn] { return (this->*fn)(); }));
}

void InputHandler::registerHandlers() {
  parser_->SetPrintHandler([this](const uint32_t* d, int s, int e) { Print(d, s, e); });
  parser_->RegisterExecuteHandler(0x07, [this] { Bell(); });
  // Line feed, vertical tab and form feed all act as a line feed.
  parser_->RegisterExecuteHandler(0x0A, [this] { LineFeed(); });
  parser_->RegisterExecuteHandler(0x0B, [this] { LineFeed(); });
  parser_->RegisterExecuteHandler(0x0C, [this] { LineFeed(); });
  parser_->RegisterExecuteHandler(0x0D, [this] { CarriageReturn(); });
  parser_->RegisterExecuteHandler(0x08, [this] { Backspace(); });
  parser_->RegisterExecuteHandler(0x09, [this] { Tab(); });
  parser_->RegisterExecuteHandler(0x0E, [this] { ShiftOut(); });
  parser_->RegisterExecuteHandler(0x0F, [this] { ShiftIn(); });

  registerEsc({.Final = '7'}, &InputHandler::SaveCursor);
  registerEsc({.Final = '8'}, &InputHandler::RestoreCursor);
  registerEsc({.Final = 'D'}, &InputHandler::Index);
  registerEsc({.Final = 'E'}, &InputHandler::NextLine);
  registerEsc({.Final = 'H'}, &InputHandler::TabSet);
  registerEsc({.Final = 'M'}, &InputHandler::ReverseIndex);
  registerEsc({.Final = '='}, &InputHandler::KeypadApplicationMode);
  registerEsc({.Final = '>'}, &InputHandler::KeypadNumericMode);
  registerEsc({.Final = 'c'}, &InputHandler::FullReset);
  // There is a single active level, so the shifts for the right half (| } ~) select the same sets
  // as those for the left half.
  auto level = [this](uint8_t f, int g) {
    registrations_.push_back(parser_->RegisterEscHandler({.Final = f}, [this, g] {
      SetgLevel(g);
      return true;
    }));
  };
  level('n', 2);
  level('o', 3);
  level('|', 3);
  level('}', 2);
  level('~', 1);
  registerEsc({.Intermediates = "%", .Final = '@'}, &InputHandler::SelectDefaultCharset);
  registerEsc({.Intermediates = "%", .Final = 'G'}, &InputHandler::SelectDefaultCharset);
  registerEsc({.Intermediates = "#", .Final = '8'}, &InputHandler::ScreenAlignmentPattern);
  // Seven intermediates times 16 designators give 112 handlers. The loop stops at 7 to leave out
  // the terminating zero.
  static constexpr char kIntermediates[] = "()*+-./";
  for (int k = 0; k < 7; ++k) {
    for (uint8_t f : Designators()) {
      char pair[2] = {kIntermediates[k], static_cast<char>(f)};
      // The handler needs its own copy of the two characters, as pair ends with each pass of the
      // loop.
      std::string text(pair, 2);
      registrations_.push_back(parser_->RegisterEscHandler(
          {.Intermediates = std::string_view(pair, 1), .Final = f},
          [this, text] { return SelectCharset(text); }));
    }
  }

  // Prefix, intermediates and final byte together identify a sequence: J and ?J reach different
  // methods. Some finals share one method, such as H and f, C and a, or T and ^.
  registerCsi({.Final = '@'}, &InputHandler::insertChars);
  registerCsi({.Intermediates = " ", .Final = '@'}, &InputHandler::scrollLeft);
  registerCsi({.Final = 'A'}, &InputHandler::cursorUp);
  registerCsi({.Intermediates = " ", .Final = 'A'}, &InputHandler::scrollRight);
  registerCsi({.Final = 'B'}, &InputHandler::cursorDown);
  registerCsi({.Final = 'C'}, &InputHandler::cursorForward);
  registerCsi({.Final = 'D'}, &InputHandler::cursorBackward);
  registerCsi({.Final = 'E'}, &InputHandler::cursorNextLine);
  registerCsi({.Final = 'F'}, &InputHandler::cursorPrecedingLine);
  registerCsi({.Final = 'G'}, &InputHandler::cursorCharAbsolute);
  registerCsi({.Final = 'H'}, &InputHandler::cursorPosition);
  registerCsi({.Final = 'I'}, &InputHandler::cursorForwardTab);
  registerCsi({.Final = 'J'}, &InputHandler::eraseInDisplay);
  registerCsi({.Prefix = '?', .Final = 'J'}, &InputHandler::eraseInDisplayProtected);
  registerCsi({.Final = 'K'}, &InputHandler::eraseInLine);
  registerCsi({.Prefix = '?', .Final = 'K'}, &InputHandler::eraseInLineProtected);
  registerCsi({.Final = 'L'}, &InputHandler::insertLines);
  registerCsi({.Final = 'M'}, &InputHandler::deleteLines);
  registerCsi({.Final = 'P'}, &InputHandler::deleteChars);
  registerCsi({.Final = 'S'}, &InputHandler::scrollUp);
  registerCsi({.Final = 'T'}, &InputHandler::scrollDown);
  registerCsi({.Final = 'X'}, &InputHandler::eraseChars);
  registerCsi({.Final = 'Z'}, &InputHandler::cursorBackwardTab);
  registerCsi({.Final = '^'}, &InputHandler::scrollDown);
  registerCsi({.Final = '`'}, &InputHandler::cursorCharAbsolute);
  registerCsi({.Final = 'a'}, &InputHandler::cursorForward);
  registerCsi({.Final = 'b'}, &InputHandler::repeatPrecedingCharacter);
  registerCsi({.Final = 'c'}, &InputHandler::sendDeviceAttributesPrimary);
  registerCsi({.Prefix = '>', .Final = 'c'}, &InputHandler::sendDeviceAttributesSecondary);
  registerCsi({.Final = 'd'}, &InputHandler::linePosAbsolute);
  registerCsi({.Final = 'e'}, &InputHandler::vPositionRelative);
  registerCsi({.Final = 'f'}, &InputHandler::cursorPosition);
  registerCsi({.Final = 'g'}, &InputHandler::tabClear);
  registerCsi({.Final = 'h'}, &InputHandler::setMode);
  registerCsi({.Prefix = '?', .Final = 'h'}, &InputHandler::setModePrivate);
  registerCsi({.Final = 'l'}, &InputHandler::resetMode);
  registerCsi({.Prefix = '?', .Final = 'l'}, &InputHandler::resetModePrivate);
  registerCsi({.Final = 'm'}, &InputHandler::charAttributes);
  registerCsi({.Final = 'n'}, &InputHandler::deviceStatus);
  registerCsi({.Prefix = '?', .Final = 'n'}, &InputHandler::deviceStatusPrivate);
  registerCsi({.Intermediates = "!", .Final = 'p'}, &InputHandler::softReset);
  registerCsi({.Intermediates = "$", .Final = 'p'}, &InputHandler::requestModeAnsi);
  registerCsi({.Prefix = '?', .Intermediates = "$", .Final = 'p'}, &InputHandler::requestModePrivate);
  registerCsi({.Intermediates = "\"", .Final = 'q'}, &InputHandler::selectProtected);
  registerCsi({.Prefix = '>', .Final = 'q'}, &InputHandler::sendXtVersion);
  registerCsi({.Intermediates = " ", .Final = 'q'}, &InputHandler::setCursorStyle);
  registerCsi({.Final = 'r'}, &InputHandler::setScrollRegion);
  registerCsi({.Final = 's'}, &InputHandler::SaveCursorCsi);
  registerCsi({.Final = 't'}, &InputHandler::windowOptions);
  registerCsi({.Final = 'u'}, &InputHandler::RestoreCursorCsi);
  registerCsi({.Prefix = '=', .Final = 'u'}, &InputHandler::kittyKeyboardSet);
  registerCsi({.Prefix = '?', .Final = 'u'}, &InputHandler::kittyKeyboardQuery);
  registerCsi({.Prefix = '>', .Final = 'u'}, &InputHandler::kittyKeyboardPush);
  registerCsi({.Prefix = '<', .Final = 'u'}, &InputHandler::kittyKeyboardPop);
  registerCsi({.Intermediates = "'", .Final = '}'}, &InputHandler::insertColumns);
  registerCsi({.Intermediates = "'", .Final = '~'}, &InputHandler::deleteColumns);

  // APC strings that no handler claims are dropped without effect.
  parser_->SetApcHandlerFallback([](FunctionIdent, std::string_view, const StringPayload&) {});
  registrations_.push_back(parser_->RegisterDcsHandler(
      {.Intermediates = "$", .Final = 'q'},
      NewDcsStringHandler([this](std::string_view d, const Params& p) { return requestStatusString(d, p); })));

  parser_->RegisterOscHandler(0, NewOscStringHandler([this](std::string_view d) { return setTitleAndIcon(d); }));
  parser_->RegisterOscHandler(1, NewOscStringHandler([this](std::string_view d) { return setIconName(d); }));
  parser_->RegisterOscHandler(2, NewOscStringHandler([this](std::string_view d) { return setTitle(d); }));
  parser_->RegisterOscHandler(4, NewOscStringHandler([this](std::string_view d) { return SetOrReportIndexedColor(d); }));
  parser_->RegisterOscHandler(8, NewOscStringHandler([this](std::string_view d) { return SetHyperlink(d); }));
  // OSC 10, 11 and 12 share one method, and k tells it which colour is first.
  for (int k = 0; k < 3; ++k) {
    parser_->RegisterOscHandler(10 + k, NewOscStringHandler([this, k](std::string_view d) {
      return setOrReportSpecialColor(d, k);
    }));
  }
  parser_->RegisterOscHandler(104, NewOscStringHandler([this](std::string_view d) { return RestoreIndexedColor(d); }));
  for (int k = 0; k < 3; ++k) {
    parser_->RegisterOscHandler(110 + k, NewOscStringHandler([this, k](std::string_view) {
      // Special colours are numbered after the 256 palette entries, so OSC 111 restores index 257.
      OnColorEmitter.Fire({ColorEvent{COLOR_RESTORE, 256 + k, std::nullopt}});
      return true;
    }));
  }
}

// Erased cells take just the background colour of the current attributes, with the foreground word
// cleared. The result refers to a shared member that the next call updates, so it is not a lasting
// snapshot.
const AttributeData& InputHandler::eraseAttrData() {
  eraseAttrDataInternal_.Bg = (eraseAttrDataInternal_.Bg & ~attr::COLOR_MASK) | (curAttrData_.Bg & attr::COLOR_MASK);
  eraseAttrDataInternal_.Fg = 0;
  return eraseAttrDataInternal_;
}

void InputHandler::Parse(std::string_view data) {
  if (data.empty()) return;
  Buffer* b = bufferService_.buffer();
  int cursorX = b->X, cursorY = b->Y;
  // One element per byte is enough, since a code point takes at least one byte. The buffer grows
  // to the largest slice seen and is then reused.
  size_t need = std::min(data.size(), static_cast<size_t>(kMaxParseSlice));
  if (parseBuffer_.size() < need) parseBuffer_.assign(need, 0);
  dirtyRowTracker_.ClearRange();
  for (size_t pos = 0; pos < data.size(); pos += kMaxParseSlice) {
    size_t len = std::min(data.size() - pos, static_cast<size_t>(kMaxParseSlice));
    int n = utf8Decoder_.Decode(reinterpret_cast<const uint8_t*>(data.data() + pos), static_cast<int>(len),
                                parseBuffer_.data());
    parser_->Parse(parseBuffer_.data(), n);
  }
  // Fetched again, in case a handler made another buffer active during the parse.
  b = bufferService_.buffer();
  if (b->X != cursorX || b->Y != cursorY) OnCursorMoveEmitter.Fire();
  // Dirty rows are counted from the top of the live screen, while a refresh counts from the top of
  // the view. With YBase 100 and YDisp 90, rows 2-4 appear at 12-14. If the first dirty row lies
  // below the view, nothing is fired.
  int d = b->YBase - b->YDisp;
  int start = dirtyRowTracker_.Start + d, end = dirtyRowTracker_.End + d;
  if (start < rows()) OnRequestRefreshRowsEmitter.Fire(RowRange{start, std::min(end, rows() - 1)});
}

// Writes data[start, end) at the cursor. After the last column is filled, X stays at cols and the
// wrap waits for the next character, so a full row alone does not scroll. The join state is read
// from the parser and stored back, which lets a grapheme cluster continue across calls.
void InputHandler::Print(const uint32_t* data, int start, int end) {
  Buffer& b = buf();
  BufferLine* line = b.Lines->Get(b.YBase + b.Y);
  if (!line) return;
  dirtyRowTracker_.MarkDirty(b.Y);
  const int cols = this->cols();
  const Charset* charset = charsetService_.Charset;
  const bool screenReader = optionsService_.Options.ScreenReaderMode;
  const bool insertMode = coreService_.Modes.InsertMode;
  const bool wraparound = coreService_.DecPrivateModes.Wraparound;
  const AttributeData& attr = curAttrData_;
  const int linkId = attr.Extended ? attr.Extended->URLID() : 0;
  int joinState = parser_->PrecedingJoinState();

  // The cursor stands on the right half of a wide character. Overwriting it would leave half a
  // character, so the left half becomes a blank first.
  if (b.X > 0 && end > start && b.X - 1 < line->Len && line->GetWidth(b.X - 1) == 2)
    line->SetCellFromCodepoint(b.X - 1, 0, 1, attr);

  for (int pos = start; pos < end; ++pos) {
    // A soft hyphen takes the one cell the programs here count for it (the C library's
    // width), so their cursor moves land where they mean.
    uint32_t c = data[pos];
    if (c < 0x7F && charset) c = charset->Translate(c);
    CharacterProperties props = unicodeService_.CharProperties(static_cast<int32_t>(c), joinState);
    int w = ExtractWidth(props);
    bool joins = ExtractShouldJoin(props);
    // For a code point that joins the previous cluster, the columns the cluster already takes are
    // subtracted below, so just the growth counts.
    int oldWidth = joins ? ExtractWidth(joinState) : 0;
    joinState = props;
    parser_->SetPrecedingJoinState(props);
    if (screenReader) {
      std::string ch;
      appendUtf8(ch, c);
      OnA11yCharEmitter.Fire(ch);
    }
    if (linkId != 0) oscLinkService_.AddLineToLink(linkId, b.YBase + b.Y);

    // With 80 columns, a wide character at X = 79 gives 81 and wraps, and so does a narrow one at
    // X = 80. A cluster at the edge that grows from one to two columns gives 80 + 2 - 1 = 81 and
    // moves to the next row as a whole.
    if (b.X + w - oldWidth > cols) {
      if (wraparound) {
        BufferLine* oldRow = line;
        int oldCol = b.X - oldWidth;
        // Leaves room at the start of the new row for the part of the cluster that is copied over
        // below.
        b.X = oldWidth;
        ++b.Y;
        // The cursor left the scroll region at its bottom margin, so the region scrolls and the
        // cursor stays on that row.
        if (b.Y == b.ScrollBottom + 1) {
          --b.Y;
          bufferService_.Scroll(eraseAttrData(), true);
        } else {
          // Below the scroll region nothing scrolls, and the cursor stays on the last row.
          if (b.Y >= rows()) b.Y = rows() - 1;
          // Marks the row as a continuation of the one above, which Backspace needs to step back
          // across the wrap.
          if (BufferLine* l = b.Lines->Get(b.YBase + b.Y)) l->IsWrapped = true;
        }
        // The cursor is on another row now, or the rows moved under it, so the old pointer no
        // longer fits.
        line = b.Lines->Get(b.YBase + b.Y);
        if (!line) return;
        if (oldWidth > 0 && oldRow != line) {
          line->CopyCellsFrom(*oldRow, oldCol, 0, oldWidth, false);
          // The cluster now lives on the new row, so its old cells are blanked.
          for (int k = oldCol; k < cols && k < oldRow->Len; ++k) oldRow->SetCellFromCodepoint(k, 0, 1, attr);
        }
        dirtyRowTracker_.MarkDirty(b.Y);
      } else {
        // Without wraparound the cursor is pinned to the last column, where narrow characters
        // overwrite each other. A wide one has no room there and is skipped.
        b.X = cols - 1;
        if (w == 2) continue;
      }
    }

    if (joins && b.X > 0) {
      int x = b.X - 1;
      // A width of 0 marks the right half of a wide character, whose content sits one cell further
      // left.
      if (x < line->Len && line->GetWidth(x) == 0 && x > 0) --x;
      if (x < line->Len) line->AddCodepointToCell(x, c, w);
      continue;
    }

    if (insertMode) {
      const CellData& nc = b.GetNullCell(&attr);
      line->InsertCells(b.X, w - oldWidth, nc);
      // The shift may push the right half of a wide character off the row, so a left half stranded
      // in the last column is blanked.
      if (line->GetWidth(cols - 1) == 2) line->SetCellFromCodepoint(cols - 1, 0, 1, attr);
    }

    if (b.X >= line->Len) continue;
    line->SetCellFromCodepoint(b.X, c, w, attr);
    ++b.X;
    // The further columns of a wide character get width 0 and no content.
    for (int k = 1; k < w; ++k) {
      if (b.X >= line->Len) break;
      line->SetCellFromCodepoint(b.X, 0, 0, attr);
      ++b.X;
    }
  }
  // A narrow character printed over the left half of a wide one leaves the right half behind,
  // which is turned into a normal blank.
  if (b.X < cols && end > start && b.X < line->Len && line->GetContent(b.X) == 0)
    line->SetCellFromCodepoint(b.X, 0, 1, attr);
  dirtyRowTracker_.MarkDirty(b.Y);
}

bool InputHandler::repeatPrecedingCharacter(const Params& p) {
  int join = parser_->PrecedingJoinState();
  // No character was printed just before, so there is nothing to repeat.
  if (join == 0) return true;
  int n = p.Get(0);
  if (n <= 0) n = 1;
  Buffer& b = buf();
  BufferLine* line = b.Lines->Get(b.YBase + b.Y);
  if (!line) return true;
  // Goes back from the cursor to the first cell of the last character: X = 10 and a width of 2
  // give column 8.
  int x = std::max(b.X - ExtractWidth(join), 0);
  if (x >= line->Len) return true;
  std::string text = line->GetString(x);
  if (text.empty()) return true;
  std::vector<uint32_t> cps;
  Utf8ToUtf32 dec;
  std::vector<uint32_t> tmp(text.size());
  int k = dec.Decode(text, tmp.data());
  // Programs may ask for billions of repeats: beyond a screenful, only the position in
  // the last row matters, so the count is cut to a screenful plus that remainder.
  int perRow = std::max(1, cols() / std::max(1, ExtractWidth(join)));
  int screen = perRow * rows();
  // On an 80x24 screen with narrow characters, screen is 1920. A request for 5000 becomes 1920 +
  // 3080 % 80 = 1960, which ends in the same column.
  if (n > screen + perRow) n = screen + (n - screen) % perRow;
  for (int r = 0; r < n; ++r) cps.insert(cps.end(), tmp.begin(), tmp.begin() + k);
  Print(cps.data(), 0, static_cast<int>(cps.size()));
  return true;
}

void InputHandler::Bell() { OnRequestBellEmitter.Fire(); }

// Moves down one row, scrolling when the cursor stands on the bottom margin. The row is marked
// dirty before and after the move, as both may need a redraw.
void InputHandler::LineFeed() {
  Buffer& b = buf();
  dirtyRowTracker_.MarkDirty(b.Y);
  if (optionsService_.Options.ConvertEol) b.X = 0;
  ++b.Y;
  if (b.Y == b.ScrollBottom + 1) {
    --b.Y;
    bufferService_.Scroll(eraseAttrData());
  } else if (b.Y >= rows()) {
    b.Y = rows() - 1;
  } else if (BufferLine* l = b.Lines->Get(b.YBase + b.Y)) {
    // A row reached by a line feed starts a new line, so it no longer counts as a continuation.
    l->IsWrapped = false;
  }
  // Drops a pending wrap: X = 80 of 80 columns becomes 79.
  if (b.X >= cols()) b.X = cols() - 1;
  dirtyRowTracker_.MarkDirty(b.Y);
  OnLineFeedEmitter.Fire();
}

void InputHandler::CarriageReturn() { buf().X = 0; }

void InputHandler::Backspace() {
  Buffer& b = buf();
  if (!coreService_.DecPrivateModes.ReverseWraparound) {
    // A pending wrap is first pulled back to the last column, so from X = 80 of 80 columns a
    // backspace ends at 78.
    restrictCursor();
    if (b.X > 0) --b.X;
    return;
  }
  // Here X = cols is allowed to stand, so the same backspace ends at 79.
  restrictCursor(cols());
  if (b.X > 0) {
    --b.X;
  } else if (b.X == 0 && b.Y > b.ScrollTop && b.Y <= b.ScrollBottom) {
    BufferLine* l = b.Lines->Get(b.YBase + b.Y);
    // Stepping up is allowed just inside the scroll region and across a soft wrap. A line that
    // began with a line feed stops the cursor at column 0.
    if (l && l->IsWrapped) {
      l->IsWrapped = false;
      --b.Y;
      b.X = cols() - 1;
      BufferLine* up = b.Lines->Get(b.YBase + b.Y);
      // The last cell is a blank with no content, as is left when a wide character did not fit and
      // wrapped. The cursor skips it and lands on column 78 of 80.
      if (up && cols() - 1 < up->Len && up->HasWidth(cols() - 1) && !up->HasContent(cols() - 1)) b.X = cols() - 2;
    }
  }
  restrictCursor();
}

void InputHandler::Tab() {
  Buffer& b = buf();
  // With a wrap pending, a tab leaves the cursor where it is.
  if (b.X >= cols()) return;
  int orig = b.X;
  b.X = b.NextStop(b.X);
  if (optionsService_.Options.ScreenReaderMode) OnA11yTabEmitter.Fire(b.X - orig);
}

void InputHandler::ShiftOut() { SetgLevel(1); }
void InputHandler::ShiftIn() { SetgLevel(0); }

void InputHandler::SetgLevel(int level) { charsetService_.SetgLevel(level); }

// A negative maxCol stands for the last column. In origin mode the row is held between the scroll
// margins, otherwise on the screen.
void InputHandler::restrictCursor(int maxCol) {
  Buffer& b = buf();
  if (maxCol < 0) maxCol = cols() - 1;
  b.X = std::clamp(b.X, 0, maxCol);
  if (coreService_.DecPrivateModes.Origin) {
    b.Y = std::clamp(b.Y, b.ScrollTop, b.ScrollBottom);
  } else {
    b.Y = std::clamp(b.Y, 0, rows() - 1);
  }
}

// In origin mode y counts from the top margin: with ScrollTop 5, y = 2 is row 7. Values out of
// range are clamped, not rejected.
void InputHandler::setCursor(int x, int y) {
  Buffer& b = buf();
  b.X = x;
  b.Y = coreService_.DecPrivateModes.Origin ? b.ScrollTop + y : y;
  restrictCursor();
}

// Resets just the attributes. The handlers, the titles and the parser state are left alone.
void InputHandler::Reset() {
  curAttrData_ = DefaultAttrData();
  eraseAttrDataInternal_ = DefaultAttrData();
}

void InputHandler::Dispose() {
  parser_->Dispose();
  OnCursorMoveEmitter.Dispose();
  OnTitleChangeEmitter.Dispose();
  OnIconNameChangeEmitter.Dispose();
  OnLineFeedEmitter.Dispose();
  OnA11yCharEmitter.Dispose();
  OnA11yTabEmitter.Dispose();
  OnRequestBellEmitter.Dispose();
  OnRequestResetEmitter.Dispose();
  OnRequestRefreshRowsEmitter.Dispose();
  OnColorEmitter.Dispose();
  OnRequestSendFocusEmitter.Dispose();
  OnRequestSyncScrollBarEmitter.Dispose();
  OnRequestColorSchemeQueryEmitter.Dispose();
  OnRequestWindowsOptionsReportEmitter.Dispose();
}

bool InputHandler::setTitle(std::string_view data) {
  // The view belongs to the caller, so the shortened title is copied, and listeners are given the
  // stored copy.
  windowTitle_ = std::string(limitTitle(data));
  OnTitleChangeEmitter.Fire(windowTitle_);
  return true;
}

bool InputHandler::setIconName(std::string_view data) {
  iconName_ = std::string(limitTitle(data));
  OnIconNameChangeEmitter.Fire(iconName_);
  return true;
}

// Listeners hear of the title first, then of the icon name, both with the same text.
bool InputHandler::setTitleAndIcon(std::string_view data) {
  setTitle(data);
  setIconName(data);
  return true;
}

}  // namespace zuv::xterm
