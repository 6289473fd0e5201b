// Seam for the quiet-boot cancel notification: no other driver listens.
#include "post_flow.h"

VOID NotifyQuietBootCancelled() {}
