// Box-blur cascades over 8-bit coverage masks: three box passes along the
// rows, then three along the columns, approximate a gaussian. Two
// implementations give the same bytes: a plain one and one that blurs the
// rows as columns of a transposed copy, sixteen bytes at a time.
#pragma once

#include <cstdint>

#include "driver_runtime.h"
#include "mask_filter.h"

namespace gfx {

// One box pass: the pixels taken before and after each pixel.
struct BoxWindow {
  int32_t before;
  int32_t after;
};

// Widest window (before + after + 1) the fast path takes: up to it, the
// 16-bit multiply-and-shift it divides with is exact.
constexpr int32_t kBoxBlurFastWindowLimit = 185;

// Blurs src into a new mask grown by margin on every side (pixels outside
// src count as 0). Each pass writes (sum + window / 2) / window. dst->image
// is a new pool buffer the caller frees with RuntimeFree; its rowBytes may
// exceed its width. EFI_INVALID_PARAMETER for a negative margin, windows
// wider than 1 + 2 * margin or no image, EFI_OUT_OF_RESOURCES when memory
// runs out. The caller keeps the grown size within bounds.
EFI_STATUS BoxBlurPlain(const Mask &src, int32_t margin, const BoxWindow windows[3], Mask *dst);
// The same bytes faster; EFI_UNSUPPORTED when a window is wider than
// kBoxBlurFastWindowLimit or the target has no SSE2.
EFI_STATUS BoxBlurFast(const Mask &src, int32_t margin, const BoxWindow windows[3], Mask *dst);

}  // namespace gfx
