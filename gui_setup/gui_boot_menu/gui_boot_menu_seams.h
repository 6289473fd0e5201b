// Seam for the graphical boot menu at post time: the post-time text boot
// menu stands in for it (its choice boots, then the other entries).
#pragma once

#include "uefi/uefi.h"

VOID RunGuiBootMenu();
