// The board's on-screen keyboard service on its own: given the host's own
// Graphics Output and the board's pointer (as a user without a window
// would), it draws its keys in the system font on the display, types the
// key clicked through the board's key-data input, and keeps its layout,
// size and origin.
#include <gtest/gtest.h>

#include <string>

#include "board_sim.h"
#include "driver_runtime.h"
#include "input/board_input.h"
#include "osk/board_osk.h"
#include "uefi/protocols/graphics_output.h"
#include "uefi/protocols/simple_text_in.h"
#include "uefi_host/console/host_console.h"
#include "uefi_host/hii/host_hii.h"
#include "uefi_host/host_firmware.h"

namespace {

class BoardOskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(HostFirmwareStart(), nullptr);
    ASSERT_EQ(BoardSimInstallConsoles(HostConsoleOptions(), true), EFI_SUCCESS);
    ASSERT_EQ(gBS->LocateProtocol(const_cast<EFI_GUID *>(&ON_SCREEN_KEYBOARD_PROTOCOL_GUID), nullptr,
                                  reinterpret_cast<VOID **>(&osk)),
              EFI_SUCCESS);
    ASSERT_EQ(osk, BoardOskProtocol());
    ASSERT_EQ(gBS->LocateProtocol(const_cast<EFI_GUID *>(&EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID), nullptr,
                                  reinterpret_cast<VOID **>(&gop)),
              EFI_SUCCESS);
    ASSERT_EQ(gBS->LocateProtocol(const_cast<EFI_GUID *>(&BOARD_POINTER_PROTOCOL_GUID), nullptr,
                                  reinterpret_cast<VOID **>(&pointer)),
              EFI_SUCCESS);
    ASSERT_EQ(gBS->HandleProtocol(gST->ConsoleInHandle, const_cast<EFI_GUID *>(&KEY_DATA_INPUT_PROTOCOL_GUID),
                                  reinterpret_cast<VOID **>(&keys)),
              EFI_SUCCESS);
    pointer->SetScreen(pointer, 0, 0, INT32(HostGopWidth()), INT32(HostGopHeight()));
    px = INT32(HostGopWidth() / 2);
    py = INT32(HostGopHeight() / 2);
  }
  void TearDown() override { HostFirmwareStop(); }

  // Moves the board pointer to (x, y) with the left button as given; the
  // board takes it at its next read.
  void PointerTo(INT32 x, INT32 y, bool left) {
    HostPointerMove(x - px, y - py);
    HostPointerSetButtons(left, false);
    px = x;
    py = y;
    pointer->BeforeRead(pointer);
    HostClockAdvance(kBoardOskPollPeriod * 2);  // two polls of the keyboard
  }
  void Click(const char *label) {
    INT32 x = 0, y = 0;
    ASSERT_TRUE(BoardOskKeyCentre(label, &x, &y)) << label;
    BoardOskState s = BoardOskCurrentState();
    PointerTo(s.originX + x, s.originY + y, true);
    PointerTo(s.originX + x, s.originY + y, false);
  }
  std::u16string Typed() {
    std::u16string out;
    KEY_DATA_RECORD key;
    while (keys->ReadKey(keys, &key) == EFI_SUCCESS) {
      out += key.UnicodeChar != 0 ? char16_t(key.UnicodeChar) : char16_t(0xE000 + key.ScanCode);
    }
    return out;
  }
  uint32_t DisplayAt(INT32 x, INT32 y) {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL p = HostGopPixel(uint32_t(x), uint32_t(y));
    return uint32_t(p.Red) << 16 | uint32_t(p.Green) << 8 | p.Blue;
  }

  ON_SCREEN_KEYBOARD_PROTOCOL *osk = nullptr;
  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = nullptr;
  BOARD_POINTER_PROTOCOL *pointer = nullptr;
  KEY_DATA_INPUT_PROTOCOL *keys = nullptr;
  INT32 px = 0, py = 0;
};

