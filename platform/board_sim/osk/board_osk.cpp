// The board's on-screen keyboard service. It keeps one keyboard image of
// its current layout, draws it whole into the graphics output it was given
// when it is shown (and when the layout changes), redraws one key when it
// is pressed or released, and blits no buffer when it hides. A timer reads
// the pointer it was given every 10 ms; a key pressed and released on the
// same key is typed through the board's key-data input (Shift changes the
// next character).
#include "board_osk.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver_runtime.h"
#include "host_firmware.h"
#include "board_input.h"
#include "uefi/protocols/simple_text_in.h"
#include "uefi/protocols/simple_text_in_ex.h"
#include "uefi_host/hii/host_hii.h"

namespace {

// One key of a layout: its width in quarter keys and what it types.
enum KeyKind { KEY_CHAR, KEY_SCAN, KEY_SHIFT };
// Widths are in quarters of the 40-pixel pitch, so one quarter is 10 pixels. A plain key of 4
// quarters spans 40 pixels, of which 36 are drawn and 4 are the gap to the next key.
struct KeySpec {
  const char *label;
  int quarters;
  KeyKind kind;
  char16_t ch;       // KEY_CHAR: the character
  char16_t shifted;  // KEY_CHAR: with Shift (0: the same)
  uint16_t scan;     // KEY_SCAN
};
// The last row needs this marker too: PlaceKeys counts a row and updates the widest one only when
// it meets a marker.
constexpr int kRowEnd = 0;  // a spec with 0 quarters ends a row

#define CH(label, ch, shifted) {label, 4, KEY_CHAR, ch, shifted, 0}
#define WIDE(label, quarters, ch) {label, quarters, KEY_CHAR, ch, 0, 0}
#define SCAN(label, quarters, code) {label, quarters, KEY_SCAN, 0, 0, code}
#define ROW_END {nullptr, kRowEnd, KEY_CHAR, 0, 0, 0}

// Each row adds up to 60 quarters so that the right edges line up; a changed width has to be made
// up elsewhere in its row. The backslash key is written out because no macro takes both a width
// and a shifted character.
const KeySpec kFullLayout[] = {
    CH("`", u'`', u'~'), CH("1", u'1', u'!'), CH("2", u'2', u'@'), CH("3", u'3', u'#'), CH("4", u'4', u'$'),
    CH("5", u'5', u'%'), CH("6", u'6', u'^'), CH("7", u'7', u'&'), CH("8", u'8', u'*'), CH("9", u'9', u'('),
    CH("0", u'0', u')'), CH("-", u'-', u'_'), CH("=", u'=', u'+'), WIDE("Bksp", 8, CHAR_BACKSPACE), ROW_END,
    WIDE("Tab", 6, CHAR_TAB), CH("q", u'q', u'Q'), CH("w", u'w', u'W'), CH("e", u'e', u'E'), CH("r", u'r', u'R'),
    CH("t", u't', u'T'), CH("y", u'y', u'Y'), CH("u", u'u', u'U'), CH("i", u'i', u'I'), CH("o", u'o', u'O'),
    CH("p", u'p', u'P'), CH("[", u'[', u'{'), CH("]", u']', u'}'), {"\\", 6, KEY_CHAR, u'\\', u'|', 0}, ROW_END,
    SCAN("Esc", 7, SCAN_ESC), CH("a", u'a', u'A'), CH("s", u's', u'S'), CH("d", u'd', u'D'), CH("f", u'f', u'F'),
    CH("g", u'g', u'G'), CH("h", u'h', u'H'), CH("j", u'j', u'J'), CH("k", u'k', u'K'), CH("l", u'l', u'L'),
    CH(";", u';', u':'), CH("'", u'\'', u'"'), WIDE("Enter", 9, CHAR_CARRIAGE_RETURN), ROW_END,
    {"Shift", 9, KEY_SHIFT, 0, 0, 0}, CH("z", u'z', u'Z'), CH("x", u'x', u'X'), CH("c", u'c', u'C'),
    CH("v", u'v', u'V'), CH("b", u'b', u'B'), CH("n", u'n', u'N'), CH("m", u'm', u'M'), CH(",", u',', u'<'),
    CH(".", u'.', u'>'), CH("/", u'/', u'?'), {"Shift", 11, KEY_SHIFT, 0, 0, 0}, ROW_END,
    SCAN("Left", 6, SCAN_LEFT), SCAN("Right", 6, SCAN_RIGHT), WIDE("Space", 36, u' '), SCAN("Home", 6, SCAN_HOME),
    SCAN("End", 6, SCAN_END), ROW_END,
};
// Each row adds up to 16 quarters. There is no Shift key here, so the shifted characters are 0.
const KeySpec kDecimalLayout[] = {
    CH("7", u'7', 0), CH("8", u'8', 0), CH("9", u'9', 0), WIDE("Bksp", 4, CHAR_BACKSPACE), ROW_END,
    CH("4", u'4', 0), CH("5", u'5', 0), CH("6", u'6', 0), CH("-", u'-', 0), ROW_END,
    CH("1", u'1', 0), CH("2", u'2', 0), CH("3", u'3', 0), CH("+", u'+', 0), ROW_END,
    CH("0", u'0', 0), CH(".", u'.', 0), WIDE("Enter", 8, CHAR_CARRIAGE_RETURN), ROW_END,
};

#undef CH
#undef WIDE
#undef SCAN
#undef ROW_END

// Colours of the drawn keyboard; every pixel is opaque.
constexpr uint32_t kTray = 0xFF2B2F36;
constexpr uint32_t kFace = 0xFF4A505A;
constexpr uint32_t kFaceEdge = 0xFF1E2126;
constexpr uint32_t kFaceLatched = 0xFF707880;
constexpr uint32_t kFacePressed = 0xFFF08040;
constexpr uint32_t kLabel = 0xFFF0F0F0;
constexpr uint32_t kLabelPressed = 0xFF202020;
// A glyph is read as 19 bytes, one for each pixel row, with the leftmost pixel in the top bit.
constexpr int32_t kGlyphWidth = 8;
constexpr int32_t kGlyphHeight = 19;
// Above the bottom of the screen when no origin was set.
constexpr int32_t kDefaultBottomGap = 40;

// A key with its position worked out by PlaceKeys. Drawing, blitting and hit testing all use this
// rectangle, which leaves out the gap around the key.
struct PlacedKey {
  KeySpec spec;
  int32_t x, y, w, h;  // on the keyboard image
};

struct BoardOsk {
  ON_SCREEN_KEYBOARD_PROTOCOL protocol{};  // first: This is the service
  EFI_HANDLE handle = nullptr;
  EFI_GRAPHICS_OUTPUT_PROTOCOL *output = nullptr;
  // When false, the output is still used to work out the default origin, but nothing is blitted to
  // it.
  bool draws = false;
  BOARD_POINTER_PROTOCOL *pointer = nullptr;
  EFI_EVENT timer = nullptr;
  bool started = false;
  uint8_t layout = OSK_LAYOUT_DEFAULT;
  // Once set, by SetOrigin or by DefaultOrigin, the default is not computed again.
  bool originSet = false;
  int32_t originX = 0, originY = 0;
  bool shifted = false;
  // Index into keys, or -1 for none. It has to be cleared whenever keys is rebuilt for another
  // layout.
  int32_t pressedKey = -1;
  // Button state at the previous poll, kept so that Poll can tell a new press from a held button.
  bool wasDown = false;
  std::vector<PlacedKey> keys;
  uint32_t width = 0, height = 0;
  // Row by row, width * height pixels, so pixel (x, y) is at y * width + x.
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> image;
};

// The single instance; null means the service is not installed. Being on the heap, its protocol
// member keeps its address when the unique_ptr is moved.
std::unique_ptr<BoardOsk> gOsk;
// Stays set across an uninstall, so installing again in the same firmware run does not register
// Teardown twice.
bool gTeardownRegistered = false;

// Accepts only the interface of the installed instance. The address is compared and never read
// through, so a null or foreign This gives null, which the callers turn into
// EFI_INVALID_PARAMETER.
BoardOsk *Self(ON_SCREEN_KEYBOARD_PROTOCOL *This) {
  return gOsk != nullptr && This == &gOsk->protocol ? gOsk.get() : nullptr;
}

// The blit pixel is stored blue, green, red, reserved, so the low byte goes first: 0xFFF08040
// becomes blue 0x40, green 0x80, red 0xF0, reserved 0xFF.
EFI_GRAPHICS_OUTPUT_BLT_PIXEL Pixel(uint32_t argb) {
  return EFI_GRAPHICS_OUTPUT_BLT_PIXEL{uint8_t(argb), uint8_t(argb >> 8), uint8_t(argb >> 16), uint8_t(argb >> 24)};
}

// Turns the current layout table into rectangles and sizes the image to fit. The image is left as
// bare tray, so DrawAll has to follow before it is shown.
void PlaceKeys(BoardOsk *osk) {
  const KeySpec *specs = osk->layout == OSK_LAYOUT_DECIMAL ? kDecimalLayout : kFullLayout;
  size_t count = osk->layout == OSK_LAYOUT_DECIMAL ? sizeof(kDecimalLayout) / sizeof(kDecimalLayout[0])
                                                   : sizeof(kFullLayout) / sizeof(kFullLayout[0]);
  osk->keys.clear();
  int32_t row = 0, quarter = 0, widest = 0;
  for (size_t i = 0; i < count; ++i) {
    if (specs[i].quarters == kRowEnd) {
      widest = std::max(widest, quarter);
      ++row;
      quarter = 0;
      continue;
    }
    // Tab, 6 quarters wide at the start of the second row, gets x = 6, y = 6 + 40 = 46 and w = 60
    // - 4 = 56; the q after it starts at x = 6 + 60 = 66.
    PlacedKey key{specs[i], kBoardOskMargin + quarter * kBoardOskPitch / 4, kBoardOskMargin + row * kBoardOskPitch,
                  specs[i].quarters * kBoardOskPitch / 4 - (kBoardOskPitch - kBoardOskKey), kBoardOskKey};
    osk->keys.push_back(key);
    quarter += specs[i].quarters;
  }
  // The gap after the last key is taken off so that the margins match on both sides. The full
  // layout is 12 + 600 - 4 = 608 wide and 12 + 200 - 4 = 208 high; the decimal one is 168 by 168.
  osk->width = uint32_t(2 * kBoardOskMargin + widest * kBoardOskPitch / 4 - (kBoardOskPitch - kBoardOskKey));
  osk->height = uint32_t(2 * kBoardOskMargin + row * kBoardOskPitch - (kBoardOskPitch - kBoardOskKey));
  osk->image.assign(size_t(osk->width) * osk->height, Pixel(kTray));
}

// What a key shows: its label, or its character as Shift makes it.
std::string KeyText(const BoardOsk *osk, const PlacedKey &key) {
  // With Shift latched the 1 key shows "!", while keys without a shifted character, such as Space
  // or Enter, keep their label.
  if (key.spec.kind == KEY_CHAR && osk->shifted && key.spec.shifted != 0 && key.spec.shifted < 0x80)
    return std::string(1, char(key.spec.shifted));
  return key.spec.label;
}

// Paints one key into the image only; a blit has to follow for it to reach the screen. The face
// depends on pressedKey and shifted, so both must be up to date before the call.
void DrawKey(BoardOsk *osk, size_t index) {
  const PlacedKey &key = osk->keys[index];
  bool pressed = int32_t(index) == osk->pressedKey;
  bool latched = key.spec.kind == KEY_SHIFT && osk->shifted;
  uint32_t face = pressed ? kFacePressed : latched ? kFaceLatched : kFace;
  for (int32_t y = 0; y < key.h; ++y) {
    for (int32_t x = 0; x < key.w; ++x) {
      bool corner = (x == 0 || x == key.w - 1) && (y == 0 || y == key.h - 1);
      // Corner pixels take the tray colour, which rounds the key slightly, and the two bottom rows
      // form a darker edge. The corner test comes first so that the bottom corners stay tray
      // coloured.
      uint32_t c = corner ? kTray : y >= key.h - 2 ? kFaceEdge : face;
      osk->image[size_t(key.y + y) * osk->width + size_t(key.x + x)] = Pixel(c);
    }
  }
  std::string text = KeyText(osk, key);
  // Centres the text: "Esc" is 24 pixels wide on a 66-pixel key, so it starts 21 pixels in.
  int32_t textX = key.x + (key.w - int32_t(text.size()) * kGlyphWidth) / 2;
  int32_t textY = key.y + (key.h - kGlyphHeight) / 2;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL ink = Pixel(pressed ? kLabelPressed : kLabel);
  for (size_t c = 0; c < text.size(); ++c) {
    const uint8_t *rows = HostSystemGlyph(CHAR16(uint8_t(text[c])));
    // A character without a glyph leaves its 8-pixel cell blank.
    if (rows == nullptr) continue;
    for (int32_t gy = 0; gy < kGlyphHeight; ++gy) {
      for (int32_t gx = 0; gx < kGlyphWidth; ++gx) {
        if ((rows[gy] & (0x80 >> gx)) == 0) continue;
        int32_t px = textX + int32_t(c) * kGlyphWidth + gx, py = textY + gy;
        // Clipping to the key keeps a long label from painting over its neighbours or outside the
        // image.
        if (px >= key.x && px < key.x + key.w && py >= key.y && py < key.y + key.h)
          osk->image[size_t(py) * osk->width + size_t(px)] = ink;
      }
    }
  }
}

// Needed when Shift changes, since that alters the text of many keys as well as the face of the
// Shift keys.
void DrawAll(BoardOsk *osk) {
  std::fill(osk->image.begin(), osk->image.end(), Pixel(kTray));
  for (size_t i = 0; i < osk->keys.size(); ++i) DrawKey(osk, i);
}

// Centres the keyboard horizontally near the bottom of the screen. On 1920 x 1080 the full layout
// lands at x = (1920 - 608) / 2 = 656 and y = 1080 - 208 - 40 = 832. Without an output or mode
// information it leaves originSet false, so a later call can try again.
void DefaultOrigin(BoardOsk *osk) {
  if (osk->originSet) return;
  EFI_GRAPHICS_OUTPUT_PROTOCOL *out = osk->output;
  if (out == nullptr || out->Mode == nullptr || out->Mode->Info == nullptr) return;
  int32_t screenWidth = int32_t(out->Mode->Info->HorizontalResolution);
  int32_t screenHeight = int32_t(out->Mode->Info->VerticalResolution);
  osk->originX = (screenWidth - int32_t(osk->width)) / 2;
  osk->originY = screenHeight - int32_t(osk->height) - kDefaultBottomGap;
  osk->originSet = true;
}

bool CanDraw(const BoardOsk *osk) { return osk->output != nullptr && osk->draws && osk->output->Blt != nullptr; }

void BlitAll(BoardOsk *osk) {
  if (!CanDraw(osk)) return;
  // The last argument, Delta, may be 0 here because the blit covers the full width of the buffer.
  osk->output->Blt(osk->output, osk->image.data(), EfiBltBufferToVideo, 0, 0, UINTN(osk->originX),
                   UINTN(osk->originY), osk->width, osk->height, 0);
}

// One key, taken from the whole image at its own place.
void BlitKey(BoardOsk *osk, size_t index) {
  if (!CanDraw(osk)) return;
  const PlacedKey &key = osk->keys[index];
  // The source is a part of a wider buffer, so Delta must give the length of a whole image row in
  // bytes: 608 * 4 = 2432 for the full layout. With 0 the rows would be read at the wrong stride.
  osk->output->Blt(osk->output, osk->image.data(), EfiBltBufferToVideo, UINTN(key.x), UINTN(key.y),
                   UINTN(osk->originX + key.x), UINTN(osk->originY + key.y), UINTN(key.w), UINTN(key.h),
                   UINTN(osk->width) * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
}

// Takes coordinates on the image, not on the screen. The gaps belong to no key: the first key
// covers x 6 to 41 and the next starts at 46, so 42 to 45 give -1.
int32_t KeyAt(const BoardOsk *osk, int32_t x, int32_t y) {
  for (size_t i = 0; i < osk->keys.size(); ++i) {
    const PlacedKey &k = osk->keys[i];
    if (x >= k.x && x < k.x + k.w && y >= k.y && y < k.y + k.h) return int32_t(i);
  }
  return -1;
}

// Carries out a completed click. Shift only flips the latch and queues nothing, so a second click
// on it cancels the first.
void Type(BoardOsk *osk, const PlacedKey &key) {
  if (key.spec.kind == KEY_SHIFT) {
    osk->shifted = !osk->shifted;
    DrawAll(osk);
    BlitAll(osk);
    return;
  }
  KEY_DATA_RECORD record{};
  // The valid bits are set without any shift bit; the effect of Shift is carried by the character
  // itself.
  record.ShiftState = KEY_SHIFT_STATE_VALID;
  record.ToggleState = EFI_TOGGLE_STATE_VALID;
  if (key.spec.kind == KEY_SCAN) {
    record.ScanCode = key.spec.scan;
  } else {
    record.UnicodeChar = osk->shifted && key.spec.shifted != 0 ? key.spec.shifted : key.spec.ch;
  }
  BoardKeyDataQueue(record);
  // A character key uses up the latch, even one like Space that has no shifted form, while Esc and
  // the arrow keys leave it on.
  if (osk->shifted && key.spec.kind == KEY_CHAR) {
    osk->shifted = false;
    DrawAll(osk);
    BlitAll(osk);
  }
}

void ReleaseKey(BoardOsk *osk, bool typeIt) {
  int32_t index = osk->pressedKey;
  if (index < 0) return;
  // Cleared before drawing, because DrawKey would otherwise paint the key as still pressed.
  osk->pressedKey = -1;
  DrawKey(osk, size_t(index));
  BlitKey(osk, size_t(index));
  // Typing comes last, so a full redraw caused by Shift already finds the key released.
  if (typeIt) Type(osk, osk->keys[size_t(index)]);
}

// Reads the pointer it was given; without one (the pointer is elsewhere)
// a press in progress is dropped.
VOID EFIAPI Poll(EFI_EVENT, VOID *) {
  BoardOsk *osk = gOsk.get();
  // While hidden, the timer keeps running but clicks are ignored.
  if (osk == nullptr || !osk->protocol.Shown) return;
  BOARD_POINTER_PROTOCOL *p = osk->pointer;
  INT32 x = 0, y = 0, z = 0;
  UINT32 buttons = 0;
  if (p == nullptr || p->GetPosition == nullptr || p->GetButtons == nullptr || EFI_ERROR(p->GetPosition(p, &x, &y, &z)) ||
      EFI_ERROR(p->GetButtons(p, &buttons))) {
    ReleaseKey(osk, false);
    osk->wasDown = false;
    return;
  }
  // The left button has to be down alone; together with another button it reads as up.
  bool down = buttons == BOARD_POINTER_BUTTON_LEFT;
  // The pointer position is in screen coordinates, so the origin is subtracted to get a place on
  // the image.
  int32_t key = KeyAt(osk, x - osk->originX, y - osk->originY);
  // Only the change from up to down presses a key. Dragging a held button onto the keyboard
  // presses nothing, and sliding from one key to another does not move the press.
  if (down && !osk->wasDown && key >= 0) {
    osk->pressedKey = key;
    DrawKey(osk, size_t(key));
    BlitKey(osk, size_t(key));
  } else if (!down && osk->pressedKey >= 0) {
    // The key is typed only when the pointer is still over it; released anywhere else, it is just
    // redrawn.
    ReleaseKey(osk, key == osk->pressedKey);
  }
  osk->wasDown = down;
}

EFI_STATUS EFIAPI Start(ON_SCREEN_KEYBOARD_PROTOCOL *This) {
  BoardOsk *osk = Self(This);
  if (osk == nullptr) return EFI_INVALID_PARAMETER;
  if (osk->started) return EFI_ALREADY_STARTED;
  // Poll gets no context and finds the instance through gOsk.
  EFI_STATUS status = gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Poll, nullptr, &osk->timer);
  if (!EFI_ERROR(status)) status = gBS->SetTimer(osk->timer, TimerPeriodic, kBoardOskPollPeriod);
  if (EFI_ERROR(status)) {
    // If the event was created but the timer could not be set, the event is closed again so that
    // Start can be retried.
    if (osk->timer != nullptr) gBS->CloseEvent(osk->timer);
    osk->timer = nullptr;
    return status;
  }
  osk->started = true;
  // If no output has been given yet this does nothing, and Show tries again.
  DefaultOrigin(osk);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Stop(ON_SCREEN_KEYBOARD_PROTOCOL *This) {
  BoardOsk *osk = Self(This);
  if (osk == nullptr) return EFI_INVALID_PARAMETER;
  // Closing the event also cancels its periodic timer. Stopping a service that is not started
  // succeeds.
  if (osk->timer != nullptr) gBS->CloseEvent(osk->timer);
  osk->timer = nullptr;
  osk->started = false;
  osk->protocol.Shown = 0;
  osk->pressedKey = -1;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Show(ON_SCREEN_KEYBOARD_PROTOCOL *This) {
  BoardOsk *osk = Self(This);
  if (osk == nullptr) return EFI_INVALID_PARAMETER;
  if (!osk->started) return EFI_NOT_STARTED;
  DefaultOrigin(osk);
  osk->protocol.Shown = 1;
  DrawAll(osk);
  BlitAll(osk);
  return EFI_SUCCESS;
}

// A blit without a buffer takes the keyboard off the output.
EFI_STATUS EFIAPI Hide(ON_SCREEN_KEYBOARD_PROTOCOL *This) {
  BoardOsk *osk = Self(This);
  if (osk == nullptr) return EFI_INVALID_PARAMETER;
  // Remembered before the flag is cleared, so that hiding an already hidden keyboard sends no
  // blit.
  bool wasShown = osk->protocol.Shown != 0;
  osk->protocol.Shown = 0;
  osk->pressedKey = -1;
  osk->wasDown = false;
  if (wasShown && CanDraw(osk)) {
    osk->output->Blt(osk->output, nullptr, EfiBltBufferToVideo, 0, 0, UINTN(osk->originX), UINTN(osk->originY),
                     osk->width, osk->height, 0);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetLayout(ON_SCREEN_KEYBOARD_PROTOCOL *This, UINT8 layout) {
  BoardOsk *osk = Self(This);
  if (osk == nullptr) return EFI_INVALID_PARAMETER;
  if (layout != OSK_LAYOUT_DEFAULT && layout != OSK_LAYOUT_DECIMAL && layout != OSK_LAYOUT_FULL)
    return EFI_UNSUPPORTED;
  // Choosing the current layout again keeps the Shift latch and any press in progress.
  if (layout == osk->layout) return EFI_SUCCESS;
  osk->layout = layout;
  osk->shifted = false;
  // The old index may not exist in the new layout: the full one has 58 keys, the decimal one 15.
  osk->pressedKey = -1;
  PlaceKeys(osk);
  DrawAll(osk);
  if (osk->protocol.Shown) BlitAll(osk);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetSize(ON_SCREEN_KEYBOARD_PROTOCOL *This, UINT32 *width, UINT32 *height) {
  BoardOsk *osk = Self(This);
  if (osk == nullptr || width == nullptr || height == nullptr) return EFI_INVALID_PARAMETER;
  *width = osk->width;
  *height = osk->height;
  return EFI_SUCCESS;
}

// The protocol takes y before x. Only index 0 is accepted, and nothing is redrawn here.
EFI_STATUS EFIAPI SetOrigin(ON_SCREEN_KEYBOARD_PROTOCOL *This, UINT32 index, INT32 y, INT32 x) {
  BoardOsk *osk = Self(This);
  if (osk == nullptr || index != 0) return EFI_INVALID_PARAMETER;
  osk->originX = x;
  osk->originY = y;
  osk->originSet = true;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetOrigin(ON_SCREEN_KEYBOARD_PROTOCOL *This, UINT32 index, INT32 *y, INT32 *x) {
  BoardOsk *osk = Self(This);
  if (osk == nullptr || index != 0 || y == nullptr || x == nullptr) return EFI_INVALID_PARAMETER;
  *x = osk->originX;
  *y = osk->originY;
  return EFI_SUCCESS;
}

// Null is accepted and makes Poll drop any press. The pointer is kept, not copied, so the
// interface must stay valid until it is replaced.
EFI_STATUS EFIAPI SetPointer(ON_SCREEN_KEYBOARD_PROTOCOL *This, BOARD_POINTER_PROTOCOL *pointer) {
  BoardOsk *osk = Self(This);
  if (osk == nullptr) return EFI_INVALID_PARAMETER;
  osk->pointer = pointer;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SetGraphicsOutput(ON_SCREEN_KEYBOARD_PROTOCOL *This, EFI_GRAPHICS_OUTPUT_PROTOCOL *output,
                                    BOOLEAN draws) {
  BoardOsk *osk = Self(This);
  if (osk == nullptr) return EFI_INVALID_PARAMETER;
  osk->output = output;
  osk->draws = output != nullptr && draws;
  return EFI_SUCCESS;
}

// The caller provides the buffer, with room for width * height pixels as GetSize reports: 608 *
// 208 pixels of 4 bytes, or 505856 bytes, for the full layout.
EFI_STATUS EFIAPI GetImage(ON_SCREEN_KEYBOARD_PROTOCOL *This, EFI_GRAPHICS_OUTPUT_BLT_PIXEL **buffer) {
  BoardOsk *osk = Self(This);
  if (osk == nullptr || buffer == nullptr || *buffer == nullptr) return EFI_INVALID_PARAMETER;
  memcpy(*buffer, osk->image.data(), osk->image.size() * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
  return EFI_SUCCESS;
}

// Fills the reserved slots, so that a call through one returns an error instead of jumping to
// null.
EFI_STATUS EFIAPI Unsupported(ON_SCREEN_KEYBOARD_PROTOCOL *) { return EFI_UNSUPPORTED; }

// Runs at host firmware stop. Clearing the flag lets the next firmware run register it again.
void Teardown() {
  gOsk.reset();
  gTeardownRegistered = false;
}

}  // namespace

EFI_STATUS BoardOskInstall() {
  if (!HostFirmwareRunning()) return EFI_NOT_STARTED;
  if (gOsk != nullptr) return EFI_ALREADY_STARTED;
  auto osk = std::make_unique<BoardOsk>();
  ON_SCREEN_KEYBOARD_PROTOCOL &p = osk->protocol;
  p.Start = Start;
  p.Reserved08 = p.Reserved10 = p.Reserved28 = p.Reserved30 = p.Reserved78 = Unsupported;
  p.Show = Show;
  p.Hide = Hide;
  p.SetLayout = SetLayout;
  p.GetSize = GetSize;
  p.SetOrigin = SetOrigin;
  p.GetOrigin = GetOrigin;
  p.SetPointer = SetPointer;
  p.Stop = Stop;
  p.SetGraphicsOutput = SetGraphicsOutput;
  p.GetImage = GetImage;
  // The image is ready before the interface is published, so GetSize and GetImage work without
  // Start.
  PlaceKeys(osk.get());
  DrawAll(osk.get());
  // Moved into the global first, because Self accepts calls only for the instance held there.
  gOsk = std::move(osk);
  EFI_STATUS status = gBS->InstallProtocolInterface(&gOsk->handle, const_cast<EFI_GUID *>(&ON_SCREEN_KEYBOARD_PROTOCOL_GUID),
                                                    EFI_NATIVE_INTERFACE, &gOsk->protocol);
  if (EFI_ERROR(status)) {
    gOsk.reset();
    return status;
  }
  if (!gTeardownRegistered) {
    HostAtStop(Teardown);
    gTeardownRegistered = true;
  }
  return EFI_SUCCESS;
}

EFI_STATUS BoardOskUninstall() {
  if (gOsk == nullptr) return EFI_NOT_STARTED;
  // Closes the timer event before the instance is freed.
  Stop(&gOsk->protocol);
  EFI_STATUS status = gBS->UninstallProtocolInterface(gOsk->handle, const_cast<EFI_GUID *>(&ON_SCREEN_KEYBOARD_PROTOCOL_GUID),
                                                      &gOsk->protocol);
  gOsk.reset();
  return status;
}

ON_SCREEN_KEYBOARD_PROTOCOL *BoardOskProtocol() { return gOsk != nullptr ? &gOsk->protocol : nullptr; }

bool BoardOskKeyCentre(const char *label, int32_t *x, int32_t *y) {
  if (gOsk == nullptr || label == nullptr) return false;
  for (const PlacedKey &k : gOsk->keys) {
    // Compares the label in the table, not the drawn text, so "a" is found with Shift latched too.
    // Of the two Shift keys the left one is returned.
    if (strcmp(k.spec.label, label) != 0) continue;
    if (x != nullptr) *x = k.x + k.w / 2;
    if (y != nullptr) *y = k.y + k.h / 2;
    return true;
  }
  return false;
}

BoardOskState BoardOskCurrentState() {
  if (gOsk == nullptr) return BoardOskState{false, false, 0, 0, 0, 0, 0, false, false, false, -1};
  const BoardOsk &o = *gOsk;
  // The values are positional and must follow the field order of BoardOskState.
  return BoardOskState{true,      o.started, o.layout, o.originX, o.originY, o.width, o.height, o.pointer != nullptr,
                       o.output != nullptr, o.shifted, o.pressedKey};
}
