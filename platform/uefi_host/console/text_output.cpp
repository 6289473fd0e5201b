// Simple Text Output over the host's character grid.
#include "console_state.h"

#include <string>

namespace host_console {

namespace {

// The state behind `This`, or null when it is not our interface.
ConsoleState *Owner(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  ConsoleState *state = Current();
  return state != nullptr && This == &state->textOut ? state : nullptr;
}

// Copies the grid's mode and cursor into the Mode record callers read.
void SyncMode(ConsoleState &state) {
  state.textMode.Mode = static_cast<INT32>(state.grid.CurrentMode());
  state.textMode.CursorColumn = static_cast<INT32>(state.grid.CursorColumn());
  state.textMode.CursorRow = static_cast<INT32>(state.grid.CursorRow());
}

// The current attribute as the grid stores it.
uint8_t Attribute(const ConsoleState &state) { return static_cast<uint8_t>(state.textMode.Attribute); }

// Back to mode 0, light grey on black, cleared, cursor shown.
EFI_STATUS EFIAPI TextReset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN) {
  ConsoleState *state = Owner(This);
  if (state == nullptr) return EFI_INVALID_PARAMETER;
  ++state->calls.reset;
  state->textMode.Attribute = static_cast<INT32>(EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK));
  state->grid.SetMode(0, Attribute(*state));
  state->textMode.CursorVisible = TRUE;
  SyncMode(*state);
  return EFI_SUCCESS;
}

// Writes at the cursor; EFI_WARN_UNKNOWN_GLYPH when some characters could
// not be shown (the rest still are).
EFI_STATUS EFIAPI TextOutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String) {
  ConsoleState *state = Owner(This);
  if (state == nullptr || String == nullptr) return EFI_INVALID_PARAMETER;
  ++state->calls.outputString;
  bool allShown = state->grid.Write(String, Attribute(*state));
  SyncMode(*state);
  return allShown ? EFI_SUCCESS : EFI_WARN_UNKNOWN_GLYPH;
}

// EFI_UNSUPPORTED when any character of the string has no glyph in the HII
// system font.
EFI_STATUS EFIAPI TextTestString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String) {
  ConsoleState *state = Owner(This);
  if (state == nullptr || String == nullptr) return EFI_INVALID_PARAMETER;
  ++state->calls.testString;
  for (; *String != 0; ++String)
    if (!TextGrid::Control(*String) && !TextGrid::Printable(*String)) return EFI_UNSUPPORTED;
  return EFI_SUCCESS;
}

// The size of a mode; EFI_UNSUPPORTED for a mode number the device lacks.
EFI_STATUS EFIAPI TextQueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber, UINTN *Columns,
                                UINTN *Rows) {
  ConsoleState *state = Owner(This);
  if (state == nullptr || Columns == nullptr || Rows == nullptr) return EFI_INVALID_PARAMETER;
  ++state->calls.queryMode;
  if (!state->grid.ModeValid(ModeNumber)) return EFI_UNSUPPORTED;
  HostTextMode mode = state->grid.Mode(static_cast<uint32_t>(ModeNumber));
  *Columns = mode.columns;
  *Rows = mode.rows;
  return EFI_SUCCESS;
}

// Switches mode, which clears the screen and homes the cursor.
EFI_STATUS EFIAPI TextSetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber) {
  ConsoleState *state = Owner(This);
  if (state == nullptr) return EFI_INVALID_PARAMETER;
  ++state->calls.setMode;
  if (!state->grid.ModeValid(ModeNumber)) return EFI_UNSUPPORTED;
  state->grid.SetMode(static_cast<uint32_t>(ModeNumber), Attribute(*state));
  SyncMode(*state);
  return EFI_SUCCESS;
}

// Foreground in bits 0-3, background in bits 4-6; other bits are refused.
EFI_STATUS EFIAPI TextSetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Attribute) {
  ConsoleState *state = Owner(This);
  if (state == nullptr) return EFI_INVALID_PARAMETER;
  ++state->calls.setAttribute;
  if ((Attribute & ~UINTN(0x7F)) != 0) return EFI_UNSUPPORTED;
  state->textMode.Attribute = static_cast<INT32>(Attribute);
  return EFI_SUCCESS;
}

