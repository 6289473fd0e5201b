#include "box_blur.h"

#include <cstring>

#include "cpu_features.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gfx {

namespace {

bool WindowsValid(const BoxWindow windows[3]) {
  for (int i = 0; i < 3; ++i) {
    if (windows[i].before < 0 || windows[i].after < 0 || windows[i].before > 65536 || windows[i].after > 65536) {
      return false;
    }
  }
  return true;
}

bool GrownSize(const Mask &src, int32_t margin, int64_t *w, int64_t *h) {
  if (src.image == nullptr || src.bounds.isEmpty() || margin < 0) return false;
  *w = int64_t(src.bounds.width()) + 2 * int64_t(margin);
  *h = int64_t(src.bounds.height()) + 2 * int64_t(margin);
  return *w <= 65536 && *h <= 65536;
}

// One box pass over n values spaced by stride, in place; tmp holds n bytes.
void BoxPass(uint8_t *data, int32_t n, size_t stride, const BoxWindow &b, uint8_t *tmp) {
  uint32_t window = uint32_t(b.before + b.after + 1);
  if (window == 1) return;
  for (int32_t i = 0; i < n; ++i) tmp[i] = data[size_t(i) * stride];
  uint32_t sum = 0;
  for (int32_t i = 0; i < b.after && i < n; ++i) sum += tmp[i];
  for (int32_t i = 0; i < n; ++i) {
    if (i + b.after < n) sum += tmp[i + b.after];
    data[size_t(i) * stride] = uint8_t((sum + window / 2) / window);
    if (i - b.before >= 0) sum -= tmp[i - b.before];
  }
}

}  // namespace

// Copies src into the grown mask, blurs the rows that hold coverage, then
// every column, one pass at a time.
EFI_STATUS BoxBlurPlain(const Mask &src, int32_t margin, const BoxWindow windows[3], Mask *dst) {
  int64_t w, h;
  if (dst == nullptr || windows == nullptr || !WindowsValid(windows) || !GrownSize(src, margin, &w, &h)) {
    return EFI_INVALID_PARAMETER;
  }
  uint8_t *image = static_cast<uint8_t *>(RuntimeAllocZeroed(size_t(w) * size_t(h)));
  uint8_t *tmp = static_cast<uint8_t *>(RuntimeAllocZeroed(size_t(w > h ? w : h)));
  if (image == nullptr || tmp == nullptr) {
    RuntimeFree(image);
    RuntimeFree(tmp);
    return EFI_OUT_OF_RESOURCES;
  }
  int32_t sw = src.bounds.width(), sh = src.bounds.height();
  for (int32_t y = 0; y < sh; ++y) {
    memcpy(image + size_t(y + margin) * size_t(w) + margin, src.image + size_t(y) * src.rowBytes, size_t(sw));
  }
  for (int32_t y = margin; y < margin + sh; ++y) {
    for (int i = 0; i < 3; ++i) BoxPass(image + size_t(y) * size_t(w), int32_t(w), 1, windows[i], tmp);
  }
  for (int32_t x = 0; x < int32_t(w); ++x) {
    for (int i = 0; i < 3; ++i) BoxPass(image + x, int32_t(h), size_t(w), windows[i], tmp);
  }
  RuntimeFree(tmp);
  dst->image = image;
  dst->bounds = IRect{src.bounds.left - margin, src.bounds.top - margin, src.bounds.right + margin,
                      src.bounds.bottom + margin};
  dst->rowBytes = uint32_t(w);
  return EFI_SUCCESS;
}

// With the largest shift that keeps mul below 65536 the two agree for
// every sum a window of at most kBoxBlurFastWindowLimit bytes can have. A
// window of one takes half 1 and mul 65535, which give s back.
BoxDivider MakeBoxDivider(uint32_t window) {
  if (window <= 1) return BoxDivider{1, 65535, 0};
  uint32_t k = 0;
  while (((1u << (17 + k)) + window - 1) / window <= 65535) ++k;
  return BoxDivider{uint16_t(window / 2), uint16_t(((1u << (16 + k)) + window - 1) / window), k};
}

#if defined(__SSE2__)

