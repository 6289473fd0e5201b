// The screen a serial terminal shows for the text OVMF's terminal driver
// sends (PC-ANSI: cursor positions, colours, clears, CP437 line drawing),
// so that tests read what the text console shows without looking at
// pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qemu_test {

// One cell: its character (line drawing and other bytes above 0x7F as
// '#') and its colours as the terminal's SGR state gave them.
struct TerminalCell {
  char character = ' ';
  uint8_t foreground = 7;  // 0-7, +8 when bold
  uint8_t background = 0;  // 0-7
};

class TerminalScreen {
 public:
  TerminalScreen(int columns, int rows);

  // Applies a terminal output stream from its start (the serial log).
  void Feed(const std::string &output);

  // Row y as text, trailing blanks dropped.
  std::string Row(int y) const;
  // The whole screen, one row a line.
  std::string Text() const;
  // The first row holding text, or -1.
  int FindRow(const std::string &text) const;
  bool Shows(const std::string &text) const { return FindRow(text) >= 0; }
  const TerminalCell &Cell(int x, int y) const { return cells_[static_cast<size_t>(y) * columns_ + x]; }
  int columns() const { return columns_; }
  int rows() const { return rows_; }

 private:
  void Put(char c);
  void NewLine();
  void Escape(const std::string &parameters, char command);
  void Clear();

  int columns_, rows_;
  std::vector<TerminalCell> cells_;
  int x_ = 0, y_ = 0;
  TerminalCell pen_;
};

}  // namespace qemu_test
