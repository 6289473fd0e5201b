// What the terminal and the window make of the keys a person presses: the
// UEFI scan codes, characters and shift states the console receives.
#include <SDL.h>
#include <curses.h>
#include <gtest/gtest.h>

#include "terminal_screen.h"
#include "window_screen.h"

namespace {

// Bits of a key's shift state, combined with OR: Ctrl and Alt held together give 0x08 | 0x20 =
// 0x28.
constexpr uint32_t kShift = 0x02, kCtrl = 0x08, kAlt = 0x20;

// One row's expected result. known is the converter's return value; when it is false the other
// fields are not compared, so such rows leave them zero.
struct Expected {
  bool known;
  uint16_t scanCode;
  char16_t unicodeChar;
  uint32_t shiftState;
};

// The key comes by reference because callers put the converter's call and the key in one argument
// list: whichever is evaluated first, the fields are read here after the converter has run. A
// failed ASSERT leaves only this helper, so the caller's loop goes on to its next row.
void ExpectKey(bool known, const HostKey &key, const Expected &want) {
  ASSERT_EQ(known, want.known);
  if (!known) return;
  EXPECT_EQ(key.scanCode, want.scanCode);
  EXPECT_EQ(static_cast<uint32_t>(key.unicodeChar), static_cast<uint32_t>(want.unicodeChar));
  EXPECT_EQ(key.shiftState, want.shiftState);
}

TEST(TerminalKeys, CursesCodesAndCharacters) {
  // Function keys count up from 0x0B, so F12 is 0x0B + 11 = 0x16. Shifted ones arrive as F13 to
  // F24: 13 - 12 = 1 gives F1's code with kShift, and F25 is past the last of them.
  const struct {
    const char *what;
    int code;
    Expected want;
  } kCodes[] = {
      {"Up", KEY_UP, {true, 0x01, 0, 0}},          {"PgDn", KEY_NPAGE, {true, 0x0A, 0, 0}},
      {"Del", KEY_DC, {true, 0x08, 0, 0}},         {"F1", KEY_F(1), {true, 0x0B, 0, 0}},
      {"F12", KEY_F(12), {true, 0x16, 0, 0}},      {"Shift+F1 as F13", KEY_F(13), {true, 0x0B, 0, kShift}},
      {"Shift+F12 as F24", KEY_F(24), {true, 0x16, 0, kShift}}, {"F25", KEY_F(25), {false, 0, 0, 0}},
      {"Shift+Tab", KEY_BTAB, {true, 0, u'\t', kShift}},        {"Shift+Left", KEY_SLEFT, {true, 0x04, 0, kShift}},
      {"keypad Enter", KEY_ENTER, {true, 0, u'\r', 0}},         {"Backspace", KEY_BACKSPACE, {true, 0, 8, 0}},
      {"mouse", KEY_MOUSE, {false, 0, 0, 0}},
  };
  for (const auto &c : kCodes) {
    SCOPED_TRACE(c.what);
    HostKey key;
    ExpectKey(TerminalFunctionKey(c.code, &key), key, c.want);
  }
  // Codes 0x01 to 0x1A become Ctrl with a letter by adding 0x60 (0x1A gives 0x7A, 'z'), except
  // Tab, LF and CR, which lie in that range but stay keys of their own. A value that is no single
  // UTF-16 unit, or is half of a pair, is refused.
  const struct {
    const char *what;
    wint_t ch;
    uint32_t shift;
    Expected want;
  } kChars[] = {
      {"Enter as LF", '\n', 0, {true, 0, u'\r', 0}},        {"Enter as CR", '\r', 0, {true, 0, u'\r', 0}},
      {"DEL is Backspace", 0x7F, 0, {true, 0, 8, 0}},       {"Tab", '\t', 0, {true, 0, u'\t', 0}},
      {"Ctrl+A", 0x01, 0, {true, 0, u'a', kCtrl}},          {"Ctrl+Z", 0x1A, 0, {true, 0, u'z', kCtrl}},
      {"capital with Shift", 'Q', 0, {true, 0, u'Q', kShift}}, {"Alt+x", 'x', kAlt, {true, 0, u'x', kAlt}},
      {"wide character", 0x4E2D, 0, {true, 0, u'\u4E2D', 0}}, {"other control", 0x1C, 0, {false, 0, 0, 0}},
      {"outside the plane", 0x1F600, 0, {false, 0, 0, 0}},     {"surrogate", 0xD800, 0, {false, 0, 0, 0}},
  };
  for (const auto &c : kChars) {
    SCOPED_TRACE(c.what);
    HostKey key;
    ExpectKey(TerminalCharacterKey(c.ch, c.shift, &key), key, c.want);
  }
}

TEST(WindowKeys, NamedKeysAndHeldCharacters) {
  // SDL reports a typed letter as a key event and again as text, so plain and shifted letters are
  // refused here or they would arrive twice. With Ctrl held, the key event has to supply the
  // letter. Left and right modifiers give the same bit.
  const struct {
    const char *what;
    SDL_Keycode sym;
    uint16_t mod;
    Expected want;
  } kCases[] = {
      {"Right", SDLK_RIGHT, 0, {true, 0x03, 0, 0}},
      {"F10", SDLK_F10, 0, {true, 0x14, 0, 0}},
      {"Shift+F10", SDLK_F10, KMOD_LSHIFT, {true, 0x14, 0, kShift}},
      {"Esc", SDLK_ESCAPE, 0, {true, 0x17, 0, 0}},
      {"keypad Enter", SDLK_KP_ENTER, 0, {true, 0, u'\r', 0}},
      {"Ctrl+Alt+Del", SDLK_DELETE, KMOD_RCTRL | KMOD_LALT, {true, 0x08, 0, kCtrl | kAlt}},
      {"Ctrl+s", SDLK_s, KMOD_LCTRL, {true, 0, u's', kCtrl}},
      {"a alone comes as text", SDLK_a, 0, {false, 0, 0, 0}},
      {"Shift+a comes as text", SDLK_a, KMOD_LSHIFT, {false, 0, 0, 0}},
      {"a modifier alone", SDLK_LSHIFT, KMOD_LSHIFT, {false, 0, 0, 0}},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    HostKey key;
    ExpectKey(WindowKey(c.sym, c.mod, &key), key, c.want);
  }
}

}  // namespace
