// Fuzzes path building, filling and stroking: the input is a stream of
// verbs and coordinates (any float bits, NaN and huge values included) and
// a few paint and matrix choices, drawn into a small bitmap.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "canvas.h"
#include "driver_runtime.h"
#include "fuzz_pool.h"

namespace {

struct Reader {
  const uint8_t *data;
  size_t size;
  uint8_t byte() { return size ? (--size, *data++) : 0; }
  float number() {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits = bits << 8 | byte();
    float f;
    memcpy(&f, &bits, 4);
    // Half the time keep values in drawing range so real shapes get filled.
    if (bits & 1) f = float(int32_t(bits >> 8) % 200) - 50.0f;
    return f;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_pool::Install();
  Reader in{data, size};
  gfx::Bitmap bitmap;
  if (EFI_ERROR(bitmap.allocPixels(64, 48))) return 0;
  gfx::Canvas canvas(&bitmap);
  gfx::Paint paint;
  uint8_t flags = in.byte();
  paint.setAntiAlias(flags & 1);
  paint.setStyle(gfx::Paint::Style((flags >> 1) % 3));
  paint.setStrokeJoin(gfx::Paint::Join((flags >> 3) % 3));
  paint.setStrokeCap(gfx::Paint::Cap((flags >> 5) % 3));
  paint.setStrokeWidth(in.number());
  if (flags & 0x80) canvas.rotate(in.number(), in.number(), in.number());
  if (in.byte() & 1) canvas.scale(in.number(), in.number());
  gfx::Path path;
  path.setFillType(in.byte() & 1 ? gfx::Path::kEvenOdd : gfx::Path::kWinding);
  while (in.size > 0) {
    switch (in.byte() % 8) {
      case 0: path.moveTo(in.number(), in.number()); break;
      case 1: path.lineTo(in.number(), in.number()); break;
      case 2: path.quadTo(in.number(), in.number(), in.number(), in.number()); break;
      case 3: path.cubicTo(in.number(), in.number(), in.number(), in.number(), in.number(), in.number()); break;
      case 4: path.close(); break;
      case 5: path.arcTo(gfx::Rect{in.number(), in.number(), in.number(), in.number()}, in.number(), in.number(), in.byte() & 1); break;
      case 6: path.addRoundRect(gfx::Rect{in.number(), in.number(), in.number(), in.number()}, in.number(), in.number()); break;
      case 7: canvas.clipPath(path, in.byte() & 1); break;
    }
  }
  canvas.drawPath(path, paint);
  return 0;
}
