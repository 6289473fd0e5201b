// The terminal screen (see terminal_screen.h).
#include "terminal_screen.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curses.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver_runtime.h"
#include "sim_gui_texts.h"
#include "uefi_host/console/host_console.h"

namespace {

constexpr uint32_t kLeftShift = 0x02, kLeftControl = 0x08, kLeftAlt = 0x20;
// Ctrl+Q ends the run; the firmware never sees it.
constexpr wint_t kQuitKey = 0x11;

// The console's colour numbers (blue, green, cyan, red, magenta, brown,
// light grey, then their bright forms) in curses' order.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

struct CursesKey {
  int code;
  uint16_t scanCode;
  char16_t unicodeChar;
  uint32_t shiftState;
};
const CursesKey kCursesKeys[] = {
    {KEY_UP, 0x01, 0, 0},       {KEY_DOWN, 0x02, 0, 0},      {KEY_RIGHT, 0x03, 0, 0},
    {KEY_LEFT, 0x04, 0, 0},     {KEY_HOME, 0x05, 0, 0},      {KEY_END, 0x06, 0, 0},
    {KEY_IC, 0x07, 0, 0},       {KEY_DC, 0x08, 0, 0},        {KEY_PPAGE, 0x09, 0, 0},
    {KEY_NPAGE, 0x0A, 0, 0},    {KEY_SR, 0x01, 0, kLeftShift}, {KEY_SF, 0x02, 0, kLeftShift},
    {KEY_SRIGHT, 0x03, 0, kLeftShift}, {KEY_SLEFT, 0x04, 0, kLeftShift}, {KEY_SHOME, 0x05, 0, kLeftShift},
    {KEY_SEND, 0x06, 0, kLeftShift}, {KEY_SDC, 0x08, 0, kLeftShift}, {KEY_BTAB, 0, u'\t', kLeftShift},
    {KEY_ENTER, 0, u'\r', 0},   {KEY_BACKSPACE, 0, 8, 0},
};

HostKey Key(uint16_t scanCode, char16_t unicodeChar, uint32_t shiftState) {
  return HostKey{scanCode, unicodeChar, shiftState, 0};
}

}  // namespace

bool TerminalFunctionKey(int code, HostKey *key) {
  if (code >= KEY_F(1) && code <= KEY_F(12)) {
    *key = Key(static_cast<uint16_t>(0x0B + code - KEY_F(1)), 0, 0);
    return true;
  }
  // Terminals report Shift+F1..F12 as F13..F24.
  if (code >= KEY_F(13) && code <= KEY_F(24)) {
    *key = Key(static_cast<uint16_t>(0x0B + code - KEY_F(13)), 0, kLeftShift);
    return true;
  }
  for (const CursesKey &k : kCursesKeys) {
    if (k.code == code) {
      *key = Key(k.scanCode, k.unicodeChar, k.shiftState);
      return true;
    }
  }
  return false;
}

