// Seam for the mode switch (see mode_switch_seams.h).
#include "mode_switch_seams.h"

VOID SwitchToSimpleMode() {}
