// The engine's calls into the post-time library: the table the driver
// handed over (SetPostTimeOperations, setup_engine.h), or the engine's own
// stand-ins before that.
#pragma once

#include "post_time_operations.h"

const POST_TIME_OPERATIONS &PostTime();
