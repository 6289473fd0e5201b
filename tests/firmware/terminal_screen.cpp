// PC-ANSI as OVMF's terminal driver writes it: ESC [ row ; column H moves
// the cursor, ESC [ ... m sets bold and the colours, ESC [ 2 J clears, and
// text wraps at the last column (the driver relies on it for whole rows).
#include "terminal_screen.h"

#include <sstream>

namespace qemu_test {

TerminalScreen::TerminalScreen(int columns, int rows)
    : columns_(columns), rows_(rows), cells_(static_cast<size_t>(columns) * rows) {}

void TerminalScreen::Clear() {
  for (TerminalCell &cell : cells_) cell = TerminalCell{' ', pen_.foreground, pen_.background};
  x_ = y_ = 0;
}

void TerminalScreen::NewLine() {
  if (++y_ < rows_) return;
  cells_.erase(cells_.begin(), cells_.begin() + columns_);
  cells_.resize(static_cast<size_t>(columns_) * rows_, TerminalCell{' ', pen_.foreground, pen_.background});
  y_ = rows_ - 1;
}

void TerminalScreen::Put(char c) {
  if (x_ >= columns_) {
    x_ = 0;
    NewLine();
  }
  TerminalCell &cell = cells_[static_cast<size_t>(y_) * columns_ + x_];
  cell = pen_;
  cell.character = c;
  x_++;
}

// The terminal driver writes numbers as two digits and may use ':' for a
// tens digit past 9 ("1:" is 20): each digit counts from '0'.
static int Number(const std::string &text, int fallback) {
  if (text.empty()) return fallback;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9' + 6) return fallback;
    value = value * 10 + (c - '0');
  }
  return value;
}

void TerminalScreen::Escape(const std::string &parameters, char command) {
  std::vector<std::string> fields;
  std::stringstream in(parameters);
  for (std::string field; std::getline(in, field, ';');) fields.push_back(field);
  switch (command) {
    case 'H': {
      int row = fields.size() > 0 ? Number(fields[0], 1) : 1;
      int column = fields.size() > 1 ? Number(fields[1], 1) : 1;
      y_ = row - 1 < 0 ? 0 : row - 1 >= rows_ ? rows_ - 1 : row - 1;
      x_ = column - 1 < 0 ? 0 : column - 1 >= columns_ ? columns_ - 1 : column - 1;
      break;
    }
    case 'J':
      if (parameters == "2") Clear();
      break;
    case 'm':
      for (const std::string &field : fields) {
        int code = Number(field, 0);
        if (code == 0) {
          pen_.foreground = 7;
          pen_.background = 0;
        } else if (code == 1) {
          pen_.foreground |= 8;
        } else if (code >= 30 && code <= 37) {
          pen_.foreground = static_cast<uint8_t>((pen_.foreground & 8) | (code - 30));
        } else if (code >= 40 && code <= 47) {
          pen_.background = static_cast<uint8_t>(code - 40);
        }
      }
      break;
    default:
      break;  // modes (ESC [ = 3 h) and the rest change nothing shown
  }
}

void TerminalScreen::Feed(const std::string &output) {
  for (size_t i = 0; i < output.size(); i++) {
    unsigned char c = static_cast<unsigned char>(output[i]);
    if (c == 0x1B && i + 1 < output.size() && output[i + 1] == '[') {
      size_t end = i + 2;
      while (end < output.size() && !(output[end] >= '@' && output[end] <= '~')) end++;
      if (end >= output.size()) break;  // a sequence the log has not finished yet
      std::string parameters = output.substr(i + 2, end - i - 2);
      if (!parameters.empty() && parameters[0] == '=') parameters.clear();
      Escape(parameters, output[end]);
      i = end;
    } else if (c == '\r') {
      x_ = 0;
    } else if (c == '\n') {
      NewLine();
    } else if (c == '\b') {
      if (x_ > 0) x_--;
    } else if (c >= 0x20) {
      Put(c < 0x7F ? static_cast<char>(c) : '#');
    }
  }
}

std::string TerminalScreen::Row(int y) const {
  std::string row;
  for (int x = 0; x < columns_; x++) row += Cell(x, y).character;
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

std::string TerminalScreen::Text() const {
  std::string text;
  for (int y = 0; y < rows_; y++) text += Row(y) + "\n";
  return text;
}

int TerminalScreen::FindRow(const std::string &text) const {
  for (int y = 0; y < rows_; y++) {
    if (Row(y).find(text) != std::string::npos) return y;
  }
  return -1;
}

}  // namespace qemu_test
