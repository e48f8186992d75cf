// The text the host terminal is given for a cell. Outside text reaches cells
// everywhere, so this is the one place that makes it safe to write and sure to take
// the one or two columns the layout gave it.
#pragma once

#include <string>
#include <string_view>

#include "term/cell.h"

namespace zuv::term {

class ScreenText {
 public:
  // A control (or broken UTF-8) becomes the replacement character. Of a text, the first
  // grapheme cluster is kept, as the screen draws. A code point the terminal may draw
  // in no column, or that reorders the text around it, becomes a dotted circle (a
  // combining mark stays on it); inside a cluster such code points are dropped, and so
  // is a final joiner, which would join the next cell's character.
  explicit ScreenText(const Cell& c);
  ScreenText(const ScreenText&) = delete;
  ScreenText& operator=(const ScreenText&) = delete;

  std::string_view Text() const { return text_; }
  // The columns the terminal draws it in: 1 or 2.
  int Width() const;

 private:
  void Check();

  std::string_view text_;
  std::string owned_;
};

// Whether the cell takes two columns on screen. The one right of it is then its second
// half when it holds no character (Ch 0, no text): the renderer never writes it.
bool DrawsWideSlow(const Cell& c);
inline bool DrawsWide(const Cell& c) {
  // Below the first character East Asian width can make wide, nothing is.
  return !(c.Text.empty() && c.Ch < 0xA1) && DrawsWideSlow(c);
}

// A cell that holds no character: blank on its own, the second half after a wide one.
inline bool NoCharacter(const Cell& c) { return c.Ch == 0 && c.Text.empty(); }

}  // namespace zuv::term
