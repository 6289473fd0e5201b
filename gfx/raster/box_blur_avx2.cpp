// The blur's column cascade on 32 columns at a time, compiled for AVX2
// function by function; box_blur.cpp calls it only when CpuHasAvx2().
#include "box_blur.h"

#if defined(__x86_64__)
#include <immintrin.h>
// Enables AVX2 for one function at a time; the inline helpers carry it too, so they can be inlined
// into their AVX2 callers.
#define GFX_AVX2 __attribute__((target("avx2")))
#endif

namespace gfx {

#if defined(__x86_64__)

namespace {

struct Divider8 {
  __m256i half, mul;
  // The shift instruction takes one count for all lanes from the low 64 bits of an XMM register.
  __m128i shift;
};

// The bytes of two 16-lane sums, divided; unpack and pack work within
// each 128-bit half alike, so the bytes come back in their columns.
GFX_AVX2 inline __m256i Divide(__m256i lo, __m256i hi, const Divider8 &d) {
  // mulhi keeps the upper half of each 32-bit product, which is the >> 16; only the divider's own
  // shift remains.
  __m256i l = _mm256_srl_epi16(_mm256_mulhi_epu16(_mm256_add_epi16(lo, d.half), d.mul), d.shift);
  __m256i h = _mm256_srl_epi16(_mm256_mulhi_epu16(_mm256_add_epi16(hi, d.half), d.mul), d.shift);
  return _mm256_packus_epi16(l, h);
}

// Window sums for 32 columns in unsigned 16-bit lanes. The widest window gives 185 * 255 = 47175,
// plus a half of 92, which still fits.
struct Sum8 {
  __m256i lo, hi;
};

GFX_AVX2 inline void Add(Sum8 *s, __m256i v) {
  s->lo = _mm256_add_epi16(s->lo, _mm256_unpacklo_epi8(v, _mm256_setzero_si256()));
  s->hi = _mm256_add_epi16(s->hi, _mm256_unpackhi_epi8(v, _mm256_setzero_si256()));
}

GFX_AVX2 inline void Sub(Sum8 *s, __m256i v) {
  s->lo = _mm256_sub_epi16(s->lo, _mm256_unpacklo_epi8(v, _mm256_setzero_si256()));
  s->hi = _mm256_sub_epi16(s->hi, _mm256_unpackhi_epi8(v, _mm256_setzero_si256()));
}

// A power of two, so the & with kRingRows - 1 wraps row indices. It must exceed the window, or a
// row would be overwritten before it is subtracted.
constexpr int32_t kRingRows = 256;
static_assert(kRingRows > kBoxBlurFastWindowLimit);

GFX_AVX2 inline __m256i Load32(const uint8_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }

// CascadeStrip of box_blur.cpp on 32 columns.
GFX_AVX2 void CascadeStrip(const uint8_t *src, uint8_t *dst, size_t stride, int32_t n, const BoxWindow *b,
                           const Divider8 *d, __m256i *ring1, __m256i *ring2) {
  const __m256i zero = _mm256_setzero_si256();
  const int32_t w1 = b[0].before + b[0].after + 1, w2 = b[1].before + b[1].after + 1,
                w3 = b[2].before + b[2].after + 1;
  // Output row i is ready at t = i + the three after values, so the loop runs that far past the
  // last source row.
  const int32_t end = n + b[0].after + b[1].after + b[2].after;
  Sum8 s1{zero, zero}, s2{zero, zero}, s3{zero, zero};
  for (int32_t t = 0; t < end; ++t) {
    if (t < n) Add(&s1, Load32(src + size_t(t) * stride));
    // Now s1 covers rows t - w1 + 1 to t: with before 1, after 2 and t = 5, rows 2 to 5, the
    // window of row 3.
    if (t >= w1 && t - w1 < n) Sub(&s1, Load32(src + size_t(t - w1) * stride));
    int32_t j2 = t - b[0].after;
    if (j2 < 0) continue;
    // Rows past the end count as 0 but still enter the ring, because later subtractions read them.
    __m256i o1 = j2 < n ? Divide(s1.lo, s1.hi, d[0]) : zero;
    ring1[j2 & (kRingRows - 1)] = o1;
    Add(&s2, o1);
    if (j2 >= w2) Sub(&s2, ring1[(j2 - w2) & (kRingRows - 1)]);
    int32_t j3 = j2 - b[1].after;
    if (j3 < 0) continue;
    __m256i o2 = j3 < n ? Divide(s2.lo, s2.hi, d[1]) : zero;
    ring2[j3 & (kRingRows - 1)] = o2;
    Add(&s3, o2);
    if (j3 >= w3) Sub(&s3, ring2[(j3 - w3) & (kRingRows - 1)]);
    int32_t i = j3 - b[2].after;
    if (i < 0) continue;
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + size_t(i) * stride), Divide(s3.lo, s3.hi, d[2]));
  }
}

}  // namespace

GFX_AVX2 size_t BoxCascadeColumnsAvx2(const uint8_t *src, uint8_t *dst, size_t stride, size_t columns, int32_t n,
                                      const BoxWindow windows[3]) {
  Divider8 d[3];
  for (int i = 0; i < 3; ++i) {
    BoxDivider bd = MakeBoxDivider(uint32_t(windows[i].before + windows[i].after + 1));
    d[i] = Divider8{_mm256_set1_epi16(int16_t(bd.half)), _mm256_set1_epi16(int16_t(bd.mul)),
                    _mm_cvtsi32_si128(int(bd.shift))};
  }
  // Strips can share the rings uncleared: each reads only rows it has already written.
  __m256i ring1[kRingRows], ring2[kRingRows];
  size_t x = 0;
  for (; x + 32 <= columns; x += 32) CascadeStrip(src + x, dst + x, stride, n, windows, d, ring1, ring2);
  // Columns left over, fewer than 32, are not touched.
  return x;
}

#else

size_t BoxCascadeColumnsAvx2(const uint8_t *, uint8_t *, size_t, size_t, int32_t, const BoxWindow *) { return 0; }

#endif

}  // namespace gfx
