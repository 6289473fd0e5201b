// Seam for the internet-update page (see internet_update_seams.h).
#include "internet_update_seams.h"

CHAR16 gInternetFields[kInternetFieldCount][kInternetFieldChars];
UINT16 gInternetOctets[16];
