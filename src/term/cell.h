// One cell as a renderer wants it drawn, and the drawing contract renderers use.
#pragma once

#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string_view>
#include <type_traits>
#include <utility>

#include "term/style.h"

namespace zuv::term {

// A grapheme cluster of more than one code point, held in a fixed 10 bytes so a cell
// copies, clears and compares as plain memory: up to 9 bytes of text in place, longer
// text as an id into the process-wide cluster table (term/cluster.h), which keeps each
// distinct text once. Equal texts therefore always have equal bytes.
class Cluster {
 public:
  Cluster() = default;
  explicit Cluster(std::string_view s) { *this = s; }

  Cluster& operator=(std::string_view s) {
    if (s.size() > kInline) return assignLong(s);
    *this = Cluster();
    if (!s.empty()) std::memcpy(bytes_, s.data(), s.size());
    tag_ = static_cast<uint8_t>(s.size());
    return *this;
  }
  void clear() { *this = Cluster(); }
  bool empty() const { return tag_ == 0; }
  size_t size() const { return view().size(); }
  std::string_view view() const { return tag_ == kInTable ? tableText() : std::string_view(bytes_, tag_); }
  operator std::string_view() const { return view(); }

  friend bool operator==(const Cluster&, const Cluster&) = default;
  friend bool operator==(const Cluster& a, std::string_view b) { return a.view() == b; }

 private:
  static constexpr size_t kInline = 9;
  static constexpr uint8_t kInTable = 0xFF;
  Cluster& assignLong(std::string_view s);
  std::string_view tableText() const;

  char bytes_[kInline] = {};  // the text, zero-padded; or the table id
  uint8_t tag_ = 0;           // the length in place (0: empty), or kInTable
};

void PrintTo(const Cluster& c, std::ostream* os);

struct Cell {
  char32_t Ch = 0;  // used when Text is empty
  Cluster Text{};   // a whole grapheme cluster of more than one code point
  // Style slots (term::Style values, all below kStyleCount) in 16 bits.
  uint16_t Style = 0;
  uint16_t BgStyle = 0;  // 0: none; else a slot whose background replaces the cell's
  uint16_t UlStyle = 0;  // 0: none; else a slot that supplies an underline
  bool Underline = false;
  bool Bold = false;
  bool Direct = false;  // use Fg, Bg and Attrs alone
  CellAttr Attrs = 0;
  DirectColor Fg{};
  DirectColor Bg{};
  friend bool operator==(const Cell&, const Cell&) = default;
};

// No padding and no owned memory: grids fill, copy and compare cells as bytes.
static_assert(sizeof(Cell) == 32);
static_assert(std::is_trivially_copyable_v<Cell> && std::has_unique_object_representations_v<Cell>);

// Whether two runs of n cells are equal (bytes equal exactly when the cells are).
inline bool SameCells(const Cell* a, const Cell* b, size_t n) {
  return n == 0 || std::memcmp(a, b, n * sizeof(Cell)) == 0;
}

// A blank cell: a space in the default style.
inline Cell BlankCell() {
  Cell c;
  c.Ch = U' ';
  return c;
}

class Screen {
 public:
  virtual ~Screen() = default;
  virtual void Clear() = 0;
  virtual void HideCursor() = 0;
  virtual void SetCell(int x, int y, const Cell& c) = 0;
  virtual void SetCursorStyle(CursorStyle cs) = 0;
  virtual void Show() = 0;
  virtual void ShowCursor(int x, int y) = 0;
  virtual std::pair<int, int> Size() = 0;
};

}  // namespace zuv::term