// Blanks the screen in the current attribute; the cursor goes to (0, 0).
EFI_STATUS EFIAPI TextClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  ConsoleState *state = Owner(This);
  if (state == nullptr) return EFI_INVALID_PARAMETER;
  ++state->calls.clearScreen;
  state->grid.Clear(Attribute(*state));
  SyncMode(*state);
  return EFI_SUCCESS;
}

// EFI_UNSUPPORTED for a position outside the current mode.
EFI_STATUS EFIAPI TextSetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column, UINTN Row) {
  ConsoleState *state = Owner(This);
  if (state == nullptr) return EFI_INVALID_PARAMETER;
  ++state->calls.setCursorPosition;
  if (!state->grid.SetCursor(Column, Row)) return EFI_UNSUPPORTED;
  SyncMode(*state);
  return EFI_SUCCESS;
}

// Shows or hides the cursor.
EFI_STATUS EFIAPI TextEnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Visible) {
  ConsoleState *state = Owner(This);
  if (state == nullptr) return EFI_INVALID_PARAMETER;
  ++state->calls.enableCursor;
  state->textMode.CursorVisible = Visible ? TRUE : FALSE;
  return EFI_SUCCESS;
}

// Appends one UTF-16 code unit to a UTF-8 string (the grid holds no pairs).
void AppendUtf8(std::string &out, char16_t ch) {
  if (ch < 0x80) {
    out.push_back(static_cast<char>(ch));
  } else if (ch < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (ch >> 12)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  }
}

}  // namespace

// Fills the interface and shows the initial mode, light grey on black.
EFI_STATUS TextOutputSetUp(ConsoleState &state) {
  state.grid.Configure(state.options.textModes);
  if (!state.grid.ModeValid(0) || !state.grid.ModeValid(state.options.initialTextMode)) return EFI_INVALID_PARAMETER;
  state.textOut = EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL{TextReset,        TextOutputString, TextTestString,
                                                  TextQueryMode,    TextSetMode,      TextSetAttribute,
                                                  TextClearScreen,  TextSetCursorPosition, TextEnableCursor,
                                                  &state.textMode};
  state.textMode.MaxMode = static_cast<INT32>(state.grid.ModeCount());
  state.textMode.Attribute = static_cast<INT32>(EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK));
  state.textMode.CursorVisible = TRUE;
  state.grid.SetMode(state.options.initialTextMode, Attribute(state));
  SyncMode(state);
  return EFI_SUCCESS;
}

}  // namespace host_console

using host_console::Current;

HostTextCell HostConsoleCell(uint32_t column, uint32_t row) {
  return Current() ? Current()->grid.Cell(column, row) : HostTextCell{u' ', 0};
}

std::string HostConsoleRowText(uint32_t row) {
  std::string out;
  if (Current() == nullptr) return out;
  for (uint32_t c = 0; c < Current()->grid.Columns(); ++c) {
    HostTextCell cell = Current()->grid.Cell(c, row);
    if (!cell.continuation) host_console::AppendUtf8(out, cell.ch);
  }
  return out;
}

std::string HostConsoleScreenText() {
  std::string out;
  if (Current() == nullptr) return out;
  for (uint32_t r = 0; r < Current()->grid.Rows(); ++r) {
    std::string line = HostConsoleRowText(r);
    line.erase(line.find_last_not_of(' ') + 1);
    if (r > 0) out.push_back('\n');
    out += line;
  }
  out.erase(out.find_last_not_of('\n') + 1);
  return out;
}

HostTextOutCalls HostConsoleTextCalls() { return Current() ? Current()->calls : HostTextOutCalls{}; }

void HostConsoleResetTextCalls() {
  if (Current()) Current()->calls = HostTextOutCalls{};
}
