// Block transfers on the frame buffer: exact pixels and the bounds rules.
#include <gtest/gtest.h>

#include <vector>

#include "console/frame_buffer.h"

namespace {

using host_console::FrameBuffer;

// Exercises FrameBuffer directly, without firmware or protocol, mostly on an 8x6 screen where each
// pixel's colour encodes its position. Px turns a number into a pixel and Same compares two
// pixels, so a copied block can be recognised by the numbers of the place it came from. SetUp
// paints the pattern, and the table-driven tests call it again before each case so that no case
// sees the pixels of another. Blt takes the source position, the destination position, the width
// and height, and last the length of a buffer row in bytes.
EFI_GRAPHICS_OUTPUT_BLT_PIXEL Px(uint8_t v) { return EFI_GRAPHICS_OUTPUT_BLT_PIXEL{v, uint8_t(v + 1), uint8_t(v + 2), 0}; }
// The pixel is a plain C struct without an equality operator, so its four bytes are compared one
// by one, the reserved one included.
bool Same(EFI_GRAPHICS_OUTPUT_BLT_PIXEL a, EFI_GRAPHICS_OUTPUT_BLT_PIXEL b) {
  return a.Blue == b.Blue && a.Green == b.Green && a.Red == b.Red && a.Reserved == b.Reserved;
}

class FrameBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The largest value is 10 * 5 + 7 = 57 and Px adds at most 2, so nothing wraps in a byte. The
    // width has to stay at 10 or less: on a wider screen (10,0) and (0,1) would both hold 10.
    fb.Resize(8, 6);
    // Every pixel distinct: value 10 * y + x.
    for (uint32_t y = 0; y < 6; ++y)
      for (uint32_t x = 0; x < 8; ++x) fb.Pixels()[y * 8 + x] = Px(uint8_t(10 * y + x));
  }
  FrameBuffer fb;
};

TEST_F(FrameBufferTest, VideoFillPaintsOnlyTheRectangle) {
  // The members are in the order Blue, Green, Red, Reserved, so the third value is the red one.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL red{0, 0, 255, 0};
  ASSERT_EQ(fb.Blt(&red, EfiBltVideoFill, 99, 99, 2, 1, 3, 2, 0), EFI_SUCCESS);  // source ignored
  for (uint32_t y = 0; y < 6; ++y)
    for (uint32_t x = 0; x < 8; ++x) {
      // Right and bottom ends are exclusive: a 3x2 rectangle at (2,1) covers columns 2 to 4 and
      // rows 1 to 2.
      bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
      EXPECT_TRUE(Same(fb.Pixel(x, y), inside ? red : Px(uint8_t(10 * y + x)))) << x << "," << y;
    }
}

TEST_F(FrameBufferTest, VideoToBufferHonoursDestinationAndDelta) {
  // A 5-pixel-wide buffer; the 2x2 block from video (6,4) lands at (1,1).
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> buffer(5 * 3, Px(200));
  // Delta counts bytes, so rows of 5 pixels at 4 bytes each make 20. The two block rows then start
  // at buffer index 1 * 5 + 1 = 6 and 2 * 5 + 1 = 11.
  ASSERT_EQ(fb.Blt(buffer.data(), EfiBltVideoToBltBuffer, 6, 4, 1, 1, 2, 2, 5 * 4), EFI_SUCCESS);
  EXPECT_TRUE(Same(buffer[1 * 5 + 1], Px(46)));
  EXPECT_TRUE(Same(buffer[1 * 5 + 2], Px(47)));
  EXPECT_TRUE(Same(buffer[2 * 5 + 1], Px(56)));
  EXPECT_TRUE(Same(buffer[2 * 5 + 2], Px(57)));
  // The pixel to the right of the block and the very first one keep their filler, so the copy
  // stopped after two pixels and did not start at the buffer's origin.
  EXPECT_TRUE(Same(buffer[1 * 5 + 3], Px(200)));
  EXPECT_TRUE(Same(buffer[0], Px(200)));
}

