// Seam for the switch between simple and advanced mode: there is no
// simple mode yet, so the advanced mode stays.
#pragma once

#include "uefi/uefi.h"

VOID SwitchToSimpleMode();
