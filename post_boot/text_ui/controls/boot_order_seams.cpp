// Seam for the legacy device order of the boot options, not built: no
// legacy group is known, so a LegacyDevOrder question has no neighbour.
#include "question_controls.h"

EFI_STATUS GetLegacyDevOrderNeighbour(const CONTROL_INFO *, BOOLEAN, UINT16 *) { return EFI_NOT_FOUND; }
