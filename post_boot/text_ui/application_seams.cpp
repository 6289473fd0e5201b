// Seam for the text-mode setup application, not built: no application
// exists, so there is never a current page that takes clicks.
#include "object_model.h"

BOOLEAN CurrentPageTakesClicks() { return FALSE; }