TEST_F(FrameBufferTest, BufferToVideoWithSourceOffsetAndDefaultDelta) {
  // Delta 0 means rows of Width pixels: a 3x2 buffer, copied from its (0,0).
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> buffer = {Px(101), Px(102), Px(103), Px(104), Px(105), Px(106)};
  // The 3x2 block just fits into the bottom right corner: 5 + 3 = 8 and 4 + 2 = 6.
  ASSERT_EQ(fb.Blt(buffer.data(), EfiBltBufferToVideo, 0, 0, 5, 4, 3, 2, 0), EFI_SUCCESS);
  EXPECT_TRUE(Same(fb.Pixel(5, 4), Px(101)));
  EXPECT_TRUE(Same(fb.Pixel(7, 5), Px(106)));
  EXPECT_TRUE(Same(fb.Pixel(4, 4), Px(44)));
  // With a Delta of 3 pixels, source (1,1) starts at buffer[4].
  ASSERT_EQ(fb.Blt(buffer.data(), EfiBltBufferToVideo, 1, 1, 0, 0, 2, 1, 3 * 4), EFI_SUCCESS);
  EXPECT_TRUE(Same(fb.Pixel(0, 0), Px(105)));
  EXPECT_TRUE(Same(fb.Pixel(1, 0), Px(106)));
  EXPECT_TRUE(Same(fb.Pixel(2, 0), Px(2)));
}

TEST_F(FrameBufferTest, VideoToVideoCopiesOverlappingRectanglesIntact) {
  struct Case {
    // The cases move the block down-right, up-left, right, left, up and down. A plain copy that
    // runs in one fixed direction would overwrite source pixels before reading them in some of
    // these.
    UINTN sx, sy, dx, dy;
  } cases[] = {{0, 0, 1, 1}, {1, 1, 0, 0}, {0, 0, 2, 0}, {2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 0, 2}};
  for (const Case &c : cases) {
    SetUp();
    ASSERT_EQ(fb.Blt(nullptr, EfiBltVideoToVideo, c.sx, c.sy, c.dx, c.dy, 5, 3, 0), EFI_SUCCESS);
    // The expected values come from the pattern's formula, since the copy may have overwritten
    // part of the source. In the first case screen pixel (5,3) must hold 24, the value that was at
    // (4,2).
    for (UINTN y = 0; y < 3; ++y)
      for (UINTN x = 0; x < 5; ++x)
        EXPECT_TRUE(Same(fb.Pixel(uint32_t(c.dx + x), uint32_t(c.dy + y)), Px(uint8_t(10 * (c.sy + y) + c.sx + x))))
            << "from " << c.sx << "," << c.sy << " to " << c.dx << "," << c.dy << " at " << x << "," << y;
  }
}

