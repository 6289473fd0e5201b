// The row kernels of blend.h by instruction set. The entry points in
// blend.h choose among them at run time; tests hold each one against the
// per-pixel functions.
#pragma once

#include <cstdint>

#include "bitmap.h"

namespace gfx {

// SSE2 (a plain loop on targets without it).
void FillRowSse2(uint32_t *dst, PMColor color, int32_t count);
void BlendSrcOverRowSse2(uint32_t *dst, const PMColor *src, int32_t count);
void BlendSolidMaskRowSse2(uint32_t *dst, PMColor color, const uint8_t *coverage, int32_t count);
// AVX2: call only when CpuHasAvx2().
void FillRowAvx2(uint32_t *dst, PMColor color, int32_t count);
void BlendSrcOverRowAvx2(uint32_t *dst, const PMColor *src, int32_t count);
void BlendSolidMaskRowAvx2(uint32_t *dst, PMColor color, const uint8_t *coverage, int32_t count);

}  // namespace gfx
