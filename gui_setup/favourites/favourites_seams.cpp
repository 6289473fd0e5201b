// Seam for the favourites (see favourites_seams.h).
#include "favourites_seams.h"

VOID ReconcileFavourites() {}

VOID LoadFavourites() {}
