// The screen scale factors of widget geometry: screen width / 1024 and
// height / 768 (1.0 each at 1024 x 768, and before the root controller
// knows the screen). Widgets multiply their geometry properties by them and
// truncate.
#pragma once

#include "uefi/uefi.h"

float GuiHorizontalScale();
// `value` times a factor, truncated toward zero (and held within INT32).
INT32 ScaleByX(INT32 value);
INT32 ScaleByY(INT32 value);
