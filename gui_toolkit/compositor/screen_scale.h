// The screen scale factors: screen width / 1024 and height / 768 (1.0 each
// at 1024 x 768). The graphical setup's session sets them; widgets multiply
// their geometry properties by them and truncate.
#pragma once

#include "uefi/uefi.h"

extern float gScreenScaleX;
extern float gScreenScaleY;

// `value` times a factor, truncated toward zero (and held within INT32).
INT32 ScaleByX(INT32 value);
INT32 ScaleByY(INT32 value);
