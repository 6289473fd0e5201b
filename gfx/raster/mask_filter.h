// Mask filters change the coverage of a shape before it is painted. The
// layer offers a gaussian blur in four styles.
#pragma once

#include <cstdint>

#include "driver_runtime.h"
#include "gfx_geometry.h"
#include "paint.h"

namespace gfx {

// An 8-bit coverage image covering `bounds` of device space.
struct Mask {
  uint8_t *image;
  IRect bounds;
  uint32_t rowBytes;
};

class MaskFilter : public RefCounted {
 public:
  // Pixels the filter can spread coverage beyond the shape on each side.
  virtual int32_t margin() const = 0;
  // Makes *dst from src: dst->bounds is src.bounds grown by margin() and
  // dst->image a new pool buffer the caller frees with RuntimeFree.
  // EFI_OUT_OF_RESOURCES when memory runs out, EFI_INVALID_PARAMETER for a
  // mask that cannot grow without overflow.
  virtual EFI_STATUS filterMask(const Mask &src, Mask *dst) const = 0;
};

class BlurMaskFilter : public MaskFilter {
 public:
  enum BlurStyle : uint8_t {
    kNormal,  // blurred inside and outside
    kSolid,   // solid inside, blurred outside
    kOuter,   // nothing inside, blurred outside
    kInner,   // blurred inside, nothing outside
  };

  // sigma = 0.57735 * radius + 0.5 (radius > 0): the usual conversion that
  // makes a blur of radius r fade out at about r pixels.
  static float RadiusToSigma(float radius);
  // Null for a radius that is not positive and finite (at most 1024), an
  // unknown style, or no memory.
  static BlurMaskFilter *Create(BlurStyle style, float radius);

  int32_t margin() const override { return margin_; }
  EFI_STATUS filterMask(const Mask &src, Mask *dst) const override;
  float sigma() const { return sigma_; }
  BlurStyle style() const { return style_; }

 private:
  BlurMaskFilter(BlurStyle style, float sigma);

  BlurStyle style_;
  float sigma_;
  int32_t margin_;
  int32_t windows_[3][2];  // per pass: pixels of the window before and after a pixel
};

}  // namespace gfx
