/*
 * Keeps the screen as one row-major array of pixels and carries out the four block transfers on
 * it. Blt first rejects bad arguments and settles the row stride, then each operation checks its
 * own rectangles before it moves a pixel, so a refused call leaves the picture as it was. The
 * change counter lets callers notice drawing without comparing pixels.
 */
#include "frame_buffer.h"

#include <cstring>

namespace host_console {

// Reallocates the pixels for width x height and blacks them out.
void FrameBuffer::Resize(uint32_t width, uint32_t height) {
  width_ = width;
  height_ = height;
  // The cast widens the product beyond 32 bits. The storage may move, so pointers taken from
  // Pixels() earlier must not be used afterwards.
  pixels_.assign(static_cast<size_t>(width) * height, EFI_GRAPHICS_OUTPUT_BLT_PIXEL{0, 0, 0, 0});
  ++changes_;
}

// Reads one pixel; black outside the buffer.
EFI_GRAPHICS_OUTPUT_BLT_PIXEL FrameBuffer::Pixel(uint32_t x, uint32_t y) const {
  if (x >= width_ || y >= height_) return EFI_GRAPHICS_OUTPUT_BLT_PIXEL{0, 0, 0, 0};
  return pixels_[static_cast<size_t>(y) * width_ + x];
}

// True when the rectangle lies inside the mode; written so that huge
// coordinates cannot wrap around.
bool FrameBuffer::FitsVideo(UINTN x, UINTN y, UINTN width, UINTN height) const {
  // In an 800-pixel row, x = 790 leaves 10, so a width of 20 is refused. The first test keeps each
  // subtraction from going below zero.
  return x <= width_ && width <= width_ - x && y <= height_ && height <= height_ - y;
}

// Runs one block transfer after checking every rectangle it touches.
EFI_STATUS FrameBuffer::Blt(EFI_GRAPHICS_OUTPUT_BLT_PIXEL *buffer, UINT32 operation, UINTN sourceX,
                            UINTN sourceY, UINTN destinationX, UINTN destinationY, UINTN width, UINTN height,
                            UINTN delta) {
  if (operation >= EfiGraphicsOutputBltOperationMax || width == 0 || height == 0) return EFI_INVALID_PARAMETER;
  if (operation != EfiBltVideoToVideo && buffer == nullptr) return EFI_INVALID_PARAMETER;
  const UINTN pixelSize = sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
  // Keeps the byte width of a row from overflowing below.
  if (width > UINTN(-1) / pixelSize) return EFI_INVALID_PARAMETER;
  // Rows are then exactly `width` pixels long, so a buffer x other than 0 no longer fits.
  if (delta == 0) delta = width * pixelSize;

  // The buffer side of a transfer: its rectangle must fit in a Delta row.
  auto fitsBuffer = [&](UINTN x) { return x <= delta / pixelSize && width <= delta / pixelSize - x; };
  // Delta counts bytes, so rows are stepped in bytes before x is added in pixels.
  auto bufferRow = [&](UINTN x, UINTN y) {
    return reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(reinterpret_cast<UINT8 *>(buffer) + y * delta) + x;
  };
  auto videoRow = [&](UINTN x, UINTN y) { return pixels_.data() + y * width_ + x; };
  const size_t rowBytes = width * pixelSize;
  if (operation != EfiBltVideoToBltBuffer) ++changes_;

  switch (operation) {
    case EfiBltVideoFill: {
      if (!FitsVideo(destinationX, destinationY, width, height)) return EFI_INVALID_PARAMETER;
      const EFI_GRAPHICS_OUTPUT_BLT_PIXEL fill = buffer[0];
      for (UINTN y = 0; y < height; ++y) {
        EFI_GRAPHICS_OUTPUT_BLT_PIXEL *row = videoRow(destinationX, destinationY + y);
        for (UINTN x = 0; x < width; ++x) row[x] = fill;
      }
      return EFI_SUCCESS;
    }
    case EfiBltVideoToBltBuffer:
      // Only the row width can be checked here; the caller's buffer must reach through row
      // destinationY + height - 1.
      if (!FitsVideo(sourceX, sourceY, width, height) || !fitsBuffer(destinationX)) return EFI_INVALID_PARAMETER;
      for (UINTN y = 0; y < height; ++y)
        std::memcpy(bufferRow(destinationX, destinationY + y), videoRow(sourceX, sourceY + y), rowBytes);
      return EFI_SUCCESS;
    case EfiBltBufferToVideo:
      if (!FitsVideo(destinationX, destinationY, width, height) || !fitsBuffer(sourceX)) return EFI_INVALID_PARAMETER;
      for (UINTN y = 0; y < height; ++y)
        std::memcpy(videoRow(destinationX, destinationY + y), bufferRow(sourceX, sourceY + y), rowBytes);
      return EFI_SUCCESS;
    default: {  // EfiBltVideoToVideo: the rectangles may overlap
      if (!FitsVideo(sourceX, sourceY, width, height) || !FitsVideo(destinationX, destinationY, width, height))
        return EFI_INVALID_PARAMETER;
      // Moving rows 0-2 down by one copies row 2 first, then 1, then 0, so no source row is
      // overwritten before it is read. Overlap within a row is left to memmove.
      const bool upward = destinationY > sourceY;
      for (UINTN i = 0; i < height; ++i) {
        UINTN y = upward ? height - 1 - i : i;
        std::memmove(videoRow(destinationX, destinationY + y), videoRow(sourceX, sourceY + y), rowBytes);
      }
      return EFI_SUCCESS;
    }
  }
}

}  // namespace host_console
