// AVX2 row kernels, compiled for AVX2 function by function so that nothing
// else in the layer needs it; blend.cpp calls them only when CpuHasAvx2().
#include "blend_kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define GFX_AVX2 __attribute__((target("avx2")))
#endif

namespace gfx {

#if defined(__x86_64__)

// Thirty-two pixels a step: plain stores, no reads.
GFX_AVX2 void FillRowAvx2(uint32_t *dst, PMColor color, int32_t count) {
  const __m256i eight = _mm256_set1_epi32(int(color));
  int32_t i = 0;
  for (; i + 32 <= count; i += 32) {
    __m256i *d = reinterpret_cast<__m256i *>(dst + i);
    _mm256_storeu_si256(d, eight);
    _mm256_storeu_si256(d + 1, eight);
    _mm256_storeu_si256(d + 2, eight);
    _mm256_storeu_si256(d + 3, eight);
  }
  for (; i + 8 <= count; i += 8) _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i), eight);
  FillRowSse2(dst + i, color, count - i);
}

namespace {

// Eight pixels of SrcOverPixel: the destination's red-blue and alpha-green
// bytes on 16-bit lanes times 255 - source alpha, divided by 255 with the
// same rounding, put back together and added with saturation.
GFX_AVX2 inline __m256i SrcOver8(__m256i s, __m256i d) {
  const __m256i low = _mm256_set1_epi32(0x00FF00FF);
  const __m256i k128 = _mm256_set1_epi16(128), k257 = _mm256_set1_epi16(257);
  // Each pixel's alpha byte into both of its 16-bit lanes.
  const __m256i spread = _mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1, 3, -1, 3, -1,
                                          7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
  __m256i inverse = _mm256_xor_si256(_mm256_shuffle_epi8(s, spread), low);
  __m256i rb = _mm256_and_si256(d, low), ag = _mm256_srli_epi16(d, 8);
  rb = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(rb, inverse), k128), k257);
  ag = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(ag, inverse), k128), k257);
  return _mm256_adds_epu8(s, _mm256_or_si256(rb, _mm256_slli_epi16(ag, 8)));
}

GFX_AVX2 inline __m256i Load8(const uint32_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
GFX_AVX2 inline void Store8(uint32_t *p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }

}  // namespace

// Thirty-two pixels a step, then eight: a step whose sources are all
// opaque is a copy, all zero no change. Testing whole steps of 32 keeps the
// test off the arithmetic's path (a test per eight costs a fifth of the
// time of translucent rows).
GFX_AVX2 void BlendSrcOverRowAvx2(uint32_t *dst, const PMColor *src, int32_t count) {
  const __m256i alphaBits = _mm256_set1_epi32(int(0xFF000000u));
  int32_t i = 0;
  for (; i + 32 <= count; i += 32) {
    __m256i s0 = Load8(src + i), s1 = Load8(src + i + 8), s2 = Load8(src + i + 16), s3 = Load8(src + i + 24);
    if (_mm256_testc_si256(_mm256_and_si256(_mm256_and_si256(s0, s1), _mm256_and_si256(s2, s3)), alphaBits)) {
      Store8(dst + i, s0);
      Store8(dst + i + 8, s1);
      Store8(dst + i + 16, s2);
      Store8(dst + i + 24, s3);
      continue;
    }
    __m256i any = _mm256_or_si256(_mm256_or_si256(s0, s1), _mm256_or_si256(s2, s3));
    if (_mm256_testz_si256(any, any)) continue;
    Store8(dst + i, SrcOver8(s0, Load8(dst + i)));
    Store8(dst + i + 8, SrcOver8(s1, Load8(dst + i + 8)));
    Store8(dst + i + 16, SrcOver8(s2, Load8(dst + i + 16)));
    Store8(dst + i + 24, SrcOver8(s3, Load8(dst + i + 24)));
  }
  for (; i + 8 <= count; i += 8) {
    __m256i s = Load8(src + i);
    if (_mm256_testc_si256(s, alphaBits)) {
      Store8(dst + i, s);
      continue;
    }
    if (_mm256_testz_si256(s, s)) continue;
    Store8(dst + i, SrcOver8(s, Load8(dst + i)));
  }
  BlendSrcOverRowSse2(dst + i, src + i, count - i);
}

// Eight pixels a step as BlendSolidMaskRowSse2 (which takes the rest):
// colour times coverage over the destination, each split into red-blue
// and alpha-green 16-bit lanes.
GFX_AVX2 void BlendSolidMaskRowAvx2(uint32_t *dst, PMColor color, const uint8_t *coverage, int32_t count) {
  const __m256i low = _mm256_set1_epi32(0x00FF00FF), k128 = _mm256_set1_epi16(128), k257 = _mm256_set1_epi16(257);
  const __m256i solid = _mm256_set1_epi32(int(color));
  const __m256i rb = _mm256_and_si256(solid, low), ag = _mm256_srli_epi16(solid, 8);
  const bool opaque = (color >> 24) == 255;
  auto mul255 = [&](__m256i x, __m256i a) GFX_AVX2 {
    return _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(x, a), k128), k257);
  };
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t eight;
    __builtin_memcpy(&eight, coverage + i, 8);
    if (eight == 0) continue;
    __m256i *out = reinterpret_cast<__m256i *>(dst + i);
    if (eight == ~uint64_t(0) && opaque) {
      _mm256_storeu_si256(out, solid);
      continue;
    }
    __m256i cover = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(int64_t(eight)));
    cover = _mm256_or_si256(cover, _mm256_slli_epi32(cover, 16));
    __m256i sRb = mul255(rb, cover), sAg = mul255(ag, cover);
    __m256i alpha = opaque ? cover : _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(sAg, 0xF5), 0xF5);
    __m256i inverse = _mm256_xor_si256(alpha, low);
    __m256i d = _mm256_loadu_si256(out);
    __m256i dRb = mul255(_mm256_and_si256(d, low), inverse), dAg = mul255(_mm256_srli_epi16(d, 8), inverse);
    __m256i s = _mm256_or_si256(sRb, _mm256_slli_epi16(sAg, 8));
    _mm256_storeu_si256(out, _mm256_adds_epu8(s, _mm256_or_si256(dRb, _mm256_slli_epi16(dAg, 8))));
  }
  BlendSolidMaskRowSse2(dst + i, color, coverage + i, count - i);
}

#else

void BlendSolidMaskRowAvx2(uint32_t *dst, PMColor color, const uint8_t *coverage, int32_t count) {
  BlendSolidMaskRowSse2(dst, color, coverage, count);
}
void FillRowAvx2(uint32_t *dst, PMColor color, int32_t count) { FillRowSse2(dst, color, count); }
void BlendSrcOverRowAvx2(uint32_t *dst, const PMColor *src, int32_t count) { BlendSrcOverRowSse2(dst, src, count); }

#endif

}  // namespace gfx
