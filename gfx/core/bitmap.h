// ARGB 8888 bitmaps: a width, a height, row bytes and 32-bit pixels that
// the bitmap owns (allocated from the pool) or that a caller attached.
//
// Pixel format: one 32-bit word per pixel, 0xAARRGGBB, so that in memory a
// pixel reads blue, green, red, alpha, the layout of a Graphics Output
// Protocol Blt buffer. Stored pixels are PREMULTIPLIED: each colour channel
// is already multiplied by alpha (r, g, b <= a). Colour values handed to the
// API (Color, paints, erase, getColor) are unpremultiplied; code that writes
// pixels directly (decoders) stores PremultiplyColor(its colour).
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver_runtime.h"
#include "gfx_geometry.h"

namespace gfx {

// An unpremultiplied 0xAARRGGBB colour.
typedef uint32_t Color;
// A premultiplied 0xAARRGGBB pixel as stored in bitmaps.
typedef uint32_t PMColor;

constexpr Color ColorSetARGB(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return (a << 24) | (r << 16) | (g << 8) | b;
}
constexpr uint32_t ColorGetA(Color c) { return c >> 24; }
constexpr uint32_t ColorGetR(Color c) { return (c >> 16) & 0xFF; }
constexpr uint32_t ColorGetG(Color c) { return (c >> 8) & 0xFF; }
constexpr uint32_t ColorGetB(Color c) { return c & 0xFF; }

constexpr Color kColorTransparent = 0x00000000;
constexpr Color kColorBlack = 0xFF000000;
constexpr Color kColorWhite = 0xFFFFFFFF;

// x * a / 255 rounded, exact for bytes.
constexpr uint32_t MulDiv255(uint32_t x, uint32_t a) {
  uint32_t p = x * a + 128;
  return (p + (p >> 8)) >> 8;
}

// Premultiplies an unpremultiplied colour.
constexpr PMColor PremultiplyColor(Color c) {
  uint32_t a = ColorGetA(c);
  if (a == 255) return c;
  return (a << 24) | (MulDiv255(ColorGetR(c), a) << 16) | (MulDiv255(ColorGetG(c), a) << 8) |
         MulDiv255(ColorGetB(c), a);
}

// Undoes PremultiplyColor (rounded); a transparent pixel gives 0.
Color UnpremultiplyColor(PMColor c);

class Bitmap : public PoolAllocated {
 public:
  // Largest width or height accepted; larger sizes are refused.
  static constexpr int32_t kMaxDimension = 16384;

  Bitmap() = default;
  ~Bitmap();
  Bitmap(const Bitmap &) = delete;
  Bitmap &operator=(const Bitmap &) = delete;

  // Sets the size and row bytes (0 = width * 4) and drops any pixels (and the opaque flag).
  // EFI_INVALID_PARAMETER for negative or too large sizes, or row bytes
  // smaller than width * 4 or not a multiple of 4. A 0 x 0 bitmap is valid
  // and empty.
  EFI_STATUS setInfo(int32_t width, int32_t height, size_t rowBytes = 0);
  // Allocates zeroed (transparent) pixels for the current info from the pool.
  // EFI_OUT_OF_RESOURCES when the pool refuses; EFI_SUCCESS with no pixels
  // for an empty size.
  EFI_STATUS allocPixels();
  // setInfo then allocPixels.
  EFI_STATUS allocPixels(int32_t width, int32_t height);
  // Uses the caller's pixels (not owned, not freed) for the current info;
  // null detaches.
  void setPixels(void *pixels);
  // setInfo then setPixels.
  EFI_STATUS installPixels(int32_t width, int32_t height, void *pixels, size_t rowBytes);
  // Frees owned pixels and returns to the empty state (not opaque).
  void reset();

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  size_t rowBytes() const { return rowBytes_; }
  size_t byteSize() const { return rowBytes_ * size_t(height_); }
  void *pixels() const { return pixels_; }
  bool ownsPixels() const { return owned_; }
  // True when there are no pixels to draw into or from.
  bool drawsNothing() const { return pixels_ == nullptr || width_ <= 0 || height_ <= 0; }
  IRect bounds() const { return IRect{0, 0, width_, height_}; }

  // The opaque flag is a promise by the owner that every alpha is 255; it
  // lets blits copy instead of blend.
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque) { opaque_ = opaque; }

  // Address of pixel (x, y); the caller keeps x and y in bounds.
  uint32_t *getAddr32(int32_t x, int32_t y) const {
    return reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(pixels_) + size_t(y) * rowBytes_) + x;
  }
  // Row y's first pixel.
  uint32_t *row(int32_t y) const { return getAddr32(0, y); }
  // Unpremultiplied colour at (x, y); 0 outside the bitmap or without pixels.
  Color getColor(int32_t x, int32_t y) const;

  // Fills every pixel with the colour (premultiplied), ignoring any canvas.
  void eraseColor(Color color);
  void eraseARGB(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { eraseColor(ColorSetARGB(a, r, g, b)); }
  // Fills the part of area inside the bitmap.
  void eraseArea(const IRect &area, Color color);

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  size_t rowBytes_ = 0;
  void *pixels_ = nullptr;
  bool owned_ = false;
  bool opaque_ = false;
};

}  // namespace gfx
