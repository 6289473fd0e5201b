// The character grid behind the host's text output: modes, cells with
// attributes, a cursor, and the console's line discipline (CR, LF,
// backspace, wrap at the last column, scroll at the last row).
#pragma once

#include <cstdint>
#include <vector>

#include "host_console.h"

namespace host_console {

class TextGrid {
 public:
  // Takes the mode list; nothing is shown until SetMode.
  void Configure(const std::vector<HostTextMode> &modes);
  uint32_t ModeCount() const { return static_cast<uint32_t>(modes_.size()); }
  // True when the mode number exists and is not marked unsupported.
  bool ModeValid(uint64_t mode) const;
  HostTextMode Mode(uint32_t mode) const { return modes_[mode]; }
  // Switches to a valid mode and clears it with the attribute.
  bool SetMode(uint32_t mode, uint8_t attribute);
  uint32_t CurrentMode() const { return current_; }
  uint32_t Columns() const { return columns_; }
  uint32_t Rows() const { return rows_; }

  // Blanks every cell with the attribute and homes the cursor.
  void Clear(uint8_t attribute);
  // Writes a null-terminated string at the cursor; characters that cannot be
  // shown are skipped. Returns false when any was skipped.
  bool Write(const char16_t *text, uint8_t attribute);
  // True for the characters the console can show: those with a glyph in
  // the HII system font.
  static bool Printable(char16_t ch);
  // Cells a character takes: 1, 2 for a wide glyph, 0 when it has none.
  static uint32_t Cells(char16_t ch);
  static bool Control(char16_t ch);
  // Moves the cursor; false when the position lies outside the mode.
  bool SetCursor(uint64_t column, uint64_t row);
  uint32_t CursorColumn() const { return column_; }
  uint32_t CursorRow() const { return row_; }
  HostTextCell Cell(uint32_t column, uint32_t row) const;

 private:
  void NextLine(uint8_t attribute);
  void Put(uint32_t column, const HostTextCell &cell);

  std::vector<HostTextMode> modes_;
  uint32_t current_ = 0;
  uint32_t columns_ = 0;
  uint32_t rows_ = 0;
  uint32_t column_ = 0;
  uint32_t row_ = 0;
  std::vector<HostTextCell> cells_;
};

}  // namespace host_console
