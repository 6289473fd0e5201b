// Running sums along each row, then down the columns a row at a time. Each
// pass divides by the tap count with truncation, as a table lookup; the row
// pass keeps its averages packed one pixel a word, so one plane serves all
// three channels.
#include "backdrop_blur.h"

#include "driver_runtime.h"

namespace {

// Running channel totals of one window; alpha is left out. Sub takes away only pixels added
// earlier, so the unsigned totals do not wrap.
struct Sums {
  UINT32 r, g, b;
  VOID Add(UINT32 p) { r += (p >> 16) & 0xFF, g += (p >> 8) & 0xFF, b += p & 0xFF; }
  VOID Sub(UINT32 p) { r -= (p >> 16) & 0xFF, g -= (p >> 8) & 0xFF, b -= p & 0xFF; }
};

// Turns an index outside the image into the nearest edge index, which is how edge pixels get
// repeated.
INT32 Clamp(INT32 v, INT32 high) { return v < 0 ? 0 : (v > high ? high : v); }

}  // namespace

BOOLEAN DrawShadow(gfx::Bitmap *bitmap, INT32 radius, INT32 width, INT32 height) {
  if (bitmap == nullptr || bitmap->drawsNothing() || radius < 0) return TRUE;
  if (width > bitmap->width()) width = bitmap->width();
  if (height > bitmap->height()) height = bitmap->height();
  if (width <= 0 || height <= 0) return TRUE;
  const INT32 taps = 2 * radius + 1;
  // A channel total is at most 255 x taps, so every total has an entry: for radius 10 that is 5355
  // in a table of 5376.
  const UINT32 tableSize = 256 * UINT32(taps);
  UINT8 *divide = static_cast<UINT8 *>(RuntimeAllocZeroed(tableSize));
  UINT32 *plane = static_cast<UINT32 *>(RuntimeAllocZeroed(size_t(width) * size_t(height) * 4));
  Sums *columns = static_cast<Sums *>(RuntimeAllocZeroed(sizeof(Sums) * size_t(width)));
  if (divide == nullptr || plane == nullptr || columns == nullptr) {
    RuntimeFree(divide);
    RuntimeFree(plane);
    RuntimeFree(columns);
    return FALSE;
  }
  for (UINT32 i = 0; i < tableSize; ++i) divide[i] = UINT8(i / UINT32(taps));
  auto pack = [&](const Sums &s) { return UINT32(divide[s.r]) << 16 | UINT32(divide[s.g]) << 8 | divide[s.b]; };

  for (INT32 y = 0; y < height; ++y) {
    const UINT32 *row = bitmap->row(y);
    UINT32 *out = plane + size_t(y) * size_t(width);
    Sums s{0, 0, 0};
    // The window centred on x = 0. Pixel 0 is counted radius + 1 times, for itself and for the
    // positions left of the edge.
    for (INT32 i = -radius; i <= radius; ++i) s.Add(row[Clamp(i, width - 1)]);
    for (INT32 x = 0; x < width; ++x) {
      // Stored before the window slides. With radius 10, the step from x = 0 adds pixel 11 and
      // drops pixel -10, which is pixel 0 again.
      out[x] = pack(s);
      s.Add(row[Clamp(x + radius + 1, width - 1)]);
      s.Sub(row[Clamp(x - radius, width - 1)]);
    }
  }
  // Primes one window per column for y = 0, from the row averages.
  for (INT32 i = -radius; i <= radius; ++i) {
    const UINT32 *in = plane + size_t(Clamp(i, height - 1)) * size_t(width);
    for (INT32 x = 0; x < width; ++x) columns[x].Add(in[x]);
  }
  for (INT32 y = 0; y < height; ++y) {
    // Overwriting the bitmap is possible because this pass reads only the plane, which already
    // holds the finished row pass.
    UINT32 *out = bitmap->row(y);
    const UINT32 *add = plane + size_t(Clamp(y + radius + 1, height - 1)) * size_t(width);
    const UINT32 *sub = plane + size_t(Clamp(y - radius, height - 1)) * size_t(width);
    for (INT32 x = 0; x < width; ++x) {
      out[x] = 0xFF000000u | pack(columns[x]);
      columns[x].Add(add[x]);
      columns[x].Sub(sub[x]);
    }
  }
  RuntimeFree(columns);
  RuntimeFree(plane);
  RuntimeFree(divide);
  return TRUE;
}
