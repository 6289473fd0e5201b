#include "screen_scale.h"

float gScreenScaleX = 1.0f;
float gScreenScaleY = 1.0f;

namespace {

INT32 Scaled(INT32 value, float factor) {
  double v = double(value) * double(factor);
  if (v != v) return 0;  // a factor that is not a number
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return INT32(v);
}

}  // namespace

INT32 ScaleByX(INT32 value) { return Scaled(value, gScreenScaleX); }

INT32 ScaleByY(INT32 value) { return Scaled(value, gScreenScaleY); }
