// Side-by-side rendering with cairo for the pixel tests: a cairo surface and
// one of our bitmaps of the same size (both premultiplied 0xAARRGGBB), and
// the mean and maximum per-channel difference between them.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "bitmap.h"

namespace gfx_test {

struct PixelDiff {
  double mean = 0;  // over every channel of every pixel
  int max = 0;
  int count = 0;    // channels that differ at all
};

// Our bitmap and a cairo surface, both cleared to `background`.
struct SideBySide {
  gfx::Bitmap bitmap;
  cairo_surface_t *surface = nullptr;
  cairo_t *cr = nullptr;

  SideBySide(int w, int h, gfx::Color background) {
    EXPECT_EQ(bitmap.allocPixels(w, h), EFI_SUCCESS);
    bitmap.eraseColor(background);
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cr = cairo_create(surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    SetColor(background);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  }
  ~SideBySide() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  void SetColor(gfx::Color c) {
    cairo_set_source_rgba(cr, gfx::ColorGetR(c) / 255.0, gfx::ColorGetG(c) / 255.0, gfx::ColorGetB(c) / 255.0,
                          gfx::ColorGetA(c) / 255.0);
  }
  uint32_t CairoPixel(int x, int y) {
    cairo_surface_flush(surface);
    const uint8_t *data = cairo_image_surface_get_data(surface);
    return *reinterpret_cast<const uint32_t *>(data + y * cairo_image_surface_get_stride(surface) + x * 4);
  }
  PixelDiff Diff() {
    cairo_surface_flush(surface);
    const uint8_t *data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    PixelDiff d;
    double sum = 0;
    for (int y = 0; y < bitmap.height(); ++y) {
      const uint32_t *ours = bitmap.row(y);
      const uint32_t *theirs = reinterpret_cast<const uint32_t *>(data + y * stride);
      for (int x = 0; x < bitmap.width(); ++x) {
        for (int shift = 0; shift < 32; shift += 8) {
          int a = (ours[x] >> shift) & 0xFF, b = (theirs[x] >> shift) & 0xFF;
          int diff = std::abs(a - b);
          sum += diff;
          if (diff > d.max) d.max = diff;
          if (diff) ++d.count;
        }
      }
    }
    d.mean = sum / (4.0 * bitmap.width() * bitmap.height());
    return d;
  }
};

inline std::ostream &operator<<(std::ostream &os, const PixelDiff &d) {
  return os << "mean " << d.mean << " max " << d.max << " differing channels " << d.count;
}

}  // namespace gfx_test
