// ESC sequences (cursor save and restore, index, tab set, resets, character sets) and
// SGR attributes.
#include <algorithm>

#include "xterm/input_handler.h"

namespace zuv::xterm {

// The row is stored as an absolute buffer line and the attribute record as a clone, so later
// scrolling can be allowed for and later SGR changes leave the saved copy alone.
bool InputHandler::SaveCursor() {
  Buffer& b = buf();
  SavedCursorState& s = b.SavedState;
  s.X = b.X;
  s.Y = b.YBase + b.Y;
  if (!curAttrData_.Extended) curAttrData_.Extended = std::make_shared<ExtendedAttrs>();
  s.CurAttrData.Fg = curAttrData_.Fg;
  s.CurAttrData.Bg = curAttrData_.Bg;
  s.CurAttrData.Extended = curAttrData_.Extended->Clone();
  s.Charset = charsetService_.Charset;
  s.Charsets = charsetService_.Charsets();
  s.GLevel = charsetService_.GLevel;
  s.OriginMode = coreService_.DecPrivateModes.Origin;
  s.WraparoundMode = coreService_.DecPrivateModes.Wraparound;
  return true;
}

// Turns the saved absolute line back into a screen row. A save at YBase 100 and Y 5 holds 105; if
// YBase is now 103, Y becomes 2, and if it is 110, the negative result is raised to 0.
bool InputHandler::RestoreCursor() {
  Buffer& b = buf();
  const SavedCursorState& s = b.SavedState;
  b.X = s.X;
  b.Y = std::max(s.Y - b.YBase, 0);
  curAttrData_.Fg = s.CurAttrData.Fg;
  curAttrData_.Bg = s.CurAttrData.Bg;
  curAttrData_.Extended = s.CurAttrData.Extended ? s.CurAttrData.Extended->Clone() : std::make_shared<ExtendedAttrs>();
  for (size_t i = 0; i < s.Charsets.size(); ++i) charsetService_.SetgCharset(static_cast<int>(i), s.Charsets[i]);
  charsetService_.SetgLevel(s.GLevel);
  coreService_.DecPrivateModes.Origin = s.OriginMode;
  coreService_.DecPrivateModes.Wraparound = s.WraparoundMode;
  restrictCursor();
  return true;
}

// Moves down one row and scrolls only from the last line of the scroll region. With 24 rows and
// ScrollBottom 9, Y 9 stays at 9 and the region scrolls, while Y 23 stays at 23 and nothing
// scrolls.
bool InputHandler::Index() {
  restrictCursor();
  Buffer& b = buf();
  ++b.Y;
  // Tested before the screen limit: when the region ends on the last row both conditions hold, and
  // the other order would never scroll.
  if (b.Y == b.ScrollBottom + 1) {
    --b.Y;
    bufferService_.Scroll(eraseAttrData());
  } else if (b.Y >= rows()) {
    b.Y = rows() - 1;
  }
  restrictCursor();
  return true;
}

bool InputHandler::NextLine() {
  buf().X = 0;
  return Index();
}

bool InputHandler::TabSet() {
  Buffer& b = buf();
  b.Tabs[b.X] = true;
  return true;
}

bool InputHandler::ReverseIndex() {
  restrictCursor();
  Buffer& b = buf();
  if (b.Y == b.ScrollTop) {
    int count = b.ScrollBottom - b.ScrollTop;
    int top = b.YBase + b.ScrollTop;
    // The region's last line is dropped; its slot is overwritten by the shift.
    CircularList::Row dropped = b.Lines->Take(b.YBase + b.ScrollBottom);
    if (count > 0 && top < b.Lines->Length()) b.Lines->ShiftElements(top, count, 1, false);
    b.Lines->Set(top, b.GetBlankLine(&eraseAttrData()));
    dirtyRowTracker_.MarkRangeDirty(b.ScrollTop, b.ScrollBottom);
  } else {
    --b.Y;
    restrictCursor();
  }
  return true;
}

bool InputHandler::KeypadApplicationMode() {
  coreService_.DecPrivateModes.ApplicationKeypad = true;
  OnRequestSyncScrollBarEmitter.Fire();
  return true;
}

bool InputHandler::KeypadNumericMode() {
  coreService_.DecPrivateModes.ApplicationKeypad = false;
  OnRequestSyncScrollBarEmitter.Fire();
  return true;
}

// Resets only the parser directly; the rest is asked for through the event.
bool InputHandler::FullReset() {
  parser_->Reset();
  OnRequestResetEmitter.Fire();
  return true;
}

bool InputHandler::SelectDefaultCharset() {
  SetgLevel(0);
  charsetService_.SetgCharset(0, nullptr);
  return true;
}

// The first character picks the slot and the second the set, so ")0" loads slot 1 with the set for
// '0'. Unknown first characters are accepted without effect.
bool InputHandler::SelectCharset(std::string_view text) {
  if (text.size() != 2) return SelectDefaultCharset();
  if (text[0] == '/') return true;
  int g;
  switch (text[0]) {
    case '(': g = 0; break;
    case ')':
    case '-': g = 1; break;
    case '*':
    case '.': g = 2; break;
    case '+': g = 3; break;
    default: return true;
  }
  charsetService_.SetgCharset(g, CharsetForDesignator(static_cast<uint8_t>(text[1])));
  return true;
}

bool InputHandler::ScreenAlignmentPattern() {
  CellData cell = NewCellData();
  cell.Content = 'E' | (1u << content::WIDTH_SHIFT);
  cell.Fg = curAttrData_.Fg;
  // The cell carries no extended record, so the flag that announces one has to go too.
  cell.Bg = curAttrData_.Bg & ~bgflags::HAS_EXTENDED;
  cell.Extended = nullptr;
  setCursor(0, 0);
  Buffer& b = buf();
  for (int y = 0; y < rows(); ++y) {
    if (BufferLine* line = b.Lines->Get(b.YBase + y)) {
      line->Fill(cell, false);
      line->IsWrapped = false;
    }
  }
  dirtyRowTracker_.MarkAllDirty();
  setCursor(0, 0);
  return true;
}

// ---- SGR ----

ExtendedAttrs& InputHandler::writableExtended() {
  // Records may be shared by printed cells: never change one in place.
  curAttrData_.Extended =
      curAttrData_.Extended ? curAttrData_.Extended->Clone() : std::make_shared<ExtendedAttrs>();
  // Each call allocates a record, so the SGR code compares values before asking for one. Do not
  // keep the reference past the next call, which replaces the record.
  return *curAttrData_.Extended;
}

// Clears colours, flags and the low 29 bits of ext, which include the underline style in bits 26
// to 28. Zeroing Bg drops HAS_EXTENDED as well, so UpdateExtended() has to come last.
void InputHandler::processSGR0() {
  curAttrData_.Fg = 0;
  curAttrData_.Bg = 0;
  if (curAttrData_.Extended) {
    uint32_t keep = curAttrData_.Extended->ext & ~0x1FFFFFFFu;
    if (curAttrData_.Extended->ext != keep) writableExtended().ext = keep;
  }
  curAttrData_.UpdateExtended();
}

// Keeps two notes of an underline in step: the style in ext and the UNDERLINE flag in Fg. A style
// outside 0 to 5 becomes 1, and 0 turns both off.
void InputHandler::processUnderline(int style) {
  if (style > 5 || style < 0) style = 1;
  auto s = static_cast<uint32_t>(style);
  uint32_t cur = curAttrData_.Extended ? (curAttrData_.Extended->ext >> 26) & 7 : 0;
  if (cur != s) writableExtended().SetUnderlineStyle(s);
  if (s == 0) {
    curAttrData_.Fg &= ~fgflags::UNDERLINE;
  } else {
    curAttrData_.Fg |= fgflags::UNDERLINE;
  }
  curAttrData_.UpdateExtended();
}

// Gathers one colour into pos: target, mode, colour space, then up to three values. 38;5;120 fills
// slots 0, 1 and 3 and returns 2, so the caller skips the 5 and the 120. The colon form 38:5:120
// is a single parameter and returns 0.
int InputHandler::extractColor(const Params& p, int i) {
  int pos[6] = {0, 0, -1, 0, 0, 0};
  int advance = 0, shift = 0;
  while (i + advance < p.Length) {
    pos[advance + shift] = p.Get(i + advance);
    if (p.HasSubParams(i + advance)) {
      auto subs = p.GetSubParams(i + advance);
      for (size_t k = 0; k < subs.size(); ++k) {
        if (pos[1] == 5) shift = 1;
        int at = advance + static_cast<int>(k) + 1 + shift;
        if (at >= 6) break;
        pos[at] = subs[k];
      }
      break;
    }
    if ((pos[1] == 5 && advance + shift >= 2) || (pos[1] == 2 && advance + shift >= 5)) break;
    // The semicolon form has no colour space, so slot 2 is passed over: in 38;2;10;20;30 the
    // values 10, 20 and 30 land in slots 3 to 5.
    if (pos[1] != 0) shift = 1;
    ++advance;
    if (!(i + advance < p.Length && advance + shift < 6)) break;
  }
  // A -1 left in a value slot would turn into 255 under the 0xFF masks.
  for (int k = 2; k < 6; ++k)
    if (pos[k] == -1) pos[k] = 0;
  uint32_t color;
  bool ok = true;
  if (pos[1] == 2) {
    color = attr::CM_RGB | (static_cast<uint32_t>(pos[3] & 0xFF) << 16) |
            (static_cast<uint32_t>(pos[4] & 0xFF) << 8) | static_cast<uint32_t>(pos[5] & 0xFF);
  } else if (pos[1] == 5) {
    color = attr::CM_P256 | static_cast<uint32_t>(pos[3] & 0xFF);
  } else {
    ok = false;
    color = 0;
  }
  if (ok) {
    switch (pos[0]) {
      case 38: curAttrData_.Fg = (curAttrData_.Fg & ~attr::COLOR_MASK) | color; break;
      case 48: curAttrData_.Bg = (curAttrData_.Bg & ~attr::COLOR_MASK) | color; break;
      case 58:
        if (!curAttrData_.Extended || curAttrData_.Extended->UnderlineColor() != color)
          writableExtended().SetUnderlineColor(color);
        curAttrData_.UpdateExtended();
        break;
      default: break;
    }
  }
  return advance;
}

// Applies the parameters from left to right to the current attributes, so 1;0;31 ends with palette
// colour 1 and no bold.
bool InputHandler::charAttributes(const Params& p) {
  if (p.Length == 1 && p.Get(0) == 0) {
    processSGR0();
    return true;
  }
  AttributeData& a = curAttrData_;
  const auto& ext = optionsService_.Options.VtExtensions;
  // The old colour is cleared before the OR, or the bits of both would mix; the style flags in the
  // same word stay.
  auto setFg16 = [&](uint32_t v) { a.Fg = (a.Fg & ~attr::COLOR_MASK) | attr::CM_P16 | v; };
  auto setBg16 = [&](uint32_t v) { a.Bg = (a.Bg & ~attr::COLOR_MASK) | attr::CM_P16 | v; };
  for (int i = 0; i < p.Length; ++i) {
    int v = p.Get(i);
    if (v >= 30 && v <= 37) {
      setFg16(static_cast<uint32_t>(v - 30));
    } else if (v >= 40 && v <= 47) {
      setBg16(static_cast<uint32_t>(v - 40));
    } else if (v >= 90 && v <= 97) {
      setFg16(static_cast<uint32_t>(v - 90 + 8));
    } else if (v >= 100 && v <= 107) {
      setBg16(static_cast<uint32_t>(v - 100 + 8));
    } else {
      switch (v) {
        case 0: processSGR0(); break;
        case 1: a.Fg |= fgflags::BOLD; break;
        case 2: a.Bg |= bgflags::DIM; break;
        case 3: a.Bg |= bgflags::ITALIC; break;
        case 4: {
          auto subs = p.GetSubParams(i);
          processUnderline(subs.empty() ? 1 : subs[0]);
          break;
        }
        case 5: a.Fg |= fgflags::BLINK; break;
        case 7: a.Fg |= fgflags::INVERSE; break;
        case 8: a.Fg |= fgflags::INVISIBLE; break;
        case 9: a.Fg |= fgflags::STRIKETHROUGH; break;
        case 21: processUnderline(UL_DOUBLE); break;
        // Bold lives in Fg and dim in Bg; 22 ends both, whereas 221 and 222 end one each.
        case 22: a.Fg &= ~fgflags::BOLD; a.Bg &= ~bgflags::DIM; break;
        case 23: a.Bg &= ~bgflags::ITALIC; break;
        case 24: processUnderline(UL_NONE); break;
        case 25: a.Fg &= ~fgflags::BLINK; break;
        case 27: a.Fg &= ~fgflags::INVERSE; break;
        case 28: a.Fg &= ~fgflags::INVISIBLE; break;
        case 29: a.Fg &= ~fgflags::STRIKETHROUGH; break;
        case 38:
        case 48:
        // Skips the parameters that belong to the colour; otherwise the 5 in 38;5;120 would be
        // read as blink.
        case 58: i += extractColor(p, i); break;
        case 39: a.Fg &= ~attr::COLOR_MASK; break;
        case 49: a.Bg &= ~attr::COLOR_MASK; break;
        case 53: a.Bg |= bgflags::OVERLINE; break;
        case 55: a.Bg &= ~bgflags::OVERLINE; break;
        case 59:
          if (a.Extended && a.Extended->UnderlineColor() != 0) writableExtended().SetUnderlineColor(0);
          a.UpdateExtended();
          break;
        case 221:
          if (ext.KittySgrBoldFaintControl.value_or(true)) a.Fg &= ~fgflags::BOLD;
          break;
        case 222:
          if (ext.KittySgrBoldFaintControl.value_or(true)) a.Bg &= ~bgflags::DIM;
          break;
        default: break;
      }
    }
  }
  return true;
}

}  // namespace zuv::xterm