bool TerminalCharacterKey(wint_t ch, uint32_t shiftState, HostKey *key) {
  if (ch == '\n' || ch == '\r') *key = Key(0, u'\r', shiftState);
  else if (ch == 0x7F || ch == 0x08) *key = Key(0, 8, shiftState);
  else if (ch == '\t') *key = Key(0, u'\t', shiftState);
  else if (ch >= 1 && ch <= 26) *key = Key(0, static_cast<char16_t>('a' + ch - 1), shiftState | kLeftControl);
  else if (ch < 0x20 || ch > 0xFFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return false;
  else *key = Key(0, static_cast<char16_t>(ch), shiftState | (ch >= 'A' && ch <= 'Z' ? kLeftShift : 0));
  return true;
}

namespace {

class TerminalScreen : public SimScreen {
 public:
  TerminalScreen(SCREEN *screen, FILE *tty) : screen_(screen), tty_(tty) {
    colours_ = has_colors();
    if (colours_) {
      start_color();
      wide_ = COLORS >= 16 && COLOR_PAIRS > 128;
      for (short pair = 1; pair < 128 && pair < COLOR_PAIRS; pair++) {
        short fg = static_cast<short>(pair & 0x0F), bg = static_cast<short>(pair >> 4);
        init_pair(pair, static_cast<short>(kCursesColour[fg & 7] + (wide_ && fg > 7 ? 8 : 0)), kCursesColour[bg & 7]);
      }
      // Pair 0 is white on black in curses; light grey on black needs one.
      if (COLOR_PAIRS > 128) init_pair(128, COLOR_WHITE, COLOR_BLACK);
    }
  }
  ~TerminalScreen() override {
    endwin();
    delscreen(screen_);
    fclose(tty_);
  }

  bool Poll(int timeoutMs) override {
    Draw();
    timeout(timeoutMs);
    wint_t ch = 0;
    int got = get_wch(&ch);
    while (got != ERR) {
      if (got == KEY_CODE_YES && ch == KEY_RESIZE) {
        shown_.clear();
        Draw();
      } else if (got == KEY_CODE_YES) {
        KeyTyped();
        QueueFunctionKey(static_cast<int>(ch));
      } else if (ch == kQuitKey) {
        return false;
      } else {
        KeyTyped();
        QueueTyped(ch);
      }
      timeout(0);
      got = get_wch(&ch);
    }
    Draw();
    return true;
  }

 private:
  // A character typed: Esc, or Alt with the key that follows it at once,
  // or the character's own key.
  static void QueueTyped(wint_t ch) {
    if (ch != 0x1B) {
      QueueCharacter(ch, 0);
      return;
    }
    timeout(0);
    wint_t next = 0;
    int followed = get_wch(&next);
    if (followed == OK && next != 0x1B) {
      QueueCharacter(next, kLeftAlt);
    } else {
      QueueKey(0x17, 0, followed == OK ? kLeftAlt : 0);
      if (followed == KEY_CODE_YES) QueueFunctionKey(static_cast<int>(next));
    }
  }
  static void QueueFunctionKey(int code) {
    HostKey key;
    if (TerminalFunctionKey(code, &key)) HostConsoleQueueKey(key);
  }
  static void QueueCharacter(wint_t ch, uint32_t shiftState) {
    HostKey key;
    if (TerminalCharacterKey(ch, shiftState, &key)) HostConsoleQueueKey(key);
  }
  static void QueueKey(uint16_t scanCode, char16_t unicodeChar, uint32_t shiftState) {
    HostConsoleQueueKey(HostKey{scanCode, unicodeChar, shiftState, 0});
  }

  int Pair(uint8_t attribute) const {
    if (!colours_) return 0;
    int pair = attribute & 0x7F;
    if (pair == 0x07 && COLOR_PAIRS > 128) return 128;
    return pair < COLOR_PAIRS ? pair : 0;
  }

  // While the graphical setup shows a page, the terminal shows its texts
  // (the lines `expect` reads: a row's prompt and value, the tab bar, the
  // focused line in reverse), since the frame buffer cannot be drawn here.
  bool DrawGuiTexts() {
    std::string text;
    if (!SimGuiScreenText(&text)) {
      guiShown_.clear();
      return false;
    }
    std::string status = StatusLine(0, 0);
    if (text == guiShown_ && status == statusShown_) return true;
    if (status != statusShown_) clearok(curscr, TRUE);
    guiShown_ = text;
    statusShown_ = status;
    shown_.clear();
    erase();
    int row = 0;
    for (size_t start = 0; start <= text.size() && row < LINES - 1; row++) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      bool focused = line.rfind("> ", 0) == 0;
      if (focused) attrset(A_REVERSE);
      std::wstring wide(line.size() + 1, L'\0');
      size_t length = mbstowcs(wide.data(), line.c_str(), wide.size());
      if (length == static_cast<size_t>(-1)) length = 0;
      mvaddnwstr(row, 1, wide.c_str(), static_cast<int>(std::min<size_t>(length, COLS > 2 ? COLS - 2 : 0)));
      if (focused) attrset(A_NORMAL);
      start = end + 1;
    }
    PaintStatus(status);
    return true;
  }

  // Draws the console, and the status line below it, when any cell or the
  // status changed since the last draw.
  void Draw() {
    if (DrawGuiTexts()) return;
    UINTN columns = 0, rows = 0;
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = gST != nullptr ? gST->ConOut : nullptr;
    if (out == nullptr || out->Mode == nullptr ||
        EFI_ERROR(out->QueryMode(out, static_cast<UINTN>(out->Mode->Mode), &columns, &rows))) {
      columns = rows = 0;
    }
    std::vector<HostTextCell> cells;
    for (uint32_t row = 0; row < rows; row++) {
      for (uint32_t column = 0; column < columns; column++) cells.push_back(HostConsoleCell(column, row));
    }
    std::string status = StatusLine(columns, rows);
    if (!shown_.empty() && Same(cells, shown_) && status == statusShown_) return;
    // A new status repaints the whole terminal, so that it arrives in one
    // piece (and a terminal that lost its contents gets them back).
    if (status != statusShown_) clearok(curscr, TRUE);
    shown_ = cells;
    statusShown_ = status;
    erase();
    for (uint32_t row = 0; row < rows && static_cast<int>(row) < LINES - 1; row++) {
      for (uint32_t column = 0; column < columns && static_cast<int>(column) < COLS; column++) {
        const HostTextCell &cell = cells[row * columns + column];
        if (cell.continuation) continue;
        wchar_t text[2] = {static_cast<wchar_t>(cell.ch >= 0x20 ? cell.ch : u' '), 0};
        attr_t extra = colours_ && !wide_ && (cell.attribute & 0x08) != 0 ? A_BOLD : A_NORMAL;
        cchar_t shown;
        setcchar(&shown, text, extra, static_cast<short>(Pair(cell.attribute)), nullptr);
        mvadd_wch(static_cast<int>(row), static_cast<int>(column), &shown);
      }
    }
    PaintStatus(status);
  }

  // The status in reverse on the bottom line, and the screen sent.
  static void PaintStatus(const std::string &status) {
    attrset(A_REVERSE);
    mvaddnstr(LINES - 1, 0, status.c_str(), COLS);
    attrset(A_NORMAL);
    refresh();
  }

  // The bottom line: the status, and what is cut off when the terminal is
  // smaller than the console and its status line.
  std::string StatusLine(UINTN columns, UINTN rows) const {
    std::string line = " setup-sim: " + Shown();
    if (static_cast<UINTN>(LINES) < rows + 1 || static_cast<UINTN>(COLS) < columns) {
      line += " | the console needs " + std::to_string(columns) + "x" + std::to_string(rows + 1);
    }
    return line + " ";
  }

  static bool Same(const std::vector<HostTextCell> &a, const std::vector<HostTextCell> &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
      if (a[i].ch != b[i].ch || a[i].attribute != b[i].attribute || a[i].continuation != b[i].continuation)
        return false;
    }
    return true;
  }

  SCREEN *screen_;
  FILE *tty_;
  bool colours_ = false;
  bool wide_ = false;  // 16 foreground colours rather than bold for the bright ones
  std::vector<HostTextCell> shown_;
  std::string statusShown_;
  std::string guiShown_;
};

}  // namespace

std::unique_ptr<SimScreen> StartTerminalScreen(std::string *why) {
  setlocale(LC_ALL, "");
  // The controlling terminal itself: standard input and output may be
  // files or pipes that carry the run's own lines.
  FILE *tty = fopen("/dev/tty", "r+");
  if (tty == nullptr) {
    *why = std::string("no terminal to show the console on (/dev/tty: ") + strerror(errno) + ")";
    return nullptr;
  }
  SCREEN *screen = newterm(nullptr, tty, tty);
  if (screen == nullptr) {
    const char *term = getenv("TERM");
    *why = std::string("the terminal cannot show the console (TERM=") + (term != nullptr ? term : "") + ")";
    fclose(tty);
    return nullptr;
  }
  set_term(screen);
  set_escdelay(25);
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  curs_set(0);
  return std::make_unique<TerminalScreen>(screen, tty);
}
