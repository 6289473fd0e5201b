/*
 * Turns layout values into screen pixels, reading the root controller's width anew on each call.
 */
#include "screen_scale.h"

#include "root_controller.h"
#include "tooltip.h"

namespace {

constexpr float kDesignWidth = 1024.0f;

INT32 Scaled(INT32 value, float factor) {
  double v = double(value) * double(factor);
  // Clamped first, since casting an out-of-range double is undefined. At 1920 wide, 100 becomes
  // 187 (187.5 truncated).
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return INT32(v);
}

}  // namespace

float GuiHorizontalScale() {
  CRootController *root = gRootController;
  return root != nullptr && root->screenWidth != 0 ? float(root->screenWidth) / kDesignWidth : 1.0f;
}

INT32 ScaleByX(INT32 value) { return Scaled(value, GuiHorizontalScale()); }

INT32 ScaleByY(INT32 value) { return Scaled(value, GuiVerticalScale()); }