namespace {

struct Divider {
  __m128i half, mul, shift;
};

Divider MakeDivider(uint32_t window) {
  BoxDivider d = MakeBoxDivider(window);
  return Divider{_mm_set1_epi16(int16_t(d.half)), _mm_set1_epi16(int16_t(d.mul)), _mm_cvtsi32_si128(int(d.shift))};
}

inline __m128i Divide(__m128i lo, __m128i hi, const Divider &d) {
  __m128i l = _mm_srl_epi16(_mm_mulhi_epu16(_mm_add_epi16(lo, d.half), d.mul), d.shift);
  __m128i h = _mm_srl_epi16(_mm_mulhi_epu16(_mm_add_epi16(hi, d.half), d.mul), d.shift);
  return _mm_packus_epi16(l, h);
}

// Running sum of sixteen columns on 16-bit lanes.
struct Sum {
  __m128i lo, hi;
  void add(__m128i v) {
    lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(v, _mm_setzero_si128()));
    hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(v, _mm_setzero_si128()));
  }
  void sub(__m128i v) {
    lo = _mm_sub_epi16(lo, _mm_unpacklo_epi8(v, _mm_setzero_si128()));
    hi = _mm_sub_epi16(hi, _mm_unpackhi_epi8(v, _mm_setzero_si128()));
  }
};

// Rows of a pass's output the next pass still needs: more than the widest
// window, a power of two.
constexpr int32_t kRingRows = 256;
static_assert(kRingRows > kBoxBlurFastWindowLimit);

inline __m128i Load16(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

// The three box passes down sixteen adjacent columns of n rows in one walk,
// src to dst (distinct buffers). At step t the first pass takes row t and
// gives its output row t - after; each pass's output feeds the next through
// a ring of its newest rows, and rows outside 0 .. n - 1 count as zero.
void CascadeStrip(const uint8_t *src, uint8_t *dst, size_t stride, int32_t n, const BoxWindow *b, const Divider *d,
                  __m128i *ring1, __m128i *ring2) {
  const __m128i zero = _mm_setzero_si128();
  const int32_t w1 = b[0].before + b[0].after + 1, w2 = b[1].before + b[1].after + 1,
                w3 = b[2].before + b[2].after + 1;
  const int32_t end = n + b[0].after + b[1].after + b[2].after;
  Sum s1{zero, zero}, s2{zero, zero}, s3{zero, zero};
  for (int32_t t = 0; t < end; ++t) {
    if (t < n) s1.add(Load16(src + size_t(t) * stride));
    if (t >= w1 && t - w1 < n) s1.sub(Load16(src + size_t(t - w1) * stride));
    int32_t j2 = t - b[0].after;
    if (j2 < 0) continue;
    __m128i o1 = j2 < n ? Divide(s1.lo, s1.hi, d[0]) : zero;
    ring1[j2 & (kRingRows - 1)] = o1;
    s2.add(o1);
    if (j2 >= w2) s2.sub(ring1[(j2 - w2) & (kRingRows - 1)]);
    int32_t j3 = j2 - b[1].after;
    if (j3 < 0) continue;
    __m128i o2 = j3 < n ? Divide(s2.lo, s2.hi, d[1]) : zero;
    ring2[j3 & (kRingRows - 1)] = o2;
    s3.add(o2);
    if (j3 >= w3) s3.sub(ring2[(j3 - w3) & (kRingRows - 1)]);
    int32_t i = j3 - b[2].after;
    if (i < 0) continue;
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + size_t(i) * stride), Divide(s3.lo, s3.hi, d[2]));
  }
}

// The three box passes down every column of an n-row buffer whose stride
// is a multiple of 16: 32 columns at a time with AVX2 when allowed.
void ColumnCascade(const uint8_t *src, uint8_t *dst, size_t stride, int32_t n, const BoxWindow *b, bool avx2) {
  size_t x = avx2 && CpuHasAvx2() ? BoxCascadeColumnsAvx2(src, dst, stride, stride, n, b) : 0;
  if (x == stride) return;
  Divider d[3];
  for (int i = 0; i < 3; ++i) d[i] = MakeDivider(uint32_t(b[i].before + b[i].after + 1));
  __m128i ring1[kRingRows], ring2[kRingRows];
  for (; x < stride; x += 16) CascadeStrip(src + x, dst + x, stride, n, b, d, ring1, ring2);
}

// dst[x][y] = src[y][x] for a block of 16 x 16 bytes.
void Transpose16(const uint8_t *src, size_t srcStride, uint8_t *dst, size_t dstStride) {
  __m128i r[16], t[16];
  for (int i = 0; i < 16; ++i) r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + size_t(i) * srcStride));
  for (int i = 0; i < 8; ++i) {
    t[2 * i] = _mm_unpacklo_epi8(r[2 * i], r[2 * i + 1]);
    t[2 * i + 1] = _mm_unpackhi_epi8(r[2 * i], r[2 * i + 1]);
  }
  // Now t[2i] holds columns 0-7 of rows 2i, 2i+1 as byte pairs, t[2i+1]
  // columns 8-15; pairs become quads, eights and whole columns.
  for (int g = 0; g < 16; g += 4) {
    r[g] = _mm_unpacklo_epi16(t[g], t[g + 2]);
    r[g + 1] = _mm_unpackhi_epi16(t[g], t[g + 2]);
    r[g + 2] = _mm_unpacklo_epi16(t[g + 1], t[g + 3]);
    r[g + 3] = _mm_unpackhi_epi16(t[g + 1], t[g + 3]);
  }
  for (int g = 0; g < 16; g += 8) {
    for (int i = 0; i < 4; ++i) {
      t[g + 2 * i] = _mm_unpacklo_epi32(r[g + i], r[g + 4 + i]);
      t[g + 2 * i + 1] = _mm_unpackhi_epi32(r[g + i], r[g + 4 + i]);
    }
  }
  for (int i = 0; i < 8; ++i) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + size_t(2 * i) * dstStride), _mm_unpacklo_epi64(t[i], t[8 + i]));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + size_t(2 * i + 1) * dstStride),
                    _mm_unpackhi_epi64(t[i], t[8 + i]));
  }
}

