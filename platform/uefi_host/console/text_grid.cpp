#include "text_grid.h"

#include <algorithm>

#include "hii/host_hii.h"
#include "uefi/protocols/simple_text_in.h"

namespace host_console {

// Keeps the mode table; the grid stays empty until a mode is set.
void TextGrid::Configure(const std::vector<HostTextMode> &modes) {
  modes_ = modes;
  current_ = 0;
  columns_ = rows_ = column_ = row_ = 0;
  cells_.clear();
}

// A mode is valid when it exists and has a non-empty size.
bool TextGrid::ModeValid(uint64_t mode) const {
  return mode < modes_.size() && modes_[mode].columns != 0 && modes_[mode].rows != 0;
}

// Switches to `mode` and blanks it; false (nothing changes) when invalid.
bool TextGrid::SetMode(uint32_t mode, uint8_t attribute) {
  if (!ModeValid(mode)) return false;
  current_ = mode;
  columns_ = modes_[mode].columns;
  rows_ = modes_[mode].rows;
  cells_.assign(static_cast<size_t>(columns_) * rows_, HostTextCell{u' ', attribute});
  column_ = row_ = 0;
  return true;
}

// Fills the grid with blanks in `attribute` and puts the cursor at (0, 0).
void TextGrid::Clear(uint8_t attribute) {
  std::fill(cells_.begin(), cells_.end(), HostTextCell{u' ', attribute});
  column_ = row_ = 0;
}

// CR, LF and backspace move the cursor; they are never drawn.
bool TextGrid::Control(char16_t ch) {
  return ch == CHAR_CARRIAGE_RETURN || ch == CHAR_LINEFEED || ch == CHAR_BACKSPACE;
}

// A character is shown when the HII system font has a glyph for it, in one
// cell or, for a wide glyph, in two, as the graphics console draws them.
uint32_t TextGrid::Cells(char16_t ch) {
  if (ch < 0x20 || (ch >= 0x7F && ch <= 0x9F)) return 0;
  return HostSystemGlyphCells(ch);
}

bool TextGrid::Printable(char16_t ch) { return Cells(ch) != 0; }

// Stores a cell; a wide character that loses one of its halves to it
// leaves a blank in the other, never half a glyph.
void TextGrid::Put(uint32_t column, const HostTextCell &cell) {
  HostTextCell *line = &cells_[static_cast<size_t>(row_) * columns_];
  if (line[column].continuation && column > 0) line[column - 1] = HostTextCell{u' ', line[column - 1].attribute};
  if (!line[column].continuation && column + 1 < columns_ && line[column + 1].continuation)
    line[column + 1] = HostTextCell{u' ', line[column + 1].attribute};
  line[column] = cell;
}

// Moves to the start of the next row, scrolling the grid up one row (the new
// bottom row blank in `attribute`) when the cursor is on the last row.
void TextGrid::NextLine(uint8_t attribute) {
  column_ = 0;
  if (row_ + 1 < rows_) {
    ++row_;
    return;
  }
  std::move(cells_.begin() + columns_, cells_.end(), cells_.begin());
  std::fill(cells_.end() - columns_, cells_.end(), HostTextCell{u' ', attribute});
}

// Writes `text` at the cursor in `attribute`. A character written in the
// last column moves the cursor to the next row, as text consoles do, so the
// bottom-right cell scrolls the screen. Backspace stops at column 0.
bool TextGrid::Write(const char16_t *text, uint8_t attribute) {
  bool allShown = true;
  if (cells_.empty()) return false;
  for (; *text != 0; ++text) {
    char16_t ch = *text;
    if (ch == CHAR_CARRIAGE_RETURN) {
      column_ = 0;
    } else if (ch == CHAR_LINEFEED) {
      uint32_t keep = column_;
      NextLine(attribute);
      column_ = keep;
    } else if (ch == CHAR_BACKSPACE) {
      if (column_ > 0) --column_;
    } else if (uint32_t cells = Cells(ch); cells == 0 || cells > columns_) {
      allShown = false;
    } else {
      // A wide character does not split across rows: it starts the next one.
      if (column_ + cells > columns_) NextLine(attribute);
      Put(column_, HostTextCell{ch, attribute});
      if (cells == 2) Put(column_ + 1, HostTextCell{ch, attribute, true});
      column_ += cells;
      if (column_ == columns_) NextLine(attribute);
    }
  }
  return allShown;
}

// Places the cursor; positions outside the grid are refused.
bool TextGrid::SetCursor(uint64_t column, uint64_t row) {
  if (column >= columns_ || row >= rows_) return false;
  column_ = static_cast<uint32_t>(column);
  row_ = static_cast<uint32_t>(row);
  return true;
}

// Reads one cell; outside the grid a blank black cell.
HostTextCell TextGrid::Cell(uint32_t column, uint32_t row) const {
  if (column >= columns_ || row >= rows_) return HostTextCell{u' ', 0};
  return cells_[static_cast<size_t>(row) * columns_ + column];
}

}  // namespace host_console
