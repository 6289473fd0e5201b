// Seam for the favourites: not built, so there is nothing to reconcile or
// load at the first entry.
#pragma once

#include "uefi/uefi.h"

VOID ReconcileFavourites();
VOID LoadFavourites();
