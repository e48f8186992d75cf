/*
 * Stores one row as a flat array of packed words, with side dictionaries for text of several code
 * points and for extended attributes. Flags in a cell's words tell whether it has a dictionary
 * entry, so writers such as SetCell update both together. A wide character is a width 2 cell
 * followed by an empty width 0 cell, and the editing methods blank a half that loses its partner.
 * Row and range copies move the words directly and carry the flagged entries along.
 */
#include "xterm/buffer_line.h"

#include <algorithm>

#include "xterm/utf8_encode.h"

namespace zuv::xterm {

namespace {
const CellData& defaultFill() {
  static const CellData c = CellDataFromCharData(0, "", 1, 0);
  return c;
}
}  // namespace

BufferLine::BufferLine(int cols, const CellData* fill, bool isWrapped)
    : Len(std::max(cols, 0)), IsWrapped(isWrapped) {
  data_.assign(static_cast<size_t>(Len) * 3, 0);
  const CellData& f = fill ? *fill : defaultFill();
  for (int i = 0; i < Len; ++i) SetCell(i, f);
}

std::unique_ptr<BufferLine> NewBufferLine(int cols, const CellData* fill, bool isWrapped) {
  return std::make_unique<BufferLine>(cols, fill, isWrapped);
}

ExtendedPtr BufferLine::GetExtended(int i) const {
  auto it = extendedAttrs_.find(i);
  return it == extendedAttrs_.end() ? nullptr : it->second;
}

// For combined text this is the last code point, so e followed by U+0301 gives 0x301.
uint32_t BufferLine::GetCodePoint(int i) const {
  uint32_t c = word(i, 0);
  if (c & content::IS_COMBINED_MASK) {
    auto it = combined_.find(i);
    return it == combined_.end() ? 0 : lastCodePoint(it->second);
  }
  return c & content::CODEPOINT_MASK;
}

std::string BufferLine::GetString(int i) const {
  uint32_t c = word(i, 0);
  if (c & content::IS_COMBINED_MASK) {
    auto it = combined_.find(i);
    return it == combined_.end() ? std::string() : it->second;
  }
  std::string s;
  if (c & content::CODEPOINT_MASK) appendUtf8(s, c & content::CODEPOINT_MASK);
  return s;
}

int BufferLine::GetTrimmedLength() const {
  // The first cell with content from the right ends the text, and adding its width covers both
  // halves: a wide character at columns 8 and 9 gives 8 + 2 = 10.
  for (int i = Len - 1; i >= 0; --i)
    if (word(i, 0) & content::HAS_CONTENT_MASK) return i + static_cast<int>(word(i, 0) >> content::WIDTH_SHIFT);
  return 0;
}

// A cell written without a flag must also lose its old entry, or stale text would linger in the
// dictionary. The empty checks skip the lookup for plain rows.
void BufferLine::SetCell(int i, const CellData& cell) {
  if (cell.Content & content::IS_COMBINED_MASK) {
    combined_[i] = cell.CombinedData;
  } else if (!combined_.empty()) {
    combined_.erase(i);
  }
  if (cell.Bg & bgflags::HAS_EXTENDED) {
    extendedAttrs_[i] = cell.Extended;
  } else if (!extendedAttrs_.empty()) {
    extendedAttrs_.erase(i);
  }
  word(i, 0) = cell.Content;
  word(i, 1) = cell.Fg;
  word(i, 2) = cell.Bg;
}

// The code point and width are joined without masking, so each must fit its own bit field.
void BufferLine::SetCellFromCodepoint(int i, uint32_t cp, int width, const AttributeData& attrs) {
  if (!combined_.empty()) combined_.erase(i);
  if (attrs.Bg & bgflags::HAS_EXTENDED) {
    extendedAttrs_[i] = attrs.Extended;
  } else if (!extendedAttrs_.empty()) {
    extendedAttrs_.erase(i);
  }
  word(i, 0) = cp | (static_cast<uint32_t>(width) << content::WIDTH_SHIFT);
  word(i, 1) = attrs.Fg;
  word(i, 2) = attrs.Bg;
}

CellData& BufferLine::LoadCell(int i, CellData& cell) const {
  cell.Content = word(i, 0);
  cell.Fg = word(i, 1);
  cell.Bg = word(i, 2);
  if (cell.Content & content::IS_COMBINED_MASK) {
    auto it = combined_.find(i);
    cell.CombinedData = it == combined_.end() ? std::string() : it->second;
  } else {
    cell.CombinedData.clear();
  }
  if (cell.Bg & bgflags::HAS_EXTENDED) {
    cell.Extended = GetExtended(i);
  } else if (cell.Extended && !cell.Extended->IsEmpty()) {
    // A new object replaces the old one because a row may share the pointer, and resetting it in
    // place would change that row's cell.
    cell.Extended = std::make_shared<ExtendedAttrs>();
  }
  return cell;
}

void BufferLine::AddCodepointToCell(int i, uint32_t cp, int width) {
  uint32_t& c = word(i, 0);
  if (c & content::IS_COMBINED_MASK) {
    // At the limit the call returns before the width step as well, so the cell stays unchanged.
    std::string& text = combined_[i];
    // One letter followed by joining marks forever must not grow a cell without bound.
    if (countCodePoints(text) >= kMaxCellCodePoints) return;
    appendUtf8(text, cp);
  } else if (c & content::CODEPOINT_MASK) {
    std::string text;
    appendUtf8(text, c & content::CODEPOINT_MASK);
    appendUtf8(text, cp);
    combined_[i] = std::move(text);
    c = (c & ~content::CODEPOINT_MASK) | content::IS_COMBINED_MASK;
  } else {
    // A cell without text takes the code point as ordinary text and is set to width 1, whatever
    // width it had.
    c = cp | (1u << content::WIDTH_SHIFT);
  }
  if (width > 0) {
    c = (c & ~content::WIDTH_MASK) | (static_cast<uint32_t>(width) << content::WIDTH_SHIFT);
  }
}

void BufferLine::InsertCells(int pos, int n, const CellData& fill) {
  if (Len <= 0) return;
  pos %= Len;
  // Inserting between the halves of a wide character separates them, so the left one is blanked
  // before anything moves.
  if (pos > 0 && GetWidth(pos - 1) == 2) blank(pos - 1, fill);
  if (n < Len - pos) {
    CellData scratch;
    // Runs from the right so that no source cell is overwritten before it is read. With Len 10,
    // pos 5 and n 1 it copies column 8 to 9 first and 5 to 6 last.
    for (int i = Len - pos - n - 1; i >= 0; --i) SetCell(pos + n + i, LoadCell(pos + i, scratch));
    for (int i = 0; i < n; ++i) SetCell(pos + i, fill);
  } else {
    for (int i = pos; i < Len; ++i) SetCell(i, fill);
  }
  // A left half pushed into the last column has no room for its right half.
  if (GetWidth(Len - 1) == 2) blank(Len - 1, fill);
}

void BufferLine::DeleteCells(int pos, int n, const CellData& fill) {
  if (Len <= 0) return;
  pos %= Len;
  if (n < Len - pos) {
    CellData scratch;
    for (int i = 0; i < Len - pos - n; ++i) SetCell(pos + i, LoadCell(pos + n + i, scratch));
    for (int i = Len - n; i < Len; ++i) SetCell(i, fill);
  } else {
    for (int i = pos; i < Len; ++i) SetCell(i, fill);
  }
  if (pos > 0 && GetWidth(pos - 1) == 2) blank(pos - 1, fill);
  // Deleting just the left half of a wide character slides its right half into pos, seen here as
  // width 0 without text.
  if (GetWidth(pos) == 0 && !HasContent(pos)) blank(pos, fill);
}

void BufferLine::ReplaceCells(int start, int end, const CellData& fill, bool respectProtect) {
  if (start > 0 && start - 1 < Len && GetWidth(start - 1) == 2 &&
      !(respectProtect && IsProtected(start - 1)))
    blank(start - 1, fill);
  // Both edge checks come before the loop, which overwrites the widths they read. With a wide
  // character at columns 6 and 7 and end 7, column 7 would be orphaned, so it is blanked although
  // it lies outside the range.
  if (end > 0 && end < Len && GetWidth(end - 1) == 2 && !(respectProtect && IsProtected(end)))
    blank(end, fill);
  for (int i = std::max(start, 0); i < end && i < Len; ++i) {
    if (respectProtect && IsProtected(i)) continue;
    SetCell(i, fill);
  }
}

void BufferLine::Fill(const CellData& fill, bool respectProtect) {
  if (respectProtect) {
    for (int i = 0; i < Len; ++i)
      if (!IsProtected(i)) SetCell(i, fill);
    return;
  }
  combined_.clear();
  extendedAttrs_.clear();
  for (int i = 0; i < Len; ++i) SetCell(i, fill);
}

bool BufferLine::Resize(int cols, const CellData& fill) {
  cols = std::max(cols, 0);
  size_t need = static_cast<size_t>(cols) * 3;
  // True means the storage exceeds twice the need: with 240 words of capacity, 30 columns need 90
  // and give true, while 40 need 120 and give false.
  if (cols == Len) return data_.capacity() > 2 * need;
  if (cols > Len) {
    if (data_.capacity() < need) {
      // A fresh vector reserves for the needed size, where a plain resize may allocate well beyond
      // it.
      std::vector<uint32_t> n;
      n.reserve(need);
      n.assign(data_.begin(), data_.end());
      data_.swap(n);
    }
    data_.resize(need, 0);
    int old = Len;
    Len = cols;
    for (int i = old; i < cols; ++i) SetCell(i, fill);
  } else {
    // Shrinking a vector keeps its capacity, so widening the row back later needs no new
    // allocation.
    data_.resize(need);
    for (auto it = combined_.begin(); it != combined_.end();)
      it = it->first >= cols ? combined_.erase(it) : std::next(it);
    for (auto it = extendedAttrs_.begin(); it != extendedAttrs_.end();)
      it = it->first >= cols ? extendedAttrs_.erase(it) : std::next(it);
    Len = cols;
  }
  return data_.capacity() > 2 * need;
}

// src must be a different row, since this row's dictionaries are cleared before src is read.
// Extended attributes are shared by pointer, not duplicated.
void BufferLine::copySparseMapsFrom(const BufferLine& src) {
  combined_.clear();
  extendedAttrs_.clear();
  if (src.combined_.empty() && src.extendedAttrs_.empty()) return;
  for (int i = 0; i < src.Len; ++i) {
    if (src.word(i, 0) & content::IS_COMBINED_MASK) {
      auto it = src.combined_.find(i);
      combined_[i] = it == src.combined_.end() ? std::string() : it->second;
    }
    if (src.word(i, 2) & bgflags::HAS_EXTENDED) extendedAttrs_[i] = src.GetExtended(i);
  }
}

void BufferLine::CopyFrom(const BufferLine& src) {
  if (Len != src.Len) {
    data_.assign(src.data_.begin(), src.data_.end());
  } else {
    std::copy(src.data_.begin(), src.data_.end(), data_.begin());
  }
  Len = src.Len;
  IsWrapped = src.IsWrapped;
  copySparseMapsFrom(src);
}

std::unique_ptr<BufferLine> BufferLine::Clone() const {
  // Starts at zero width so that no cells are filled just to be replaced.
  auto l = std::make_unique<BufferLine>(0, nullptr, IsWrapped);
  l->data_ = data_;
  l->Len = Len;
  l->copySparseMapsFrom(*this);
  return l;
}

void BufferLine::CopyCellsFrom(const BufferLine& src, int srcCol, int destCol, int length,
                               bool applyInReverse) {
  auto one = [&](int k) {
    int s = srcCol + k, d = destCol + k;
    uint32_t c = src.word(s, 0), f = src.word(s, 1), b = src.word(s, 2);
    if (c & content::IS_COMBINED_MASK) {
      auto it = src.combined_.find(s);
      // The text is copied out before the insert below, because src may be this row and an insert
      // can rehash the map and invalidate the iterator.
      std::string text = it == src.combined_.end() ? std::string() : it->second;
      combined_[d] = std::move(text);
    } else if (!combined_.empty()) {
      combined_.erase(d);
    }
    if (b & bgflags::HAS_EXTENDED) {
      ExtendedPtr e = src.GetExtended(s);
      extendedAttrs_[d] = std::move(e);
    } else if (!extendedAttrs_.empty()) {
      extendedAttrs_.erase(d);
    }
    word(d, 0) = c;
    word(d, 1) = f;
    word(d, 2) = b;
  };
  // Within one row, an overlapping copy to the right must run in reverse: abcdef copied from 0 to
  // 2 for 4 cells gives ababcd, while forward order would reread fresh cells and give ababab.
  if (applyInReverse) {
    for (int k = length - 1; k >= 0; --k) one(k);
  } else {
    for (int k = 0; k < length; ++k) one(k);
  }
}

std::string BufferLine::TranslateToString(bool trimRight, int startCol, int endCol) const {
  if (endCol < 0 || endCol > Len) endCol = Len;
  if (trimRight) endCol = std::min(endCol, GetTrimmedLength());
  std::string s;
  if (endCol - startCol > 32) s.reserve(static_cast<size_t>(endCol - startCol));
  for (int i = std::max(startCol, 0); i < endCol;) {
    uint32_t c = word(i, 0);
    if (c & content::IS_COMBINED_MASK) {
      auto it = combined_.find(i);
      if (it != combined_.end()) s += it->second;
    } else if (c & content::CODEPOINT_MASK) {
      appendUtf8(s, c & content::CODEPOINT_MASK);
    } else {
      s.push_back(' ');
    }
    int w = static_cast<int>(c >> content::WIDTH_SHIFT);
    // Steps over the right half of a wide character; a width 0 cell still advances by one, so the
    // loop ends.
    i += w > 0 ? w : 1;
  }
  return s;
}

}  // namespace zuv::xterm
