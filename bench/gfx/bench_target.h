// What the gfx benchmarks share: pool memory on malloc, a target bitmap
// that cairo and pixman draw into as well, and the frame's test images.
#pragma once

#include <cairo.h>
#include <pixman.h>

#include <cstdint>

#include "bitmap.h"

namespace gfx_bench {

constexpr const char *kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr double kPi = 3.14159265358979323846;

// Gives bitmap w x h pixels (zero) in 2 MiB pages that the kernel is asked
// to back with huge pages: with small pages, how the physical pages of a
// frame fall into the caches changes from run to run, and with them the
// times of drawing that moves down the rows (text, round rects) by up to
// half. The pixels are freed with the bitmap's owner (FreePixels).
void AllocHugePixels(gfx::Bitmap *bitmap, int w, int h);
void FreePixels(gfx::Bitmap *bitmap);
// Frees a bitmap's huge pixels at the end of a scope.
struct HugePixels {
  gfx::Bitmap *bitmap;
  HugePixels(gfx::Bitmap *b, int w, int h) : bitmap(b) { AllocHugePixels(b, w, h); }
  ~HugePixels() { FreePixels(bitmap); }
};

// One bitmap seen three ways: our Bitmap, a cairo surface and a pixman image.
struct Target {
  gfx::Bitmap bitmap;
  cairo_surface_t *surface;
  cairo_t *cr;
  pixman_image_t *image;
  Target(int w, int h);
  ~Target();
};

// Premultiplied pixels whose alpha changes from pixel to pixel (a
// translucent image: none opaque, none transparent).
void FillTranslucent(gfx::Bitmap *bitmap);

// A gaussian blur by pixman's separable convolution filter, one pass per
// axis, A8 to A8 over the whole image.
class PixmanBlur {
 public:
  PixmanBlur(int w, int h, double sigma);
  ~PixmanBlur();
  // Blurs src into result(); src's filter is replaced.
  void run(pixman_image_t *src);
  pixman_image_t *result() const { return out_; }

 private:
  int w_, h_;
  pixman_image_t *tmp_, *out_;
  pixman_fixed_t *across_, *down_;
  int acrossCount_ = 0, downCount_ = 0;
};

}  // namespace gfx_bench