TEST_F(BoardOskTest, ItDrawsItsKeysInTheSystemFontWhereItsOriginIs) {
  ASSERT_EQ(osk->SetGraphicsOutput(osk, gop, TRUE), EFI_SUCCESS);
  EXPECT_EQ(osk->Show(osk), EFI_NOT_STARTED);
  ASSERT_EQ(osk->Start(osk), EFI_SUCCESS);
  UINT32 w = 0, h = 0;
  ASSERT_EQ(osk->GetSize(osk, &w, &h), EFI_SUCCESS);
  INT32 ox = -1, oy = -1;
  ASSERT_EQ(osk->GetOrigin(osk, 0, &oy, &ox), EFI_SUCCESS);
  EXPECT_EQ(ox, INT32(HostGopWidth() - w) / 2) << "centred near the bottom when no one placed it";
  ASSERT_EQ(osk->SetOrigin(osk, 0, 100, 50), EFI_SUCCESS);
  EXPECT_EQ(osk->SetOrigin(osk, 1, 0, 0), EFI_INVALID_PARAMETER);
  ASSERT_EQ(osk->Show(osk), EFI_SUCCESS);
  EXPECT_NE(osk->Shown, 0);
  // The label "q" in the system font, glyph for glyph, centred on its key.
  INT32 qx = 0, qy = 0;
  ASSERT_TRUE(BoardOskKeyCentre("q", &qx, &qy));
  const uint8_t *glyph = HostSystemGlyph(u'q');
  ASSERT_NE(glyph, nullptr);
  INT32 left = 50 + qx - 4, top = 100 + qy - 18 / 2 - 1;
  for (INT32 row = 0; row < 19; ++row) {
    for (INT32 col = 0; col < 8; ++col) {
      bool ink = (glyph[row] & (0x80 >> col)) != 0;
      EXPECT_EQ(DisplayAt(left + col, top + row) == 0xF0F0F0, ink) << col << "," << row;
    }
  }
  EXPECT_EQ(DisplayAt(49, 99), 0u) << "nothing drawn outside the keyboard";
  EXPECT_EQ(DisplayAt(50, 100), 0x2B2F36u) << "the tray";
  // Its picture is all opaque: it is shown as an ARGB image by its users.
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> image(size_t(w) * h);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *buffer = image.data();
  ASSERT_EQ(osk->GetImage(osk, &buffer), EFI_SUCCESS);
  for (const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &p : image) ASSERT_EQ(p.Reserved, 0xFF);
  ASSERT_EQ(osk->Hide(osk), EFI_SUCCESS);
  EXPECT_EQ(osk->Shown, 0);
}

// The pointer it was given is the only one it reads; a click on a key is a
// key of the key-data input; a press dragged off the key types nothing.
TEST_F(BoardOskTest, AClickOnAKeyIsAKeyOfTheKeyDataInput) {
  ASSERT_EQ(osk->SetGraphicsOutput(osk, gop, TRUE), EFI_SUCCESS);
  ASSERT_EQ(osk->Start(osk), EFI_SUCCESS);
  ASSERT_EQ(osk->SetOrigin(osk, 0, 300, 100), EFI_SUCCESS);
  ASSERT_EQ(osk->Show(osk), EFI_SUCCESS);
  Click("a");
  EXPECT_EQ(Typed(), u"") << "without a pointer it reads nothing";
  ASSERT_EQ(osk->SetPointer(osk, pointer), EFI_SUCCESS);
  for (const char *label : {"o", "k", "Shift", "b", "2", "Enter", "Esc"}) Click(label);
  EXPECT_EQ(Typed(), std::u16string(u"okB2\r") + char16_t(0xE000 + SCAN_ESC));
  INT32 ax = 0, ay = 0, sx = 0, sy = 0;
  ASSERT_TRUE(BoardOskKeyCentre("a", &ax, &ay));
  ASSERT_TRUE(BoardOskKeyCentre("s", &sx, &sy));
  PointerTo(100 + ax, 300 + ay, true);
  EXPECT_EQ(DisplayAt(100 + ax - 12, 300 + ay - 12), 0xF08040u) << "the held key is lit";
  PointerTo(100 + sx, 300 + sy, true);
  PointerTo(100 + sx, 300 + sy, false);
  EXPECT_EQ(Typed(), u"");
  EXPECT_EQ(DisplayAt(100 + ax - 12, 300 + ay - 12), 0x4A505Au) << "and drawn again when let go";
  ASSERT_EQ(osk->Hide(osk), EFI_SUCCESS);
  Click("a");
  EXPECT_EQ(Typed(), u"") << "a hidden keyboard types nothing";
  ASSERT_EQ(osk->Stop(osk), EFI_SUCCESS);
  EXPECT_FALSE(BoardOskCurrentState().started);
}

TEST_F(BoardOskTest, ItKeepsItsLayoutSizeAndOrigin) {
  ASSERT_EQ(osk->Start(osk), EFI_SUCCESS);
  UINT32 fullWidth = 0, fullHeight = 0, w = 0, h = 0;
  osk->GetSize(osk, &fullWidth, &fullHeight);
  ASSERT_EQ(osk->SetOrigin(osk, 0, 40, 30), EFI_SUCCESS);
  ASSERT_EQ(osk->SetLayout(osk, OSK_LAYOUT_DECIMAL), EFI_SUCCESS);
  osk->GetSize(osk, &w, &h);
  EXPECT_LT(w, fullWidth);
  EXPECT_LT(h, fullHeight);
  EXPECT_TRUE(BoardOskKeyCentre("7", nullptr, nullptr));
  EXPECT_FALSE(BoardOskKeyCentre("q", nullptr, nullptr)) << "a keypad has no letters";
  EXPECT_EQ(osk->SetLayout(osk, 2), EFI_UNSUPPORTED);
  EXPECT_EQ(BoardOskCurrentState().layout, OSK_LAYOUT_DECIMAL);
  ASSERT_EQ(osk->SetLayout(osk, OSK_LAYOUT_FULL), EFI_SUCCESS);
  osk->GetSize(osk, &w, &h);
  EXPECT_EQ(w, fullWidth);
  INT32 x = 0, y = 0;
  osk->GetOrigin(osk, 0, &y, &x);
  EXPECT_EQ(x, 30);
  EXPECT_EQ(y, 40);
  EXPECT_EQ(BoardOskInstall(), EFI_ALREADY_STARTED);
}

}  // namespace
