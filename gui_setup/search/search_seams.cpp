// Seam for the search (see search_seams.h).
#include "search_seams.h"

CHAR16 gSearchText[kSearchTextChars];
