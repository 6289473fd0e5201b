#include "bitmap.h"

#include <cstring>

namespace gfx {

// Unpremultiplies with rounding; alpha 0 gives transparent black.
Color UnpremultiplyColor(PMColor c) {
  uint32_t a = ColorGetA(c);
  if (a == 255) return c;
  if (a == 0) return 0;
  auto un = [a](uint32_t v) {
    uint32_t r = (v * 255 + a / 2) / a;
    return r > 255 ? 255u : r;
  };
  return ColorSetARGB(a, un(ColorGetR(c)), un(ColorGetG(c)), un(ColorGetB(c)));
}

Bitmap::~Bitmap() { reset(); }

// Validates and stores the size; any pixels are dropped.
EFI_STATUS Bitmap::setInfo(int32_t width, int32_t height, size_t rowBytes) {
  if (width < 0 || height < 0 || width > kMaxDimension || height > kMaxDimension) return EFI_INVALID_PARAMETER;
  size_t minRow = size_t(width) * 4;
  if (rowBytes == 0) rowBytes = minRow;
  // Rows longer than the largest width are refused so that rowBytes * height
  // stays far from overflow.
  if (rowBytes < minRow || (rowBytes & 3) != 0 || rowBytes > size_t(kMaxDimension) * 4 * 2) {
    return EFI_INVALID_PARAMETER;
  }
  reset();
  width_ = width;
  height_ = height;
  rowBytes_ = rowBytes;
  return EFI_SUCCESS;
}

// Pool-allocates zeroed pixels for the current size.
EFI_STATUS Bitmap::allocPixels() {
  if (owned_) RuntimeFree(pixels_);
  pixels_ = nullptr;
  owned_ = false;
  size_t size = byteSize();
  if (size == 0) return EFI_SUCCESS;
  pixels_ = RuntimeAllocZeroed(size);
  if (pixels_ == nullptr) return EFI_OUT_OF_RESOURCES;
  owned_ = true;
  return EFI_SUCCESS;
}

// setInfo and allocPixels in one call.
EFI_STATUS Bitmap::allocPixels(int32_t width, int32_t height) {
  EFI_STATUS status = setInfo(width, height);
  if (EFI_ERROR(status)) return status;
  return allocPixels();
}

// Attaches borrowed pixels.
void Bitmap::setPixels(void *pixels) {
  if (owned_) RuntimeFree(pixels_);
  pixels_ = pixels;
  owned_ = false;
}

// setInfo and setPixels in one call.
EFI_STATUS Bitmap::installPixels(int32_t width, int32_t height, void *pixels, size_t rowBytes) {
  EFI_STATUS status = setInfo(width, height, rowBytes);
  if (EFI_ERROR(status)) return status;
  setPixels(pixels);
  return EFI_SUCCESS;
}

// Frees owned pixels; the bitmap becomes 0 x 0.
void Bitmap::reset() {
  if (owned_) RuntimeFree(pixels_);
  pixels_ = nullptr;
  owned_ = false;
  width_ = height_ = 0;
  rowBytes_ = 0;
  opaque_ = false;  // the promise was about the pixels just dropped
}

// Bounds-checked read of one pixel, unpremultiplied.
Color Bitmap::getColor(int32_t x, int32_t y) const {
  if (pixels_ == nullptr || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return UnpremultiplyColor(*getAddr32(x, y));
}

// Whole-bitmap fill.
void Bitmap::eraseColor(Color color) { eraseArea(bounds(), color); }

// Fill of the part of area that lies inside the bitmap.
void Bitmap::eraseArea(const IRect &area, Color color) {
  IRect r = area;
  if (drawsNothing() || !r.intersect(bounds())) return;
  PMColor pm = PremultiplyColor(color);
  for (int32_t y = r.top; y < r.bottom; ++y) {
    uint32_t *p = getAddr32(r.left, y);
    int32_t n = r.width();
    if (pm == 0) {
      memset(p, 0, size_t(n) * 4);
    } else {
      for (int32_t i = 0; i < n; ++i) p[i] = pm;
    }
  }
}

}  // namespace gfx
