// The graphics console: text cells drawn into the frame buffer in the
// system font, centred, only where they changed, and not in graphics mode.
#include "console_fixture.h"
#include "hii/host_hii.h"

namespace {

class GraphicsConsole : public ConsoleFixture {
 protected:
  // 80x25 cells of 8x19 centred in 1024x768.
  static constexpr uint32_t kLeft = (1024 - 80 * 8) / 2, kTop = (768 - 25 * 19) / 2;

  void Write(uint32_t column, uint32_t row, const char16_t *text, uint8_t attribute) {
    ASSERT_EQ(out->SetAttribute(out, attribute), EFI_SUCCESS);
    ASSERT_EQ(out->SetCursorPosition(out, column, row), EFI_SUCCESS);
    ASSERT_EQ(out->OutputString(out, const_cast<CHAR16 *>(reinterpret_cast<const CHAR16 *>(text))), EFI_SUCCESS);
  }
  static uint32_t Rgb(const EFI_GRAPHICS_OUTPUT_BLT_PIXEL &p) {
    return (static_cast<uint32_t>(p.Red) << 16) | (p.Green << 8) | p.Blue;
  }
  // Where the cell's pixels differ from the glyph in fg on bg: "" or the first one.
  static std::string GlyphMismatch(uint32_t column, uint32_t row, char16_t ch, uint32_t fg, uint32_t bg) {
    EFI_WIDE_GLYPH glyph{};
    EXPECT_TRUE(HostSystemGlyphRecord(ch, &glyph));
    uint32_t width = HostSystemGlyphCells(ch) * kHostGlyphWidth;
    for (uint32_t y = 0; y < kHostGlyphHeight; y++) {
      for (uint32_t x = 0; x < width; x++) {
        uint8_t bits = x < 8 ? glyph.GlyphCol1[y] : glyph.GlyphCol2[y];
        uint32_t want = (bits & (0x80 >> (x % 8))) != 0 ? fg : bg;
        uint32_t got = Rgb(HostGopPixel(kLeft + column * 8 + x, kTop + row * 19 + y));
        if (got != want) return "pixel " + std::to_string(x) + "," + std::to_string(y);
      }
    }
    return "";
  }
};

TEST_F(GraphicsConsole, DrawsNarrowAndWideGlyphsInTheirColours) {
  Write(0, 0, u"A", 0x1E);         // yellow on blue
  Write(10, 3, u"\u4E2Dx", 0x4F);  // a wide glyph, then a narrow one: white on red
  ASSERT_EQ(HostSystemGlyphCells(u'\u4E2D'), 2u);
  EXPECT_TRUE(HostGraphicsConsoleDraw());
  EXPECT_EQ(GlyphMismatch(0, 0, u'A', 0xFFFF55, 0x0000AA), "");
  EXPECT_EQ(GlyphMismatch(10, 3, u'\u4E2D', 0xFFFFFF, 0xAA0000), "");
  EXPECT_EQ(GlyphMismatch(12, 3, u'x', 0xFFFFFF, 0xAA0000), "");
  EXPECT_EQ(GlyphMismatch(1, 0, u' ', 0xAAAAAA, 0x000000), "");
  EXPECT_EQ(Rgb(HostGopPixel(kLeft - 1, kTop)), 0u) << "nothing outside the text area";
}

// The change count that a screen copies the frame buffer by moves with
// every drawing and with nothing else.
TEST_F(GraphicsConsole, RedrawsOnlyTheCellsThatChanged) {
  Write(0, 0, u"AB", 0x07);
  EXPECT_TRUE(HostGraphicsConsoleDraw());
  uint64_t changes = HostGopChanges();
  EXPECT_FALSE(HostGraphicsConsoleDraw()) << "nothing changed";
  EXPECT_EQ(HostGopChanges(), changes);
  // A picture over cell (5, 5) stays while its text stays.
  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(&EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&gop)),
            EFI_SUCCESS);
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL green = {0, 0xFF, 0, 0};
  ASSERT_EQ(gop->Blt(gop, &green, EfiBltVideoFill, 0, 0, kLeft + 5 * 8, kTop + 5 * 19, 8, 19, 0), EFI_SUCCESS);
  EXPECT_GT(HostGopChanges(), changes) << "a Blt into video memory";
  changes = HostGopChanges();
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL read[8 * 19];
  ASSERT_EQ(gop->Blt(gop, read, EfiBltVideoToBltBuffer, kLeft, kTop, 0, 0, 8, 19, 0), EFI_SUCCESS);
  EXPECT_EQ(HostGopChanges(), changes) << "reading changes nothing";
  Write(1, 0, u"C", 0x07);
  EXPECT_TRUE(HostGraphicsConsoleDraw());
  EXPECT_GT(HostGopChanges(), changes) << "cells drawn";
  EXPECT_EQ(GlyphMismatch(1, 0, u'C', 0xAAAAAA, 0), "");
  EXPECT_EQ(Rgb(HostGopPixel(kLeft + 5 * 8, kTop + 5 * 19)), 0x00FF00u);
  // A new video mode is drawn whole again.
  ASSERT_EQ(gop->SetMode(gop, 0), EFI_SUCCESS);
  EXPECT_TRUE(HostGraphicsConsoleDraw());
  int lit = 0;
  for (uint32_t y = 0; y < 19; y++) {
    for (uint32_t x = 0; x < 8; x++) lit += Rgb(HostGopPixel((800 - 640) / 2 + x, (600 - 475) / 2 + y)) == 0xAAAAAA;
  }
  EXPECT_GT(lit, 10) << "the A in the 800x600 layout";
}

TEST_F(GraphicsConsole, LeavesTheFrameBufferAloneInGraphicsMode) {
  EFI_CONSOLE_CONTROL_PROTOCOL *control = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(&EFI_CONSOLE_CONTROL_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&control)),
            EFI_SUCCESS);
  ASSERT_EQ(control->SetMode(control, EfiConsoleControlScreenGraphics), EFI_SUCCESS);
  Write(0, 0, u"A", 0x1E);
  EXPECT_FALSE(HostGraphicsConsoleDraw());
  EXPECT_EQ(Rgb(HostGopPixel(kLeft, kTop)), 0u);
  ASSERT_EQ(control->SetMode(control, EfiConsoleControlScreenText), EFI_SUCCESS);
  EXPECT_TRUE(HostGraphicsConsoleDraw());
  EXPECT_EQ(GlyphMismatch(0, 0, u'A', 0xFFFF55, 0x0000AA), "");
}

}  // namespace