// dst (cols rows of stride rows) = transpose of src (rows rows of stride
// cols); both counts are multiples of 16.
void Transpose(const uint8_t *src, size_t cols, uint8_t *dst, size_t rows) {
  for (size_t y = 0; y < rows; y += 16) {
    for (size_t x = 0; x < cols; x += 16) Transpose16(src + y * cols + x, cols, dst + x * rows + y, rows);
  }
}

size_t Round16(int64_t v) { return size_t((v + 15) & ~int64_t(15)); }

// Pool memory left as it comes, for buffers written whole before they are
// read (zeroing frame-sized ones costs as much as a blur pass); freed with
// RuntimeFree.
void *AllocUnzeroed(size_t size) {
  VOID *memory = nullptr;
  if (gBS == nullptr || EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, size, &memory))) return nullptr;
  return memory;
}

}  // namespace

// The grown mask has a stride of whole 16-byte groups. The source rows are
// blurred as columns of a transposed copy (rows: the grown width, columns:
// the source height), then transposed back and blurred down the columns.
// Padding columns stay zero: columns are blurred independently.
EFI_STATUS BoxBlurFast(const Mask &src, int32_t margin, const BoxWindow windows[3], Mask *dst, bool avx2) {
  int64_t w, h;
  if (dst == nullptr || windows == nullptr || !WindowsValid(windows) || !GrownSize(src, margin, &w, &h)) {
    return EFI_INVALID_PARAMETER;
  }
  for (int i = 0; i < 3; ++i) {
    if (windows[i].before + windows[i].after + 1 > kBoxBlurFastWindowLimit) return EFI_UNSUPPORTED;
  }
  int32_t sw = src.bounds.width(), sh = src.bounds.height();
  size_t stride = Round16(w);  // of the grown mask
  // Transposes take whole groups of 16 rows from row margin on: slack rows below.
  size_t rowsPadded = Round16(h) + 16;
  size_t tStride = Round16(sh);  // of the transposed copy, whose rows are the grown width
  uint8_t *a = static_cast<uint8_t *>(RuntimeAllocZeroed(stride * rowsPadded));
  uint8_t *b = static_cast<uint8_t *>(AllocUnzeroed(stride * size_t(h)));
  uint8_t *t = static_cast<uint8_t *>(AllocUnzeroed(tStride * stride));
  uint8_t *u = static_cast<uint8_t *>(AllocUnzeroed(tStride * stride));
  if (a == nullptr || b == nullptr || t == nullptr || u == nullptr) {
    RuntimeFree(a);
    RuntimeFree(b);
    RuntimeFree(t);
    RuntimeFree(u);
    return EFI_OUT_OF_RESOURCES;
  }
  for (int32_t y = 0; y < sh; ++y) {
    memcpy(a + size_t(y + margin) * stride + margin, src.image + size_t(y) * src.rowBytes, size_t(sw));
  }
  // The rows that hold coverage, and zero rows after them to a multiple of 16.
  uint8_t *band = a + size_t(margin) * stride;
  Transpose(band, stride, t, tStride);
  ColumnCascade(t, u, tStride, int32_t(w), windows, avx2);
  // The rows past the grown width become the padding columns.
  memset(u + size_t(w) * tStride, 0, (stride - size_t(w)) * tStride);
  Transpose(u, tStride, band, stride);
  ColumnCascade(a, b, stride, int32_t(h), windows, avx2);
  RuntimeFree(t);
  RuntimeFree(u);
  RuntimeFree(a);
  dst->image = b;
  dst->bounds = IRect{src.bounds.left - margin, src.bounds.top - margin, src.bounds.right + margin,
                      src.bounds.bottom + margin};
  dst->rowBytes = uint32_t(stride);
  return EFI_SUCCESS;
}

#else

EFI_STATUS BoxBlurFast(const Mask &, int32_t, const BoxWindow *, Mask *, bool) { return EFI_UNSUPPORTED; }

#endif

}  // namespace gfx
