// The password access level the condition code reads, until the post-time
// password prompt that sets it exists.
#include "control_condition.h"

UINT32 gPasswordAccessLevel;
