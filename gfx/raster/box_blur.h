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

// (s + half) / window as ((s + half) * mul) >> (16 + shift) on 16-bit
// lanes, for the kernels of the fast path.
struct BoxDivider {
  uint16_t half;
  uint16_t mul;
  uint32_t shift;
};
BoxDivider MakeBoxDivider(uint32_t window);

// Blurs src into a new mask grown by margin on every side (pixels outside
// src count as 0). Each pass writes (sum + window / 2) / window. dst->image
// is a new pool buffer the caller frees with RuntimeFree; its rowBytes may
// exceed its width. EFI_INVALID_PARAMETER for a negative margin or window,
// a grown side over 65536 pixels or no image; EFI_OUT_OF_RESOURCES when
// memory runs out.
EFI_STATUS BoxBlurPlain(const Mask &src, int32_t margin, const BoxWindow windows[3], Mask *dst);
// The same bytes faster; EFI_UNSUPPORTED when a window is wider than
// kBoxBlurFastWindowLimit or the target has no SSE2. avx2 lets it use AVX2
// where the processor has it (tests turn it off to check the SSE2 path).
EFI_STATUS BoxBlurFast(const Mask &src, int32_t margin, const BoxWindow windows[3], Mask *dst, bool avx2 = true);
// The three passes down 32-column strips of an n-row buffer with AVX2, src
// to dst: the columns done (a multiple of 32, at most columns). Only when
// CpuHasAvx2().
size_t BoxCascadeColumnsAvx2(const uint8_t *src, uint8_t *dst, size_t stride, size_t columns, int32_t n,
                             const BoxWindow windows[3]);

}  // namespace gfx