TEST_F(FrameBufferTest, BoundsAndArgumentChecks) {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL buffer[64] = {};
  // One below the largest UINTN. Adding a width of 4 wraps round to 2, which a simple check of x +
  // width against 8 would accept; used as a width, it overflows when multiplied by the 4 bytes of
  // a pixel.
  const UINTN huge = ~UINTN(0) - 1;
  struct Case {
    const char *what;
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *buffer;
    UINT32 op;
    // The delta has to hold the buffer x plus the width. 4 * 4 bytes are four pixels, so x 2 with
    // width 2 fits exactly, while x 3 would need five and is refused.
    UINTN sx, sy, dx, dy, w, h, delta;
    EFI_STATUS expected;
  } cases[] = {
      {"whole screen fill", buffer, EfiBltVideoFill, 0, 0, 0, 0, 8, 6, 0, EFI_SUCCESS},
      {"fill one past the right edge", buffer, EfiBltVideoFill, 0, 0, 1, 0, 8, 1, 0, EFI_INVALID_PARAMETER},
      {"fill one past the bottom", buffer, EfiBltVideoFill, 0, 0, 0, 6, 1, 1, 0, EFI_INVALID_PARAMETER},
      {"fill with wrapping x", buffer, EfiBltVideoFill, 0, 0, huge, 0, 4, 1, 0, EFI_INVALID_PARAMETER},
      {"zero width", buffer, EfiBltVideoFill, 0, 0, 0, 0, 0, 1, 0, EFI_INVALID_PARAMETER},
      {"zero height", buffer, EfiBltBufferToVideo, 0, 0, 0, 0, 1, 0, 0, EFI_INVALID_PARAMETER},
      {"unknown operation", buffer, EfiGraphicsOutputBltOperationMax, 0, 0, 0, 0, 1, 1, 0, EFI_INVALID_PARAMETER},
      {"null buffer", nullptr, EfiBltVideoToBltBuffer, 0, 0, 0, 0, 1, 1, 0, EFI_INVALID_PARAMETER},
      {"read past the source", buffer, EfiBltVideoToBltBuffer, 7, 0, 0, 0, 2, 1, 0, EFI_INVALID_PARAMETER},
      {"read below the source", buffer, EfiBltVideoToBltBuffer, 0, 5, 0, 0, 1, 2, 0, EFI_INVALID_PARAMETER},
      {"buffer x beyond Delta", buffer, EfiBltVideoToBltBuffer, 0, 0, 3, 0, 2, 1, 4 * 4, EFI_INVALID_PARAMETER},
      {"buffer x within Delta", buffer, EfiBltVideoToBltBuffer, 0, 0, 2, 0, 2, 1, 4 * 4, EFI_SUCCESS},
      {"write past the screen", buffer, EfiBltBufferToVideo, 0, 0, 6, 5, 3, 1, 0, EFI_INVALID_PARAMETER},
      {"width overflowing bytes", buffer, EfiBltBufferToVideo, 0, 0, 0, 0, huge, 1, 0, EFI_INVALID_PARAMETER},
      {"video copy out of source", nullptr, EfiBltVideoToVideo, 4, 0, 0, 0, 5, 1, 0, EFI_INVALID_PARAMETER},
      {"video copy out of target", nullptr, EfiBltVideoToVideo, 0, 0, 0, 4, 1, 3, 0, EFI_INVALID_PARAMETER},
  };
  for (const Case &c : cases) {
    SetUp();
    EXPECT_EQ(fb.Blt(c.buffer, c.op, c.sx, c.sy, c.dx, c.dy, c.w, c.h, c.delta), c.expected) << c.what;
    // The screen is checked only for refused operations that would have drawn on it.
    // EfiBltVideoToBltBuffer writes to the buffer instead, and the comparison with
    // EfiBltVideoToVideo leaves out the unknown operation. Two opposite corners stand for the
    // whole screen.
    if (c.expected != EFI_SUCCESS && c.op <= EfiBltVideoToVideo && c.op != EfiBltVideoToBltBuffer) {
      EXPECT_TRUE(Same(fb.Pixel(7, 5), Px(57)) && Same(fb.Pixel(0, 0), Px(0))) << c.what << ": screen changed";
    }
  }
}

TEST(FrameBufferResize, NewModeIsBlack) {
  FrameBuffer fb;
  fb.Resize(3, 2);
  // Index 5 is the last pixel of the 3x2 mode and becomes (1,1) in the 4x4 mode, since 1 * 4 + 1 =
  // 5. If Resize only extended the storage, the old colour would show up there.
  fb.Pixels()[5] = Px(9);
  fb.Resize(4, 4);
  EXPECT_EQ(fb.SizeInBytes(), 4u * 4 * 4);
  EXPECT_TRUE(Same(fb.Pixel(1, 1), EFI_GRAPHICS_OUTPUT_BLT_PIXEL{0, 0, 0, 0}));
  EXPECT_TRUE(Same(fb.Pixel(4, 0), EFI_GRAPHICS_OUTPUT_BLT_PIXEL{0, 0, 0, 0}));  // outside reads black
}

}  // namespace
